// The route-change follow-ups on virtual devices of the test's making in a loaded plug-in: the
// earplug setting, the Tamber state, the voice assistant's input source and the speech-detection
// device's processing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FollowUpTestSupport.h"
#include "plugin/RouteChangeFollowUps.h"
#include "services/SaldorInterface.h"
#include "utilities/RunTimeDefaults.h"

namespace {

using corvail::FourCC;
using followuptest::FollowUpPort;
using plugintest::Logged;
using routeconfigurationtest::Failure;
using routeconfigurationtest::Raw;

// The tests call the follow-ups on the plug-in's route-change runner directly, without a route
// change, after placing ports, devices and plug-in state by hand. Results are read from the fake
// routes, from the shared Tamber state, from the returned input source or from the log. The type
// of a published device gives it its role: 'vdef' is the default device, 'vspd' the
// speech-detection device and 'vnbr' the voice assistant's. InputSource overwrites trigger, UID
// and mode on every call, so nothing is left over from the call before.
class FollowUpTest : public followuptest::VirtualDevicesPlugIn {
 protected:
  ox::ActivationInputSource InputSource(const char* inTrigger, const std::string& inUID = "",
                                        const char* inMode = "imdf") {
    ox::Orvex_PlugInTestAccess::ActivationInfo(*mPlugIn).mTrigger = Raw(inTrigger);
    ox::Orvex_PlugInTestAccess::ActivationInfo(*mPlugIn).mDeviceUID = inUID;
    ox::Orvex_PlugInTestAccess::CurrentCategoryAndMode(*mPlugIn).mMode = Raw(inMode);
    return mPlugIn->GetRouteChangeRunner().GetActivationInputSource();
  }
  void UpdateTamber() {
    // UpdateTamberState is called with the global routing mutex held, and so is
    // ConfigureEarplugDSP in these tests.
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    mPlugIn->GetRouteChangeRunner().UpdateTamberState();
  }
};

TEST_F(FollowUpTest, TheEarplugSettingReachesTheDefaultDevicesSpeakerProcessing) {
  {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    mPlugIn->GetRouteChangeRunner().ConfigureEarplugDSP();  // no default device: nothing to do
  }
  oxtest::FakeRouteDevice& route = AddDevice("vdef", {ConnectPort("pspk", false)});
  {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    mPlugIn->GetRouteChangeRunner().ConfigureEarplugDSP();
  }
  const float expected[2] = {0.0f, -120.0f};
  // The property is compared as raw bytes: two floats of 4 bytes each make 8 bytes in host order.
  // The match is exact to the bit, so even -0.0f in place of 0.0f would fail.
  std::vector<uint8_t> bytes(sizeof(expected));
  std::memcpy(bytes.data(), expected, sizeof(expected));
  EXPECT_EQ(route.mDSPPropertyBytes[64002], bytes);
  EXPECT_TRUE(Logged(mSink, "Configuring Earplug DSP"));
}

TEST_F(FollowUpTest, WithoutATamberPortTheSharedStateIsCleared) {
  oxtest::FakeRouteDevice& route = AddDevice("vdef", {ConnectPort("pspk", false)});
  // Both values live outside the fixture and are set to something other than 0 first, since a
  // clear would otherwise leave no trace.
  ox::SaldorInterface::EnsureTamberState().mKeepVolumeLimitChain.store(1);
  ox::GetCachedSaldorSettings().mFlags.store(2);
  // A route without the volume limiter clears without a word.
  UpdateTamber();
  EXPECT_EQ(ox::SaldorInterface::EnsureTamberState().mKeepVolumeLimitChain.load(), 0u);
  EXPECT_EQ(ox::GetCachedSaldorSettings().mFlags.load(), 0u);
  EXPECT_FALSE(Logged(mSink, "Port Subtype is not supported by Tamber - Clearing Tamber state"));

  // The first update left the value at 0, so it is set again; the added 'lkfs' parameter is then
  // the one difference that brings out the log message.
  ox::SaldorInterface::EnsureTamberState().mKeepVolumeLimitChain.store(1);
  route.mDSPParameters.insert(FourCC("lkfs"));
  UpdateTamber();
  EXPECT_EQ(ox::SaldorInterface::EnsureTamberState().mKeepVolumeLimitChain.load(), 0u);
  EXPECT_TRUE(Logged(mSink, "Port Subtype is not supported by Tamber - Clearing Tamber state"));
}

TEST_F(FollowUpTest, ATamberPortHandsTheAccommodationStateToTheDefaultDevice) {
  auto headphones = ConnectPort("phpw", false);
  headphones->mTamber = true;
  // The Tamber port is second in the list, behind the speaker, so the search can't stop at the
  // first port.
  oxtest::FakeRouteDevice& route = AddDevice("vdef", {ConnectPort("pspk", false), headphones});
  route.mDSPParameters.insert(FourCC("lkfs"));
  route.mDSPProperties.insert(FourCC("byhl"));
  UpdateTamber();
  // Category and mode are logged as decimal numbers, not as four letters.
  EXPECT_TRUE(Logged(mSink, "Port Subtype supported by Tamber for route category " + std::to_string(FourCC("csav")) +
                                " and mode " + std::to_string(FourCC("imdf"))));
  // No personal audio settings here: the accommodation is off and the processing bypassed.
  EXPECT_EQ(route.CountCalls("dsp property byhl 1"), 1u);
  EXPECT_FALSE(Logged(mSink, "Port Subtype is not supported by Tamber - Clearing Tamber state"));
}

// One row of the table: trigger, UID and mode go in, source and UUID are expected back. Codes are
// kept as text so that a failed comparison prints readable letters. In the second row 'davc' with
// an address gives 'sedi' and hands the address through unchanged.
struct InputSourceCase {
  const char* mTrigger;
  const char* mUID;
  const char* mMode;
  bool mSpeechDetection;
  const char* mSource;
  const char* mExpectedUUID;
};

TEST_F(FollowUpTest, TheInputSourceFollowsTheTriggerAndTheDevices) {
  AddDevice("vdef", {ConnectPort("pspk", false)});
  const InputSourceCase cases[] = {
      {"rais", "", "imdf", false, "sidf", ""},
      {"davc", "AA:BB:CC:DD:EE:FF", "imdf", false, "sedi", "AA:BB:CC:DD:EE:FF"},
      {"hdvc", "device-7", "imdf", false, "sobi", "device-7"},
      {"none", "", "vrcg", false, "sidf", ""},
      {"none", "", "imdf", false, "sino", ""},
  };
  // The last two rows differ in the mode alone: with trigger 'none', 'vrcg' still yields 'sidf'
  // while 'imdf' yields 'sino'.
  for (const InputSourceCase& c : cases) {
    const ox::ActivationInputSource source = InputSource(c.mTrigger, c.mUID, c.mMode);
    EXPECT_EQ(corvail::FourCCToString(source.mSource), c.mSource) << c.mTrigger << " " << c.mMode;
    EXPECT_EQ(source.mUUID, c.mExpectedUUID) << c.mTrigger;
  }
  // With an empty UID and mode 'imdf', this trigger throws instead of falling back to 'sino'.
  EXPECT_EQ(Failure([&] { InputSource("btdt"); }), "Precondition failure.");

  // With the speech-detection device every source without a device UUID is its own.
  AddDevice("vspd", {ConnectPort("pmbi", true)});
  EXPECT_EQ(corvail::FourCCToString(InputSource("rais").mSource), "sisd");
  EXPECT_EQ(corvail::FourCCToString(InputSource("none", "", "vrcg").mSource), "sisd");
  EXPECT_EQ(corvail::FourCCToString(InputSource("davc", "AA").mSource), "sedi");
}

TEST_F(FollowUpTest, TheVoiceAssistantDevicesOutOfBandPortNamesTheSource) {
  AddDevice("vdef", {ConnectPort("pspk", false)});
  auto headset = ConnectPort("phpw", false);
  headset->mDeviceUID = "headset-uuid";
  AddDevice("vnbr", {headset});
  ox::ActivationInputSource source = InputSource("none");
  EXPECT_EQ(corvail::FourCCToString(source.mSource), "sobi");
  // InputSource has set the activation UID to an empty string, so this UUID can only come from the
  // headset port.
  EXPECT_EQ(source.mUUID, "headset-uuid");
  // The port is changed after its device was published, and the next call already answers
  // differently, so the subtype is read anew on each request.
  headset->SetSubType(FourCC("jkw4"));
  EXPECT_EQ(corvail::FourCCToString(InputSource("none").mSource), "sedi");
  EXPECT_EQ(Failure([&] {
              // The locker sits inside the lambda so that the exception releases the mutex on its
              // way out to Failure. The entry erased next is the 'vdef' device, which was
              // published first.
              ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
              ox::Orvex_PlugInTestAccess::Devices(*mPlugIn).erase(ox::Orvex_PlugInTestAccess::Devices(*mPlugIn).begin());
              mPlugIn->GetRouteChangeRunner().GetActivationInputSource();
            }),
            "Unable to find default OXT");
}

class SpeechDetectionTest : public FollowUpTest {
 protected:
  void SetUp() override {
    FollowUpTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone; without this check the
    // devices would be added to a half-built fixture.
    if (HasFatalFailure()) return;
    AddDevice("vdef", {ConnectPort("phpw", false)});
    mSpeech = &AddDevice("vspd", {ConnectPort("pmbi", true)});
    mSpeech->Put(oxtest::Address("avte"), uint32_t{0});
    // The start value 7 differs from both values the switch is given, 0 and 1, so an untouched
    // property can be told from a written one.
    mSpeech->Put(oxtest::Address("xzll"), uint32_t{7}, true);
    mSpeech->Put(oxtest::Address("desd", "inpt"), uint32_t{0}, true);
    mSpeech->Put(oxtest::Address("debd", "inpt"), uint32_t{0}, true);
  }
  oxtest::FakeRouteDevice* mSpeech = nullptr;
};

TEST_F(SpeechDetectionTest, AVoiceRecognitionRequestEnablesDetectionAndAnyOtherDisablesIt) {
  mPlugIn->GetRouteChangeRunner().ConfigureSpeechDetectionDSP(FourCC("vrcg"), FourCC("none"));
  // Enabling and disabling use separate properties: enabling writes 1 to 'desd' and leaves 'debd'
  // at 0, disabling writes 1 to 'debd'. 'xzll' follows along with 1 or 0.
  EXPECT_EQ(mSpeech->Value<uint32_t>(oxtest::Address("desd", "inpt")), 1u);
  EXPECT_EQ(mSpeech->Value<uint32_t>(oxtest::Address("xzll")), 1u);
  EXPECT_EQ(mSpeech->Value<uint32_t>(oxtest::Address("debd", "inpt")), 0u);

  // The phone takes barge-in: 'hstr' enables whatever the mode; a media mode disables.
  mSpeech->Put(oxtest::Address("desd", "inpt"), uint32_t{0}, true);
  // The mode is 'imdf' here and in the call after it, so the second argument alone turns detection
  // on or off.
  mPlugIn->GetRouteChangeRunner().ConfigureSpeechDetectionDSP(FourCC("imdf"), FourCC("hstr"));
  EXPECT_EQ(mSpeech->Value<uint32_t>(oxtest::Address("desd", "inpt")), 1u);
  mPlugIn->GetRouteChangeRunner().ConfigureSpeechDetectionDSP(FourCC("imdf"), FourCC("none"));
  EXPECT_EQ(mSpeech->Value<uint32_t>(oxtest::Address("debd", "inpt")), 1u);
  EXPECT_EQ(mSpeech->Value<uint32_t>(oxtest::Address("xzll")), 0u);
}

TEST_F(SpeechDetectionTest, TheZLLSwitchIsLeftAloneWhileTheVoiceTriggerIsOn) {
  mSpeech->Put(oxtest::Address("avte"), uint32_t{1});
  mPlugIn->GetRouteChangeRunner().SetSpeechDetectionZLL(1);
  EXPECT_EQ(mSpeech->Value<uint32_t>(oxtest::Address("xzll")), 7u);
  // A refused write reaches the caller with the host's status.
  mSpeech->Put(oxtest::Address("avte"), uint32_t{0});
  mSpeech->Put(oxtest::Address("xzll"), uint32_t{7}, false);
  EXPECT_EQ(Failure([&] { mPlugIn->GetRouteChangeRunner().SetSpeechDetectionZLL(1); }), "status nope");
}

}  // namespace
