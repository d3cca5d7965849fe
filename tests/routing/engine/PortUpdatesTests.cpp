// The routing engine following port changes: the Bluetooth LE routability rules and the stages
// of a port update, over test ports, a database built here and a recording handler.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../utilities/TestSupport.h"
#include "RoutingWaysFixture.h"
#include "objects/RouteConfiguration.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace {

using oxtest::Code;
using oxtest::FourCC;
using oxtest::MessageOf;
using oxtest::WayPort;

// Runs port updates through a routing manager and checks the reported reason, the last
// destination, the cached port stack and the log. A test connects fake ports, usually activates a
// category with Set, then hands a map from update key to ports to Update, or calls one routability
// stage directly under a RoutingLock. The hearing-aid preferences live in a settings singleton
// that outlasts a test, so a test that picks other values puts both back to 2 at its end.
class PortUpdatesTest : public oxtest::SpeakerAndHeadsetWays {
 protected:
  PortUpdatesTest() {
    AddCategory("csav", {Route({{"pap ", "phpw"}}), Route({{"pap ", "pleo"}}), Route({{"pap ", "pspk"}})});
  }

  // Exceptions pass straight through to the caller; the tests of refused maps depend on that.
  ox::PluginRouteUpdateResult Update(const ox::PortUpdateMap& map) { return Manager().HandlePortUpdate(map, {}); }

  // The preferences are written to a temporary domain and must be read into the singleton while
  // that object is still in scope. The singleton keeps the values after this function returns.
  static void SetHearingAidPreferences(int32_t call, int32_t media) {
    oxtest::TemporaryPreferences preferences;
    preferences.WriteDomain("quarnell.HearingAids", {{"HearingAidsCallAudioRoute", oxtest::Number(call)},
                                                     {"HearingAidsMediaAudioRoute", oxtest::Number(media)}});
    ox::SystemSettingsManager_Kelvane& settings = ox::SystemSettingsManager_Kelvane::GetInstance();
    settings.UpdateHearingAidCallAudioRoutingPreferenceState();
    settings.UpdateHearingAidMediaAudioRoutingPreferenceState();
  }
};

// --- Bluetooth LE routability -----------------------------------------------------------------

TEST_F(PortUpdatesTest, APortUpdateJudgesBluetoothLEPortsByTheCategorysPreference) {
  AddCategory("calm", {Route({{"pap ", "pspk"}})});
  // The two values differ so that the test can tell which one is consulted: 'csav' follows the
  // media value 1 and makes the port unroutable, 'calm' follows the call value 2 and makes it
  // routable again.
  SetHearingAidPreferences(2, 1);
  Connect(mHearingAid);
  ASSERT_EQ(Set("csav").mStatus, 0);
  {
    oxtest::RoutingLock lock;
    Manager().UpdateBTLEPortRoutability({mHearingAid});
    Manager().UpdateBTLEPortRoutability({mHearingAid});  // already so: nothing more
  }
  EXPECT_FALSE(mHearingAid->IsRoutable());
  EXPECT_EQ(oxtest::CountText(mSink, "Making BTLE Port unroutable "), 1u);

  ASSERT_EQ(Set("calm").mStatus, 0);
  {
    oxtest::RoutingLock lock;
    // The speaker goes along as a port that is not Bluetooth LE; the single "routable" line
    // counted below shows that it is passed over.
    Manager().UpdateBTLEPortRoutability({mHearingAid, mSpeaker});
  }
  EXPECT_TRUE(mHearingAid->IsRoutable());
  EXPECT_EQ(oxtest::CountText(mSink, "Making BTLE Port  routable "), 1u);
  SetHearingAidPreferences(2, 2);
}

TEST_F(PortUpdatesTest, AutomaticInAPortUpdateYieldsToAnotherExternalPort) {
  SetHearingAidPreferences(2, 2);
  Connect(mHearingAid);
  ASSERT_EQ(Set("csav").mStatus, 0);
  oxtest::RoutingLock lock;
  Manager().UpdateBTLEPortRoutability({mHearingAid});
  EXPECT_TRUE(mHearingAid->IsRoutable());
  // Setting and category stay the same, so this connection alone turns the answer from routable to
  // unroutable. The built-in speaker did not have that effect.
  Connect(mHeadset);
  Manager().UpdateBTLEPortRoutability({mHearingAid});
  EXPECT_FALSE(mHearingAid->IsRoutable());
}

TEST_F(PortUpdatesTest, SettingChangesReachEveryBluetoothLEPortAtOnce) {
  const struct {
    uint32_t setting;
    bool routableBefore;
    bool routableAfter;
    const char* line;  // null: nothing logged
  } cases[] = {
      {0, false, true, "Making BTLE Ports routable (Setting:Always)"},
      {1, true, false, "Making BTLE Ports unroutable (Setting:Never)"},
      {3, false, false, nullptr},
      // Only the speaker is a last-in candidate and it ranks below the hearing aid.
      {2, false, true, "Making BTLE Ports routable (Setting:Automatic)"},
  };
  Connect(mHearingAid);
  Manager();
  oxtest::RoutingLock lock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    mSink.Clear();
    // Written directly so that a row does not inherit the state the previous row left behind.
    mHearingAid->mRoutable = c.routableBefore;
    Manager().ApplyBTLERoutabilitySetting(c.setting);
    EXPECT_EQ(mHearingAid->mRoutable, c.routableAfter);
    // The prefix count catches a line with any wording, so the row with setting 3 proves silence
    // and the others prove that exactly one line was logged.
    EXPECT_EQ(oxtest::CountStartingWith(mSink, "Making BTLE Ports"), c.line != nullptr ? 1u : 0u);
    if (c.line != nullptr) {
      EXPECT_EQ(oxtest::CountText(mSink, c.line), 1u);
    }
  }
}

TEST_F(PortUpdatesTest, AutomaticSettingLeavesThePortsWhenTheTopCandidateOutranksThem) {
  // With the headset present the top candidate ranks above the hearing aid, so setting 2 changes
  // nothing here, whereas with the speaker alone it made the port routable.
  Connect(mHeadset);
  Connect(mHearingAid);
  mSpeaker->mRoutable = false;
  mHearingAid->mRoutable = false;
  Manager();
  oxtest::RoutingLock lock;
  Manager().ApplyBTLERoutabilitySetting(2);
  EXPECT_FALSE(mHearingAid->mRoutable);
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Making BTLE Ports"), 0u);
}

// --- port updates -----------------------------------------------------------------------------

TEST_F(PortUpdatesTest, ANewCachablePortWinsLastInOverTheNewEntriesOnly) {
  // Only the speaker can be reached at this point, so the route ends there although 'phpw' comes
  // first in the category.
  ASSERT_EQ(Set("csav").mStatus, 0);
  ASSERT_EQ(LastDestination(), FourCC("pspk"));
  Connect(mHeadset);

  const ox::PluginRouteUpdateResult result = Update({{FourCC("fcru"), {mHeadset}}});

  EXPECT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mRouteChangeReason, FourCC("rnwd"));
  EXPECT_EQ(LastDestination(), FourCC("phpw"));
  EXPECT_EQ(Manager().CopyCachedPortStack().front(), mHeadset);
}

TEST_F(PortUpdatesTest, UnpluggingTheRoutedPortFindsAReplacementOrReassertsTheDefaultCategory) {
  AddCategory("cmed", {Route({{"pap ", "phpw"}})});
  struct Case {
    const char* category;
    uint32_t reason;
  };
  // 'csav' still has the speaker to fall back on and reports 'rolu'. 'cmed' knows only 'phpw', so
  // losing it leaves no route and the manager returns to 'csav' with 'rcnv'.
  for (const Case c : {Case{"csav", FourCC("rolu")}, Case{"cmed", FourCC("rcnv")}}) {
    SCOPED_TRACE(c.category);
    Connect(mHeadset);
    {
      // Puts the headset on the cached stack without a full update; the block releases the lock
      // before Set and Update run.
      oxtest::RoutingLock lock;
      ox::PortList ignored;
      Manager().UpdateCachedPortStackForPort({mHeadset}, ignored);
    }
    ASSERT_EQ(Set(c.category).mStatus, 0);
    ASSERT_EQ(LastDestination(), FourCC("phpw"));
    // Arrival and removal both use the key 'fcru'; the port's connection state, changed here,
    // tells them apart.
    Disconnect(mHeadset);

    const ox::PluginRouteUpdateResult result = Update({{FourCC("fcru"), {mHeadset}}});

    EXPECT_EQ(result.mStatus, 0);
    EXPECT_EQ(result.mRouteChangeReason, c.reason);
    EXPECT_EQ(LastDestination(), FourCC("pspk"));
    EXPECT_EQ(Manager().GetCurrentCategory(), FourCC("csav"));
  }
  // The log is not cleared between the passes, so one line in total means that only the 'cmed'
  // pass lost its category.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "The current category is no longer able to establish a route."), 1u);
}

TEST_F(PortUpdatesTest, AChangeThatRoutesNothingAnswersRedundant) {
  ASSERT_EQ(Set("csav").mStatus, 0);
  // An unchanged count afterwards proves that the handler received no route, which the reason
  // 'rred' alone would not show.
  const size_t built = mHandler->mRoutes.size();
  // The headset's properties changed, but no route uses it.
  Connect(mHeadset);
  const ox::PluginRouteUpdateResult result = Update({{FourCC("ppup"), {mHeadset}}});

  EXPECT_EQ(result.mStatus, 0);
  EXPECT_EQ(result.mRouteChangeReason, FourCC("rred"));
  EXPECT_EQ(mHandler->mRoutes.size(), built);
  EXPECT_EQ(oxtest::CountText(mSink, "Port update completed without a route change (there is no supported route in "
                                     "the current category for the updated port(s).)"),
            1u);
}

TEST_F(PortUpdatesTest, MapsWithoutWorkOrCategoryAreRefused) {
  SetHearingAidPreferences(2, 1);
  Connect(mHearingAid);
  EXPECT_EQ(MessageOf<std::logic_error>([&] { Update({}); }), "Precondition failure.");
  // Before any activation the current category is 0: the stack still takes the port.
  Connect(mHeadset);
  EXPECT_EQ(MessageOf<std::runtime_error>([&] {
              Update({{FourCC("fcru"), {mHeadset}}});
            }),
            "Cannot locate an entry in the routing database for the current category: 0.");
  // The stack is updated before the category is looked up, and the exception does not take that
  // change back.
  EXPECT_EQ(Manager().CopyCachedPortStack().front(), mHeadset);

  ASSERT_EQ(Set("csav").mStatus, 0);
  EXPECT_EQ(MessageOf<std::logic_error>([&] {
              Update({{FourCC("dcru"), {mHearingAid}}});
            }),
            "inPortUpdateMap contains no supported keys.");
  // The refused key does not keep the media preference 1 from holding: the hearing aid is
  // unroutable after the exception.
  EXPECT_FALSE(mHearingAid->IsRoutable());
  SetHearingAidPreferences(2, 2);
}

}  // namespace
