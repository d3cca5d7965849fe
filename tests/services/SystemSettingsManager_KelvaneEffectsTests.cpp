// The settings manager's inputs from platform services and the system audio effects record: late
// night mode, the volume limit and personal media accommodation merged into the process-wide
// settings; the external power adapter; the car do-not-disturb query with its one-second wait;
// the assistant's switch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "LogTexts.h"
#include "SettingsManagerFixture.h"
#include "TestSerializer.h"
#include "corvail/CorvailHost.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "harvold/PowerSource.h"
#include "log/CaptureSink.h"
#include "notify/Notify.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "services/SaldorInterface.h"
#include "services/SettingsServices.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace {

using ox::SystemSettingsManager_Kelvane;

constexpr const char* kEffectsChanged = "System Audio Effects Settings changed. Updated settings: ";
constexpr const char* kEffectsCommand = "System audio effects settings update";

std::string EffectsText(bool inLateNight, bool inVolumeLimit) {
  return std::string("\nSystem Audio Effects Settings\n    Late Night Mode: ") + (inLateNight ? "on" : "off") +
         "\n    Volume Limit Mode: " + (inVolumeLimit ? "on" : "off") + "\n";
}

class SettingsEffectsTest : public settingstest::SettingsManagerFixture {
 protected:
  SettingsEffectsTest() : SettingsManagerFixture("orvex-effects") {
    // The process-wide records start clear for every test.
    ox::CachedSaldorSettings& effects = ox::GetCachedSaldorSettings();
    effects.mFlags.store(0);
    effects.mValue2.store(0);
    ox::SaldorInterface::TamberState& tamber = ox::SaldorInterface::EnsureTamberState();
    tamber.mKeepVolumeLimitChain.store(0);
    tamber.mVolumeLimitChangePending.store(0);
    services::SetPersonalAudioSettings(std::nullopt);
    services::SetVolumeLimitPreferences({});
    services::SetCarDNDBehaviour({});
    StartSingletons();
  }

  void WriteLateNight(uint32_t inValue) {
    Write("quarnell.preferences-sounds", {{"latenightmode", TL::QB::MakeUInt32Number(inValue)}});
  }
  static uint32_t Flags() { return ox::GetCachedSaldorSettings().mFlags.load(); }

  // Runs the update and returns how many commands it submitted, all of them the effects command.
  size_t RunEffectsUpdate(SystemSettingsManager_Kelvane& ioManager, oxtest::TestSerializer& ioSerializer) {
    ioManager.UpdateSystemAudioEffectsSettings();
    const std::vector<std::unique_ptr<ox::SystemSettingsCommand>> commands = ioSerializer.Take();
    for (const auto& command : commands) EXPECT_EQ(command->Description(), kEffectsCommand);
    return commands.size();
  }

  // Waits (at most five seconds) until the log holds the text as often.
  bool WaitForText(const std::string& inText, size_t inCount = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (oxtest::CountText(mLog, inText) < inCount) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

// --- system audio effects ---------------------------------------------------------------------------

TEST_F(SettingsEffectsTest, LateNightModeSetsItsBitOnceAndAnOutOfRangeValueCountsAsOff) {
  SystemSettingsManager_Kelvane manager;
  oxtest::TestSerializer serializer(&manager);
  serializer.mRunAtOnce = false;
  serializer.Install();
  ASSERT_TRUE(serializer.Take().empty());  // nothing set at construction

  WriteLateNight(1);
  mLog.Clear();
  EXPECT_EQ(RunEffectsUpdate(manager, serializer), 1u);
  EXPECT_EQ(Flags(), ox::kLateNightModeFlag);
  EXPECT_EQ(manager.GetVolumeLimitSPLTarget(), 0u);
  EXPECT_EQ(oxtest::CountText(mLog, "Preference quarnell.preferences-sounds/latenightmode: 1."), 1u);
  EXPECT_EQ(oxtest::CountText(mLog, kEffectsChanged + EffectsText(true, false)), 1u);
  EXPECT_EQ(oxtest::CountText(mLog, "Tamber keep VolumeLimit chain: OFF"), 1u);
  EXPECT_EQ(RunEffectsUpdate(manager, serializer), 0u);  // the same again

  WriteLateNight(3);
  mLog.Clear();
  EXPECT_EQ(RunEffectsUpdate(manager, serializer), 1u);
  EXPECT_EQ(Flags(), 0u);
  EXPECT_EQ(oxtest::CountText(
                mLog, "Raw preference value for quarnell.preferences-sounds/latenightmode is out-of-range. Using default."),
            1u);
  EXPECT_EQ(oxtest::CountText(mLog, "Preference quarnell.preferences-sounds/latenightmode: 0."), 1u);
  // Flags other than the two never reach the copy handed out.
  ox::GetCachedSaldorSettings().mFlags.fetch_or(1u << 5);
  EXPECT_EQ(manager.GetSystemAudioEffectsSettings().mEffectFlags, 0u);
}

TEST_F(SettingsEffectsTest, TheVolumeLimitTargetFollowsItsPreferencesAndEnrollment) {
  SystemSettingsManager_Kelvane manager;
  oxtest::TestSerializer serializer(&manager);
  serializer.mRunAtOnce = false;
  serializer.Install();
  struct Case {
    std::optional<bool> mEnabled;
    std::optional<int32_t> mThreshold;
    std::optional<int32_t> mEnrollment;  // none: no personal audio service
    uint32_t mTarget;
    size_t mCommands;
    const char* mEnrollmentLine;  // null: none
  };
  const Case cases[] = {
      {true, std::nullopt, std::nullopt, 100, 1, nullptr},
      {true, 85, std::nullopt, 85, 1, nullptr},
      {true, 85, 1, 85, 0, "Tamber EnrollmentProgressSpeech: OFF"},
      {true, 85, 2, 0, 1, "Tamber EnrollmentProgressSpeech: ON"},
      {true, 85, std::nullopt, 85, 1, nullptr},
      {false, 85, std::nullopt, 0, 1, nullptr},
      {std::nullopt, 85, std::nullopt, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.mTarget) + " after " + std::to_string(&c - cases);
    services::SetVolumeLimitPreferences({c.mEnabled, c.mThreshold});
    std::optional<services::PersonalAudioSettings> personal;
    if (c.mEnrollment) personal = services::PersonalAudioSettings{false, 0, *c.mEnrollment};
    services::SetPersonalAudioSettings(personal);
    mLog.Clear();
    EXPECT_EQ(RunEffectsUpdate(manager, serializer), c.mCommands) << name;
    EXPECT_EQ(manager.GetVolumeLimitSPLTarget(), c.mTarget) << name;
    EXPECT_EQ(manager.GetSystemAudioEffectsSettings().mValue, c.mTarget) << name;
    EXPECT_EQ(Flags(), c.mTarget != 0 ? ox::kVolumeLimitModeFlag : 0u) << name;
    EXPECT_EQ(oxtest::CountText(mLog, "[VolumeLimit] SPL Target Settings SPL: " + std::to_string(c.mTarget)), 1u) << name;
    EXPECT_EQ(oxtest::CountStartingWith(mLog, "Tamber EnrollmentProgressSpeech: "), c.mEnrollmentLine ? 1u : 0u) << name;
    if (c.mEnrollmentLine != nullptr) {
      EXPECT_EQ(oxtest::CountText(mLog, c.mEnrollmentLine), 1u) << name;
    }
  }
  // Personal media off throughout: the chain is never kept.
  EXPECT_EQ(ox::SaldorInterface::EnsureTamberState().mKeepVolumeLimitChain.load(), 0u);
  EXPECT_EQ(ox::SaldorInterface::EnsureTamberState().mVolumeLimitChangePending.load(), 0u);
}

TEST_F(SettingsEffectsTest, PersonalMediaAccommodationNeedsTheServiceItsSwitchAndTypeBitTwo) {
  struct Case {
    std::optional<services::PersonalAudioSettings> mSettings;
    bool mActive;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {services::PersonalAudioSettings{true, 4, 0}, true},
      {services::PersonalAudioSettings{true, 3, 0}, false},
      {services::PersonalAudioSettings{true, 7, 0}, true},
      {services::PersonalAudioSettings{false, 4, 0}, false},
  };
  for (const Case& c : cases) {
    services::SetPersonalAudioSettings(c.mSettings);
    EXPECT_EQ(ox::SaldorInterface::IsPersonalMediaAccommodationActive(), c.mActive) << (&c - cases);
  }
}

TEST_F(SettingsEffectsTest, AKeptVolumeLimitChainResubmitsEveryRunAndKeepsTheLimitModeOn) {
  SystemSettingsManager_Kelvane manager;
  oxtest::TestSerializer serializer(&manager);
  serializer.mRunAtOnce = false;
  serializer.Install();
  ox::SaldorInterface::TamberState& tamber = ox::SaldorInterface::EnsureTamberState();

  // Accommodation active and a limit: the change is pending and the chain kept.
  services::SetPersonalAudioSettings(services::PersonalAudioSettings{true, 4, 0});
  services::SetVolumeLimitPreferences({true, 80});
  mLog.Clear();
  EXPECT_EQ(RunEffectsUpdate(manager, serializer), 1u);
  EXPECT_EQ(tamber.mKeepVolumeLimitChain.load(), 1u);
  EXPECT_EQ(tamber.mVolumeLimitChangePending.load(), 1u);
  EXPECT_EQ(oxtest::CountText(mLog, "Tamber keep VolumeLimit chain: ON"), 1u);

  // Nothing read differs, yet each run submits while the chain is kept.
  tamber.mVolumeLimitChangePending.store(0);  // as the routing engine does
  for (int run = 0; run < 2; ++run) EXPECT_EQ(RunEffectsUpdate(manager, serializer), 1u) << run;
  EXPECT_EQ(tamber.mVolumeLimitChangePending.load(), 0u);  // kept already: nothing new is pending

  // The limit switched off with the chain kept: pending again, and the limit mode stays on.
  services::SetPersonalAudioSettings(std::nullopt);
  services::SetVolumeLimitPreferences({false, 80});
  mLog.Clear();
  EXPECT_EQ(RunEffectsUpdate(manager, serializer), 1u);
  EXPECT_EQ(manager.GetVolumeLimitSPLTarget(), 0u);
  EXPECT_EQ(tamber.mVolumeLimitChangePending.load(), 1u);
  EXPECT_EQ(Flags(), ox::kVolumeLimitModeFlag);
  EXPECT_EQ(oxtest::CountText(mLog, kEffectsChanged + EffectsText(false, true)), 1u);

  // Once the plug-in clears the keep flag, an unchanged reading submits nothing.
  tamber.mKeepVolumeLimitChain.store(0);
  EXPECT_EQ(RunEffectsUpdate(manager, serializer), 0u);
}

// --- external power ---------------------------------------------------------------------------------

int gPowerCalls = 0;
void CountPowerCall(void*) { ++gPowerCalls; }

TEST_F(SettingsEffectsTest, OnlyAnActiveWirelessAdapterOfACountedFamilyIsActive) {
  // The notification is refused, so only the direct calls below read the adapter.
  constexpr const char* kName = "quarnell.system.powermanagement.poweradapter";
  notify::set_dispatch_refused(kName, true);
  const std::string question = std::string("#") + ox::kFollowsExternalPowerAdapterQuestionHash;
  tellix::SetAnswer(question, tellix::Answer(tellix::Answer::Value(true)));
  harvold::SetExternalPowerAdapterDetails(std::nullopt);
  SystemSettingsManager_Kelvane manager;
  manager.SetExternalPowerSourceUpdateListener(&CountPowerCall, nullptr);
  gPowerCalls = 0;

  using Details = std::optional<harvold::PowerAdapterDetails>;
  struct Case {
    Details mDetails;
    bool mFollowed;
    uint32_t mState;
    int mCalls;  // listener calls so far
    const char* mLine;  // null: no details line at all
  };
  const Case cases[] = {
      {harvold::PowerAdapterDetails{{"FamilyCode", std::int64_t{0xE0024006}}, {"IsWireless", true}}, true, 1, 0,
       "Details dictionary: familyCode -536723450"},
      {harvold::PowerAdapterDetails{{"FamilyCode", std::int64_t{-536854528}}, {"IsWireless", true}}, true, 0, 1,
       "Details dictionary: IsWireless yes"},
      {harvold::PowerAdapterDetails{{"FamilyCode", std::int64_t{-536854528}}, {"IsWireless", true}}, true, 0, 1,
       "Details dictionary: familyCode -536854528"},
      {harvold::PowerAdapterDetails{{"IsWireless", false}}, true, 1, 2, "Details dictionary: IsWireless no"},
      {harvold::PowerAdapterDetails{{"IsWireless", true}}, true, 0, 3, "Details dictionary: IsWireless yes"},
      {harvold::PowerAdapterDetails{{"Watts", std::int64_t{15}}}, true, 1, 4, nullptr},
      {harvold::PowerAdapterDetails{{"IsWireless", true}}, false, 1, 4, nullptr},
      {std::nullopt, true, 1, 4, nullptr},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(&c - cases);
    harvold::SetExternalPowerAdapterDetails(c.mDetails);
    tellix::SetAnswer(question, tellix::Answer(tellix::Answer::Value(c.mFollowed)));
    mLog.Clear();
    manager.UpdateExternalPowerSourceState();
    EXPECT_EQ(manager.GetExternalPowerSourceState(), c.mState) << name;
    EXPECT_EQ(gPowerCalls, c.mCalls) << name;
    if (c.mLine != nullptr) {
      EXPECT_EQ(oxtest::CountText(mLog, c.mLine), 1u) << name;
    } else {
      EXPECT_EQ(oxtest::CountStartingWith(mLog, "Details dictionary: "), 0u) << name;
    }
  }
  manager.SetExternalPowerSourceUpdateListener(nullptr, nullptr);
  harvold::SetExternalPowerAdapterDetails(std::nullopt);
  tellix::SetAnswer(question, tellix::Answer(tellix::Answer::Value(true)));  // the phone's answer
  notify::set_dispatch_refused(kName, false);
}

// --- car do-not-disturb -----------------------------------------------------------------------------

TEST_F(SettingsEffectsTest, TheCarDNDQueryWaitsOneSecondAndALateReplyLandsInItsOwnRecord) {
  constexpr const char* kTimedOut = "Timed out waiting for semaphore signal.";
  using Behaviour = services::CarDNDBehaviour;
  // The process's own manager queued its first query too; it is answered at once.
  ASSERT_TRUE(WaitForText("Car DND status:  Not active DND Assertion "));
  mLog.Clear();
  services::SetCarDNDBehaviour({Behaviour::kNever, 0, ""});
  const auto start = std::chrono::steady_clock::now();
  SystemSettingsManager_Kelvane manager;  // queues the first query
  ASSERT_TRUE(WaitForText(kTimedOut));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_EQ(manager.GetCarDNDAssertState(), 1u);
  EXPECT_EQ(oxtest::CountStartingWith(mLog, "Car DND status:"), 0u);  // the empty text
  EXPECT_EQ(oxtest::CountStartingWith(mLog, "mCarDNDAssertState is now "), 0u);

  // The notification queues the next query of both managers, answered at once.
  services::SetCarDNDBehaviour({Behaviour::kActive, 0, ""});
  mLog.Clear();
  ASSERT_EQ(notify::post("STBAutomaticDNDStatusChangedNotification"), notify::kStatusOK);
  ASSERT_TRUE(WaitForText("mCarDNDAssertState is now Active", 2));
  EXPECT_EQ(manager.GetCarDNDAssertState(), 0u);
  EXPECT_EQ(oxtest::CountText(mLog, "Car DND status:  Active DND Assertion "), 2u);
  EXPECT_EQ(oxtest::CountText(mLog, kTimedOut), 0u);

  // An answer after the second counts as none: not active.
  services::SetCarDNDBehaviour({Behaviour::kActive, 1300, ""});
  mLog.Clear();
  manager.UpdateCarDNDAssertState();
  EXPECT_EQ(oxtest::CountText(mLog, kTimedOut), 1u);
  EXPECT_EQ(manager.GetCarDNDAssertState(), 1u);
  EXPECT_EQ(oxtest::CountText(mLog, "mCarDNDAssertState is now Not Active"), 1u);

  // An error, while the late answer arrives into the earlier query's record.
  services::SetCarDNDBehaviour({Behaviour::kError, 0, "no car"});
  mLog.Clear();
  manager.UpdateCarDNDAssertState();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(oxtest::CountText(mLog, "Car DND status:ERROR fetching DND state: no car"), 1u);
  EXPECT_EQ(manager.GetCarDNDAssertState(), 1u);
  EXPECT_EQ(oxtest::CountStartingWith(mLog, "mCarDNDAssertState is now "), 0u);
  EXPECT_EQ(oxtest::CountStartingWith(mLog, "Car DND status:  "), 0u);
}

// --- preferences read on every call -----------------------------------------------------------------

TEST_F(SettingsEffectsTest, TheAssistantSwitchIsReadOnEveryCall) {
  SystemSettingsManager_Kelvane manager;
  constexpr const char* kDomain = "quarnell.assistant.support";
  mLog.Clear();
  EXPECT_FALSE(manager.IsAssistantEnabled());
  EXPECT_EQ(oxtest::CountStartingWith(mLog, "Preference quarnell.assistant.support/"), 0u);  // absent: no line
  for (const bool enabled : {true, false}) {
    Write(kDomain, {{"Assistant Enabled", TL::QB::ObjectRef(enabled ? kQBBooleanTrue : kQBBooleanFalse, TL::QB::kRetain)}});
    mLog.Clear();
    EXPECT_EQ(manager.IsAssistantEnabled(), enabled);
    EXPECT_EQ(oxtest::CountText(mLog, std::string("Preference quarnell.assistant.support/Assistant Enabled: ") +
                                          (enabled ? "1." : "0.")),
              1u);
  }
}

}  // namespace
