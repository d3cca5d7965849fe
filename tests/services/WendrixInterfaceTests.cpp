/*
 * Runs WendrixInterface against a scripted server that records the calls it receives. The fixture
 * resets the server, creates the interface and collects the commands it hands out, and a test runs
 * those commands itself if it needs their effect. Notifications and IO cycle hooks are handled on
 * dispatch queues, so the helpers wait for idle queues before anything is checked. Server answers
 * that the first vocoder copy depends on have to be set before Connect. Routes enter through
 * WendrixIODelegate and are read back from the last configuration the server received.
 */
#include "aggregate/WendrixInterface.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FreshProcess.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/TolvaneQB.h"

namespace {

using ox::TelephonyRouteInfo;
using ox::TelephonyValueChangeType;
using ox::WendrixInterface;
using corvail::FourCC;

// The names and rates are passed on unconverted, so a test can state an unknown codec or a rate of
// 0. The keys are shared constants, so each wrapper retains its key instead of taking over a
// reference.
TL::QB::DictionaryRef VocoderInfo(const char* inName, uint32_t inRate, uint32_t inHardwareRate) {
  return TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      {TL::QB::StringRef(kWXAudioVocoderType, TL::QB::kRetain), TL::QB::MakeString(inName)},
      {TL::QB::StringRef(kWXAudioVocoderSampleRate, TL::QB::kRetain), TL::QB::MakeUInt32Number(inRate)},
      {TL::QB::StringRef(kWXAudioVocoderI2SClockRate, TL::QB::kRetain), TL::QB::MakeUInt32Number(inHardwareRate)}});
}

// First character in the top byte: "imic" becomes 0x696D6963. Going through unsigned char keeps a
// character above 0x7F from sign-extending over the other bytes. The text must have four
// characters, since four are read without a check.
uint32_t Code(const char* inText) {
  return static_cast<uint32_t>(static_cast<unsigned char>(inText[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(inText[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(inText[2])) << 8 | static_cast<unsigned char>(inText[3]);
}

// Ports are set to 1 and not added up, so a port listed twice still counts once. A test that needs
// a higher count writes it into the route afterwards.
TelephonyRouteInfo Route(std::vector<const char*> inInputs, std::vector<const char*> inOutputs, uint64_t inVP = 0) {
  TelephonyRouteInfo route;
  for (const char* input : inInputs) route.mInputCounts[Code(input)] = 1;
  for (const char* output : inOutputs) route.mOutputCounts[Code(output)] = 1;
  route.mVoiceProcessingUseCount = inVP;
  return route;
}

// Commands are stored instead of executed, which lets a test check first what was reported and
// then what running it does. Derived tests call Connect themselves, so that they can change the
// server beforehand.
class WendrixInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::ResetWendrixServer();
    services::SetWendrixVocoderInfo(VocoderInfo("EVRC", 8000, 8000).get());
  }
  // The interface is released first and the queues drained next, so that the connection count is
  // read after any queued release has run.
  void TearDown() override {
    mInterface.reset();
    Settle();
    EXPECT_EQ(services::WendrixLiveConnections(), 0u);
  }

  // The callback captures the fixture, so the interface must not outlive it; TearDown releases it.
  // Connect may be called again after a reset, as the clamping test does for each case.
  void Connect() {
    mInterface = WendrixInterface::Create([this](std::unique_ptr<ox::SystemSettingsCommand> inCommand) {
      // The callback may run on a queue's thread while the test thread reads the list.
      std::lock_guard<std::mutex> lock(mMutex);
      mCommands.push_back(std::move(inCommand));
    });
    Settle();
  }
  // ASSERT_TRUE returns from Settle alone. After a timeout the failure is recorded, but the
  // calling test carries on.
  static void Settle() { ASSERT_TRUE(dispatch::wait_for_idle(5000000000ull)); }
  // When this returns, the commands caused by the notification are already in mCommands.
  void Post(QBStringRef inName, QBDictionaryRef inInfo) {
    services::PostWendrixNotification(inName, inInfo);
    Settle();
  }
  // The commands stay in the list despite the name, so a test that wants the newest ones clears
  // mCommands first.
  std::vector<std::string> TakeDescriptions() {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<std::string> descriptions;
    for (const auto& command : mCommands) descriptions.push_back(command->Description());
    return descriptions;
  }
  // The route through a delegate's IO cycle hooks.
  void Start(ox::WendrixIODelegate& inDelegate) {
    inDelegate.HandleIOWillStart();
    Settle();
  }
  void Stop(ox::WendrixIODelegate& inDelegate) {
    inDelegate.HandleIOStop();
    Settle();
  }
  // If nothing was sent, the result is a default configuration. Reading its maps with [] would
  // then quietly give false, whereas at() throws.
  static services::WendrixAudioConfiguration LastConfiguration() {
    const std::vector<services::WendrixAudioConfiguration> sent = services::WendrixConfigurations();
    return sent.empty() ? services::WendrixAudioConfiguration() : sent.back();
  }

  std::shared_ptr<WendrixInterface> mInterface;
  std::mutex mMutex;
  std::vector<std::unique_ptr<ox::SystemSettingsCommand>> mCommands;
};

TEST_F(WendrixInterfaceTest, TheFirstCopyOfTheVocoderInformationSetsTheStateWithoutACommand) {
  Connect();
  EXPECT_EQ(mInterface->GetVocoderType(), boost::optional<uint32_t>(FourCC("evrc")));
  EXPECT_TRUE(TakeDescriptions().empty());
  const std::vector<std::string> calls = services::WendrixCalls();
  const std::vector<std::string> expected = {"create Orvex", "register kWXDaemonReadyNotification",
                                             "register kWXAudioVocoderInfoNotification",
                                             "register kWXAudioSampleRateSwitchCompleteNotification"};
  // Each call is searched for by itself, so neither the order nor further calls matter.
  for (const std::string& call : expected) EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
}

TEST_F(WendrixInterfaceTest, VocoderNotificationsReportWhatChanged) {
  // The numbers in a description stand for what changed: 0 for the type, 1 for the sample rate, 2
  // for the hardware rate.
  struct Step {
    const char* mName;
    uint32_t mRate;
    uint32_t mHardwareRate;
    const char* mDescription;
    boost::optional<uint32_t> mType;
  };
  // Every step is compared with the state the step before it left, so the order matters. The first
  // repeats what SetUp gave the server and still yields a command, with an empty list. The second
  // moves the rate from 8000 to 16000 and the type to 'sawb'. An unknown name clears the type, and
  // in the last step the type is already cleared, so just the rate is listed.
  const Step steps[] = {
      {"EVRC", 8000, 8000, "Vocoder update: {  }", FourCC("evrc")},
      {"AMR-WB", 16000, 0, "Vocoder update: { 0, 1 }", FourCC("sawb")},  // hardware 0 is 8000: unchanged
      {"AMR-WB", 16000, 24000, "Vocoder update: { 2 }", FourCC("sawb")},
      {"NoSuchCodec", 16000, 24000, "Vocoder update: { 0 }", boost::none},
      {"NoSuchCodec", 0, 24000, "Vocoder update: { 1 }", boost::none},  // 0 is 8000 again
  };
  Connect();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.mDescription);
    mCommands.clear();
    Post(kWXAudioVocoderInfoNotification, VocoderInfo(step.mName, step.mRate, step.mHardwareRate).get());
    EXPECT_EQ(TakeDescriptions(), std::vector<std::string>{step.mDescription});
    EXPECT_EQ(mInterface->GetVocoderType(), step.mType);
  }
  EXPECT_EQ(mInterface->GetVocoderSampleRate(), 8000.0);
  EXPECT_EQ(mInterface->GetVocoderHardwareRate(), 24000.0);
}

TEST_F(WendrixInterfaceTest, AVocoderCommandCallsTheCallbackOncePerChangeInOrder) {
  Connect();
  std::vector<TelephonyValueChangeType> heard;
  // The callback runs inside Execute: heard is compared below without another Settle.
  mInterface->RegisterTelephonyCallback([&heard](TelephonyValueChangeType inType) { heard.push_back(inType); });
  Post(kWXAudioVocoderInfoNotification, VocoderInfo("EVS", 32000, 48000).get());
  // The same values again. This still gives a command, but executing it calls the callback for
  // nothing, so three calls are expected in total and not six.
  Post(kWXAudioVocoderInfoNotification, VocoderInfo("EVS", 32000, 48000).get());
  ASSERT_EQ(mCommands.size(), 2u);
  for (const auto& command : mCommands) {
    EXPECT_EQ(command->Execute().mRouteChangeReason, FourCC("rred"));
    EXPECT_EQ(command->GetValue(), 1u);
  }
  EXPECT_EQ(heard, (std::vector<TelephonyValueChangeType>{TelephonyValueChangeType::kVocoderTypeChange,
                                                          TelephonyValueChangeType::kVocoderSampleRateChange,
                                                          TelephonyValueChangeType::kHardwareSampleRateChange}));
  // heard is a local captured by reference, while the interface lives until TearDown, so the
  // callback has to be removed here.
  mInterface->UnregisterTelephonyCallback();
}

TEST_F(WendrixInterfaceTest, MissingVocoderEntriesLeaveTheStateAlone) {
  Connect();
  // The hardware rate is left out. The two entries that are present are not applied either: the
  // type stays 'evrc' and the rate 8000, and no command is made.
  const TL::QB::DictionaryRef partial = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      {TL::QB::StringRef(kWXAudioVocoderType, TL::QB::kRetain), TL::QB::MakeString("EVS")},
      {TL::QB::StringRef(kWXAudioVocoderSampleRate, TL::QB::kRetain), TL::QB::MakeUInt32Number(32000)}});
  Post(kWXAudioVocoderInfoNotification, partial.get());
  Post(kWXAudioVocoderInfoNotification, nullptr);
  EXPECT_TRUE(mCommands.empty());
  EXPECT_EQ(mInterface->GetVocoderType(), boost::optional<uint32_t>(FourCC("evrc")));
  EXPECT_EQ(mInterface->GetVocoderSampleRate(), 8000.0);
}

TEST_F(WendrixInterfaceTest, TTYIsSentWhenSetAndAgainAfterARestartOnlyWhileEnabled) {
  struct Case {
    bool mEnabled;
    std::vector<std::string> mOnSet;
    std::vector<std::string> mOnRestart;
  };
  // After a restart the TTY setting is sent again when it is on, and before the configuration.
  // When it is off, the configuration goes alone.
  const Case cases[] = {
      {false, {"tty 0"}, {"configuration"}},
      {true, {"tty 1"}, {"tty 1", "configuration"}},
  };
  Connect();
  for (const Case& c : cases) {
    // Empties the call record, so that the exact comparison sees the calls of the next step alone.
    // The second reset below does the same for the restart.
    services::ResetWendrixServer();
    mInterface->SetTTYEnabled(c.mEnabled);
    EXPECT_EQ(services::WendrixCalls(), c.mOnSet);
    EXPECT_EQ(mInterface->GetTTYEnabled(), c.mEnabled);
    services::ResetWendrixServer();
    Post(kWXDaemonReadyNotification, nullptr);
    EXPECT_EQ(services::WendrixCalls(), c.mOnRestart);
  }
}

TEST_F(WendrixInterfaceTest, ARouteStaysReportedUntilItsLastUserStops) {
  Connect();
  // Both routes use 'pspk', so its count is 2 while both run and 1 after the first stops. 'prec'
  // and the voice processing use belong to the second route alone.
  ox::WendrixIODelegate first(Route({"imic"}, {"pspk"}), mInterface);
  ox::WendrixIODelegate second(Route({"lmic"}, {"pspk", "prec"}, 1), mInterface);
  Start(first);
  Start(second);
  services::WendrixAudioConfiguration sent = LastConfiguration();
  // An output key without a user is sent as false instead of being left out.
  EXPECT_EQ(sent.mOutputs, (std::map<std::string, bool>{
                               {"kWXAudioSpeakerKey", true}, {"kWXAudioOtherKey", false}, {"kWXAudioReceiverKey", true}}));
  EXPECT_EQ(sent.mNoiseReduction, std::vector<bool>{true});
  Stop(first);
  sent = LastConfiguration();
  // 'lmic' has no key: no microphone is reported once the built-in one stopped.
  EXPECT_EQ(sent.mInputs, (std::map<std::string, bool>{{"kWXAudioBuiltInMic1Key", false},
                                                       {"kWXAudioBuiltInMic2Key", false},
                                                       {"kWXAudioBuiltInMic3Key", false}}));
  // The count of 'pspk' is still 1 here.
  EXPECT_TRUE(sent.mOutputs["kWXAudioSpeakerKey"]);
  Stop(second);
  sent = LastConfiguration();
  EXPECT_FALSE(sent.mOutputs["kWXAudioSpeakerKey"]);
  EXPECT_FALSE(sent.mOutputs["kWXAudioReceiverKey"]);
  EXPECT_EQ(sent.mNoiseReduction, std::vector<bool>{false});
  EXPECT_TRUE(sent.mConnectedPorts.empty());
}

TEST_F(WendrixInterfaceTest, StopsWithoutStartsClampAtZero) {
  struct Case {
    uint64_t mStartedVP;
    uint64_t mStoppedVP;
    bool mReduction;
  };
  // Started minus stopped, never below zero: 0 - 1 gives 0, 2 - 1 gives 1, 1 - 3 gives 0, and
  // noise reduction is on while the count is above 0. In unsigned 64-bit arithmetic 1 - 3 would
  // wrap to a huge count and keep it on.
  const Case cases[] = {{0, 1, false}, {2, 1, true}, {1, 3, false}};
  for (const Case& c : cases) {
    Connect();
    ox::WendrixIODelegate started(Route({"fmic"}, {}, c.mStartedVP), mInterface);
    TelephonyRouteInfo larger = Route({}, {"pspk"}, c.mStoppedVP);
    // The stop takes away two uses of 'fmic' where one was started, and one of 'pspk' that was
    // never started.
    larger.mInputCounts[Code("fmic")] = 2;
    ox::WendrixIODelegate stopped(larger, mInterface);
    Start(started);
    Stop(stopped);
    const services::WendrixAudioConfiguration sent = LastConfiguration();
    EXPECT_EQ(sent.mNoiseReduction, std::vector<bool>{c.mReduction});
    EXPECT_FALSE(sent.mInputs.at("kWXAudioBuiltInMic3Key"));
    EXPECT_FALSE(sent.mOutputs.at("kWXAudioSpeakerKey"));
    // A later start counts from zero.
    Start(started);
    EXPECT_TRUE(LastConfiguration().mInputs.at("kWXAudioBuiltInMic3Key"));
    // A new interface for each case, so that no counts carry over.
    mInterface.reset();
    Settle();
  }
}

TEST_F(WendrixInterfaceTest, SampleRateConfirmationsEndWithTheServersAnswer) {
  struct Case {
    services::WendrixSwitchReply mReply;
    WXError mError;
  };
  // Completed, not completed, and completed with an error: the call has to return in each case,
  // without an exception and without waiting forever.
  const Case cases[] = {{services::WendrixSwitchReply::kCompleted, {0, 0}},
                        {services::WendrixSwitchReply::kNotCompleted, {0, 0}},
                        {services::WendrixSwitchReply::kCompleted, {2, 5}}};
  Connect();
  for (const Case& c : cases) {
    services::SetWendrixSwitchReply(c.mReply, c.mError);
    // The fraction is cut off and not rounded: 16000.7 is sent as 16000, not 16001.
    mInterface->confirmVocoderSampleRate(16000.7);
    EXPECT_EQ(services::WendrixCalls().back(), "switch 16000");
  }
  // A late answer finds no confirmation waiting.
  Post(kWXAudioSampleRateSwitchCompleteNotification,
       TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
           {TL::QB::StringRef(kWXAudioSampleRateSwitchCompleteStatus, TL::QB::kRetain),
            TL::QB::ObjectRef(kQBBooleanTrue, TL::QB::kRetain)}})
           .get());
}

TEST_F(WendrixInterfaceTest, WithoutAVocoderNothingIsConfirmed) {
  // Set before Connect, because that is when the interface asks for the information.
  services::SetWendrixVocoderInfo(nullptr, {1, 4});
  Connect();
  EXPECT_THROW(mInterface->confirmVocoderSampleRate(16000.0), std::logic_error);
  // The exception has to come before the request: no switch may have reached the server.
  const std::vector<std::string> calls = services::WendrixCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "switch 16000"), 0);
  EXPECT_EQ(mInterface->GetVocoderSampleRate(), 8000.0);
}

TEST_F(WendrixInterfaceTest, AnUnreachableServerLeavesAnInterfaceThatSendsNothing) {
  services::SetWendrixServerReachable(false);
  Connect();
  ox::WendrixIODelegate delegate(Route({"imic"}, {"pspk"}), mInterface);
  Start(delegate);
  mInterface->SetTTYEnabled(true);
  // The exact list shows that after the failed connection there is no registration, no
  // configuration for the started delegate and no TTY call. The getters below keep their defaults.
  EXPECT_EQ(services::WendrixCalls(), std::vector<std::string>{"create Orvex"});
  EXPECT_EQ(mInterface->GetVocoderHardwareRate(), 8000.0);
  EXPECT_FALSE(mInterface->GetVocoderType().has_value());
}

TEST_F(WendrixInterfaceTest, ADelegateWhoseInterfaceIsGoneQueuesNothing) {
  Connect();
  ox::WendrixIODelegate delegate(Route({"imic"}, {"pspk"}), mInterface);
  // The delegate holds no ownership: this reset ends the interface although the delegate is still
  // there, and the start that follows has to notice it.
  mInterface.reset();
  Settle();
  Start(delegate);
  EXPECT_TRUE(services::WendrixConfigurations().empty());
}

// The process instance lives as long as the process and keeps its connection: made in a fresh one.
TEST(WendrixInterface, TheProcessInstanceIsMadeOnce) {
  oxtest::ExpectInAFreshProcess([&] {
    services::ResetWendrixServer();
    std::shared_ptr<WendrixInterface> first;
    // Two threads ask at the same time, so that creation itself is contended. first is written by
    // the other thread and may be read only after the join.
    std::thread other([&first] { first = WendrixInterface::GetInstance(); });
    const std::shared_ptr<WendrixInterface> second = WendrixInterface::GetInstance();
    other.join();
    EXPECT_EQ(first, second);
    const std::vector<std::string> calls = services::WendrixCalls();
    // Equal pointers alone would not show a second instance that was made and dropped, so the
    // connections are counted too.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "create Orvex"), 1);
  });
}

}  // namespace
