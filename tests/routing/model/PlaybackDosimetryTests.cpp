// Playback dosimetry: the level meter's set-up, the headphone sensitivity with its statistics
// report, and the headset volume curves. The program runs with a stand-in statistics library that
// keeps what it is sent (ORVEX_TEST_HOLLIN=1) and again without any library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "fennick/QBDictionary.h"
#include "dsp/PlaybackDosimetry.h"
#include "services/GorvaneLibraryLoader.h"
#include "utilities/Log.h"
#include "utilities/ProductSettings.h"

namespace {

using corvail::FourCC;
using oxtest::Code;
using oxtest::TestPhysicalDevice;
using oxtest::TestPort;
using Texts = std::map<std::string, std::string>;

bool HasStatisticsLibrary() {
  const char* const value = std::getenv("ORVEX_TEST_HOLLIN");
  return value != nullptr && std::string(value) == "1";
}

// The value is cast to a string without a type check, so this fits only keys whose values are sent
// as text, numbers included.
std::string TextFor(QBDictionaryRef dictionary, const char* key) {
  const TL::QB::StringRef name = TL::QB::MakeString(key);
  return ox::QBStringToStdString(static_cast<QBStringRef>(QBDictionaryGetValue(dictionary, name.get())));
}

// The messages the stand-in statistics library received, from the given one on.
struct SentMessage {
  Texts texts;
  int32_t category;
  int32_t type;
};

std::vector<SentMessage> SentMessages(const std::vector<const char*>& keys, uint32_t first = 0) {
  // RTLD_NOLOAD yields a handle only if the library is already in the process. The helper
  // therefore cannot load it by itself and make a run without statistics look like one with them.
  void* const library = dlopen(ox::MapRunTimeLibraryPath("/usr/lib/libHollin.so").c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return {};
  const auto count = reinterpret_cast<uint32_t (*)()>(dlsym(library, "HollinStandInMessageCount"));
  const auto message = reinterpret_cast<QBDictionaryRef (*)(uint32_t, int32_t*, int32_t*)>(
      dlsym(library, "HollinStandInMessage"));
  std::vector<SentMessage> messages;
  for (uint32_t index = first; index < count(); ++index) {
    SentMessage sent{{}, 0, 0};
    const QBDictionaryRef dictionary = message(index, &sent.category, &sent.type);
    if (!keys.empty()) {
      EXPECT_EQ(QBDictionaryGetCount(dictionary), static_cast<QBIndex>(keys.size()));
    }
    for (const char* key : keys) sent.texts[key] = TextFor(dictionary, key);
    messages.push_back(sent);
  }
  // A successful dlopen adds a reference even with RTLD_NOLOAD, and this gives it back. The texts
  // were copied into std::string before, so the result does not depend on the library.
  dlclose(library);
  return messages;
}

// Overrides the property setter to record calls, so a test sees exactly what the meter was told
// without any real processing.
class MeterChain : public ox::DSPChain {
 public:
  MeterChain() : DSPChain("meter") {}
  CorvailStatus SetDSPProperty(uint32_t type, uint32_t property, const void* data, uint32_t size,
                               uint32_t scope) override {
    // Reads four bytes whatever size says, so data must point at a uint32_t or more. The size is
    // recorded as well for the test to check.
    mCalls.push_back({type, property, *static_cast<const uint32_t*>(data), size, scope});
    return 0;
  }
  struct Call {
    uint32_t type, property, value, size, scope;
  };
  std::vector<Call> mCalls;
};

std::vector<float> Floats(QBDictionaryRef curve, const char* key) {
  const TL::QB::StringRef name = TL::QB::MakeString(key);
  return TL::QB::convert_to_FloatVector(QBDictionaryGetValue(curve, name.get()));
}

TL::QB::ArrayRef FloatArray(const std::vector<float>& values) { return ox::FloatVectorToQBArray(values); }

class PlaybackDosimetryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ox::InitializeLogging(); }

  // A Quarnell accessory's device and its port.
  std::shared_ptr<TestPort> QuarnellPort(const char* type, const char* subType, uint32_t productID = 0x1234) {
    // Written to the shared device, so it also holds for other ports that the same test makes on
    // mDevice.
    mDevice.mProperties.Set<uint32_t>(FourCC("oost"), 1);
    auto port = std::make_shared<TestPort>(Code(type), Code(subType), &mDevice, FourCC("pc!w"));
    // The product ID sits on the port, not on the device, so ports on one device can carry
    // different IDs.
    port->mProperties.Set<uint32_t>(FourCC("baid"), productID);
    return port;
  }

  // The number 77 is the device ID that the expected log lines quote.
  TestPhysicalDevice mDevice{77};
  logging::CaptureSink mSink;
};

TEST_F(PlaybackDosimetryTest, MeterRunsForPossibleHeadphonesAndReportsUnlessTheOutputIsLowEnergy) {
  // Bypass and report are separate results: the pleo case runs the meter (bypass 0) and still
  // turns reporting off. Without a port the meter is bypassed even though the endpoint is ephp.
  const struct {
    const char* portType;  // null: no output port
    const char* endpoint;
    bool guest;
    uint32_t bypass;
    bool report;
    const char* line;  // besides the running or bypassed line
  } cases[] = {
      {nullptr, "ephp", false, 1, false, nullptr},
      {"phpB", "epun", false, 0, true, nullptr},
      {"phpw", "epsp", false, 1, false, "PlaybackDosimetry : Skipping MRSPL since endpoint is not headphone: epsp"},
      {"phpB", "ephp", true, 1, false,
       "PlaybackDosimetry : Skipping MRSPL since the device [77, Test Port, Test Port, test-port] is a temporary "
       "guest device"},
      {"pleo", "ephp", false, 0, false, "PlaybackDosimetry: PortType is BluetoothLEOutput. Will not report SPL data"},
  };
  for (const auto& c : cases) {
    // A sink for this case alone, because the lines are counted and the fixture's sink would add
    // up those of earlier cases.
    logging::CaptureSink sink;
    MeterChain chain;
    chain.SetHasMRSPL(true);
    // Starts at the opposite of the expected value, so the later check passes only if the call
    // really wrote the flag.
    chain.SetReportSPL(!c.report);
    std::shared_ptr<TestPort> port;
    if (c.portType != nullptr) {
      port = std::make_shared<TestPort>(Code(c.portType), 0, &mDevice, FourCC("pc!w"));
      port->mTemporaryGuest = c.guest;
    }
    ox::PlaybackDosimetry::ConfigureSPLMeter(chain, port.get(), Code(c.endpoint));
    // An ASSERT, since the checks below index the first call. It also rules out a second property
    // write.
    ASSERT_EQ(chain.mCalls.size(), 1u);
    EXPECT_EQ(chain.mCalls[0].type, FourCC("splm"));
    EXPECT_EQ(chain.mCalls[0].property, 21u);
    EXPECT_EQ(chain.mCalls[0].value, c.bypass);
    EXPECT_EQ(chain.mCalls[0].size, 4u);
    EXPECT_EQ(chain.GetReportSPL(), c.report) << (c.portType ? c.portType : "no port");
    const std::string state = c.bypass != 0 ? "*bypassed*" : "*running*";
    EXPECT_EQ(oxtest::CountText(sink, "PlaybackDosimetry: MRSPL is " + state), 1u);
    if (c.line != nullptr) {
      EXPECT_EQ(oxtest::CountText(sink, c.line), 1u) << c.line;
    }
  }
}

TEST_F(PlaybackDosimetryTest, ChainWithoutAMeterIsLeftAlone) {
  MeterChain chain;
  // Starts as true so that a call which cleared the flag in spite of the missing meter would be
  // noticed.
  chain.SetReportSPL(true);
  const logging::CaptureSink sink;  // after the chain's own creation lines
  ox::PlaybackDosimetry::ConfigureSPLMeter(chain, nullptr, FourCC("ephp"));
  EXPECT_TRUE(chain.mCalls.empty());
  EXPECT_TRUE(chain.GetReportSPL());
  EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(PlaybackDosimetryTest, SensitivityFromTheDeviceElseTheSubTypeDefault) {
  // The device's value counts from 50 to 150, both ends included: 50.0 and 150.0 are kept, while
  // 49.9 gives way to the zm07 default of 104.4. The unknown subtype xxxx gets 105.0, the same as
  // zm05.
  const struct {
    const char* subType;
    bool hasDose;
    float dose;
    float expected;
  } cases[] = {
      {"zm07", true, 150.0f, 150.0f}, {"zm07", true, 50.0f, 50.0f},  {"zm07", false, 0, 104.4f},
      {"zm08", false, 0, 104.9f},     {"aa2d", false, 0, 100.0f},     {"zm05", false, 0, 105.0f},
      {"xxxx", false, 0, 105.0f},     {"zm07", true, 49.9f, 104.4f},
  };
  for (const auto& c : cases) {
    TestPhysicalDevice device(5);
    if (c.hasDose) device.mProperties.Set<float>(FourCC("dose"), c.dose);
    const TestPort port(FourCC("phpB"), Code(c.subType), &device, FourCC("pc!w"));
    EXPECT_FLOAT_EQ(ox::PlaybackDosimetry::GetHeadphoneSensitivity(port), c.expected) << c.subType << " " << c.dose;
  }
  // Two of the zm07 cases end at the default: the one without a dose and the one with 49.9.
  EXPECT_EQ(oxtest::CountText(mSink, "PlaybackDosimetry : Using default sensitivity value for device [5 - zm07]: 104.40"),
            2u);
  EXPECT_EQ(oxtest::CountText(mSink, "PlaybackDosimetry : Fetched sensitivity from device [5]: 150.000000"), 1u);

  float sensitivity = 0;
  // A port with no device cannot be asked. The call returns false but still writes 100.0 over the
  // initial 0, so the output is usable after this failure.
  EXPECT_FALSE(ox::PlaybackDosimetry::ReportHeadphoneSensitivity(TestPort(FourCC("phpB")), true, sensitivity));
  EXPECT_FLOAT_EQ(sensitivity, 100.0f);
  // Makes the read of this property throw, to show that the error is caught and logged with its
  // code as a decimal number.
  mDevice.mProperties.SetThrows(FourCC("dose"), static_cast<int32_t>(FourCC("!dat")));
  EXPECT_FALSE(ox::PlaybackDosimetry::ReportHeadphoneSensitivity(TestPort(FourCC("phpB"), 0, &mDevice), true,
                                                                 sensitivity));
  EXPECT_EQ(oxtest::CountText(mSink, "PlaybackDosimetry : Failed to fetch sensitivity from device, fallback to default: " +
                                         std::to_string(FourCC("!dat"))),
            1u);
}

TEST_F(PlaybackDosimetryTest, UnusableDeviceAnswersAreReported) {
  // Marks where this test's messages begin. With no library loaded the list is empty and the mark
  // is 0.
  const uint32_t first = static_cast<uint32_t>(SentMessages({}).size());
  // Just above the upper limit of 150, so GetHeadphoneSensitivity answers with the zm07 default of
  // 104.4.
  mDevice.mProperties.Set<float>(FourCC("dose"), 150.5f);
  const TestPort plain(FourCC("phpB"), FourCC("zm07"), &mDevice, FourCC("pc!w"));
  EXPECT_FLOAT_EQ(ox::PlaybackDosimetry::GetHeadphoneSensitivity(plain), 104.4f);
  float sensitivity = 0;
  // Hands back the raw 150.5 where GetHeadphoneSensitivity replaced it with the default. With the
  // flag false nothing is sent, which is why the reporting line below is still counted once after
  // two reads.
  EXPECT_FALSE(ox::PlaybackDosimetry::ReportHeadphoneSensitivity(plain, false, sensitivity));  // not reported
  EXPECT_FLOAT_EQ(sensitivity, 150.5f);
  EXPECT_EQ(oxtest::CountText(mSink, "PlaybackDosimetry : Fetched invalid sensitivity from device [77]: 150.500000"), 1u);
  EXPECT_EQ(oxtest::CountText(mSink, "PlaybackDosimetry : Reporting sensitivity to metrics."), 1u);

  const auto lowEnergy = QuarnellPort("pleo", "aa2d");  // no product ID of its own
  // Below the lower limit of 50, so the aa2d default of 100.0 is expected. The rejected 20.0 is
  // nevertheless what the statistics message must carry.
  mDevice.mProperties.Set<float>(FourCC("dose"), 20.0f);
  EXPECT_FLOAT_EQ(ox::PlaybackDosimetry::GetHeadphoneSensitivity(*lowEnergy), 100.0f);

  const auto headphones = QuarnellPort("phpb", "aa2d", 0x2002);
  mDevice.AddOutputVolumeControl(FourCC("phpb"), -60.0, 0.0);
  // A map needs at least two steps to form a curve. This one has a single step, so the built-in
  // table with its 17 points must take its place.
  mDevice.mProperties.SetObject(FourCC("dovc"), FloatArray({-10.0f}));
  const TL::QB::DictionaryRef curve = ox::PlaybackDosimetry::CopyVolumeCurve(*headphones);
  EXPECT_EQ(Floats(curve.get(), "OutputMap").size(), 17u);
  EXPECT_EQ(oxtest::CountText(mSink, "PlaybackDosimetry : Volume map has invalid number of steps: 1 < 2, fallback to "
                                     "default"),
            1u);

  // Sensitivity and volume map messages share one store and both have two entries, so the size
  // check passes for the map message as well, although it lacks the sensitivity key.
  const std::vector<SentMessage> sensitivities =
      SentMessages({"headphone_sensitivity", "bluetooth_product_id"}, first);
  // Without the library nothing may have been sent, while the values and log lines checked above
  // must be the same in both runs.
  if (!HasStatisticsLibrary()) {
    EXPECT_TRUE(sensitivities.empty());
    return;
  }
  // Two sensitivities and one volume map, in the order of the calls. The read that asked for no
  // report adds none.
  ASSERT_EQ(sensitivities.size(), 3u);
  EXPECT_EQ(sensitivities[0].texts, (Texts{{"headphone_sensitivity", "150.500000"}, {"bluetooth_product_id", "0"}}));
  EXPECT_EQ(sensitivities[0].category, 1);
  EXPECT_EQ(sensitivities[0].type, 6);
  EXPECT_EQ(sensitivities[1].texts, (Texts{{"headphone_sensitivity", "20.000000"}, {"bluetooth_product_id", "0"}}));
  // Read again with the other key, since a SentMessage holds only the texts asked for. The map is
  // the third message, and its product ID 8194 is 0x2002 in decimal.
  const std::vector<SentMessage> maps = SentMessages({"volume_map", "bluetooth_product_id"}, first);
  EXPECT_EQ(maps[2].texts, (Texts{{"volume_map", "{ -10.000000 }"}, {"bluetooth_product_id", "8194"}}));
}

TEST_F(PlaybackDosimetryTest, WirelessCurvesTakeTheDeviceMapOnlyForTheTwoBluetoothSubTypes) {
  std::vector<float> deviceMap;
  // Gives 17 values from -90 to -10 in steps of 5, unlike either built-in table, so the source of
  // a curve can be told from its output.
  for (int step = 0; step < 17; ++step) deviceMap.push_back(-90.0f + 5.0f * static_cast<float>(step));
  mDevice.AddOutputVolumeControl(FourCC("phpb"), -60.0, 0.0);
  mDevice.mProperties.SetObject(FourCC("dovc"), FloatArray(deviceMap));

  const TL::QB::DictionaryRef fromDevice = ox::PlaybackDosimetry::CopyVolumeCurve(*QuarnellPort("phpb", "aa2d"));
  const std::vector<float> input = Floats(fromDevice.get(), "InputMap");
  ASSERT_EQ(input.size(), 17u);
  for (size_t step = 0; step < input.size(); ++step) {
    // The input side spreads the device's volume range evenly over the map's steps: 60 dB over 16
    // intervals is 3.75, so step 0 is -60 and step 16 is 0.
    EXPECT_FLOAT_EQ(input[step], -60.0f + 3.75f * static_cast<float>(step));
  }
  EXPECT_EQ(Floats(fromDevice.get(), "OutputMap"), deviceMap);

  // The device still offers its map here, but for ahfp it must be ignored. What remains is a
  // two-point curve with equal input and output, taken from the volume range.
  const TL::QB::DictionaryRef ignored = ox::PlaybackDosimetry::CopyVolumeCurve(*QuarnellPort("phpb", "ahfp"));
  EXPECT_EQ(Floats(ignored.get(), "InputMap"), (std::vector<float>{-60.0f, 0.0f}));
  EXPECT_EQ(Floats(ignored.get(), "OutputMap"), (std::vector<float>{-60.0f, 0.0f}));

  // From here on the device has no map, so aull falls back to a built-in table and the product ID
  // decides which one.
  mDevice.mProperties.Remove(FourCC("dovc"));
  const std::vector<float> second{-100, -65.5f, -58.5f, -52.5f, -47, -42, -37.5f, -33, -29,
                                  -25,  -21,    -17,    -13.5f, -10, -6.5f, -3,     0};
  const TL::QB::DictionaryRef builtIn = ox::PlaybackDosimetry::CopyVolumeCurve(*QuarnellPort("phpb", "aull", 0x1234));
  EXPECT_EQ(Floats(builtIn.get(), "OutputMap"), second);
  EXPECT_EQ(Floats(builtIn.get(), "InputMap").size(), 17u);
  const std::vector<float> firstMap{-100, -63, -55, -47, -40, -35, -31, -27, -23, -19, -15, -12, -9, -6, -4, -2, 0};
  // The IDs come from the product settings, so an ID added there is tested without a change to
  // this loop.
  for (const uint32_t firstTableID : ox::kProductSettings.mFirstVolumeMapHeadphoneProductIDs) {
    const TL::QB::DictionaryRef first = ox::PlaybackDosimetry::CopyVolumeCurve(*QuarnellPort("phpb", "aull", firstTableID));
    EXPECT_EQ(Floats(first.get(), "OutputMap"), firstMap) << firstTableID;
  }
  // The count depends on the length of the product ID list: one line is for 0x1234 and the others
  // are for the listed IDs. If the list grows or shrinks, this number must follow.
  EXPECT_EQ(oxtest::CountText(mSink, "PlaybackDosimetry : device [77] does not have a volume map."), 5u);
}

TEST_F(PlaybackDosimetryTest, WiredCurvesAreFixedSaveForOneSubType) {
  const TL::QB::DictionaryRef fixed =
      ox::PlaybackDosimetry::CopyVolumeCurve(TestPort(FourCC("phpw"), FourCC("wdef")));  // no device to ask
  EXPECT_EQ(Floats(fixed.get(), "InputMap"), (std::vector<float>{-76.0f, 2.0f}));
  EXPECT_EQ(Floats(fixed.get(), "OutputMap"), (std::vector<float>{-76.0f, 2.0f}));

  // For ht47 the ends of the curve come from the device's range, -30 to 6, and not from the fixed
  // -76 to 2 that wdef gets.
  mDevice.AddOutputVolumeControl(FourCC("phpw"), -30.0, 6.0);
  const TL::QB::DictionaryRef ranged =
      ox::PlaybackDosimetry::CopyVolumeCurve(TestPort(FourCC("phpw"), FourCC("ht47"), &mDevice));
  EXPECT_EQ(Floats(ranged.get(), "OutputMap"), (std::vector<float>{-30.0f, 6.0f}));
}

TEST_F(PlaybackDosimetryTest, CurveFailuresKeepTheirPlaceholders) {
  // The minimum of 0 lies above the maximum of -20, a range from which no curve may be built.
  TestPhysicalDevice reversed(9);
  reversed.AddOutputVolumeControl(FourCC("phpB"), 0.0, -20.0);
  TestPhysicalDevice withoutControl(10);
  // Message is the text inside the exception, with its format placeholders left unfilled. Line is
  // the logged form of the same failure, with the values filled in.
  const struct {
    std::shared_ptr<TestPort> port;
    const char* message;
    const char* line;
  } cases[] = {
      {std::make_shared<TestPort>(FourCC("pmbt")), "PlaybackDosimetry : Unsupported port type: %s",
       "EXCEPTION (std::runtime_error): \"PlaybackDosimetry : Unsupported port type: pmbt\""},
      {std::make_shared<TestPort>(FourCC("phpB"), FourCC("aa2d"), &reversed),
       "Min volume is greater than max volume: %f > %f",
       "EXCEPTION (std::runtime_error): \"Min volume is greater than max volume: 0.000000 > -20.000000\""},
      {std::make_shared<TestPort>(FourCC("phpw"), FourCC("ht47"), &withoutControl),
       "Device [%u - %s] does not have volume range.",
       "EXCEPTION (std::runtime_error): \"Device [10 - phpw] does not have volume range.\""},
  };
  for (const auto& c : cases) {
    try {
      ox::PlaybackDosimetry::CopyVolumeCurve(*c.port);
      // Reached only when nothing was thrown; without it a call that succeeded would pass the
      // exception check unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_EQ(oxtest::CountText(mSink, c.line), 1u) << c.line;
  }
  // Of the three cases, only the device without a volume control fails at fetching the range. The
  // reversed range is fetched and then rejected.
  EXPECT_EQ(oxtest::CountText(mSink, "PlaybackDosimetry : Failed to fetch volume range from device."), 1u);
}

TEST_F(PlaybackDosimetryTest, DeviceAndPortFacts) {
  uint32_t endpoint = FourCC("ephp");
  // A missing device and a missing property give different codes, and neither may touch the
  // output. The endpoint therefore still holds ephp afterwards, and a caller can preset its
  // default there.
  EXPECT_EQ(ox::GetDeviceUInt32Property(nullptr, endpoint), static_cast<CorvailStatus>(FourCC("!dev")));
  EXPECT_EQ(ox::GetDeviceUInt32Property(&mDevice, endpoint), static_cast<CorvailStatus>(FourCC("!prp")));
  EXPECT_EQ(endpoint, FourCC("ephp"));
  mDevice.mProperties.Set<uint32_t>(FourCC("usdv"), FourCC("epsp"));
  EXPECT_EQ(ox::GetDeviceUInt32Property(&mDevice, endpoint), 0);
  EXPECT_EQ(endpoint, FourCC("epsp"));

  EXPECT_EQ(ox::GetQuarnellBluetoothProductID(*QuarnellPort("pmbt", "ahfp", 0x2014)), 0x2014u);
  // The ID 0x2014 is set on this port too, but the port is wired, so the answer is 0, which stands
  // for no product ID.
  EXPECT_EQ(ox::GetQuarnellBluetoothProductID(*QuarnellPort("phpw", "wdef", 0x2014)), 0u);
  const auto disconnected = QuarnellPort("phpB", "aa2d", 0x2014);
  // Type, subtype and ID would all fit; the lost connection alone turns the answer into 0.
  disconnected->mConnected = false;
  EXPECT_EQ(ox::GetQuarnellBluetoothProductID(*disconnected), 0u);
  EXPECT_FALSE(ox::GetBluetoothHeadsetType(TestPort(FourCC("phpw"), 0, &mDevice)).has_value());

  // An empty vector still prints both inner spaces, so two stand between the braces.
  EXPECT_EQ(ox::FloatVectorToString({}), "{  }");
  EXPECT_EQ(ox::FloatVectorToString({-60.0f, 0.5f}), "{ -60.000000, 0.500000 }");
}

}  // namespace
