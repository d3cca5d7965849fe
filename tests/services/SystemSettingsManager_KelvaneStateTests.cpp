// The settings manager on its own, beside the singletons of this process: command dispatch through
// a host serializer's handle, listener sets, the debug level, construction and destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LogTexts.h"
#include "SettingsManagerFixture.h"
#include "TestSerializer.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "dispatch/Queue.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "log/CaptureSink.h"
#include "notify/Notify.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "services/NotificationManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;
using ox::SystemSettingsManager_Kelvane;

// Logs its number when run and its negative when destroyed; may run a step of the test first.
class CountingCommand : public ox::SystemSettingsCommand {
 public:
  // The log is held by reference, so it has to outlive the commands; the tests declare it before
  // the manager, which may still own unclaimed commands when it is destroyed.
  CountingCommand(std::vector<int>& ioLog, int inNumber, std::function<void()> inBefore = {})
      : mLog(ioLog), mNumber(inNumber), mBefore(std::move(inBefore)) {}
  // The negative number marks the end of the command's life: 2 followed by -2 means run and then
  // destroyed, while -1 with no 1 before it means dropped without running.
  ~CountingCommand() override { mLog.push_back(-mNumber); }
  ox::PluginRouteUpdateResult Execute() override {
    // The step runs before the number is logged, so whatever it submits arrives while this command
    // is still executing.
    if (mBefore) mBefore();
    mLog.push_back(mNumber);
    return ox::PluginRouteUpdateResult(FourCC("rred"));
  }
  std::string Description() const override { return "counting"; }

 private:
  std::vector<int>& mLog;
  int mNumber;
  std::function<void()> mBefore;
};

// Shared by the ringer case of the command test and by the construction test, which refuses
// registrations under this name.
constexpr const char* kRingerName = "quarnell.plessik.ringerstate";

// Stores the state through a short-lived check token and posts nothing, so no update follows by
// itself: the caller either calls the manager's update method or posts the name. A failed ASSERT
// here leaves only this helper, not the test that called it.
void SetNotificationState(const char* inName, uint64_t inState) {
  int token = 0;
  ASSERT_EQ(notify::register_check(inName, &token), notify::kStatusOK);
  ASSERT_EQ(notify::set_state(token, inState), notify::kStatusOK);
  notify::cancel(token);
}

class SettingsManagerTest : public settingstest::SettingsManagerFixture {
 protected:
  SettingsManagerTest() : SettingsManagerFixture("orvex-settings") { StartSingletons(); }

  // Runs an empty block synchronously on the notification manager's queue, so that deliveries
  // queued there earlier have finished when it returns. Expectations about posted notifications
  // come after it.
  static void Flush() { dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {}); }

  // The debug level's run-time default; null removes it.
  static void SetDebugLevel(const char* inText) {
    // Writing the value does not tell the manager; the tests call UpdatePettrinDebugLevel
    // themselves to have it read.
    const TL::QB::StringRef key = TL::QB::MakeString("PettrinDebugLevel");
    const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.audio.orvex");
    const TL::QB::StringRef value = inText != nullptr ? TL::QB::MakeString(inText) : TL::QB::StringRef();
    QBPreferencesSetValue(key.get(), value.get(), domain.get(), kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
  }
};

// --- dispatch -------------------------------------------------------------------------------------

TEST_F(SettingsManagerTest, ACommandSubmittedOnAnotherThreadDuringTheDrainFollowsTheHeldOnes) {
  std::vector<int> log;
  SystemSettingsManager_Kelvane manager;
  oxtest::TestSerializer serializer(&manager);
  // Joining inside the running command means the submission has returned before command 1 goes on.
  // If SubmitCommand waited for the drain to end, this would hang.
  const auto submitFromAnotherThread = [&] {
    std::thread([&] { manager.SubmitCommand(std::make_unique<CountingCommand>(log, 9)); }).join();
  };
  // No serialization context is set yet, so this command and the next are held by the manager.
  manager.SubmitCommand(std::make_unique<CountingCommand>(log, 1, submitFromAnotherThread));
  manager.SubmitCommand(std::make_unique<CountingCommand>(log, 2));
  // Setting the context drains the held commands. Command 1 runs first and has 9 submitted during
  // its run, when 2 is still waiting, so 9 must take its place behind 2.
  manager.SetSerializationContext(&oxtest::TestRoutingManager(), serializer.GetHandle());
  // Each command is also destroyed before the next one runs, which is why every number is directly
  // followed by its negative.
  EXPECT_EQ(log, (std::vector<int>{1, -1, 2, -2, 9, -9}));
  manager.SubmitCommand(std::make_unique<CountingCommand>(log, 3));  // straight through
  EXPECT_EQ(log.back(), -3);
  // Four tokens: the held commands 1 and 2, then 9 from the other thread, then 3.
  EXPECT_EQ(serializer.ReceivedCount(), 4);
}

TEST_F(SettingsManagerTest, TheSerializerIsHandedFreshTokensAndUnclaimedCommandsDieUnrun) {
  std::vector<int> log;
  std::vector<uint64_t> tokens;
  // The callback only records the tokens and claims nothing, so the commands stay in the manager's
  // keeping until the test claims one or the manager goes.
  const uint64_t handle = CorvailSerializerCreate(
      [](uint64_t inToken, void* inRefCon) { static_cast<std::vector<uint64_t>*>(inRefCon)->push_back(inToken); },
      &tokens);
  {
    SystemSettingsManager_Kelvane manager;
    manager.SetSerializationContext(&oxtest::TestRoutingManager(), handle);
    for (int number = 1; number <= 3; ++number) manager.SubmitCommand(std::make_unique<CountingCommand>(log, number));
    ASSERT_EQ(tokens.size(), 3u);
    // Zero is kept out of the tokens, and claiming 0 further down yields null.
    EXPECT_NE(tokens[0], 0u);
    EXPECT_LT(tokens[0], tokens[1]);
    EXPECT_LT(tokens[1], tokens[2]);

    // Claiming by token hands over ownership. Only the middle command is taken, so that one is
    // left unclaimed on either side of it.
    std::unique_ptr<ox::SystemSettingsCommand> second = manager.ClaimSubmittedCommand(tokens[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager.ClaimSubmittedCommand(tokens[1]), nullptr);  // once only
    EXPECT_EQ(manager.ClaimSubmittedCommand(0), nullptr);
    second->Execute();
    // No -2 yet, because the test still holds the command through its unique_ptr.
    EXPECT_EQ(log, (std::vector<int>{2}));
  }
  // The first and third were never claimed.
  ASSERT_EQ(log.size(), 4u);
  // The claimed command is declared after the manager and so destroyed first: the log begins 2,
  // -2, and the two skipped entries are those. The manager's destruction adds -1 and -3, compared
  // as a set because their order is not part of the rule.
  EXPECT_EQ(std::set<int>(log.begin() + 2, log.end()), (std::set<int>{-1, -3}));
  CorvailSerializerDispose(handle);
}

TEST_F(SettingsManagerTest, ASerializerTheHostNoLongerKnowsAbandonsTheCommand) {
  std::vector<int> log;
  SystemSettingsManager_Kelvane manager;
  const uint64_t handle = CorvailSerializerCreate([](uint64_t, void*) {}, nullptr);
  manager.SetSerializationContext(&oxtest::TestRoutingManager(), handle);
  EXPECT_TRUE(manager.IsSerializationContextValid());
  CorvailSerializerDispose(handle);
  // The words are still set, but a serializer the host disposed of (as it does while it shuts
  // down) runs nothing: what asks first, as the destruction of objects does, runs at once.
  EXPECT_FALSE(manager.IsSerializationContextValid());
  manager.SubmitCommand(std::make_unique<CountingCommand>(log, 1));
  // Only the negative is there: the command was destroyed unrun, and before SubmitCommand
  // returned.
  EXPECT_EQ(log, (std::vector<int>{-1}));
  EXPECT_EQ(oxtest::CountText(mLog, "Cannot find valid serialization listener - abandoning command"), 1u);
}

// --- commands of setting changes -------------------------------------------------------------------

TEST_F(SettingsManagerTest, AChangedRingerOrHearingAidSettingSubmitsItsCommandOnce) {
  const auto writeHearingAids = [this](const std::map<std::string, TL::QB::ObjectRef>& inValues) {
    Write("quarnell.HearingAids", inValues);
  };
  SystemSettingsManager_Kelvane manager;
  oxtest::TestSerializer serializer(&manager);
  // With this off the serializer keeps the commands for Take, so they can be counted and described
  // without being run.
  serializer.mRunAtOnce = false;
  serializer.Install();
  ASSERT_TRUE(serializer.Take().empty());  // construction read only defaults

  using M = SystemSettingsManager_Kelvane;
  struct Case {
    std::function<void()> mChange;
    void (M::*mUpdate)();
    const char* mDescription;
  };
  // The values differ from what a new manager holds, or no command would be submitted: the ringer
  // goes from 1 to 0, the call route from 2 to 1, and system sounds from 1 to 0.
  const Case cases[] = {
      {[] { SetNotificationState(kRingerName, 0); }, &M::UpdateRingerSwitchState, "Ringer switch update"},
      {[&] { writeHearingAids({{"HearingAidsCallAudioRoute", TL::QB::MakeUInt32Number(1)}}); },
       &M::UpdateHearingAidCallAudioRoutingPreferenceState, "Hearing Aids Call Audio system settings update"},
      {[&] { writeHearingAids({{"HearingAidsMediaAudioRoute", TL::QB::MakeUInt32Number(0)}}); },
       &M::UpdateHearingAidMediaAudioRoutingPreferenceState, "Hearing Aids Media Audio system settings update"},
      {[&] { writeHearingAids({{"HearingAidSystemSoundsStream", TL::QB::ObjectRef(kQBBooleanTrue, TL::QB::kRetain)}}); },
       &M::UpdateBTLEHearingAidSystemSoundsPreferenceState, "Hearing Aids System Sounds system settings update"},
  };
  for (const Case& c : cases) {
    // The change only stores the new value; the update called next reads it and submits the
    // command.
    c.mChange();
    (manager.*c.mUpdate)();
    std::vector<std::unique_ptr<ox::SystemSettingsCommand>> commands = serializer.Take();
    // It has to be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_EQ(commands.size(), 1u) << c.mDescription;
    EXPECT_EQ(commands.front()->Description(), c.mDescription);
    (manager.*c.mUpdate)();  // the same value again
    EXPECT_TRUE(serializer.Take().empty()) << c.mDescription;
  }
  EXPECT_EQ(manager.GetRingerSwitchState(), 0u);
  // The stored value runs against the boolean: true is kept as 0, and the default is 1.
  EXPECT_EQ(manager.GetBTLEHearingAidSystemSoundsPreference(), 0u);
  // Two lines for one command: the update ran twice for this case, and each run logs the value it
  // read even when nothing changed.
  EXPECT_EQ(oxtest::CountText(mLog, "Preference quarnell.HearingAids/HearingAidSystemSoundsStream: Play System Sounds To BTLE."),
            2u);
  // The state belongs to the notification name and not to this manager, so the 0 written by the
  // first case would otherwise remain for later tests.
  oxtest::SetRingerSwitchOn();
}

// One counter for all four listeners registered below. A plain int will do, because the updates
// are called directly on the test's thread and call their listeners before they return.
int gPreferenceCalls = 0;
void CountPreferenceCall(void*) { ++gPreferenceCalls; }

TEST_F(SettingsManagerTest, PreferencesMapOntoStoredValuesAndListenersHearOnlyChanges) {
  const auto write = [this](const char* inDomain, const char* inKey, TL::QB::ObjectRef inValue) {
    Write(inDomain, {{inKey, inValue}});
  };
  const auto number = [](uint32_t inValue) { return TL::QB::MakeUInt32Number(inValue); };
  // The boolean constants are not created here, so kRetain takes a reference for the ObjectRef to
  // give back when it is destroyed.
  const auto boolean = [](bool inValue) { return TL::QB::ObjectRef(inValue ? kQBBooleanTrue : kQBBooleanFalse, TL::QB::kRetain); };
  SystemSettingsManager_Kelvane manager;
  // Read from the new manager instead of written out, so the out-of-range case compares with
  // whatever the default is.
  const uint32_t multiChannelDefault = manager.GetMultiChannelPreference();
  manager.SetMultiChannelPreferenceUpdateListener(&CountPreferenceCall, nullptr);
  manager.SetHighQualityPCMPreferenceUpdateListener(&CountPreferenceCall, nullptr);
  manager.AddHearingAidCompliancePreferenceUpdateListener(&CountPreferenceCall, nullptr);
  manager.AddANCPreferenceUpdateListener(&CountPreferenceCall, nullptr);

  using M = SystemSettingsManager_Kelvane;
  struct Case {
    const char* domain;
    const char* key;
    TL::QB::ObjectRef value;
    void (M::*update)();
    uint32_t (M::*stored)() const;
    uint32_t expected;
    const char* line;
    int calls;  // listener calls so far
  };
  // The order matters, since each case starts from the value the one before it left. For
  // surround_sound, 5 is a change (1 call) and 7 is out of range and falls back to the default, a
  // change again (2). For highQuality-enabled, 2 falls back to hqau, which is already held, so the
  // total stays 2. The repeated noise cancellation value also adds nothing, and the ringtone
  // preference has no listener here.
  const Case cases[] = {
      {"quarnell.preferences-sounds", "surround_sound", number(5), &M::UpdateMultiChannelPreferenceState,
       &M::GetMultiChannelPreference, 5, "Preference quarnell.preferences-sounds/surround_sound: 5.", 1},
      {"quarnell.preferences-sounds", "surround_sound", number(7), &M::UpdateMultiChannelPreferenceState,
       &M::GetMultiChannelPreference, multiChannelDefault,
       "Raw preference value for quarnell.preferences-sounds/surround_sound is out-of-range. Using default.", 2},
      {"quarnell.preferences-sounds", "highQuality-enabled", number(2), &M::UpdateHighQualityPCMPreferenceState,
       &M::GetHighQualityPCMPreference, FourCC("hqau"),
       "Raw preference value for quarnell.preferences-sounds/highQuality-enabled is out-of-range. Using default.", 2},
      {"quarnell.preferences-sounds", "highQuality-enabled", number(0), &M::UpdateHighQualityPCMPreferenceState,
       &M::GetHighQualityPCMPreference, FourCC("hqof"), "Preference quarnell.preferences-sounds/highQuality-enabled: hqof.",
       3},
      {"quarnell.Accessibility", "HearingAidCompliance", number(1), &M::UpdateHearingAidCompliancePreferenceState,
       &M::GetHearingAidCompliancePreference, FourCC(" hac"), "Preference quarnell.Accessibility/HearingAidCompliance:  hac.",
       4},
      {"quarnell.Accessibility", "EarpieceNoiseCancellationPreference", boolean(false), &M::UpdateANCPreferenceState,
       &M::GetANCPreference, 1, "Preference quarnell.Accessibility/EarpieceNoiseCancellationPreference: Off.", 5},
      {"quarnell.Accessibility", "EarpieceNoiseCancellationPreference", boolean(false), &M::UpdateANCPreferenceState,
       &M::GetANCPreference, 1, "Preference quarnell.Accessibility/EarpieceNoiseCancellationPreference: Off.", 5},
      {"quarnell.Accessibility", "HearingAidRingtoneStreamingPreference", boolean(false),
       &M::UpdateBTLEHearingAidRingtonePreferenceState, &M::GetBTLEHearingAidRingtonePreference, 1,
       "Preference quarnell.Accessibility/HearingAidRingtoneStreamingPreference: Do Not Play Ringtones To BTLE.", 5},
  };
  gPreferenceCalls = 0;
  for (const Case& c : cases) {
    write(c.domain, c.key, c.value);
    // Cleared after the write and before the update, so the single expected line must come from
    // this update, including the cases where the value stays the same.
    mLog.Clear();
    (manager.*c.update)();
    EXPECT_EQ((manager.*c.stored)(), c.expected) << c.line;
    EXPECT_EQ(oxtest::CountText(mLog, c.line), 1u) << c.line;
    EXPECT_EQ(gPreferenceCalls, c.calls) << c.line;
  }
  // A null procedure empties the slot; these two settings hold one listener each, unlike the sets
  // with Add and Remove methods.
  manager.SetMultiChannelPreferenceUpdateListener(nullptr, nullptr);
  manager.SetHighQualityPCMPreferenceUpdateListener(nullptr, nullptr);
}

// --- listeners ------------------------------------------------------------------------------------

struct Calls {
  // One entry per call in call order, the listener's letter and then its client data, as in
  // "A:second".
  std::vector<std::string> mNames;
};
Calls gCalls;
// Lets ListenerMeddling reach the manager, as its client data is only text. It must be set before
// a debug level update can call that listener.
SystemSettingsManager_Kelvane* gManager = nullptr;

void ListenerA(void* inClientData) { gCalls.mNames.push_back(std::string("A:") + static_cast<const char*>(inClientData)); }
void ListenerB(void* inClientData) { gCalls.mNames.push_back(std::string("B:") + static_cast<const char*>(inClientData)); }
// Removes B and registers itself again from inside its call.
void ListenerMeddling(void* inClientData) {
  gCalls.mNames.push_back(std::string("M:") + static_cast<const char*>(inClientData));
  // Changes the listener set while the manager is going through it. B must not be called
  // afterwards, even if its turn was still to come in this same update.
  gManager->RemovePettrinDebugLevelUpdateListener(&ListenerB);
  // Registering again with the same data leaves one record, so the listener must not be called a
  // second time in the same round.
  gManager->AddPettrinDebugLevelUpdateListener(&ListenerMeddling, inClientData);
  // Reaches a different listener from inside the call as well; this would hang if the manager held
  // a non-recursive lock over its listeners while calling them.
  gManager->SetVibrationUpdateListener(&ListenerA, inClientData);
}

TEST_F(SettingsManagerTest, ASecondRegistrationReplacesTheClientDataOfTheFirst) {
  SystemSettingsManager_Kelvane manager;
  gCalls = {};
  static char first[] = "first";
  static char second[] = "second";
  manager.AddPettrinDebugLevelUpdateListener(&ListenerA, first);
  // The procedure is the key of the set: the second call is logged as redundant and only swaps the
  // client data, so one update gives one call, with "second".
  manager.AddPettrinDebugLevelUpdateListener(&ListenerA, second);
  EXPECT_EQ(oxtest::CountStartingWith(mLog, "Redundant registration for listener proc at "), 1u);
  SetDebugLevel("IO");
  manager.UpdatePettrinDebugLevel();
  EXPECT_EQ(gCalls.mNames, (std::vector<std::string>{"A:second"}));
  SetDebugLevel(nullptr);
}

TEST_F(SettingsManagerTest, RemovingAnUnknownProcedureIsLoggedForTheTwoPreferenceSets) {
  SystemSettingsManager_Kelvane manager;
  manager.RemoveHearingAidCompliancePreferenceUpdateListener(&ListenerA);
  manager.RemoveANCPreferenceUpdateListener(&ListenerA);
  // Unlike the two removals above, this one is silent, which is why three removals give only two
  // lines starting with "Proc at ".
  manager.RemovePettrinDebugLevelUpdateListener(&ListenerA);
  for (const char* set : {"HAC", "ANC"}) {
    EXPECT_EQ(oxtest::CountStartingWith(mLog, "Proc at "), 2u);
    bool found = false;
    for (const std::string& text : oxtest::Texts(mLog)) {
      // The procedure's address stands in the line and varies from run to run, so only the text
      // after it is matched.
      found = found || text.find(std::string("is not currently registered as a ") + set + " listener. Ignoring.") !=
                           std::string::npos;
    }
    EXPECT_TRUE(found) << set;
  }
}

TEST_F(SettingsManagerTest, AListenerMayRemoveAnotherAndRegisterAgainFromInsideItsCall) {
  SystemSettingsManager_Kelvane manager;
  gManager = &manager;
  gCalls = {};
  static char data[] = "x";
  // The meddling listener sorts before or after B by address; B is called at most before it.
  manager.AddPettrinDebugLevelUpdateListener(&ListenerMeddling, data);
  manager.AddPettrinDebugLevelUpdateListener(&ListenerB, data);
  SetDebugLevel("Always");
  manager.UpdatePettrinDebugLevel();
  ASSERT_FALSE(gCalls.mNames.empty());
  // Which of the two functions has the lower address is up to the build, so the expectation is
  // worked out here. With B lower, B is called and then removed: B:x, M:x. With B higher, it is
  // removed before its turn: M:x alone.
  const bool bFirst = reinterpret_cast<uintptr_t>(&ListenerB) < reinterpret_cast<uintptr_t>(&ListenerMeddling);
  EXPECT_EQ(gCalls.mNames, bFirst ? (std::vector<std::string>{"B:x", "M:x"}) : (std::vector<std::string>{"M:x"}));
  gCalls = {};
  // The level has to change again, here from 2 to 1, because an unchanged level calls no listener.
  SetDebugLevel("IO");
  manager.UpdatePettrinDebugLevel();
  EXPECT_EQ(gCalls.mNames, (std::vector<std::string>{"M:x"}));  // B is gone
  SetDebugLevel(nullptr);
  gManager = nullptr;
}

TEST_F(SettingsManagerTest, TheDebugLevelIsReadExactlyAndListenersHearOnlyChanges) {
  SystemSettingsManager_Kelvane manager;
  gCalls = {};
  static char data[] = "d";
  manager.AddPettrinDebugLevelUpdateListener(&ListenerA, data);
  struct Case {
    const char* mText;
    uint32_t mLevel;
    const char* mLine;
    size_t mCalls;  // listener calls so far
  };
  // Matching is exact in case: "always" and "io" both read as 0, like an absent value. Calls
  // follow the level and not the text: the second "IO" keeps level 1 and stays at one call, and
  // the final "io" after an absent value goes from 0 to 0 and stays at five. The line is logged
  // every time.
  const Case cases[] = {
      {"IO", 1, "Preference PettrinDebugLevel: IO Controlled.", 1},
      {"IO", 1, "Preference PettrinDebugLevel: IO Controlled.", 1},
      {"Always", 2, "Preference PettrinDebugLevel: kAlways.", 2},
      {"always", 0, "Preference PettrinDebugLevel: Disabled.", 3},
      {"Always", 2, "Preference PettrinDebugLevel: kAlways.", 4},
      {nullptr, 0, "Preference PettrinDebugLevel: Disabled.", 5},
      {"io", 0, "Preference PettrinDebugLevel: Disabled.", 5},
  };
  for (const Case& c : cases) {
    mLog.Clear();
    SetDebugLevel(c.mText);
    manager.UpdatePettrinDebugLevel();
    const std::string text = c.mText != nullptr ? c.mText : "(absent)";
    EXPECT_EQ(manager.GetPettrinDebugLevel(), c.mLevel) << text;
    EXPECT_EQ(oxtest::CountText(mLog, c.mLine), 1u) << text;
    EXPECT_EQ(gCalls.mNames.size(), c.mCalls) << text;
  }
}

// --- construction and notifications ---------------------------------------------------------------

TEST_F(SettingsManagerTest, ConstructionDefaultsAndARefusedRowThatDoesNotStopIt) {
  // Must come before the manager is constructed, since that is when it registers for the ringer
  // notification.
  notify::set_dispatch_refused(kRingerName, true);
  {
    SystemSettingsManager_Kelvane manager;
    // The ringer state still has its value of 1 although its registration was refused.
    EXPECT_EQ(manager.GetRingerSwitchState(), 1u);
    EXPECT_EQ(manager.GetHighQualityPCMPreference(), FourCC("hqau"));
    EXPECT_EQ(manager.GetHearingAidCompliancePreference(), FourCC("!hac"));
    EXPECT_EQ(manager.GetANCPreference(), 0u);
    EXPECT_EQ(manager.GetBTLEHearingAidSystemSoundsPreference(), 1u);
    EXPECT_EQ(manager.GetHearingAidCallAudioRoutingPreference(), 2u);
    EXPECT_EQ(manager.GetCarDNDAssertState(), 1u);
    EXPECT_EQ(manager.GetExternalPowerSourceState(), 1u);
    EXPECT_EQ(manager.GetVibrationState(), 0u);
    EXPECT_EQ(oxtest::CountText(mLog, "Error initializing ringer switch setting"), 1u);
    // The refusal is confined to the ringer: the vibration setting is initialised without an
    // error.
    EXPECT_EQ(oxtest::CountText(mLog, "Error initializing Vibration state setting"), 0u);
  }
  // The refusal is kept by name outside the manager, so it is lifted for the tests that follow.
  notify::set_dispatch_refused(kRingerName, false);
}

// Atomic because the listener counts on the notifier queue while the test reads from its own
// thread.
std::atomic<int> gVibrationCalls{0};
std::string gVibrationQueue;
void CountVibration(void*) {
  // The label is stored before the count goes up, and the test reads it only after Flush.
  gVibrationQueue = dispatch::current_queue_label();
  ++gVibrationCalls;
}

TEST_F(SettingsManagerTest, APostedNotificationRunsItsUpdateOnTheNotifierQueue) {
  SystemSettingsManager_Kelvane manager;
  manager.SetVibrationUpdateListener(&CountVibration, nullptr);
  gVibrationCalls = 0;
  // The state is set before the post, since the update triggered by the post reads it. Any nonzero
  // state counts as on: 3 is stored as 1.
  SetNotificationState("quarnell.wolvar.vibration", 3);
  notify::post("quarnell.wolvar.vibration");
  Flush();
  EXPECT_EQ(manager.GetVibrationState(), 1u);
  EXPECT_EQ(gVibrationCalls.load(), 1);
  EXPECT_EQ(gVibrationQueue, "OX Notifier Queue");
  notify::post("quarnell.wolvar.vibration");  // unchanged: nobody told
  Flush();
  EXPECT_EQ(gVibrationCalls.load(), 1);
  SetNotificationState("quarnell.wolvar.vibration", 0);
  manager.SetVibrationUpdateListener(nullptr, nullptr);
}

// A refused registration shows whether one was tried.
TEST_F(SettingsManagerTest, ThePowerAdapterIsFollowedOnlyBehindItsCapabilityYetAlwaysAnswers) {
  constexpr const char* kName = "quarnell.system.powermanagement.poweradapter";
  notify::set_dispatch_refused(kName, true);
  for (const bool follows : {false, true}) {
    // The answer is set before the manager is constructed, because the capability decides whether
    // construction registers for the adapter at all.
    tellix::SetAnswer(std::string("#") + ox::kFollowsExternalPowerAdapterQuestionHash,
                      tellix::Answer(tellix::Answer::Value(follows)));
    mLog.Clear();
    SystemSettingsManager_Kelvane manager;
    EXPECT_EQ(manager.GetExternalPowerSourceState(), 1u) << follows;
    // With the registration refused, an attempt leaves exactly one error line. No line in the
    // first round therefore means none was tried, while the state reads 1 in both rounds.
    EXPECT_EQ(oxtest::CountText(mLog, "Error initializing external power adapter state setting"), follows ? 1u : 0u);
  }
  notify::set_dispatch_refused(kName, false);
  tellix::SetAnswer(std::string("#") + ox::kFollowsExternalPowerAdapterQuestionHash,
                    tellix::Answer(tellix::Answer::Value(true)));  // the phone's answer
}

TEST_F(SettingsManagerTest, DestructionWaitsForDeliveriesAlreadyUnderWay) {
  // Repeated because the outcome depends on timing: at destruction the delivery may be still
  // queued, running or finished.
  for (int round = 0; round < 20; ++round) {
    gVibrationCalls = 0;
    {
      SystemSettingsManager_Kelvane manager;
      manager.SetVibrationUpdateListener(&CountVibration, nullptr);
      // Alternating 1 and 0 makes each round's state differ from the one the round before left
      // behind.
      SetNotificationState("quarnell.wolvar.vibration", static_cast<uint64_t>(round % 2 == 0 ? 1 : 0));
      notify::post("quarnell.wolvar.vibration");
    }
    // Lets a delivery still queued run after the manager is gone; it must not reach the destroyed
    // object.
    Flush();
    // Both 0 and 1 are right, depending on whether the delivery got in before the destruction.
    EXPECT_LE(gVibrationCalls.load(), 1);
  }
  SetNotificationState("quarnell.wolvar.vibration", 0);
}

// A removal returns only after a call already inside the procedure has left it, so the client data
// may go at once; a procedure may remove its own record without waiting for itself.
TEST(SettingListenerTest, ARemovalWaitsForACallUnderWayButNotForItsOwn) {
  // Steps the two threads through the call: entered says the procedure is running, release lets it
  // finish, and left is set as its last act.
  struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> left{false};
  } gate;
  ox::SettingListener record;
  record.SetListener(
      [](void* inData) {
        auto* g = static_cast<Gate*>(inData);
        g->entered.set_value();
        g->release.get_future().wait();
        g->left = true;
      },
      &gate);
  // The call needs its own thread, as the procedure blocks until release is set.
  std::thread caller([&] { record.CallListener(); });
  // Without this wait the removal could come before the call began, and left would still be false.
  gate.entered.get_future().wait();
  bool leftBeforeRemoval = false;
  std::thread remover([&] {
    // Has to block until the procedure has returned, so left must read true on the next line.
    record.SetListener(nullptr, nullptr);
    leftBeforeRemoval = gate.left.load();
  });
  // Must precede the join of the remover: the removal waits for the call, and the call waits for
  // this release, so the other order would deadlock.
  gate.release.set_value();
  remover.join();
  caller.join();
  EXPECT_TRUE(leftBeforeRemoval);

  ox::SettingListener own;
  // The record is its own client data, so the procedure can clear it from inside the call. Waiting
  // for the call under way would here mean waiting for itself.
  own.SetListener([](void* inData) { static_cast<ox::SettingListener*>(inData)->SetListener(nullptr, nullptr); }, &own);
  own.CallListener();
  // Goes through a record whose procedure has just been cleared.
  own.CallListener();
}

}  // namespace
