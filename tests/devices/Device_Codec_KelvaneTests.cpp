// The codec device's construction answers, decibel ranges, trim-gain records and microphone power.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "DeviceKindTestSupport.h"
#include "devices/CodecMicrophonePowerIODelegate.h"
#include "devices/Device_Codec_Kelvane.h"
#include "devices/DeviceFactory_Kelvane.h"
#include "dispatch/Queue.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "physical/DeviceManager.h"
#include "services/NotificationManager.h"
#include "ports/BasicPort.h"
#include "ports/PortFilter.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "services/OstrelAudio.h"
#include "services/OstrelManager.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/TX.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "physical/InputVolumeControl_HAL_Common.h"

namespace devicestest {
namespace {

using oxtest::CountText;

// A port of one type on the codec, torn down when it goes as its device would.
class CodecPort : public ox::BasicPort {
 public:
  // Only the port type varies; the transport, the virtual device type, the name and the UID are
  // the same for each port. Tests that tell these ports apart therefore do it by type or by
  // device, not by UID.
  CodecPort(ox::PhysicalDevice* inDevice, uint32_t inType)
      : BasicPort(ox::PortTypeDescriptor{inType, FourCC("pcbi"), {}, {FourCC("vdwc")}, 0}, inDevice, {},
                  ox::PortLocalizedName{Text("Port"), {}, {}}, Text("port-uid"), ox::SubPortList{}, std::string()) {}
  ~CodecPort() override {
    // A port that was already torn down must not go through it a second time.
    if (!IsTornDown()) TearDown();
  }

 private:
  static ox::VLQBString Text(const char* inText) {
    return ox::VLQBString(QBStringCreateWithCString(nullptr, inText, kQBStringEncodingUTF8));
  }
};

// A built-in port the codec publishes: its type, its UID, and whether it is an earpiece, never
// routed in the modes that exclude the receiver and the coil.
struct BuiltInPortCase {
  const char* mType;
  const char* mUID;
  bool mEarpiece;
};

// The codec's one port of each case's type, checked against the case.
std::vector<std::shared_ptr<ox::Port>> ExpectBuiltInPorts(const ox::Device_Codec_Kelvane& inCodec,
                                                          const std::vector<BuiltInPortCase>& inCases) {
  // The result has one entry per case, in the order of the cases, so a caller can pick a port by
  // its position.
  std::vector<std::shared_ptr<ox::Port>> found;
  for (const BuiltInPortCase& c : inCases) {
    ox::PortFilter filter;
    filter.mPortTypes = {Code(c.mType)};
    const ox::PortList ports = inCodec.CopyPortsMatching(filter);
    EXPECT_EQ(ports.size(), 1u) << c.mType;
    if (ports.size() != 1) {
      // A null entry keeps the positions of the later cases right. A caller that uses the entry
      // has to check it first, since the failure recorded above does not end the test.
      found.push_back(nullptr);
      continue;
    }
    EXPECT_EQ(ox::QBStringToStdString(ports.front()->CopyUID().Get()), c.mUID);
    // In each of these four modes a port must be eligible exactly when it is not an earpiece.
    for (const char* mode : {"imvr", "imlp", "spre", "mcam"}) {
      EXPECT_EQ(ports.front()->IsEligibleForValue(Code(mode)), !c.mEarpiece) << c.mType << " " << mode;
    }
    found.push_back(ports.front());
  }
  return found;
}

class CodecTest : public DeviceKindTest {
 protected:
  // A codec host device under another UID, built directly so each case picks its properties.
  // Shared, as the device manager holds it, and unregistered before it goes.
  std::shared_ptr<ox::Device_Codec_Kelvane> MakeCodec(const std::string& inProperties,
                                                      const std::string& inUID = "CodecUnderTest",
                                                      const std::string& inExtra = "") {
    // The properties and the extra JSON are pasted in as they are, so inExtra has to begin with
    // its own comma. Tests that make several codecs give each its own UID.
    const CorvailObjectID id =
        AddDevice(DeviceJson(inUID, "bltn", true, ", \"properties\": [" + inProperties + "]" + inExtra));
    // The device adopts the UID reference.
    return std::shared_ptr<ox::Device_Codec_Kelvane>(
        new ox::Device_Codec_Kelvane(id, QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8)),
        [](ox::Device_Codec_Kelvane* inCodec) {
          inCodec->UnregisterAllPorts();
          delete inCodec;
        });
  }
  // Waits for work handed to another queue; a generous bound only against a hang.
  template <typename Condition>
  static bool Eventually(Condition inCondition) {
    // Polls once a millisecond, up to 10000 times, so a hang costs about ten seconds. The
    // condition is asked once more on return, so a change during the last sleep still counts.
    for (int i = 0; i < 10000 && !inCondition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return inCondition();
  }
  static std::string Property(const std::string& inSelector, const std::string& inScope, uint32_t inElement,
                              const std::string& inValue, bool inSettable = true, bool inConfirms = true) {
    // Describes one property for the fake host. inValue is placed unquoted and must itself be
    // JSON, such as {"u32": 1}. With inConfirms false the host takes a write but never shows the
    // new value.
    return "{\"selector\": \"" + inSelector + "\", \"scope\": \"" + inScope + "\", \"element\": " +
           std::to_string(inElement) + ", \"value\": " + inValue +
           ", \"settable\": " + (inSettable ? "true" : "false") + ", \"confirms\": " +
           (inConfirms ? "true" : "false") + "}";
  }
  // The status a call ends with: 0, or what it threw.
  template <typename Call>
  static CorvailStatus StatusOf(Call inCall) {
    // Only a VLException carries a status and is turned into one. A logic_error or runtime_error
    // passes through and fails the test, so it cannot be mistaken for a status.
    try {
      inCall();
      return 0;
    } catch (const ox::VLException& e) {
      return e.GetStatus();
    }
  }
  static void WriteInputEnable(ox::Device_Codec_Kelvane& inCodec, uint32_t inValue) {
    // The write goes through the codec and not straight to the host, because the counting of
    // requests happens in the codec.
    inCodec.SetPropertyData(Addr("iend", "inpt"), 0, nullptr, sizeof(inValue), &inValue);
  }
};

TEST_F(CodecTest, DecibelRangesAreClampedPerElement) {
  struct Case {
    uint32_t mElement;
    double mMinimum, mMaximum;
  };
  // The host reports -100 to 6 for each element, and the expected values show the limits laid over
  // it. For element 1 the minimum rises from -100 to -76 and the maximum falls from 6 to 2.
  // Element 6 gets the host's range unchanged.
  const Case cases[] = {{1, -76.0, 2.0}, {2, -58.0, 0.0}, {3, -58.0, 2.0}, {4, -58.0, 6.0}, {5, -58.0, 2.0}, {6, -100.0, 6.0}};
  std::string properties;
  for (const Case& c : cases) {
    if (!properties.empty()) properties += ", ";
    properties += Property("vdb#", "outp", c.mElement, "{\"f64s\": [-100, 6]}");
  }
  const auto codec = MakeCodec(properties);
  for (const Case& c : cases) {
    // The method is static and works from the object ID alone, so it can be asked without going
    // through the codec instance.
    const auto range = ox::Device_Codec_Kelvane::GetClampedDecibelRange(codec->GetObjectID(), c.mElement);
    EXPECT_DOUBLE_EQ(range.first, c.mMinimum) << c.mElement;
    EXPECT_DOUBLE_EQ(range.second, c.mMaximum) << c.mElement;
  }
  // Missing on the host: {0, 0}, still clamped.
  const auto missing = ox::Device_Codec_Kelvane::GetClampedDecibelRange(codec->GetObjectID(), 7);
  EXPECT_DOUBLE_EQ(missing.first, 0.0);
  EXPECT_DOUBLE_EQ(missing.second, 0.0);
  // Object 0 is no device. It is refused with an exception, unlike a missing property on a real
  // device, which gives an empty range.
  EXPECT_THROW(ox::Device_Codec_Kelvane::GetClampedDecibelRange(0, 1), std::logic_error);
}

TEST_F(CodecTest, TrimGainRecordsGiveTheirCountOfGains) {
  struct Case {
    std::vector<uint32_t> mWords;
    std::vector<float> mGains;
  };
  // The header word packs three numbers: 1 in the upper half, 2 in the second byte and the count
  // of gains in the lowest byte. With 3 gains it is 0x00010203.
  const uint32_t header3 = (1u << 16) | (2u << 8) | 3u;
  // Each later word holds two signed 16-bit gains in tenths, the upper half first. In 0x000AFFF6
  // the halves are 10 and -10, giving 1.0 and -1.0. In 0x00140005 they are 20 and 5, giving 2.0
  // and a fourth gain, 0.5, that the count of 3 leaves out.
  const Case cases[] = {
      {{header3, 0x000AFFF6u, 0x00140005u}, {1.0f, -1.0f, 2.0f}},  // the last word's second gain is dropped
      {{header3, 0x000AFFF6u}, {1.0f, -1.0f}},                     // data shorter than the count
      {{(1u << 16) | (2u << 8)}, {}},                              // a count of 0
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.mWords.size() * sizeof(uint32_t) + 1);  // a trailing partial word is ignored
    std::memcpy(bytes.data(), c.mWords.data(), c.mWords.size() * sizeof(uint32_t));
    const std::vector<float> gains = ox::Device_Codec_Kelvane::ParseMicrophoneTrimGains(bytes.data(), bytes.size());
    ASSERT_EQ(gains.size(), c.mGains.size());
    for (size_t i = 0; i < gains.size(); ++i) EXPECT_FLOAT_EQ(gains[i], c.mGains[i]) << i;
  }
  // Each header is wrong in one field only: the first has 2 instead of 1 in the upper half, the
  // second has 4 instead of 2 in the second byte. Either one must be refused before a gain is
  // read.
  for (const uint32_t header : {(2u << 16) | (2u << 8) | 3u, (1u << 16) | (4u << 8) | 3u}) {
    try {
      ox::Device_Codec_Kelvane::ParseMicrophoneTrimGains(reinterpret_cast<const uint8_t*>(&header), sizeof(header));
      ADD_FAILURE() << header;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Precondition failure.");
    }
  }
  // Two bytes cannot hold the four-byte header, so the length must be checked before the header is
  // read.
  const uint8_t tooShort[2] = {0, 0};
  EXPECT_THROW(ox::Device_Codec_Kelvane::ParseMicrophoneTrimGains(tooShort, sizeof(tooShort)), std::logic_error);
}

TEST_F(CodecTest, MicrophonePowerWritesOnlyTheFirstRequestAndTheLastRelease) {
  const auto codec = MakeCodec(Property("iend", "inpt", 0, "{\"u32\": 1}"));
  EXPECT_EQ(ReadU32(codec->GetObjectID(), Addr("iend", "inpt")), 0u);  // construction powers the microphones off
  // The limit is 2 until Initialize has read another one from the host.
  EXPECT_EQ(codec->GetMaxInputChannelCount(), 2u);

  // The codec counts requests and passes on only the changes between none and some. The writes 1,
  // 7, 0, 0 take the count to 1, 2, 1, 0. A 7 counts as one request just like a 1, and the host
  // sees 0 only after the last release.
  const uint32_t expectedHost[] = {1, 1, 1, 0};
  const uint32_t writes[] = {1, 7, 0, 0};
  for (size_t i = 0; i < 4; ++i) {
    WriteInputEnable(*codec, writes[i]);
    EXPECT_EQ(ReadU32(codec->GetObjectID(), Addr("iend", "inpt")), expectedHost[i]) << i;
  }
  EXPECT_EQ(CountText(mSink, "Non-redundant requesting to enable microphone power. Calling the HAL."), 1u);
  EXPECT_EQ(CountText(mSink, "Non-redundant requesting to disable microphone power. Calling the HAL."), 1u);
  // One release more than there were requests must throw and leave the count at 0. Letting an
  // unsigned count wrap would keep the microphones on for good.
  try {
    WriteInputEnable(*codec, 0);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to power off the built-in mic when mMicPowerOnCount is 0.");
  }
  EXPECT_EQ(codec->GetMicPowerOnCount(), 0u);
  // Two bytes are too few for the 32-bit value, so the write must be refused whatever the count
  // is.
  EXPECT_THROW(codec->SetPropertyData(Addr("iend", "inpt"), 0, nullptr, 2, writes), ox::VLException);
}

TEST_F(CodecTest, AFailedPowerWriteKeepsTheCountAndReportsTheStatus) {
  // A driver that ignores writes: the construction's 0 already holds, the 1 never arrives.
  const auto codec = MakeCodec(Property("iend", "inpt", 0, "{\"u32\": 0}", true, false));
  try {
    WriteInputEnable(*codec, 1);
    ADD_FAILURE();
  } catch (const ox::VLException& e) {
    EXPECT_NE(e.GetStatus(), 0);
  }
  // The request counts only once the host has confirmed it. Had it been counted anyway, the next
  // request would look redundant and the host would not be asked again.
  EXPECT_EQ(codec->GetMicPowerOnCount(), 0u);
  // Nothing was granted, so there is nothing to release, and the same unbalanced-release exception
  // as above is expected.
  EXPECT_THROW(WriteInputEnable(*codec, 0), std::runtime_error);
}

// The property is on and cannot be set, so the constructor's attempt to turn it off fails. The
// exception leaves the constructor before the shared pointer exists, so the custom deleter in
// MakeCodec does not run.
TEST_F(CodecTest, ARefusedPowerOffAtConstructionFailsIt) {
  try {
    MakeCodec(Property("iend", "inpt", 0, "{\"u32\": 1}", false));
    ADD_FAILURE();
  } catch (const ox::VLException& e) {
    EXPECT_NE(e.GetStatus(), 0);
  }
}

// The first announcement of each initial value the codec writes, in order.
class WriteOrder {
 public:
  // The host calls this as a plain function, so the recorder arrives through the client data
  // pointer. It must outlive the registration.
  static CorvailStatus Listen(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses,
                              void* inClientData) {
    auto& self = *static_cast<WriteOrder*>(inClientData);
    // The announcements may come on another thread than the one that reads the list.
    const std::lock_guard<std::mutex> lock(self.mMutex);
    for (uint32_t i = 0; i < inCount; ++i) {
      const std::string selector = ox::FourCCToString(inAddresses[i].mSelector);
      // The listener is registered for all properties, so announcements of other selectors are
      // dropped here. Otherwise they would upset the exact comparison of the order.
      if (selector != "mute" && selector != "bb2w" && selector != "dmut" && selector != "csrc" && selector != "STen") {
        continue;
      }
      const std::string written = selector + " " + std::to_string(inAddresses[i].mElement);
      // Only the first sighting is kept. An element announced more than once would otherwise
      // appear twice in the order.
      if (std::find(self.mWritten.begin(), self.mWritten.end(), written) == self.mWritten.end()) {
        self.mWritten.push_back(written);
      }
    }
    return 0;
  }
  std::vector<std::string> Written() {
    // The list is copied under the lock, so the caller compares a snapshot that later
    // announcements cannot change.
    const std::lock_guard<std::mutex> lock(mMutex);
    return mWritten;
  }

 private:
  std::mutex mMutex;
  std::vector<std::string> mWritten;
};

TEST_F(CodecTest, InitializeWritesTheFirstValuesInOrderAndReadsTheChannelLimit) {
  // Each property starts with a value other than the one Initialize should write: the mutes at 0,
  // the switches at 1 and the clock source at 'none'. A skipped write therefore shows in the
  // values as well as in the order.
  std::string properties;
  for (uint32_t element = 1; element <= 5; ++element) properties += Property("mute", "outp", element, "{\"u32\": 0}") + ", ";
  properties += Property("bb2w", "ptru", 0, "{\"u32\": 1}") + ", " + Property("dmut", "outp", 0, "{\"u32\": 1}") +
                ", " + Property("csrc", "glob", 0, "{\"fourcc\": \"none\"}") + ", " +
                Property("STen", "ptru", 0, "{\"u32\": 1}") + ", " +
                Property("MCCs", "glob", 0, "{\"plist\": {\"MaxInputChannelCount\": 4}}", false);
  const auto codec = MakeCodec(properties);
  const CorvailObjectID id = codec->GetObjectID();
  const CorvailPropertyAddress everything{kCorvailObjectPropertySelectorWildcard, kCorvailObjectPropertyScopeWildcard,
                                          kCorvailObjectPropertyElementWildcard};
  WriteOrder order;
  // The listener is added after the constructor has run, so it records what Initialize writes and
  // not what construction writes.
  ASSERT_EQ(CorvailObjectAddPropertyListener(id, &everything, &WriteOrder::Listen, &order), 0);
  ASSERT_TRUE(codec->Initialize());
  // The announcements are delivered by the host in its own time. Removing the listener before the
  // host is idle could cut off the last ones.
  mHost->WaitForIdle();
  ASSERT_EQ(CorvailObjectRemovePropertyListener(id, &everything, &WriteOrder::Listen, &order), 0);
  // The mute of element 5 comes last, after the switches, and not together with elements 1 to 4.
  EXPECT_EQ(order.Written(), (std::vector<std::string>{"mute 1", "mute 2", "mute 3", "mute 4", "bb2w 0", "dmut 0",
                                                       "csrc 0", "STen 0", "mute 5"}));
  for (uint32_t element = 1; element <= 5; ++element) EXPECT_EQ(ReadU32(id, Addr("mute", "outp", element)), 1u);
  EXPECT_EQ(ReadU32(id, Addr("bb2w", "ptru")), 0u);
  EXPECT_EQ(ReadU32(id, Addr("dmut", "outp")), 0u);
  EXPECT_EQ(ReadU32(id, Addr("csrc")), FourCC("i2sM"));
  EXPECT_EQ(ReadU32(id, Addr("STen", "ptru")), 0u);
  // The limit of 4 from the host's dictionary has replaced the default of 2.
  EXPECT_EQ(codec->GetMaxInputChannelCount(), 4u);
  EXPECT_EQ(CountText(mSink, "Codec specified a maximum number of input channels: 4"), 1u);
  EXPECT_GE(codec->GetNumberStreams(false), 1u);
  EXPECT_GE(codec->GetNumberStreams(true), 1u);
}

TEST_F(CodecTest, ChannelLimitAnswersThatDoNotConvertKeepTwo) {
  struct Case {
    std::string mProperties;
  };
  // The three ways to have no usable limit: no property at all, a dictionary without the key, and
  // a value that is text instead of a number. Initialize must succeed in each case and keep 2.
  const Case cases[] = {
      {""},
      {Property("MCCs", "glob", 0, "{\"plist\": {\"Other\": 4}}", false)},
      {Property("MCCs", "glob", 0, "{\"plist\": {\"MaxInputChannelCount\": \"four\"}}", false)},
  };
  int index = 0;
  for (const Case& c : cases) {
    const auto codec = MakeCodec(c.mProperties, "CodecUnderTest" + std::to_string(index++));
    ASSERT_TRUE(codec->Initialize());
    EXPECT_EQ(codec->GetMaxInputChannelCount(), 2u) << c.mProperties;
  }
  // The log is not cleared between the cases, so these counts are totals over all three codecs.
  EXPECT_EQ(CountText(mSink, "Unable to convert max num input channels to UInt32"), 1u);
  EXPECT_EQ(CountText(mSink, "Codec specified a maximum number of input channels: 2"), 1u);
}

TEST_F(CodecTest, AProductThatForbidsTheWindFilterTurnsItOffOnEveryEnable) {
  // The test depends on the product forbidding the filter. On a product that allows it, the
  // expectations below would not hold.
  ASSERT_FALSE(ox::DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed);
  const auto codec = MakeCodec(Property("6wnf", "inpt", 0, "{\"u32\": 1}"));
  const char kForbidden[] = "Use of codec wind filter is not allowed on this device. Disabling it.";
  // The host starts with the filter on, and construction alone has to turn it off; Initialize is
  // not called here.
  EXPECT_EQ(ReadU32(codec->GetObjectID(), Addr("6wnf", "inpt")), 0u);
  EXPECT_FALSE(codec->IsWindFilterEnabled());
  EXPECT_EQ(CountText(mSink, kForbidden), 1u);
  codec->SetWindFilterEnabled(true);
  // Asking for the filter repeats the message but does not turn it on. The codec remembers that
  // the filter is already off, so the second attempt ends at the cached state, as the next check
  // shows.
  EXPECT_EQ(CountText(mSink, kForbidden), 2u);
  EXPECT_EQ(CountText(mSink, "The wind filter was already Disabled.  Using cached state."), 1u);
  EXPECT_EQ(ReadU32(codec->GetObjectID(), Addr("6wnf", "inpt")), 0u);
}

TEST_F(CodecTest, TrimGainsComeFromTheCodecsStatePerPort) {
  // 1.5f on the receiver's element, 0.5f on the 'imic' data source; 'imi1' and the speaker have none.
  const std::string properties = Property("csta", "outp", 3, "{\"u32\": 1069547520}") + ", " +
                                 Property("csta", "inpt", FourCC("imic"), "{\"u32\": 1056964608}");
  const auto codec = MakeCodec(properties, "CodecUnderTest",
                               ", \"dataSources\": [{\"scope\": \"input\", \"current\": \"imic\","
                               " \"available\": [\"imic\", \"imi1\"]}]");
  struct Case {
    const char* mPortType;
    std::vector<float> mGains;
  };
  // A port without a stored gain gets an empty list and not a gain of 0, so a caller can tell "no
  // trim" from "a trim of nothing". For the microphone only 'imic' contributes, and 'imi1' adds no
  // placeholder to the list.
  const Case cases[] = {{"prec", {1.5f}}, {"pspk", {}}, {"phpw", {}}, {"pmbi", {0.5f}}};
  for (const Case& c : cases) {
    const auto port = std::make_shared<CodecPort>(codec.get(), Code(c.mPortType));
    EXPECT_EQ(codec->GetTrimGains(*port), c.mGains) << c.mPortType;
  }
  // The data source without a gain is still visited, once, although it adds nothing to the result.
  EXPECT_EQ(CountText(mSink, "Setting trim for Data Source ID imi1"), 1u);
}

// The headphone jack is asked once per process: in a fresh one, this codec is the first.
TEST_F(CodecTest, LineOutIsAskedAnewEveryTime) {
  oxtest::ExpectInAFreshProcess([&] {
    // A volume on output element 2 is the only property given. It is enough to make the codec
    // report a line out, but neither a headphone jack nor TTY support.
    const auto codec = MakeCodec(Property("volm", "outp", 2, "{\"f32\": 0.5}"));
    EXPECT_TRUE(codec->HasLineOut());
    EXPECT_FALSE(codec->HasHeadphoneJack());
    EXPECT_FALSE(codec->SupportsTTY());
  });
}

TEST_F(CodecTest, OwnPropertiesCheckPresenceAndSizesBeforeAnswering) {
  const auto codec = MakeCodec(Property("vold", "outp", 1, "{\"f32\": -10}") + ", " +
                               Property("vdb#", "outp", 1, "{\"f64s\": [-100, 6]}"));
  enum Operation { kSize, kGet, kSet };
  struct Case {
    Operation mOperation;
    CorvailPropertyAddress mAddress;
    uint32_t mDataSize;
    CorvailStatus mStatus;
  };
  const CorvailStatus who = kCorvailHardwareUnknownPropertyError;
  const CorvailStatus size = kCorvailHardwareBadPropertySizeError;
  // Several checks are at work here. '?vls' is known on the output scope only. 'bb2w' is unknown
  // because this host lacks it, and 'iend' because element 1 is not its element. The remaining
  // errors come from sizes that do not match, such as 8 bytes or 2 bytes for a 4-byte value.
  const Case cases[] = {
      {kSize, Addr("?vls", "inpt"), 4, who},       {kGet, Addr("?vls", "inpt"), 4, who},
      {kSet, Addr("?vls", "inpt"), 4, who},        {kGet, Addr("?vls", "outp", 3), 4, 0},
      {kGet, Addr("vold", "outp", 1), 8, size},    {kGet, Addr("vold", "outp", 1), 4, 0},
      {kSet, Addr("bb2w", "ptru"), 4, who},        {kSet, Addr("dvpn", "outp"), 2, size},
      {kSet, Addr("dvpn", "outp"), 4, 0},          {kGet, Addr("dvpn", "outp"), 4, 0},
      {kGet, Addr("mavd", "outp", 6), 2, size},    {kSet, Addr("iend", "inpt", 1), 4, who},
  };
  for (const Case& c : cases) {
    // Sixteen bytes, so the row that claims 8 bytes stays within the buffer. The first word is 1,
    // which is what the accepted 'dvpn' write stores and the last check reads back.
    uint32_t data[4] = {1, 0, 0, 0};
    // GetPropertyData takes the size by reference and may change it, so the table's value is
    // copied first.
    uint32_t dataSize = c.mDataSize;
    const CorvailStatus status = StatusOf([&] {
      if (c.mOperation == kSize) codec->GetPropertyDataSize(c.mAddress, 0, nullptr);
      if (c.mOperation == kGet) codec->GetPropertyData(c.mAddress, 0, nullptr, dataSize, data);
      if (c.mOperation == kSet) codec->SetPropertyData(c.mAddress, 0, nullptr, c.mDataSize, data);
    });
    EXPECT_EQ(status, c.mStatus) << ox::PropertyAddressToString(c.mAddress) << " " << c.mOperation;
  }
  // A qualifier size without qualifier data.
  uint32_t value = 0;
  uint32_t valueSize = sizeof(value);
  // The address and the data size are right here, so only the qualifier can cause the size error.
  EXPECT_EQ(StatusOf([&] { codec->GetPropertyData(Addr("?vls", "outp"), 4, nullptr, valueSize, &value); }), size);
  EXPECT_EQ(codec->GetDVPNValue(), 1u);
}

TEST_F(CodecTest, OwnPropertiesAnswerWithoutTheHost) {
  // The host gets a level on element 0 and a range on element 1 only. The answers for element 6
  // below must come from the codec itself or from element 0.
  const auto codec = MakeCodec(Property("vold", "outp", 0, "{\"f32\": -12.5}") + ", " +
                               Property("vdb#", "outp", 1, "{\"f64s\": [-63.5, 6]}"));
  const auto readFloat = [&](const CorvailPropertyAddress& inAddress) {
    float value = 0.0f;
    uint32_t size = sizeof(value);
    codec->GetPropertyData(inAddress, 0, nullptr, size, &value);
    return value;
  };
  // The lowest level of element 6 is the codec's own number, as the host has no range for that
  // element. For element 1 the host's -63.5 comes through, since it lies above that element's
  // limit of -76.
  EXPECT_FLOAT_EQ(readFloat(Addr("mavd", "outp", 6)), -99.61f);
  EXPECT_FLOAT_EQ(readFloat(Addr("mavd", "outp", 1)), -63.5f);
  // 'apsv' is answered with the host's level on element 0, whichever element is asked for here.
  EXPECT_FLOAT_EQ(readFloat(Addr("apsv", "outp", 6)), -12.5f);
  // Both ends start at 1.0, a value that neither check accepts, so each must have been written.
  double range[2] = {1.0, 1.0};
  uint32_t rangeSize = sizeof(range);
  codec->GetPropertyData(Addr("vdb#", "outp", 6), 0, nullptr, rangeSize, range);
  EXPECT_DOUBLE_EQ(range[0], -100.0);
  EXPECT_DOUBLE_EQ(range[1], 0.0);

  const float decibels = -3.0f;
  // The write names element 2, yet the level must arrive on element 0, the same place 'apsv' is
  // read from.
  codec->SetPropertyData(Addr("apsv", "outp", 2), 0, nullptr, sizeof(decibels), &decibels);
  EXPECT_FLOAT_EQ(readFloat(Addr("vold", "outp", 0)), -3.0f);

  uint32_t data = 7;
  uint32_t size = sizeof(data);
  // Reading a write-only property does not throw. It returns a size of 0 and leaves a message in
  // the log, so a reader has to look at the size before it uses the data.
  codec->GetPropertyData(Addr("dvpn", "glob"), 0, nullptr, size, &data);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(CountText(mSink, "Property 'dvpn' is write-only"), 1u);
  EXPECT_FALSE(codec->IsPropertySettable(Addr("mavd", "outp", 6)));
  EXPECT_TRUE(codec->IsPropertySettable(Addr("vold", "outp", 6)));
}

// The listener is registered without client data, so it keeps its counts in globals.
int gLineOutVolumeCalls = 0;
int gLineOutDecibelCalls = 0;
CorvailStatus CountLineOutListener(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses, void*) {
  // One call can carry several addresses, so the count goes by address and not by call.
  for (uint32_t i = 0; i < inCount; ++i) {
    if (inAddresses[i].mSelector == FourCC("volm")) ++gLineOutVolumeCalls;
    if (inAddresses[i].mSelector == FourCC("vold")) ++gLineOutDecibelCalls;
  }
  return 0;
}

TEST_F(CodecTest, LineOutVolumeGoesToTheAccessoryClampedAndTellsItsListeners) {
  const auto codec = MakeCodec(Property("volm", "outp", 6, "{\"f32\": 1}"));
  // Both selectors are listened to, because one write of the level in decibels has to announce the
  // scalar volume as well.
  ASSERT_TRUE(codec->RegisterRelayedListener(Addr("volm", "outp", 6), &CountLineOutListener, nullptr));
  ASSERT_TRUE(codec->RegisterRelayedListener(Addr("vold", "outp", 6), &CountLineOutListener, nullptr));
  const auto writeDecibels = [&](float inDecibels) {
    codec->SetPropertyData(Addr("vold", "outp", 6), 0, nullptr, sizeof(inDecibels), &inDecibels);
  };
  // Without accessory volume control the write is dropped.
  writeDecibels(-50.0f);
  EXPECT_EQ(services::OstrelAudioGetVolumeWriteCount(), 0u);
  EXPECT_EQ(gLineOutVolumeCalls, 0);

  // An accessory on its line out that lets the phone set its volume.
  services::OstrelAudioSetTransports({{1, 2, -1, true, 0.0f}});
  // The fake transports only take effect once the manager has looked at them again.
  ox::OstrelManager::GetInstance().UpdateState();
  struct Case {
    float mDecibels;
    float mScalar;
  };
  // The scalar is the level plus 100, divided by 100 and held between 0 and 1. A level of -25
  // gives 0.75; -130 is held at 0 and 10 is held at 1.
  const Case cases[] = {{-100.0f, 0.0f}, {-130.0f, 0.0f}, {-25.0f, 0.75f}, {0.0f, 1.0f}, {10.0f, 1.0f}};
  int calls = 0;
  for (const Case& c : cases) {
    writeDecibels(c.mDecibels);
    ++calls;
    EXPECT_FLOAT_EQ(services::OstrelAudioGetLastVolume(), c.mScalar) << c.mDecibels;
    // Each write tells both listeners once, even where clamping leaves the volume as it was, as
    // with -130 after -100.
    EXPECT_EQ(gLineOutVolumeCalls, calls);
    EXPECT_EQ(gLineOutDecibelCalls, calls);
    float readBack = 1.0f;
    uint32_t size = sizeof(readBack);
    codec->GetPropertyData(Addr("vold", "outp", 6), 0, nullptr, size, &readBack);
    // Reading turns the scalar back into decibels: 0.75 gives -25. A write outside the range reads
    // back as its limit, so -130 becomes -100 and 10 becomes 0.
    EXPECT_FLOAT_EQ(readBack, c.mScalar * 100.0f - 100.0f);
  }
  // Muting the line out reaches the accessory and tells nobody.
  const uint32_t mute = 1;
  codec->SetPropertyData(Addr("mute", "outp", 6), 0, nullptr, sizeof(mute), &mute);
  EXPECT_TRUE(ox::OstrelManager::GetInstance().GetMute());
  // The last volume written was 1, so the 0 seen here is the mute, sent to the accessory as a
  // volume.
  EXPECT_FLOAT_EQ(services::OstrelAudioGetLastVolume(), 0.0f);
  EXPECT_EQ(gLineOutVolumeCalls, calls);
  EXPECT_TRUE(codec->UnregisterRelayedListener(Addr("volm", "outp", 6), &CountLineOutListener, nullptr));
  EXPECT_TRUE(codec->UnregisterRelayedListener(Addr("vold", "outp", 6), &CountLineOutListener, nullptr));
}

TEST_F(CodecTest, MicrophonePowerDelegatesKeepTheMicrophonesOnUntilTheLastStop) {
  const auto codec = MakeCodec(Property("iend", "inpt", 0, "{\"u32\": 1}"));
  const CorvailObjectID id = codec->GetObjectID();
  ox::CodecMicrophonePowerIODelegate first(*codec);
  ox::CodecMicrophonePowerIODelegate second(*codec);
  // The request for power is made before IO starts. The start itself adds none, so the two
  // delegates together bring the count to 2.
  first.HandleIOWillStart();
  first.HandleIOStart();  // no host aggregate of its own to start
  second.HandleIOWillStart();
  EXPECT_EQ(codec->GetMicPowerOnCount(), 2u);
  EXPECT_EQ(ReadU32(id, Addr("iend", "inpt")), 1u);
  first.HandleIOStop();
  // A stop releases the power on another queue, so the count has to be waited for. The microphones
  // stay on because the second delegate still holds its request.
  ASSERT_TRUE(Eventually([&] { return codec->GetMicPowerOnCount() == 1; }));
  EXPECT_EQ(ReadU32(id, Addr("iend", "inpt")), 1u);
  second.HandleIOStop();
  second.HandleIOStop();  // a stop without a start releases nothing
  ASSERT_TRUE(Eventually([&] { return ReadU32(id, Addr("iend", "inpt")) == 0; }));
  EXPECT_EQ(codec->GetMicPowerOnCount(), 0u);
  // Two requests reach the codec, but the host is written only once in each direction.
  EXPECT_EQ(CountText(mSink, "Requesting that the codec enable microphone power."), 2u);
  EXPECT_EQ(CountText(mSink, "Non-redundant requesting to enable microphone power. Calling the HAL."), 1u);
  EXPECT_EQ(CountText(mSink, "Non-redundant requesting to disable microphone power. Calling the HAL."), 1u);

  // Without the power property the delegate does nothing.
  const auto silent = MakeCodec("", "SilentCodec");
  ox::CodecMicrophonePowerIODelegate idle(*silent);
  idle.HandleIOWillStart();
  idle.HandleIOStop();
  EXPECT_EQ(CountText(mSink, "Requesting that the codec enable microphone power."), 2u);
}

TEST_F(CodecTest, OnlyRoutesThatRecordFromTheCodecGetTheDelegate) {
  const auto codec = MakeCodec("");
  const auto other = MakeCodec("", "OtherDevice");
  struct Case {
    std::vector<const char*> mPortTypes;
    uint32_t mVirtualDeviceType;
    bool mOnOtherDevice;
    size_t mDelegates;
  };
  // Output ports alone add no delegate, nor does a port on another device. The built-in microphone
  // alone counts for 'vdwc' but not for 'vspd'. The route with both 'pmwi' and 'ptti' still gets a
  // single delegate, since power is requested once for a route and not once for a port.
  const Case cases[] = {
      {{"pspk"}, FourCC("vdwc"), false, 0}, {{"pmbi"}, FourCC("vspd"), false, 0},
      {{"pmbi"}, FourCC("vdwc"), false, 1}, {{"pspk", "pmwi", "ptti"}, FourCC("vspd"), false, 1},
      {{"ptti"}, FourCC("vdwc"), false, 1}, {{"pmbi"}, FourCC("vdwc"), true, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::shared_ptr<ox::Port>> ports;
    for (const char* type : c.mPortTypes) {
      ports.push_back(std::make_shared<CodecPort>(c.mOnOtherDevice ? other.get() : codec.get(), Code(type)));
    }
    ox::AggregateDevice::IODelegateList delegates;
    ox::AddCodecMicrophonePowerIODelegate(*codec, ports, c.mVirtualDeviceType, delegates);
    EXPECT_EQ(delegates.size(), c.mDelegates) << c.mPortTypes.front() << " " << c.mPortTypes.size();
  }
  ox::AggregateDevice::IODelegateList delegates;
  // A null port in the route is a caller's error and must throw; it is not passed over.
  EXPECT_THROW(ox::AddCodecMicrophonePowerIODelegate(*codec, {nullptr}, FourCC("vdwc"), delegates), std::logic_error);
}

TEST_F(CodecTest, TheLineOutAccessoryIsPoweredWhileIORunsOnARouteThatUsesIt) {
  const auto codec = MakeCodec(Property("volm", "outp", 2, "{\"f32\": 1}"));
  const auto lineOut = std::make_shared<CodecPort>(codec.get(), FourCC("plou"));
  const auto speaker = std::make_shared<CodecPort>(codec.get(), FourCC("pspk"));
  codec->SetActivePorts({speaker}, 0, false);
  // Only the speaker is active, so starting IO must leave the accessory alone, although the codec
  // has a line out.
  codec->WillStartIO();
  EXPECT_FALSE(services::OstrelAudioIsPlaying());

  codec->SetActivePorts({speaker, lineOut}, 0, false);
  EXPECT_TRUE(codec->IsLineOutPortActive());
  codec->WillStartIO();
  EXPECT_TRUE(services::OstrelAudioIsPlaying());
  codec->DidStopIO();
  // The accessory is stopped on another queue after IO ends, hence the wait. The start above takes
  // effect before WillStartIO returns and needs none.
  ASSERT_TRUE(Eventually([] { return !services::OstrelAudioIsPlaying(); }));

  // The accessory now refuses to start. WillStartIO has to pass this on as an exception, so that
  // IO does not begin on an output without power.
  services::OstrelAudioSetStatus("startPlayback", 0);
  try {
    codec->WillStartIO();
    ADD_FAILURE();
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), kCorvailHardwareUnspecifiedError);
  }
  // The codec with a volume on element 2 has accepted its line out port quietly. The plain codec
  // below lacks that volume: it logs the assertion once but still treats the port as active.
  EXPECT_EQ(CountText(mSink, "ASSERTION FAILURE: \"Unexpected lineout port\""), 0u);
  const auto plain = MakeCodec("", "PlainCodec");
  plain->SetActivePorts({std::make_shared<CodecPort>(plain.get(), FourCC("plou"))}, 0, false);
  EXPECT_EQ(CountText(mSink, "ASSERTION FAILURE: \"Unexpected lineout port\""), 1u);
  EXPECT_TRUE(plain->IsLineOutPortActive());
  EXPECT_THROW(plain->SetActivePorts({nullptr}, 0, false), std::logic_error);
}

TEST_F(CodecTest, TheHearingAidCoilFollowsThePreferenceAndMarksTheReceiver) {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvex-codec-XXXXXX").string();
  // The preferences go to a fresh folder before the codec is initialized, so the coil starts from
  // an unset preference and not from the user's own.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  QBPreferencesSetDirectoryForTesting(pattern.c_str());
  std::string properties;
  for (uint32_t element = 3; element <= 5; ++element) {
    if (!properties.empty()) properties += ", ";
    properties += Property("mute", "outp", element, "{\"u32\": 0}");
  }
  const auto codec = MakeCodec(properties);
  ASSERT_TRUE(codec->Initialize());
  const std::vector<std::shared_ptr<ox::Port>> ports = ExpectBuiltInPorts(
      *codec, {{"pspk", "Built-In Speaker", false}, {"prec", "Built-In Receiver", true},
               {"phac", "Hearing Aid Compliance", true}});
  // The ports come back in the order of the cases above: speaker, receiver, coil.
  const std::shared_ptr<ox::Port> receiver = ports[1];
  const std::shared_ptr<ox::Port> coil = ports[2];
  // ExpectBuiltInPorts gives null for a port it could not find, and the lines below use both
  // pointers.
  ASSERT_NE(receiver, nullptr);
  ASSERT_NE(coil, nullptr);
  EXPECT_FALSE(coil->IsConnected());
  EXPECT_EQ(receiver->GetSubType(), 0u);

  const auto setPreference = [](bool inOn) {
    const TL::QB::StringRef key = TL::QB::MakeString("HearingAidCompliance");
    const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.Accessibility");
    const int32_t raw = inOn ? 1 : 0;
    // The number is created for the test, so the reference takes it over without another retain.
    const TL::QB::ObjectRef value(QBNumberCreate(nullptr, kQBNumberSInt32Type, &raw));
    QBPreferencesSetValue(key.get(), value.get(), domain.get(), kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
    // The stored value has no effect on the ports until the settings manager reads it again, which
    // this call makes it do.
    ox::SystemSettingsManager_Kelvane::GetInstance().UpdateHearingAidCompliancePreferenceState();
  };
  // Each change tells the port manager of the coil's connection and the receiver's new sub-type.
  const auto coilAndReceiverUpdates = [this] {
    size_t count = 0;
    for (const std::string& text : oxtest::Texts(mSink)) {
      // A search that starts and ends at position 0 tests for a prefix: the update must open with
      // the coil under 'ncru'. The next line wants the receiver under 'ppup' in the same message,
      // so two separate updates would not count.
      if (text.rfind("synchronously updating Ports: { 'ncru': { [ type: phac;", 0) != 0) continue;
      if (text.find("'ppup': { [ type: prec;") != std::string::npos) ++count;
    }
    return count;
  };
  setPreference(true);
  // The preference change reaches the codec's ports on another queue, so the connection is awaited
  // here.
  ASSERT_TRUE(Eventually([&] { return coil->IsConnected(); }));
  EXPECT_EQ(receiver->GetSubType(), FourCC("rhac"));
  // The log line is awaited on its own, since the coil can show as connected before the update has
  // been logged.
  ASSERT_TRUE(Eventually([&] { return coilAndReceiverUpdates() == 1; }));
  setPreference(false);
  ASSERT_TRUE(Eventually([&] { return !coil->IsConnected(); }));
  EXPECT_EQ(receiver->GetSubType(), 0u);
  // The log is not cleared between the two changes, so the expected total goes from 1 to 2.
  ASSERT_TRUE(Eventually([&] { return coilAndReceiverUpdates() == 2; }));
  QBPreferencesSetDirectoryForTesting(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
}

TEST_F(CodecTest, TheGenericProductsCodecPublishesTheBuiltInMicrophoneAmongItsPorts) {
  oxtest::ExpectInAFreshProcess([&] {
    // This uses the codec of the host's own profile and not one described by the test, so the
    // ports below are those of the generic product.
    const CorvailObjectID id = mHost->FindDeviceByUID("Codec");
    ASSERT_NE(id, 0u);
    const ox::VLQBString uid(QBStringCreateWithCString(nullptr, "Codec", kQBStringEncodingUTF8));
    const std::shared_ptr<ox::PhysicalDevice> device = ox::DeviceFactory_Kelvane::CreatePhysicalDevice(id, uid.Get());
    // The factory picks the class from the device. The cast checks that it chose the codec class,
    // and a null result ends the test before the pointer is used.
    auto* const codec = dynamic_cast<ox::Device_Codec_Kelvane*>(device.get());
    ASSERT_NE(codec, nullptr);
    // The fixture keeps a reference as well, so the device stays alive beyond this local pointer.
    mDevices.push_back(device);
    ASSERT_TRUE(codec->Initialize());
    std::vector<std::string> types = PortTypes(*codec);
    // Sorting makes the comparison independent of the order in which the ports are published.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"phpw", "phwt", "pmbi", "pmwi", "prec", "pspk", "pstp"}));

    ox::PortFilter filter;
    filter.mPortTypes = {FourCC("pmbi")};
    const ox::PortList microphones = codec->CopyPortsMatching(filter);
    ASSERT_EQ(microphones.size(), 1u);
    const ox::Port& microphone = *microphones.front();
    EXPECT_EQ(ox::QBStringToStdString(microphone.CopyUID().Get()), "Built-In Microphone");
    // The sub-port, its only configuration and the default all lead to the same data source,
    // 'imic'.
    ASSERT_EQ(microphone.GetSubPorts().size(), 1u);
    const ox::SubPort& subPort = *microphone.GetSubPorts().front();
    EXPECT_EQ(subPort.GetID(), FourCC("mc01"));
    ASSERT_EQ(subPort.GetConfigs().size(), 1u);
    EXPECT_EQ(subPort.GetConfigs().front().mDataSources, std::vector<uint32_t>{FourCC("imic")});
    EXPECT_EQ(codec->GetDefaultSubPorts(FourCC("pmbi")), std::vector<uint32_t>{FourCC("imic")});
    // The product has no device name: the port type's name alone, without a leading blank.
    EXPECT_EQ(CountText(mSink, "Could not retrieve localized device name"), 1u);
    const std::string name = ox::QBStringToStdString(microphone.GetName().Get());
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name.front(), ' ');
    // The microphone is recorded through the codec's input gain and mute.
    EXPECT_NE(std::dynamic_pointer_cast<ox::InputVolumeControl_HAL_Common>(
                  codec->GetVolumeControl(false, FourCC("pmbi")).lock()),
              nullptr);
    // The built-in and the wired microphone share one mute control object, so a change made
    // through either port concerns both.
    EXPECT_EQ(codec->GetMuteControl(false, FourCC("pmbi")).lock(), codec->GetMuteControl(false, FourCC("pmwi")).lock());
  });
}

TEST_F(CodecTest, OnlyBuiltInMicrophoneDataSourcesTheCodecSupportsMakeTheMicrophonePort) {
  struct Case {
    std::vector<std::string> mDataSources;  // the host's input data sources; none: no 'ssc#' at all
    bool mMicrophone;
  };
  // The port needs a data source that is both a built-in microphone and one the policy supports.
  // Only the first row meets both conditions; the others still initialize, just without the port.
  const Case cases[] = {
      {{"imic", "imi1"}, true},
      {{"smic"}, false},  // a built-in microphone, but the policy supports neither 'imic' nor 'imi1'
      {{"emic"}, false},  // no built-in microphone
      {{}, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string sources;
    if (!c.mDataSources.empty()) {
      std::string list;
      // Quotes each source and puts a comma before all but the first: 'imic' and 'imi1' become
      // "imic", "imi1".
      for (const std::string& source : c.mDataSources) list += (list.empty() ? "\"" : ", \"") + source + "\"";
      sources = ", \"dataSources\": [{\"scope\": \"input\", \"current\": \"" + c.mDataSources.front() +
                "\", \"available\": [" + list + "]}]";
    }
    const auto codec = MakeCodec("", "CodecUnderTest" + std::to_string(index++), sources);
    ASSERT_TRUE(codec->Initialize()) << sources;
    ox::PortFilter filter;
    filter.mPortTypes = {FourCC("pmbi")};
    EXPECT_EQ(codec->CopyPortsMatching(filter).size(), c.mMicrophone ? 1u : 0u) << sources;
  }
}

// Atomic, because the accessory's notification is handled on another queue while the test polls
// the count.
std::atomic<int> gSupportCalls{0};
CorvailStatus CountSupportListener(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses,
                                   void*) {
  for (uint32_t i = 0; i < inCount; ++i) {
    // Element 6 is the line out, so a support change announced for another output must not be
    // counted.
    if (inAddresses[i].mSelector == FourCC("vcsp") && inAddresses[i].mElement == 6) ++gSupportCalls;
  }
  return 0;
}

TEST_F(CodecTest, TheLineOutsVolumeSupportListenersHearTheAccessorysChanges) {
  const auto codec = MakeCodec(Property("volm", "outp", 2, "{\"f32\": 1}"));
  ASSERT_TRUE(codec->Initialize());
  // One address serves for registering, reading and unregistering; the registration can only be
  // found again under the same one.
  const CorvailPropertyAddress support = Addr("vcsp", "outp", 6);
  ASSERT_TRUE(codec->RegisterRelayedListener(support, &CountSupportListener, nullptr));
  // Support is told only for the accessory ports that are connected.
  services::OstrelAudioSetTransports({{1, 2, -1, true, 0.0f}});
  services::OstrelAudioPostVolumeControlSupportChanged();
  // The change travels through the accessory service before it reaches the codec, so the call has
  // to be awaited.
  ASSERT_TRUE(Eventually([] { return gSupportCalls == 1; }));
  uint32_t supported = 0;
  uint32_t size = sizeof(supported);
  codec->GetPropertyData(support, 0, nullptr, size, &supported);
  EXPECT_EQ(supported, 1u);

  // Other accessory outputs say nothing of the line out; without a listener nothing fires.
  ox::Device_Codec_Kelvane::HandleOstrelVolumeSupportChange(FourCC("dgou"), codec.get());
  EXPECT_EQ(gSupportCalls.load(), 1);
  EXPECT_TRUE(codec->UnregisterRelayedListener(support, &CountSupportListener, nullptr));
  // This is the line out's own type, which would have reached the listener before. The unchanged
  // count is therefore due to the removal.
  ox::Device_Codec_Kelvane::HandleOstrelVolumeSupportChange(FourCC("lnou"), codec.get());
  EXPECT_EQ(gSupportCalls.load(), 1);
}

// Run again on a product with recording flexibility (ORVEX_TEST_RECORDING_FLEXIBILITY), where the
// always-on processor takes no part in the codec's rate.
TEST_F(CodecTest, ANewCodecRateReachesTheAlwaysOnProcessorWithoutRecordingFlexibility) {
  const bool flexible = std::getenv("ORVEX_TEST_RECORDING_FLEXIBILITY") != nullptr;
  // The environment variable must match the product actually in use; otherwise the expectations
  // below would be tested against the wrong kind of product.
  ASSERT_EQ(ox::PlatformUtilities_Kelvane::SupportsNembraRecordingFlexibility(), flexible);
  // The processor's rate starts at 0, so a 44100 read from it later can only have been passed on
  // by the codec.
  const CorvailObjectID quillon = AddDevice(DeviceJson(
      "Quillon Audio-1", "bltn", true, ", \"properties\": [" + Property("aosr", "glob", 0, "{\"f64\": 0}") + "]"));
  // The device manager takes every device of the host, the profile's codec among them.
  ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(ox::DeviceManager::kAllDevicesFilter);
  // Waits behind the work already queued, so the devices taken in by the new filter can be found
  // below.
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  auto* const codec =
      dynamic_cast<ox::Device_Codec_Kelvane*>(ox::DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec")));
  ASSERT_NE(codec, nullptr);
  ASSERT_NE(ox::DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Quillon Audio-1")), nullptr);
  // With recording flexibility the codec must not hold the processor at all; without it, the codec
  // must have found it.
  EXPECT_EQ(codec->GetQuillonDevice() == nullptr, flexible);
  // Reads the rate from the host object itself, so the result does not depend on what the codec
  // remembers. The -1 shows up if the read stores nothing.
  const auto readRate = [quillon] {
    double rate = -1.0;
    uint32_t size = sizeof(rate);
    const CorvailPropertyAddress address = Addr("aosr");
    EXPECT_EQ(CorvailObjectGetPropertyData(quillon, &address, 0, nullptr, &size, &rate), 0);
    return rate;
  };
  ASSERT_EQ(codec->SetSampleRateSynchronously(44100.0), 0);
  EXPECT_DOUBLE_EQ(codec->GetNominalSampleRate(), 44100.0);
  EXPECT_DOUBLE_EQ(readRate(), flexible ? 0.0 : 44100.0);
  // A rate the codec refuses is not passed on.
  EXPECT_NE(codec->SetSampleRateSynchronously(8000.0), 0);
  // The processor must keep the last accepted rate. Passing on 8000 before the codec had taken it
  // would leave the two running at different rates.
  EXPECT_DOUBLE_EQ(readRate(), flexible ? 0.0 : 44100.0);
}

// Run again on a phone-class product (ORVEX_TEST_PHONE_CLASS), where the headset jack carries TTY.
TEST_F(CodecTest, APhoneClassCodecPublishesEveryPortWithItsUID) {
  if (std::getenv("ORVEX_TEST_PHONE_CLASS") == nullptr) GTEST_SKIP() << "not a phone-class run";
  // Confirms that the run really has a phone-class product behind it and not just the environment
  // variable.
  ASSERT_EQ(TXGetSInt64Answer("DeviceClassNumber", 0), 1);
  // The jack is described in both directions, and its state can be read but not set.
  std::string properties = Property("jack", "outp", 0, "{\"u32\": 0}", false) + ", " +
                           Property("jack", "inpt", 0, "{\"u32\": 0}", false) + ", " +
                           Property("volm", "outp", 5, "{\"f32\": 1}");
  for (uint32_t element = 1; element <= 5; ++element) {
    properties += ", " + Property("mute", "outp", element, "{\"u32\": 0}");
  }
  const auto codec = MakeCodec(properties, "CodecUnderTest",
                               ", \"dataSources\": [{\"scope\": \"input\", \"current\": \"imic\","
                               " \"available\": [\"imic\", \"imi1\"]}]");
  ASSERT_TRUE(codec->Initialize());
  std::vector<std::string> types = PortTypes(*codec);
  std::sort(types.begin(), types.end());
  // TTY takes a port in each direction here, and the coil is published as well. The generic
  // product's list above has neither.
  EXPECT_EQ(types, (std::vector<std::string>{"phac", "phpw", "pmbi", "pmwi", "prec", "pspk", "ptti", "ptto"}));
  // The returned ports are not needed; the checks of UID and eligibility happen inside the call.
  ExpectBuiltInPorts(*codec, {{"pspk", "Built-In Speaker", false},
                              {"prec", "Built-In Receiver", true},
                              {"phac", "Hearing Aid Compliance", true},
                              {"pmbi", "Built-In Microphone", false},
                              {"ptti", "TTY Input", false},
                              {"ptto", "TTY Output", false}});
  // TTY rides on the headset's hardware: the wired output's controls and the codec's input gain.
  EXPECT_EQ(CountText(mSink, "creating TTY controls"), 1u);
  // Comparing the locked pointers asks for the very same control object and not just an equal one,
  // so a volume set through one port holds for the other.
  EXPECT_EQ(codec->GetVolumeControl(true, FourCC("ptto")).lock(), codec->GetVolumeControl(true, FourCC("phpw")).lock());
  EXPECT_EQ(codec->GetVolumeControl(false, FourCC("ptti")).lock(),
            codec->GetVolumeControl(false, FourCC("pmbi")).lock());
}

}  // namespace
}  // namespace devicestest
