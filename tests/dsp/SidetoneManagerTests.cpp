// The sidetone manager over simulated sidetone devices: the coefficients and gain it writes, the
// parameters and state it publishes, and what IO start and stop do to the device.
#include "dsp/SidetoneManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;

// A host device seen through the property protocol, as the sidetone device's kind relays it.
class HostDevice final : public Object {
 public:
  explicit HostDevice(CorvailObjectID inID) : mID(inID) {}
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return CorvailObjectHasProperty(mID, &inAddress);
  }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return true; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override {
    uint32_t size = 0;
    CorvailObjectGetPropertyDataSize(mID, &inAddress, 0, nullptr, &size);
    return size;
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    // The Object interface returns nothing here, so a host error travels as an exception. On the
    // way in the size is the room in outData, on the way out what was written.
    const CorvailStatus status = CorvailObjectGetPropertyData(mID, &inAddress, 0, nullptr, &ioDataSize, outData);
    if (status != 0) throw VLException(status);
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    const CorvailStatus status = CorvailObjectSetPropertyData(mID, &inAddress, 0, nullptr, inDataSize, inData);
    if (status != 0) throw VLException(status);
  }
  std::string GetDescription() const override { return "sidetone host device"; }

 private:
  CorvailObjectID mID;
};

// Builds one entry of the device description. The value is pasted in as raw JSON, for example
// {"u32": 1}, so the caller has to pass a complete, valid object.
std::string Property(const char* inSelector, uint32_t inElement, const std::string& inValue) {
  return std::string("{\"selector\": \"") + inSelector + "\", \"scope\": \"ptru\", \"element\": " +
         std::to_string(inElement) + ", \"value\": " + inValue + ", \"settable\": true}";
}

// Runs managers against devices of a simulated host. A manager writes through a HostDevice, while
// the checks read the host's properties directly, so they see what really reached the device.
// Devices are numbered from 0 in the order in which a case adds them.
class SidetoneManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeLogging();
    mHost = corvail::Host::Create();
  }

  // A sidetone device with the given properties; its equaliser writes are kept.
  HostDevice& Device(const std::string& inProperties) {
    std::string error;
    // The number in the uid keeps several devices of one case apart.
    const CorvailObjectID id = mHost->AddDevice(
        "{\"uid\": \"Sidetone " + std::to_string(mDevices.size()) +
            "\", \"streams\": [{\"direction\": \"output\", \"channels\": 1}], \"properties\": [" + inProperties + "]}",
        &error);
    // An ASSERT would not compile here, since it returns without a value and this function returns
    // a reference.
    EXPECT_NE(id, 0u) << error;
    // The writes of all devices of a case go into one list, so a case with several devices should
    // compare counts taken around a call, or look at the latest write.
    mHost->SetPropertyWriteHandler(id, FourCC("sqdd"), [this](const CorvailPropertyAddress&, uint32_t, const void*,
                                                              uint32_t inSize, const void* inData) {
      std::lock_guard<std::mutex> lock(mMutex);
      const auto* bytes = static_cast<const uint8_t*>(inData);
      mEqualizerWrites.emplace_back(bytes, bytes + inSize);
      return CorvailStatus{0};
    });
    // Managers keep the address of the device, so each one is allocated on its own; growing the
    // vector then moves only the pointers.
    mDevices.push_back(std::make_unique<HostDevice>(id));
    mIDs.push_back(id);
    return *mDevices.back();
  }
  // Two bands at 16 kHz with a gain and an on switch.
  HostDevice& EqualizerDevice() {
    return Device(Property("sqde", 0, "{\"plist\": {\"MaxNumberFilters\": 2, \"SampleRate\": 16000.0}}") + ", " +
                  Property("sqdd", 0, "{\"bytes\": \"\"}") + ", " + Property("sqgd", 0, "{\"f32\": 0}") + ", " +
                  Property("STen", 0, "{\"u32\": 0}"));
  }
  // Returns a copy made under the lock, so the caller can look at it while further writes arrive.
  std::vector<std::vector<uint8_t>> EqualizerWrites() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEqualizerWrites;
  }
  // The array of five accepts a four-character selector with its terminator and rejects other
  // lengths when compiling. T must have the size of the property's value.
  template <class T>
  T Read(size_t inDevice, const char (&inSelector)[5], uint32_t inElement = 0) {
    T value{};
    uint32_t size = sizeof(value);
    const CorvailPropertyAddress address{FourCC(inSelector), FourCC("ptru"), inElement};
    EXPECT_EQ(CorvailObjectGetPropertyData(mIDs.at(inDevice), &address, 0, nullptr, &size, &value), 0) << inSelector;
    return value;
  }
  static TL::QB::ObjectRef ClassInfo(SidetoneManager& inManager) {
    QBTypeRef info = nullptr;
    uint32_t size = sizeof(info);
    EXPECT_EQ(inManager.GetProperty(inManager.GetUnit(), 0, 0, 0, &info, &size), 0);
    return TL::QB::ObjectRef(info);
  }
  // Class information whose data holds the (ID, value) pairs.
  static TL::QB::ObjectRef State(const std::vector<std::pair<uint32_t, float>>& inPairs) {
    // The layout is a header of three big-endian words, the third being the number of pairs,
    // followed by eight bytes per pair. One pair makes 12 + 8 = 20 bytes.
    std::vector<uint8_t> data;
    const auto append = [&data](uint32_t inWord) {
      // Most significant byte first: 4000, which is 0x00000FA0, becomes 00 00 0F A0.
      for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(inWord >> shift));
    };
    append(0);
    append(0);
    append(static_cast<uint32_t>(inPairs.size()));
    for (const auto& [id, value] : inPairs) {
      uint32_t bits = 0;
      // The float travels as its bit pattern, not as a converted integer: 3.0f becomes 0x40400000.
      std::memcpy(&bits, &value, sizeof(bits));
      append(id);
      append(bits);
    }
    return TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{TL::QB::KeyValuePair(
        TL::QB::MakeString("data"),
        TL::QB::ObjectRef(QBDataCreate(nullptr, data.data(), static_cast<QBIndex>(data.size())))) });
  }
  // The five coefficients and the bypass flag of a band of the last equaliser write.
  std::pair<uint32_t, std::vector<double>> Band(uint32_t inBand) {
    const std::vector<uint8_t> last = EqualizerWrites().back();
    // A write has an 8-byte header and then 48 bytes per band: the flag in the first four, the
    // five doubles from byte 8 on. Band 1 therefore starts at 8 + 48 = 56. There must have been a
    // write, and the band must be within it.
    const uint8_t* band = last.data() + 8 + 48 * inBand;
    uint32_t flag = 0;
    std::memcpy(&flag, band, sizeof(flag));
    std::vector<double> coefficients(5);
    std::memcpy(coefficients.data(), band + 8, 5 * sizeof(double));
    return {flag, coefficients};
  }

  std::unique_ptr<corvail::Host> mHost;
  std::vector<std::unique_ptr<HostDevice>> mDevices;
  std::vector<CorvailObjectID> mIDs;
  std::mutex mMutex;
  std::vector<std::vector<uint8_t>> mEqualizerWrites;
};

TEST_F(SidetoneManagerTest, ABandWritesItsCoefficientsAndTheValuesKeepToTheirRanges) {
  SidetoneManager manager(&EqualizerDevice(), {});
  // Parameter IDs combine a kind in the thousands with a band counted from 0: 1000 is the bypass
  // of the first band, 2001 the type of the second, 3000 a frequency, 4000 a gain and 5000 a
  // bandwidth. ID 0 is the global gain.
  const uint64_t unit = manager.GetUnit();
  // A 1000 Hz peak of 0 dB changes nothing: pass-through, flagged, though not bypassed.
  ASSERT_EQ(manager.SetParameter(unit, 1000, 0, 0, 0.0f), 0);
  // Both bands are sent although only one was changed: 8 + 2 * 48 = 104 bytes.
  ASSERT_EQ(EqualizerWrites().back().size(), 8u + 2 * 48);
  EXPECT_EQ(Band(0), (std::pair<uint32_t, std::vector<double>>{1, {1, 0, 0, 0, 0}}));
  // The device started with this switch at 0, so it was the parameter change that turned sidetone
  // on.
  EXPECT_EQ(Read<uint32_t>(0, "STen"), 1u);

  // With a real gain the band is no longer a pass-through, so its flag clears and the coefficients
  // leave 1, 0, 0, 0, 0.
  ASSERT_EQ(manager.SetParameter(unit, 4000, 0, 0, 6.0f), 0);
  const auto [flag, peak] = Band(0);
  EXPECT_EQ(flag, 0u);
  EXPECT_NE(peak[1], 0.0);

  float type = 0.0f;
  // The type is a whole number kept in a float; 2.9 is cut to 2, not rounded to 3.
  ASSERT_EQ(manager.SetParameter(unit, 2001, 0, 0, 2.9f), 0);
  ASSERT_EQ(manager.GetParameter(unit, 2001, 0, 0, &type), 0);
  EXPECT_EQ(type, 2.0f);

  // Outside values never reach the coefficients as they are.
  EXPECT_EQ(manager.SetParameter(unit, 3000, 0, 0, std::numeric_limits<float>::quiet_NaN()), SidetoneManager::kInvalidValue);
  // Finite values are pulled to the nearest limit and accepted, whereas NaN, which compares false
  // with every limit, was refused above.
  ASSERT_EQ(manager.SetParameter(unit, 5000, 0, 0, -1.0f), 0);
  ASSERT_EQ(manager.SetParameter(unit, 3000, 0, 0, 1e9f), 0);
  float frequency = 0.0f, bandwidth = 0.0f;
  manager.GetParameter(unit, 3000, 0, 0, &frequency);
  manager.GetParameter(unit, 5000, 0, 0, &bandwidth);
  // The upper limit follows the sample rate: 0.49 * 16000 = 7840 Hz, just under the half rate of
  // 8000 Hz.
  EXPECT_FLOAT_EQ(frequency, 0.49f * 16000.0f);
  EXPECT_FLOAT_EQ(bandwidth, 0.05f);
  ASSERT_EQ(manager.SetParameter(unit, 3000, 0, 0, 2000.0f), 0);
  for (const double c : Band(0).second) EXPECT_TRUE(std::isfinite(c));

  EXPECT_EQ(manager.SetParameter(unit, 1002, 0, 0, 0.0f), SidetoneManager::kInvalidParameter) << "band 2 of 2";
  EXPECT_EQ(manager.SetParameter(unit, 0, 1, 0, 0.0f), SidetoneManager::kInvalidScope);
  ASSERT_EQ(manager.SetParameter(unit, 0, 0, 0, -6.0f), 0);
  EXPECT_EQ(Read<float>(0, "sqgd"), -6.0f);
}

// The cookbook peak of +6 dB at 1000 Hz, half an octave wide, at 16 kHz: it lifts its frequency
// by 6 dB and leaves DC and the top of the band alone.
TEST_F(SidetoneManagerTest, APlusSixDecibelPeakHasTheCookbookCoefficients) {
  SidetoneManager manager(&EqualizerDevice(), {});
  const uint64_t unit = manager.GetUnit();
  // Takes the first band out of bypass. Its frequency, bandwidth and type are not set in this
  // case, so the expected numbers also pin the manager's starting values.
  ASSERT_EQ(manager.SetParameter(unit, 1000, 0, 0, 0.0f), 0);
  ASSERT_EQ(manager.SetParameter(unit, 4000, 0, 0, 6.0f), 0);
  const auto [flag, c] = Band(0);
  EXPECT_EQ(flag, 0u);
  // The order is b0, b1, b2, a1, a2, already divided by a0. In a peak filter b1 equals a1, hence
  // the repeated number.
  const double expected[] = {1.0459737550000834, -1.7624062677982684, 0.86164104301119027, -1.7624062677982684,
                             0.90761479801127387};
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(c[i], expected[i], 1e-12) << "coefficient " << i;
  // Evaluates the transfer function on the unit circle, with z standing for one sample of delay.
  // The capture makes a new name because C++17 lambdas cannot capture a structured binding
  // directly.
  const auto magnitude = [&c = c](double inHertz) {
    const double w = 2.0 * 3.14159265358979323846 * inHertz / 16000.0;
    const std::complex<double> z = std::polar(1.0, -w);
    return std::abs((c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z));
  };
  // 6 dB is a factor of 10^(6/20), about 1.995.
  EXPECT_NEAR(magnitude(1000.0), std::pow(10.0, 6.0 / 20.0), 1e-9);
  // The delay term is 1 at DC and -1 at 8000 Hz. As b1 equals a1, the ratio is 1 in both places
  // when b0 + b2 equals 1 + a2, and here both sums are about 1.9076.
  EXPECT_NEAR(magnitude(0.0), 1.0, 1e-9);
  EXPECT_NEAR(magnitude(8000.0), 1.0, 1e-9);
  EXPECT_EQ(Band(1), (std::pair<uint32_t, std::vector<double>>{1, {1, 0, 0, 0, 0}})) << "band 2 is still bypassed";
}

// A bypassed manager keeps rewriting the equaliser but never switches sidetone on, by either
// switch; the release of the bypass switches it on.
TEST_F(SidetoneManagerTest, WhileBypassedSidetoneStaysOffThroughChangesAndIOStart) {
  const uint32_t on = 1, off = 0;
  {
    SCOPED_TRACE("on/off switch");
    SidetoneManager manager(&EqualizerDevice(), {});
    const uint64_t unit = manager.GetUnit();
    // Property 21 is the bypass of the whole manager, separate from the bypass of a single band.
    ASSERT_EQ(manager.SetProperty(unit, 21, 0, 0, &on, sizeof(on)), 0);
    const size_t writes = EqualizerWrites().size();
    EXPECT_GE(writes, 1u) << "the bypass rewrites the equaliser";
    ASSERT_EQ(manager.SetParameter(unit, 4000, 0, 0, 3.0f), 0);
    manager.HandleSampleRateChange(16000.0);
    // The parameter change and the rate change together add exactly one write.
    EXPECT_EQ(EqualizerWrites().size(), writes + 1);
    EXPECT_EQ(Read<uint32_t>(0, "STen"), 0u);
    ASSERT_EQ(manager.SetProperty(unit, 21, 0, 0, &off, sizeof(off)), 0);
    EXPECT_EQ(Read<uint32_t>(0, "STen"), 1u);
  }
  {
    SCOPED_TRACE("muted channels");
    // This device has no STen switch, so sidetone is turned off by muting elements 1 and 2. It is
    // the second device of the case, hence index 1 in the reads below.
    HostDevice& device = Device(Property("ases", 0, "{\"plist\": [1, 2]}") + ", " +
                                Property("asvs", 0, "{\"plist\": [1]}") + ", " + Property("sqdd", 0, "{\"bytes\": \"\"}") +
                                ", " + Property("mute", 1, "{\"u32\": 1}") + ", " + Property("mute", 2, "{\"u32\": 1}") +
                                ", " + Property("mvdb", 1, "{\"f32\": 0}"));
    SidetoneManager manager(&device, {});
    const uint64_t unit = manager.GetUnit();
    ASSERT_EQ(manager.SetProperty(unit, 21, 0, 0, &on, sizeof(on)), 0);
    manager.HandleSampleRateChange(16000.0);
    EXPECT_EQ(Read<uint32_t>(1, "mute", 1), 1u);
    EXPECT_EQ(Read<uint32_t>(1, "mute", 2), 1u);
    // The device gives no vdb# range, so the level is written without being limited.
    EXPECT_EQ(Read<float>(1, "mvdb", 1), -28.0f) << "the gain is still written";
    ASSERT_EQ(manager.SetProperty(unit, 21, 0, 0, &off, sizeof(off)), 0);
    EXPECT_EQ(Read<uint32_t>(1, "mute", 1), 0u);
    EXPECT_EQ(Read<uint32_t>(1, "mute", 2), 0u);
  }
}

TEST_F(SidetoneManagerTest, TheStateListsEveryParameterAndARestoreStopsAtTheFirstUnknownOne) {
  SidetoneManager manager(&EqualizerDevice(), {});
  const uint64_t unit = manager.GetUnit();
  uint32_t size = 0;
  ASSERT_EQ(manager.GetPropertyInfo(unit, 3, 0, 0, &size, nullptr), 0);
  // Eleven parameters of four bytes each: five for each of the two bands, plus the global gain.
  EXPECT_EQ(size, 44u);
  const TL::QB::ObjectRef info = ClassInfo(manager);
  const TL::QB::StringRef dataKey = TL::QB::MakeString("data");
  const auto data = static_cast<QBDataRef>(QBDictionaryGetValue(static_cast<QBDictionaryRef>(info.get()), dataKey.get()));
  ASSERT_NE(data, nullptr);
  // The 12-byte header and eleven pairs of eight bytes: 12 + 88 = 100.
  EXPECT_EQ(QBDataGetLength(data), 100);
  // Byte 11 is the lowest byte of the big-endian count, the header's third word.
  EXPECT_EQ(QBDataGetBytePtr(data)[11], 11u) << "5 per band and the gain";

  const size_t writes = EqualizerWrites().size();
  // The middle pair names a third band, which a two-band device does not have, so the restore ends
  // there with the first pair already taken.
  EXPECT_EQ(manager.RestoreState(State({{4000, 3.0f}, {1002, 0.0f}, {4001, 5.0f}}).get()),
            SidetoneManager::kInvalidParameter);
  float gain = 0.0f;
  manager.GetParameter(unit, 4000, 0, 0, &gain);
  EXPECT_EQ(gain, 3.0f) << "the pair before it stays";
  manager.GetParameter(unit, 4001, 0, 0, &gain);
  EXPECT_EQ(gain, 0.0f) << "the pair after it is not applied";
  EXPECT_EQ(EqualizerWrites().size(), writes) << "nothing written";
  // A null state and a dictionary without a "data" entry are told apart by their error codes.
  EXPECT_EQ(manager.RestoreState(nullptr), SidetoneManager::kInvalidValue);
  EXPECT_EQ(manager.RestoreState(TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{}).get()),
            SidetoneManager::kNoState);
}

TEST_F(SidetoneManagerTest, IOStartRestoresThePresetOfTheRateOrTheNearestOne) {
  const TL::QB::ObjectRef narrow = State({{4000, 1.0f}});
  const TL::QB::ObjectRef wide = State({{4000, 2.0f}});
  const VariTypeMap presets{{16000, VariType(static_cast<QBDictionaryRef>(narrow.get()))},
                            {48000, VariType(static_cast<QBDictionaryRef>(wide.get()))}};
  SidetoneManager manager(&EqualizerDevice(), presets);
  // The 44100 case shows how a missing rate is resolved: it takes the preset of 16000, the next
  // one below, although 48000 is closer. A rate under all presets, such as 8000, takes the lowest.
  // One manager runs through all the cases, so each restore has to replace the gain of the one
  // before.
  const struct {
    double rate;
    float gain;
  } cases[] = {{48000.0, 2.0f}, {16000.0, 1.0f}, {44100.0, 1.0f}, {96000.0, 2.0f}, {8000.0, 1.0f}};
  for (const auto& c : cases) {
    manager.HandleSampleRateChange(c.rate);
    float gain = 0.0f;
    manager.GetParameter(manager.GetUnit(), 4000, 0, 0, &gain);
    EXPECT_EQ(gain, c.gain) << c.rate;
  }
  EXPECT_EQ(Read<uint32_t>(0, "STen"), 1u);
  // Stopping IO turns the switch off again, though the restored preset had turned it on.
  manager.IOStopped();
  EXPECT_EQ(Read<uint32_t>(0, "STen"), 0u);
}

// A damaged preset restores nothing and is said to fail: sidetone stays off instead of coming on
// at the manager's own 0 dB.
TEST_F(SidetoneManagerTest, APresetWhoseDataIsDamagedIsRefusedAndLeavesSidetoneOff) {
  // Splits a word into big-endian bytes, the order in which the state data is read.
  const auto word = [](uint32_t inWord) {
    return std::vector<uint8_t>{static_cast<uint8_t>(inWord >> 24), static_cast<uint8_t>(inWord >> 16),
                                static_cast<uint8_t>(inWord >> 8), static_cast<uint8_t>(inWord)};
  };
  const auto data = [&word](std::initializer_list<uint32_t> inWords) {
    std::vector<uint8_t> bytes;
    for (const uint32_t w : inWords) {
      const std::vector<uint8_t> four = word(w);
      bytes.insert(bytes.end(), four.begin(), four.end());
    }
    return bytes;
  };
  uint32_t minus20 = 0;
  const float gain = -20.0f;
  // The bit pattern of -20.0f, so that it can stand among the integer words as the value of a
  // pair.
  std::memcpy(&minus20, &gain, sizeof(minus20));
  const uint32_t nan = 0x7FC00000u;
  // Valid data holds at least one pair and is exactly 12 + 8 * count bytes long. A count that is
  // too high or too low is refused alike, and "half a pair" promises one pair but brings only its
  // ID.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"shorter than its header", data({0, 0})},
      {"no parameter", data({0, 0, 0})},
      {"a count above its pairs", data({0, 0, 2, 0, minus20})},
      {"a count below its pairs", data({0, 0, 1, 0, minus20, 4000, minus20})},
      {"half a pair", data({0, 0, 1, 0})},
      {"a value that is no number", data({0, 0, 1, 0, nan})},
  };
  for (const auto& c : cases) {
    // A fresh device for each case, so its switch starts at 0 and an earlier case cannot hide a
    // failure. It is the newest one, hence the index mIDs.size() - 1.
    HostDevice& device = EqualizerDevice();
    const TL::QB::ObjectRef preset = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{TL::QB::KeyValuePair(
        TL::QB::MakeString("data"),
        TL::QB::ObjectRef(QBDataCreate(nullptr, c.bytes.data(), static_cast<QBIndex>(c.bytes.size()))))});
    SidetoneManager manager(&device, VariTypeMap{{8000, VariType(static_cast<QBDictionaryRef>(preset.get()))}});
    logging::CaptureSink sink;
    manager.HandleSampleRateChange(8000.0);
    EXPECT_TRUE(sink.FindContaining("Restore State Failed")) << c.what;
    EXPECT_EQ(Read<uint32_t>(mIDs.size() - 1, "STen"), 0u) << c.what;
    // The rate change reports the failure only in the log; calling the restore directly shows the
    // error code too.
    EXPECT_EQ(manager.RestoreState(preset.get()), SidetoneManager::kInvalidValue) << c.what;
    // Starts at a value other than the expected 0, so a read that wrote nothing would fail the
    // check.
    float global = 1.0f;
    manager.GetParameter(manager.GetUnit(), 0, 0, 0, &global);
    EXPECT_EQ(global, 0.0f) << c.what << ": nothing of it applied";
  }
  // The intact preset: the gain it sets, and sidetone on.
  HostDevice& device = EqualizerDevice();
  const TL::QB::ObjectRef intact = State({{0, -20.0f}});
  SidetoneManager manager(&device, VariTypeMap{{8000, VariType(static_cast<QBDictionaryRef>(intact.get()))}});
  // The same rate and the same kind of device as in the damaged cases, so only the state of the
  // data can explain the different outcome.
  manager.HandleSampleRateChange(8000.0);
  EXPECT_EQ(Read<uint32_t>(mIDs.size() - 1, "STen"), 1u);
  EXPECT_EQ(Read<float>(mIDs.size() - 1, "sqgd"), -20.0f);
}

TEST_F(SidetoneManagerTest, AChannelDeviceWithoutEqualizerIsUnmutedOnRestoreAndMutedOnStop) {
  // The sink has to exist before the manager, because the message about the missing descriptor is
  // logged while the manager is constructed.
  logging::CaptureSink sink;
  HostDevice& device = Device(Property("ases", 0, "{\"plist\": [1, 2]}") + ", " + Property("asvs", 0, "{\"plist\": [1]}") +
                              ", " + Property("sqdd", 0, "{\"bytes\": \"\"}") + ", " + Property("mute", 1, "{\"u32\": 1}") +
                              ", " + Property("mute", 2, "{\"u32\": 1}") + ", " + Property("mvd#", 1, "{\"u32\": 1}") +
                              ", " + Property("vdb#", 1, "{\"f64s\": [-40, -30]}") + ", " +
                              Property("mvdb", 1, "{\"f32\": 0}"));
  SidetoneManager manager(&device, {});
  EXPECT_TRUE(sink.FindContaining("Sidetone device does not support kCorvailDevicePropertySidetoneEQDescriptor"));
  uint32_t size = 0;
  ASSERT_EQ(manager.GetPropertyInfo(manager.GetUnit(), 3, 0, 0, &size, nullptr), 0);
  EXPECT_EQ(size, 4u) << "the global gain alone";

  manager.HandleSampleRateChange(16000.0);
  // Without a descriptor there are no bands, but the equaliser is still written, with 8 + 0 * 48
  // bytes.
  EXPECT_EQ(EqualizerWrites().back().size(), 8u) << "the header alone";
  // Both elements started muted and the manager has no presets, so the rate change alone is enough
  // to unmute them.
  EXPECT_EQ(Read<uint32_t>(0, "mute", 1), 0u);
  EXPECT_EQ(Read<uint32_t>(0, "mute", 2), 0u);
  // The range given for element 1 is -40 to -30 dB, so the -28 dB that a device without a range
  // receives becomes -30.
  EXPECT_EQ(Read<float>(0, "mvdb", 1), -30.0f) << "-28 dB limited to the channel's range";
  manager.IOStopped();
  EXPECT_EQ(Read<uint32_t>(0, "mute", 1), 1u);
  EXPECT_EQ(Read<uint32_t>(0, "mute", 2), 1u);
}

}  // namespace
}  // namespace ox
