// The baseband voice, always-on microphone, voice and Brovik kinds over simulated host devices, on
// the phone's capability answers (a baseband, the S32 family's always-on lists) unless the process
// runs with another profile (ORVEX_TEST_VOICE_KINDS_PROFILE names the case). One process per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "DeviceKindTestSupport.h"
#include "devices/Device_Baseband_Voice_Kelvane.h"
#include "devices/Device_Brovik_Kelvane.h"
#include "devices/Device_Quillon_Kelvane.h"
#include "devices/Device_Voice_Kelvane.h"
#include "dispatch/Queue.h"
#include "fennick/QBString.h"
#include "services/NotificationManager.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/Wendrix.h"
#include "aggregate/WendrixInterface.h"
#include "utilities/TolvaneQB.h"

namespace devicestest {
namespace {

// An unset variable means the phone. Each test compares this name with the profile it needs and
// skips itself otherwise, so a run under a new name would skip nearly everything here.
std::string Case() {
  const char* value = std::getenv("ORVEX_TEST_VOICE_KINDS_PROFILE");
  return value ? value : "phone";
}

// The value is pasted in as raw JSON, so callers pass a whole object such as {\"u32\": 0}. The
// element is fixed at 0.
std::string Property(const char* inSelector, const char* inScope, const char* inValue, bool inSettable = true) {
  return std::string("{\"selector\": \"") + inSelector + "\", \"scope\": \"" + inScope +
         "\", \"element\": 0, \"value\": " + inValue + ", \"settable\": " + (inSettable ? "true" : "false") + "}";
}

// Lines whose message holds the text, wherever the source prefix puts it.
size_t CountLines(const logging::CaptureSink& inSink, const std::string& inText) {
  const std::vector<std::string> messages = inSink.Messages();
  return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& inMessage) {
    return inMessage.find(inText) != std::string::npos;
  }));
}

// The whole call text has to match, arguments included, unlike CountLines, which looks for a part
// of the message.
size_t CountCalls(const std::string& inCall) {
  const std::vector<std::string> calls = services::WendrixCalls();
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), inCall));
}

// The limit is 20,000,000,000, more than 32 bits can hold, so the first factor is ull to make the
// whole product 64-bit.
void Settle() { ASSERT_TRUE(dispatch::wait_for_idle(20ull * 1000 * 1000 * 1000)); }

// --- Baseband voice ---------------------------------------------------------------------------

using Device_Baseband = ox::Device_Baseband_Voice_Kelvane;

// The server's call record is how these tests see what reached telephony. The telephony interface
// outlives a single test, so cases that need it without a vocoder run in a fresh process.
class BasebandVoiceTest : public DeviceKindTest {
 protected:
  void SetUp() override {
    DeviceKindTest::SetUp();
    // Exact call counts in the tests rely on starting from a reset server, so this comes before a
    // device is made.
    services::ResetWendrixServer();
    // A server with no vocoder to tell: each case reports the vocoders it needs.
    services::SetWendrixVocoderInfo(nullptr, {1, 4});
  }
  Device_Baseband& Baseband() {
    // The host starts at 8000, which the rate tests use as the current rate. 'mdds' and 'csrc'
    // start at 0, so whatever the device writes while initializing can be told apart.
    ox::Device_HAL_Common& device = Initialized(
        "Baseband Voice",
        "{\"uid\": \"Baseband Voice\", \"name\": \"Baseband Voice\", \"nominalSampleRate\": 8000, "
        "\"availableSampleRates\": [8000, 16000, 48000], \"streams\": [{\"direction\": \"input\", \"channels\": 1}, "
        "{\"direction\": \"output\", \"channels\": 1}], \"properties\": [" +
            Property("mdds", "ptru", "{\"u32\": 0}") + ", " + Property("csrc", "glob", "{\"u32\": 0}") + "]}");
    // A cast to a reference throws std::bad_cast if another kind of device was made, so a test
    // cannot go on with the wrong one.
    return dynamic_cast<Device_Baseband&>(device);
  }
  // Two rates are reported: the vocoder's own and the hardware clock's. The dictionary lives until
  // Settle has returned, and settling lets the notification take effect before the caller's next
  // check.
  static void ReportVocoder(const char* inName, uint32_t inRate, uint32_t inHardwareRate) {
    const TL::QB::DictionaryRef info = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
        {TL::QB::StringRef(kWXAudioVocoderType, TL::QB::kRetain), TL::QB::MakeString(inName)},
        {TL::QB::StringRef(kWXAudioVocoderSampleRate, TL::QB::kRetain), TL::QB::MakeUInt32Number(inRate)},
        {TL::QB::StringRef(kWXAudioVocoderI2SClockRate, TL::QB::kRetain), TL::QB::MakeUInt32Number(inHardwareRate)}});
    services::PostWendrixNotification(kWXAudioVocoderInfoNotification, info.get());
    Settle();
  }
};

// The array references accept only four-character literals, since the fifth char is the
// terminator. The starting value of 0xFFFFFFFF keeps a read that wrote nothing from passing as 0.
uint32_t ReadValue(const ox::PhysicalDevice& inDevice, const char (&inSelector)[5], const char (&inScope)[5] = "glob") {
  uint32_t value = 0xFFFFFFFF;
  uint32_t size = sizeof(value);
  inDevice.GetPropertyData(Addr(inSelector, inScope), 0, nullptr, size, &value);
  return value;
}

// Errors are not caught here, so a test can wrap the call in StatusOf to see the status.
void WriteU32(ox::PhysicalDevice& ioDevice, const CorvailPropertyAddress& inAddress, uint32_t inValue) {
  ioDevice.SetPropertyData(inAddress, 0, nullptr, sizeof(inValue), &inValue);
}

// The vocoder it reports is the process's telephony interface's: none yet in a fresh process.
TEST_F(BasebandVoiceTest, ItPublishesItsTwoPortsAndItsTelephonyProperties) {
  if (Case() != "phone") GTEST_SKIP() << "a product with a baseband";
  oxtest::ExpectInAFreshProcess([&] {
    Device_Baseband& device = Baseband();
    EXPECT_EQ(PortTypes(device), (std::vector<std::string>{"pdln", "puln"}));
    for (const auto& port : device.CopyPorts()) {
      EXPECT_EQ(TL::QB::ConvertToStdString(port->CopyUID().Get()), "Baseband Voice");
    }
    // Both properties began at 0 in the host's JSON, so these values were written while the device
    // was initialized.
    EXPECT_EQ(ReadValue(device, "mdds", "ptru"), FourCC("ap2d"));
    EXPECT_EQ(ReadValue(device, "csrc"), FourCC("bb2w"));
    EXPECT_EQ(device.GetPropertyElementForPortType(FourCC("puln")), 0u);
    EXPECT_THROW(device.GetPropertyElementForPortType(FourCC("pspk")), std::logic_error);
    for (const char* selector : {"vcdt", "vcdr", "thsr", "ctsr", "ttye", "nsr#"}) {
      // The host's JSON lists only 'mdds' and 'csrc' as properties, so the telephony selectors
      // must be answered by the device itself.
      EXPECT_TRUE(device.HasProperty({Code(selector), FourCC("glob"), 0})) << selector;
    }

    // Before any vocoder: no type, the host's rates; a rate read of the wrong size is refused.
    mSink.Clear();
    EXPECT_EQ(ReadValue(device, "vcdt"), 0u);
    EXPECT_TRUE(mSink.FindContaining("No Vocoder Format ID").has_value());
    double rate = 0.0;
    uint32_t size = 4;
    EXPECT_EQ(StatusOf([&] { device.GetPropertyData(Addr("vcdr"), 0, nullptr, size, &rate); }), FourCC("!siz"));
    CorvailValueRange range{};
    size = sizeof(range);
    // The buffer has room for one of the host's three rates. The read fills it with the first,
    // 8000, and does not fail for lack of space.
    device.GetPropertyData(Addr("nsr#"), 0, nullptr, size, &range);
    EXPECT_EQ(range.mMinimum, 8000.0);

    ReportVocoder("EVS", 16000, 16000);
    EXPECT_EQ(ReadValue(device, "vcdt"), FourCC("sevs"));
    size = sizeof(range);
    device.GetPropertyData(Addr("nsr#"), 0, nullptr, size, &range);
    // Once a vocoder is known, its rate replaces the host's list of three, so both ends of the
    // range are 16000.
    EXPECT_EQ(range.mMinimum, 16000.0);
    EXPECT_EQ(range.mMaximum, 16000.0);
    // The host does offer 48000, yet the vocoder's hardware rate takes precedence over an exact
    // match.
    EXPECT_EQ(device.FindMatchingSampleRate(48000.0), 16000.0) << "the vocoder's hardware rate";
  });
}

// The telephony interface is the process's and keeps the last vocoder it heard of: the case
// starts with none in a fresh process.
TEST_F(BasebandVoiceTest, OnlyANewRateIsSetAndConfirmedWhileAVocoderIsKnown) {
  if (Case() != "phone") GTEST_SKIP() << "a product with a baseband";
  oxtest::ExpectInAFreshProcess([&] {
    Device_Baseband& device = Baseband();
    mSink.Clear();
    // The device is already at 8000, so the call succeeds without setting or confirming anything.
    // The log line is the only trace of it.
    EXPECT_EQ(device.SetSampleRateSynchronously(8000.0), 0);
    EXPECT_EQ(CountLines(mSink, "Current sample rate 8000.000000 is same as target rate to set to, nothing to do here!"),
              1u);
    EXPECT_EQ(device.SetSampleRateSynchronously(48000.0), 0) << "no vocoder: set, not confirmed";
    EXPECT_EQ(device.GetNominalSampleRate(), 48000.0);
    ReportVocoder("EVS", 16000, 16000);
    EXPECT_EQ(device.SetSampleRateSynchronously(16000.0), 0);
    EXPECT_EQ(device.GetNominalSampleRate(), 16000.0);
    // Only the last change was made with a vocoder known, so it alone is confirmed to telephony as
    // a switch.
    EXPECT_EQ(CountCalls("switch 16000"), 1u);
    // 48000 was set before there was a vocoder and 8000 was already current, so neither may
    // appear.
    EXPECT_EQ(CountCalls("switch 48000") + CountCalls("switch 8000"), 0u);
  });
}

TEST_F(BasebandVoiceTest, TTYAndRateConfirmationWritesReachTelephonyOnlyWhenTheyMeanSomething) {
  if (Case() != "phone") GTEST_SKIP() << "a product with a baseband";
  Device_Baseband& device = Baseband();
  WriteU32(device, Addr("ttye"), 0);
  EXPECT_EQ(CountCalls("tty 0") + CountCalls("tty 1"), 0u) << "off while off";
  // Repeats are not treated alike: 0 while off is dropped, while 1 is passed on each time, so two
  // writes give two calls.
  WriteU32(device, Addr("ttye"), 1);
  WriteU32(device, Addr("ttye"), 1);
  EXPECT_EQ(CountCalls("tty 1"), 2u) << "told again while on";
  EXPECT_EQ(ReadValue(device, "ttye"), 1u);

  // A write of the wrong size is refused after its assertion line, with no telephony call.
  mSink.Clear();
  // Two bytes where the property takes four. The value 0 would mean turning TTY off, so a 'tty 0'
  // call would show that the size check came too late.
  const uint16_t shortValue = 0;
  EXPECT_EQ(StatusOf([&] { device.SetPropertyData(Addr("ttye"), 0, nullptr, sizeof(shortValue), &shortValue); }),
            FourCC("!siz"));
  EXPECT_TRUE(mSink.FindContaining("Invalid data passed with kBasebandVoiceAudioDevicePropertyTTYEnabled").has_value());
  // A float has 4 bytes and the rate is read as an 8-byte double. The number itself is fine, so
  // the refusal rests on the size.
  const float shortRate = 16000.0f;
  EXPECT_EQ(StatusOf([&] { device.SetPropertyData(Addr("ctsr"), 0, nullptr, sizeof(shortRate), &shortRate); }),
            FourCC("!siz"));
  EXPECT_EQ(CountCalls("tty 0"), 0u);
  EXPECT_EQ(CountCalls("switch 16000"), 0u);

  ReportVocoder("AMR", 8000, 8000);
  const double rate = 8000.0;
  // Writing 'ctsr' confirms a rate directly. With the vocoder at 8000 the write has a meaning and
  // gives exactly one switch call.
  device.SetPropertyData(Addr("ctsr"), 0, nullptr, sizeof(rate), &rate);
  EXPECT_EQ(CountCalls("switch 8000"), 1u);
}

std::atomic<int> gTelephonyCalls{0};
CorvailStatus CountTelephonyListener(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses,
                                     void*) {
  // Both telephony listeners below share this function, so counting 'vcdr' alone shows which of
  // them was told.
  if (inCount == 1 && inAddresses[0].mSelector == FourCC("vcdr")) ++gTelephonyCalls;
  return 0;
}

TEST_F(BasebandVoiceTest, TheTelephonyCallbackIsInstalledWhileAnyTelephonyPropertyIsListenedTo) {
  if (Case() != "phone") GTEST_SKIP() << "a product with a baseband";
  Device_Baseband& device = Baseband();
  const char* const kInstall = "Registering Telephony callback";
  const char* const kRemove = "Unregistering Telephony callback";
  mSink.Clear();
  // The first telephony listener installs the callback and the second one shares it, so the
  // install line appears once.
  EXPECT_TRUE(device.RegisterRelayedListener(Addr("vcdr"), &CountTelephonyListener, nullptr));
  EXPECT_TRUE(device.RegisterRelayedListener(Addr("thsr"), &CountTelephonyListener, nullptr));
  EXPECT_EQ(CountLines(mSink, kInstall), 1u);
  // The same selector in input scope is not a telephony property. It goes to the host and must not
  // install the callback again.
  EXPECT_TRUE(device.RegisterRelayedListener(Addr("vcdt", "inpt"), &CountTelephonyListener, nullptr))
      << "another scope is the host's";
  EXPECT_EQ(CountLines(mSink, kInstall), 1u);

  device.HandleTelephonyValueChange(ox::TelephonyValueChangeType::kVocoderSampleRateChange);
  EXPECT_EQ(gTelephonyCalls.load(), 1);
  device.HandleTelephonyValueChange(ox::TelephonyValueChangeType::kHardwareSampleRateChange);
  EXPECT_EQ(gTelephonyCalls.load(), 1) << "the 'thsr' listener is told of 'thsr' only";
  // The value 3 names no known change. It is logged and then thrown, so a new kind of change
  // cannot be dropped unnoticed.
  EXPECT_THROW(device.HandleTelephonyValueChange(static_cast<ox::TelephonyValueChangeType>(3)), std::runtime_error);
  EXPECT_TRUE(mSink.FindContaining("Unsupported telephony value change type").has_value());

  // Removing a listener that was never added returns false and must not upset the count that keeps
  // the callback installed.
  EXPECT_FALSE(device.UnregisterRelayedListener(Addr("vcdt"), &CountTelephonyListener, nullptr)) << "never added";
  EXPECT_TRUE(device.UnregisterRelayedListener(Addr("vcdr"), &CountTelephonyListener, nullptr));
  // 'thsr' is still listened to, so the callback has to stay. It goes with the last telephony
  // listener, even though the host's 'vcdt' one remains.
  EXPECT_EQ(CountLines(mSink, kRemove), 0u);
  EXPECT_TRUE(device.UnregisterRelayedListener(Addr("thsr"), &CountTelephonyListener, nullptr));
  EXPECT_EQ(CountLines(mSink, kRemove), 1u);
  EXPECT_TRUE(device.UnregisterRelayedListener(Addr("vcdt", "inpt"), &CountTelephonyListener, nullptr));
}

// Run with a profile whose "HasBaseband" is false.
TEST_F(BasebandVoiceTest, WithoutABasebandOnlyTheTTYAndRangeAnswersRemain) {
  if (Case() != "no-baseband") GTEST_SKIP() << "a product without a baseband";
  Device_Baseband& device = Baseband();
  for (const char* selector : {"vcdt", "vcdr", "thsr", "ctsr"}) {
    // These selectors depend on a baseband, so without one the device must deny having them at
    // all.
    EXPECT_FALSE(device.HasProperty({Code(selector), FourCC("glob"), 0})) << selector;
  }
  EXPECT_TRUE(device.HasProperty(Addr("ttye")));
  EXPECT_TRUE(device.HasProperty(Addr("nsr#")));
  // With no vocoder rate to force, the rate asked for is found among the host's own.
  EXPECT_EQ(device.FindMatchingSampleRate(16000.0), 16000.0) << "the common choice";
}

// --- Always-on processor microphone -----------------------------------------------------------

class QuillonTest : public DeviceKindTest {
 protected:
  void SetUp() override {
    DeviceKindTest::SetUp();
    // The manager has to admit the always-on device itself, since Quillon() takes the manager's
    // object and does not build a second one.
    ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(ox::DeviceManager::kAllDevicesFilter);
    // The empty block returns once the notification queue has reached it, so work queued earlier
    // goes first.
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
    mCodec = mHost->FindDeviceByUID("Codec");
    // Speech detection shows up as writes to the codec, not to the Quillon device, so the codec's
    // writes are caught here.
    mHost->SetPropertyWriteHandler(mCodec, FourCC("PDEs"),
                                   [this](const CorvailPropertyAddress&, uint32_t, const void*, uint32_t inSize,
                                          const void* inData) {
                                     std::lock_guard<std::mutex> lock(mMutex);
                                     const auto* words = static_cast<const uint32_t*>(inData);
                                     // Each write becomes one vector of inSize / 4 words, which
                                     // keeps both the order of the writes and the length of each
                                     // list for comparison.
                                     mSpeechDetectionWrites.emplace_back(words, words + inSize / sizeof(uint32_t));
                                     return CorvailStatus{0};
                                   });
  }
  const char* HostProfile() const override { return ORVEX_VOICE_KINDS_HOST_PROFILE; }

  // The device manager's own: it admits every device here, so a second object would contend for hog mode.
  ox::Device_Quillon_Kelvane& Quillon() {
    return dynamic_cast<ox::Device_Quillon_Kelvane&>(Admitted(
        "Quillon Audio-1",
        "{\"uid\": \"Quillon Audio-1\", \"nominalSampleRate\": 16000, \"availableSampleRates\": [16000], "
        "\"streams\": [{\"direction\": \"input\", \"channels\": 2}], \"properties\": [" +
            Property("maoa", "glob", "{\"u32\": 0}") + ", " + Property("aoem", "glob", "{\"u32\": 0}") + ", " +
            Property("dpel", "glob", "{\"u32\": 0}") + "]}"));
  }
  // The copy is made under the lock, so a test compares a steady snapshot while the handler may
  // still add to the original.
  std::vector<std::vector<uint32_t>> Writes() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSpeechDetectionWrites;
  }

  CorvailObjectID mCodec = 0;
  // Guards mSpeechDetectionWrites, which the write handler fills and the test reads.
  std::mutex mMutex;
  std::vector<std::vector<uint32_t>> mSpeechDetectionWrites;
};

// The mode is 0 at first, 1 after a 'desd' write and 2 after a 'debd' write. Mode 1 applies list A
// whatever 'brgc' says; mode 2 applies list A while 'brgc' is 1 and list B while it is 0.
TEST_F(QuillonTest, SpeechDetectionAppliesTheListOfItsModeAndBargeIn) {
  if (Case() != "phone") GTEST_SKIP() << "a product with always-on lists";
  ox::Device_Quillon_Kelvane& quillon = Quillon();
  const std::vector<uint32_t> listA{FourCC("imic"), FourCC("smic"), FourCC("fmic"), FourCC("lmic")};
  const std::vector<uint32_t> listB{FourCC("imic")};
  EXPECT_EQ(quillon.GetAlwaysOnDataSource(), FourCC("imic"));

  WriteU32(quillon, Addr("brgc"), 1);  // mode 0: only stored
  WriteU32(quillon, Addr("brgc"), 0);
  EXPECT_TRUE(Writes().empty());
  // Writing 0 still enters mode 1 and applies list A. The second write finds mode 1 already set
  // and adds nothing.
  WriteU32(quillon, Addr("desd"), 0);  // the value written is not looked at
  WriteU32(quillon, Addr("desd"), 1);
  EXPECT_EQ(Writes(), std::vector<std::vector<uint32_t>>{listA}) << "twice, applied once";
  WriteU32(quillon, Addr("brgc"), 1);  // mode 1: only stored
  EXPECT_EQ(Writes().size(), 1u);
  // Entering mode 2 with 'brgc' stored as 1 writes list A again, although the codec already has
  // it. That is the second entry expected below.
  WriteU32(quillon, Addr("debd"), 1);  // barge-in on: list A
  WriteU32(quillon, Addr("brgc"), 0);  // mode 2: list B
  WriteU32(quillon, Addr("brgc"), 0);  // unchanged: nothing
  EXPECT_EQ(Writes(), (std::vector<std::vector<uint32_t>>{listA, listA, listB}));
  // The two selectors report the current mode, so entering mode 2 has turned 'desd' back to 0.
  EXPECT_EQ(ReadValue(quillon, "desd"), 0u);
  EXPECT_EQ(ReadValue(quillon, "debd"), 1u);
  EXPECT_EQ(ReadValue(quillon, "brgc"), 0u);

  // A buffer too small for the answer is refused, not written past.
  uint16_t small = 0x5a5a;
  for (const char* selector : {"desd", "debd", "brgc"}) {
    // Two bytes are offered where the answer needs four. The pattern in the variable must survive
    // all three reads.
    uint32_t size = sizeof(small);
    const CorvailPropertyAddress address{Code(selector), FourCC("glob"), 0};
    EXPECT_EQ(StatusOf([&] { quillon.GetPropertyData(address, 0, nullptr, size, &small); }), FourCC("!siz"))
        << selector;
  }
  EXPECT_EQ(small, 0x5a5a);
}

TEST_F(QuillonTest, TheRateIsFixedAtSixteenKilohertzAndTheCodecTakesItsOwn) {
  if (Case() == "no-baseband") GTEST_SKIP() << "runs on the phone and the flexible product";
  ox::Device_Quillon_Kelvane& quillon = Quillon();
  EXPECT_EQ(quillon.SetSampleRateSynchronously(16000.0), 0);
  EXPECT_TRUE(mSink.FindContaining("Ignoring sample rate change for Quillon Device").has_value());
  // The exception is caught by hand because the test checks its text as well as its type.
  try {
    quillon.SetSampleRateSynchronously(48000.0);
    ADD_FAILURE() << "48 kHz taken";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Precondition failure.");
  }
  const bool flexible = ox::PlatformUtilities_Kelvane::SupportsNembraRecordingFlexibility();
  // 'pdsr' is offered only without recording flexibility, so on the flexible product the test ends
  // after this check.
  EXPECT_EQ(quillon.HasProperty(Addr("pdsr")), !flexible);
  if (flexible) return;
  const double rate = 16000.0;
  // This selector carries the codec's rate. The device's own rate stays fixed, so the write has to
  // be passed on and read back from the codec.
  quillon.SetPropertyData(Addr("pdsr"), 0, nullptr, sizeof(rate), &rate);
  double read = 0.0;
  uint32_t size = sizeof(read);
  quillon.GetPropertyData(Addr("pdsr"), 0, nullptr, size, &read);
  EXPECT_EQ(read, 16000.0) << "the codec's rate";
  const double refused = 12345.0;
  // Only a nonzero status is required, because the codec chooses the code; what matters is that
  // its refusal reaches the caller.
  EXPECT_NE(StatusOf([&] { quillon.SetPropertyData(Addr("pdsr"), 0, nullptr, sizeof(refused), &refused); }), 0)
      << "a rate the codec refuses is reported";
}

TEST_F(QuillonTest, AFailedChannelMaskWriteIsReportedWithItsStatus) {
  if (Case() != "phone") GTEST_SKIP() << "the phone";
  ox::Device_Quillon_Kelvane& quillon = Quillon();
  // A plain write has to work first, so that the failure below can only come from the handler put
  // in afterwards.
  WriteU32(quillon, Addr("aoem"), 3);
  EXPECT_EQ(ReadValue(quillon, "aoem"), 3u);
  mHost->SetPropertyWriteHandler(quillon.GetObjectID(), FourCC("aoem"),
                                 [](const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) {
                                   return static_cast<CorvailStatus>(FourCC("nope"));
                                 });
  // The made-up status must come back unchanged, and the log line says which write failed.
  EXPECT_EQ(StatusOf([&] { WriteU32(quillon, Addr("aoem"), 5); }), FourCC("nope"));
  EXPECT_TRUE(mSink.FindContaining("setting kQuillonAudio_DriverEnabledChannelMask").has_value());
}

// Run on the generic product, whose transducer database has no always-on lists.
TEST_F(QuillonTest, WithoutAListSpeechDetectionChangesNothing) {
  if (Case() != "generic") GTEST_SKIP() << "a product without always-on lists";
  ox::Device_Quillon_Kelvane& quillon = Quillon();
  WriteU32(quillon, Addr("desd"), 1);
  WriteU32(quillon, Addr("debd"), 1);
  // With no list to apply, the mode is not entered either: both selectors still read 0 after being
  // written with 1.
  EXPECT_EQ(ReadValue(quillon, "desd"), 0u);
  EXPECT_EQ(ReadValue(quillon, "debd"), 0u);
  EXPECT_TRUE(Writes().empty());
  // Without a list there is no first source to name, so the answer is 0 where the phone gives
  // 'imic'.
  EXPECT_EQ(quillon.GetAlwaysOnDataSource(), 0u);
}

// --- Voice and Brovik -------------------------------------------------------------------------

TEST_F(DeviceKindTest, TheVoiceDeviceSelectsItsSourcesAndKeepsItsSwitchToItself) {
  if (Case() != "phone") GTEST_SKIP() << "once";
  auto& voice = dynamic_cast<ox::Device_Voice_Kelvane&>(Initialized(
      "Voice",
      "{\"uid\": \"Voice\", \"streams\": [{\"direction\": \"input\", \"channels\": 2}], \"dataSources\": ["
      "{\"scope\": \"global\", \"current\": \"imic\", \"available\": [\"imic\", \"ap2v\"], \"settable\": true},"
      "{\"scope\": \"input\", \"current\": \"imic\", \"available\": [\"imic\", \"emic\"], \"settable\": true}], "
      "\"properties\": [" +
          Property("mdds", "ptru", "{\"u32\": 0}") + ", " + Property("csrc", "glob", "{\"u32\": 0}") + "]}"));
  // The host began with 'imic' as its global source, so 'ap2v' shows that initialization chose
  // another from the available list.
  EXPECT_EQ(ReadValue(voice, "ssrc"), FourCC("ap2v"));
  EXPECT_EQ(ReadValue(voice, "mdds", "ptru"), FourCC("ap2d"));
  EXPECT_EQ(ReadValue(voice, "csrc"), FourCC("i2sM"));
  // This kind answers element 0 for 'pspk', a type for which the baseband device throws.
  EXPECT_EQ(voice.GetPropertyElementForPortType(FourCC("pspk")), 0u);

  uint32_t value = 7;
  uint32_t size = sizeof(value);
  // Reading a write-only property does not throw: the size becomes 0 and a line is logged, so
  // callers must check the size before using the value.
  voice.GetPropertyData(Addr("npvd"), 0, nullptr, size, &value);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(mSink.FindContaining("Property 'npvd' is write-only").has_value());
  // The host's JSON has no 'npvd', so this write can only succeed if the device handles it itself.
  WriteU32(voice, Addr("npvd"), 1);

  // A data-source write of the wrong size never reaches the host; another scope goes straight there.
  bool wrote = false;
  // The handler ignores the scope, so the one flag serves both checks: it must stay false after
  // the refused global write and turn true after the input one.
  mHost->SetPropertyWriteHandler(voice.GetObjectID(), FourCC("ssrc"),
                                 [&wrote](const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) {
                                   wrote = true;
                                   return CorvailStatus{0};
                                 });
  // Eight bytes with a valid source code in them, so only the size can be the reason for the
  // refusal.
  const uint64_t wide = FourCC("imic");
  EXPECT_EQ(StatusOf([&] { voice.SetPropertyData(Addr("ssrc"), 0, nullptr, sizeof(wide), &wide); }), FourCC("!siz"));
  EXPECT_FALSE(wrote);
  WriteU32(voice, Addr("ssrc", "inpt"), FourCC("emic"));
  EXPECT_TRUE(wrote);
}

TEST_F(DeviceKindTest, TheBrovikDeviceSelectsEveryInputSourceItOffers) {
  if (Case() != "phone") GTEST_SKIP() << "once";
  auto& brovik = dynamic_cast<ox::Device_Brovik_Kelvane&>(Initialized(
      "Brovik",
      "{\"uid\": \"Brovik\", \"streams\": [{\"direction\": \"input\", \"channels\": 3}], \"dataSources\": ["
      "{\"scope\": \"input\", \"current\": \"brv1\", \"available\": [\"brv3\", \"brv1\", \"brv2\"], \"settable\": true}]}"));
  // There is room for four sources where three are expected, so an extra one would show up once
  // the size returned by the host has trimmed the vector.
  std::vector<uint32_t> selected(4, 0);
  uint32_t size = static_cast<uint32_t>(selected.size() * sizeof(uint32_t));
  const CorvailPropertyAddress sources = Addr("ssrc", "inpt");
  ASSERT_EQ(CorvailObjectGetPropertyData(brovik.GetObjectID(), &sources, 0, nullptr, &size, selected.data()), 0);
  selected.resize(size / sizeof(uint32_t));
  // The host began with 'brv1' alone selected. All three are now current, in the order in which
  // they are listed as available.
  EXPECT_EQ(selected, (std::vector<uint32_t>{FourCC("brv3"), FourCC("brv1"), FourCC("brv2")}));
  ASSERT_EQ(brovik.CopyPorts().size(), 1u);
  const auto port = brovik.CopyPorts().front();
  EXPECT_EQ(port->GetPortType(), FourCC("pbvi"));
  EXPECT_EQ(port->GetVirtualDeviceTypes(), std::set<uint32_t>{FourCC("vbrv")});
  // The control is held weakly, so not being expired means that the device really made one for
  // this port.
  EXPECT_FALSE(brovik.GetMuteControl(false, FourCC("pbvi")).expired());

  // This host device lists no data sources at all. Initialization must get through that and still
  // publish the port.
  auto& plain = dynamic_cast<ox::Device_Brovik_Kelvane&>(Initialized(
      "Brovik", "{\"uid\": \"Brovik 2\", \"streams\": [{\"direction\": \"input\", \"channels\": 1}]}"));
  EXPECT_EQ(PortTypes(plain), std::vector<std::string>{"pbvi"});
}

}  // namespace
}  // namespace devicestest
