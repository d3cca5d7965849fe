// Settings commands and the re-activation they share with the plug-in's small route operations:
// run against a routing manager over test ports, with the settings manager's serialization
// context pointing at it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "../../utilities/TestSupport.h"
#include "RoutingWaysFixture.h"
#include "TestSerializer.h"
#include "objects/RouteConfiguration.h"
#include "routing/engine/SystemSettingsCommands_Kelvane.h"

namespace {

using oxtest::Code;
using oxtest::FourCC;
using oxtest::WayPort;
namespace commands = ox::SystemSettingsCommands_Kelvane;

// Checks that settings commands re-activate the current route only where the setting matters to
// it. A typical test sets a category while the speaker is the only output, lets the headset arrive
// silently on top of the stack and runs a command: a rebuilt route moves to the headset, an
// untouched one stays on the speaker. In the ringer, effects and system sounds tests the reason
// 'rred' goes with a route left alone. Run lends the manager to the settings singleton for one
// command and takes it back afterwards.
class SettingsCommandsTest : public oxtest::SpeakerAndHeadsetWays {
 protected:
  // The headset's route is listed first, but while no headset is connected Set ends on the
  // speaker's.
  SettingsCommandsTest() { AddCategory("csav", {Route({{"pap ", "phpw"}}), Route({{"pap ", "pspk"}})}); }
  static ox::SystemSettingsManager_Kelvane& Settings() { return ox::SystemSettingsManager_Kelvane::GetInstance(); }
  // Runs the command with the serialization context pointing at this manager. Only then: while
  // a serializer is installed, port changes wait for it, and the ones it holds are dropped.
  ox::PluginRouteUpdateResult Run(ox::SystemSettingsCommand&& inCommand) {
    oxtest::TestSerializer serializer;
    // Work handed to the serializer is held, so during the call only the command itself acts on
    // the manager.
    serializer.mRunAtOnce = false;
    Settings().SetSerializationContext(&Manager(), serializer.GetHandle());
    const ox::PluginRouteUpdateResult result = inCommand.Execute();
    // Cleared before the serializer goes out of scope, because the settings singleton outlives
    // both it and this test's manager.
    Settings().SetSerializationContext(nullptr, 0);
    return result;
  }

  // Connected and on top of the last-in stack, without a port update.
  void Arrive(const std::shared_ptr<WayPort>& port) {
    Connect(port);
    oxtest::RoutingLock lock;
    ox::PortList ignored;
    // Only the stack changes here, so a later move to this port can be put down to the command
    // under test.
    Manager().UpdateCachedPortStackForPort({port}, ignored);
  }
};

// Executed directly and not through Run, so the settings singleton has no manager. The command
// answers with status 1 and reason 0 and does not throw.
TEST_F(SettingsCommandsTest, WithoutARoutingManagerNothingRuns) {
  const ox::PluginRouteUpdateResult result = commands::RingerSwitchUpdate().Execute();
  EXPECT_EQ(result.mStatus, 1);
  EXPECT_EQ(result.mRouteChangeReason, 0u);
  EXPECT_EQ(oxtest::CountText(mSink, "Routing manager does not exist -- cannot execute command"), 1u);
}

TEST_F(SettingsCommandsTest, TheRingerSwitchReactivatesOnlyCategoriesThatObeyIt) {
  AddCategory("crng", {Route({{"pap ", "phpw"}}), Route({{"pap ", "pspk"}})}, "cbrd", 2, true);
  AddCategory("cmed", {Route({{"pap ", "phpw"}}), Route({{"pap ", "pspk"}})}, "cstd", 2, false);
  struct Case {
    const char* category;
    uint32_t reason;
    uint32_t destination;
  };
  // 'cmed' ignores the switch: it returns 'rred' and stays on 'pspk'. 'crng' obeys it: it returns
  // 'rbcs' and moves from 'pspk' to 'phpw'.
  for (const Case c : {Case{"cmed", FourCC("rred"), FourCC("pspk")}, Case{"crng", FourCC("rbcs"), FourCC("phpw")}}) {
    SCOPED_TRACE(c.category);
    ASSERT_EQ(Set(c.category).mStatus, 0);
    ASSERT_EQ(LastDestination(), FourCC("pspk"));
    Arrive(mHeadset);

    const ox::PluginRouteUpdateResult result = Run(commands::RingerSwitchUpdate());

    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mRouteChangeReason, c.reason);
    EXPECT_EQ(LastDestination(), c.destination);
    // The next case has to start on the speaker again, which it could not with the headset still
    // connected.
    Disconnect(mHeadset);
  }
  // One line per case, so the command logs even when the category does not obey the switch.
  EXPECT_EQ(oxtest::CountText(mSink, "Ringer switch update."), 2u);
}

TEST_F(SettingsCommandsTest, EffectsReactivateUnlessTheModeUsesVoiceProcessingBothWays) {
  // This list is what exempts 'vpvo': both cases use the same category and routes and differ only
  // in the mode.
  mDatabase.mVoiceProcessingModes = {FourCC("vpvo")};
  AddCategory("cpar", {Route({{"pap ", "phpw"}}), Route({{"pap ", "pspk"}})});
  struct Case {
    const char* mode;
    uint32_t reason;
    uint32_t destination;
  };
  for (const Case c : {Case{"vpvo", FourCC("rred"), FourCC("pspk")}, Case{"imdf", FourCC("rdsp"), FourCC("phpw")}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Set("cpar", c.mode).mStatus, 0);
    Arrive(mHeadset);
    // Counted after Set and Arrive, so an equal size below means that the command never called the
    // handler, not just that it rebuilt the same route.
    const size_t built = mHandler->mRoutes.size();

    const ox::PluginRouteUpdateResult result = Run(commands::SystemAudioEffectsSettingsUpdate());

    EXPECT_EQ(result.mRouteChangeReason, c.reason);
    EXPECT_EQ(LastDestination(), c.destination);
    if (c.reason == FourCC("rred")) {
      EXPECT_EQ(mHandler->mRoutes.size(), built);
    }
    Disconnect(mHeadset);
  }
}

TEST_F(SettingsCommandsTest, HearingAidPreferencesApplyOnlyWhereTheyBelong) {
  AddCategory("cpar", {Route({{"pap ", "pspk"}})});
  {
    oxtest::TemporaryPreferences preferences;
    preferences.WriteDomain("quarnell.HearingAids", {{"HearingAidsMediaAudioRoute", oxtest::Number(1)},
                                                     {"HearingAidsCallAudioRoute", oxtest::Number(1)}});
    // Both states are read while the object that wrote the preferences is alive; the commands
    // below run after it is gone.
    Settings().UpdateHearingAidMediaAudioRoutingPreferenceState();
    Settings().UpdateHearingAidCallAudioRoutingPreferenceState();
  }
  Connect(mHearingAid);
  ASSERT_EQ(Set("cpar").mStatus, 0);
  // Under 'cpar' neither command touches the hearing aid: both return 'rred' and it stays
  // routable.
  EXPECT_EQ(Run(commands::HearingAidMediaAudioSettingsUpdate()).mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(Run(commands::HearingAidCallAudioSettingsUpdate()).mRouteChangeReason, FourCC("rred"));
  EXPECT_TRUE(mHearingAid->IsRoutable());

  ASSERT_EQ(Set("csav").mStatus, 0);
  // The reason is again 'rred', yet this time the aid becomes unroutable, so the reason alone does
  // not show that nothing happened. The media command has now run twice, and the single log line
  // belongs to this run.
  EXPECT_EQ(Run(commands::HearingAidMediaAudioSettingsUpdate()).mRouteChangeReason, FourCC("rred"));
  EXPECT_FALSE(mHearingAid->IsRoutable());
  EXPECT_EQ(oxtest::CountText(mSink, "Making BTLE Ports unroutable (Setting:Never)"), 1u);
}

TEST_F(SettingsCommandsTest, SystemSoundsReactivateOnlyWithARoutableBluetoothLEOutput) {
  ASSERT_EQ(Set("csav").mStatus, 0);
  Arrive(mHeadset);
  Connect(mHearingAid);
  // The aid is connected but not routable, which shows that a mere connection is not enough for
  // the re-activation.
  mHearingAid->mRoutable = false;
  EXPECT_EQ(Run(commands::HearingAidSystemSoundsSettingsUpdate()).mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(LastDestination(), FourCC("pspk"));

  mHearingAid->mRoutable = true;
  // The aid only opens the way for the re-activation. 'csav' has no route to 'pleo', so the
  // rebuilt route goes to the headset.
  EXPECT_EQ(Run(commands::HearingAidSystemSoundsSettingsUpdate()).mRouteChangeReason, FourCC("rdsp"));
  EXPECT_EQ(LastDestination(), FourCC("phpw"));
}

TEST_F(SettingsCommandsTest, TheGenericCommandRunsItsFunction) {
  // The braces make an empty std::function; calling it throws std::bad_function_call, which
  // Execute lets through.
  ox::GenericRouteUpdateCommand empty("nothing", {});
  EXPECT_THROW(empty.Execute(), std::bad_function_call);
  int runs = 0;
  ox::GenericRouteUpdateCommand remove("Remove alt OXT from disable policy", [&runs] {
    ++runs;
    return ox::PluginRouteUpdateResult(FourCC("rred"));
  });
  EXPECT_EQ(remove.Description(), "Generic route update command: Remove alt OXT from disable policy");
  EXPECT_EQ(remove.Execute().mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(runs, 1);
}

// --- the shared re-activation -------------------------------------------------------------------

TEST_F(SettingsCommandsTest, ACategoryNoOtherWayServesIsReactivatedByItsRouteList) {
  AddCategory("cbrc", {Route({{"pap ", "phpw"}}), Route({{"pap ", "pspk"}})}, "cbrd");
  ASSERT_EQ(Set("cbrc").mStatus, 0);
  ASSERT_EQ(LastDestination(), FourCC("pspk"));
  Arrive(mHeadset);

  // Set has released its own lock by now, so the direct call into the manager takes a new one.
  oxtest::RoutingLock lock;
  const ox::PluginRouteUpdateResult result = Manager().ReactivateCurrentRoute(FourCC("rdsp"));

  EXPECT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mRouteChangeReason, FourCC("rdsp"));
  EXPECT_EQ(LastDestination(), FourCC("phpw"));
}

// Traced through the cases: adding 6 and 7 disables both, and repeating it is redundant. Removing
// 7 and 9 still counts as a change because 7 was present; repeating it is redundant. The last add
// is a change again, since 6 is present but 7 is missing. That leaves one redundant line for each
// action, and the status is 0 throughout.
TEST_F(SettingsCommandsTest, TheDisablePolicyChangesOnlyWhatIsMissingOrPresent) {
  ASSERT_EQ(Set("csav").mStatus, 0);
  const struct {
    // 0 adds and 1 removes, as the log texts at the end show.
    int32_t action;
    std::set<int32_t> types;
    bool sixDisabled;
    bool sevenDisabled;
  } cases[] = {
      {0, {6, 7}, true, true}, {0, {6, 7}, true, true}, {1, {7, 9}, true, false},
      {1, {7, 9}, true, false}, {0, {6, 7}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Manager().ModifyAlternateOXTDisablePolicy(c.action, c.types).mStatus, 0);
    EXPECT_EQ(Manager().IsAlternateOXTTypeDisabled(6), c.sixDisabled);
    EXPECT_EQ(Manager().IsAlternateOXTTypeDisabled(7), c.sevenDisabled);
  }
  EXPECT_EQ(oxtest::CountText(mSink, "Redundant modification (Add) of alt oxt disable policy for type { 6, 7 }"), 1u);
  EXPECT_EQ(oxtest::CountText(mSink, "Redundant modification (Remove) of alt oxt disable policy for type { 7, 9 }"),
            1u);
}

}  // namespace
