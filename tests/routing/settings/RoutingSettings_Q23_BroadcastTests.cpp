// The Q23 broadcast rows: which outputs each alert reaches, in which order, what the tethered
// display mode takes away and where the ringtone-over-A2DP rule sits.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/FamilyRouteRow.h"
#include "product/SpeakerPolicyDatabase.h"
#include "tellix/Tellix.h"

namespace ox {
namespace {

using corvail::FourCC;

// The routes ask for alternate devices among no supported types; the process keeps one list of
// alternates per type list, made with the first supported types it saw, so a case that makes
// routes runs in a fresh process, where no product build made them first.
class Q23BroadcastRouteTest : public ::testing::Test {
 protected:
  // Prepares what a lone broadcast row reads. The connection maps belong to the process rather
  // than the fixture, so the map put into slot 0 is a function static: a fixture member would
  // leave a dangling pointer behind once the case ends.
  void SetUp() override {
    // The port-property phase fetches the shared maps; a lone broadcast row needs only the first.
    static const ConnectionPropertiesMap sSharedAlertOutput;
    Q23ConnectionMaps& maps = GetQ23ConnectionMaps();
    // A slot that is already filled keeps its map, so a case never replaces what an earlier phase
    // or case in this process put there.
    if (maps.mShared[0] == nullptr) maps.mShared[0] = &sSharedAlertOutput;
    // One block in the first chain and none in the second makes the speaker chain list come out as
    // the first chain alone, which the tethered-mode case relies on.
    mChains[0].mBlocks.resize(1);
    tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", false);
  }
  void TearDown() override { tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", false); }

  // Builds one row's route from the fixture's own data. The route can hold the addresses of
  // mSpeakerMap and mChains, so it must not outlive the fixture, and it has to be called inside
  // ExpectInAFreshProcess because making a route also asks for alternates.
  AbstractRoute Make(uint32_t inVariant, bool inTethered = false) {
    return RoutingSettings_Q23::MakeBroadcastRoute({&mSupportedTypes, inTethered, &GetQ23ConnectionMaps()}, inVariant,
                                                   mSpeakerMap, mChains);
  }

  // Joins the destination codes with single spaces in connection order, so one string comparison
  // checks the set, the order and the absence of duplicates. A route to plou and then pspk gives
  // "plou pspk", and a route without connections gives an empty string.
  static std::string Destinations(const AbstractRoute& inRoute) {
    std::string text;
    for (const AbstractConnection& connection : inRoute.mConnections) {
      if (!text.empty()) text += " ";
      text += FourCCToString(connection.mDestinationPortType);
    }
    return text;
  }

  std::vector<uint32_t> mSupportedTypes;
  const ConnectionPropertiesMap mSpeakerMap{};
  std::array<DSPChainConfig, 2> mChains;
};

TEST_F(Q23BroadcastRouteTest, EachAlertReachesItsOutputsInPriorityOrder) {
  oxtest::ExpectInAFreshProcess([&] {
    // The codes phpB and phpb differ only in case and are separate ports. With the flag on,
    // variant 0 gains phpB just before phpb, while variants 1 and 3 stay without it; variant 2 has
    // phpB even with the flag off. Tethering removes pspk and leaves the order of the rest alone.
    const struct {
      uint32_t variant;
      bool a2dpFlag;
      bool tethered;
      const char* destinations;
    } cases[] = {
        {0, false, false, "plou pspk phdm puso phpw pleo phpb psto plms pnul"},
        {0, true, false, "plou pspk phdm puso phpw pleo phpB phpb psto plms pnul"},
        {1, true, false, "plou pspk phdm puso phpw pleo psto plms pnul"},
        {7, false, false, "plou pspk phdm puso phpw pleo psto plms pnul"},  // unknown: a preview
        {2, false, false, "plou pspk phdm puso phpw pleo phpB psto plms pnul"},
        {3, true, false, "plou pspk phdm puso phpw phpb plms pnul"},
        {0, true, true, "plou phdm puso phpw pleo phpB phpb psto plms pnul"},
        {3, false, true, "plou phdm puso phpw phpb plms pnul"},
    };
    for (const auto& c : cases) {
      // Set for each row before its route is made, because the rows turn the flag on and off
      // again: the expected strings hold only if the flag's current value is used at every build.
      tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", c.a2dpFlag);
      const AbstractRoute route = Make(c.variant, c.tethered);
      const std::string label =
          "variant " + std::to_string(c.variant) + (c.a2dpFlag ? " a2dp" : "") + (c.tethered ? " tethered" : "");
      EXPECT_EQ(Destinations(route), c.destinations) << label;
      for (const AbstractConnection& connection : route.mConnections) {
        EXPECT_EQ(connection.mSourcePortType, kOrvexPortTypeAP) << label;
        // Every output may be absent except the null output that keeps the route alive.
        EXPECT_EQ(connection.mOptional, connection.mDestinationPortType != FourCC("pnul")) << label;
      }
    }
  });
}

TEST_F(Q23BroadcastRouteTest, OnlyTheRingtonesA2DPConnectionCarriesTheRule) {
  oxtest::ExpectInAFreshProcess([&] {
    tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", true);
    // Variant 2 also connects to phpB, so it shows that the rule depends on the variant and not
    // just on the port.
    for (uint32_t variant : {0u, 1u, 2u, 3u}) {
      for (const AbstractConnection& connection : Make(variant).mConnections) {
        const bool ruled = variant == 0 && connection.mDestinationPortType == FourCC("phpB");
        // Stops the case on a mismatch, so the description below is never read through a null
        // policy.
        ASSERT_EQ(connection.mInclusionPolicy != nullptr, ruled) << variant;
        if (ruled) {
          EXPECT_EQ(connection.mInclusionPolicy->Description(), "[ dst/prop doap: Require: { 1 }]");
        }
      }
    }
    // One rule for the process.
    const auto ruleOf = [](const AbstractRoute& route) {
      // The search result is dereferenced without a test for the end, so this works only on a
      // route that has a ruled connection: variant 0 with the flag on, as set above.
      return std::find_if(route.mConnections.begin(), route.mConnections.end(),
                          [](const AbstractConnection& c) { return c.mInclusionPolicy != nullptr; })
          ->mInclusionPolicy;
    };
    EXPECT_EQ(ruleOf(Make(0)), ruleOf(Make(0)));
  });
}

TEST_F(Q23BroadcastRouteTest, TheTetheredDisplayModeDropsTheSpeakerAndItsSettings) {
  oxtest::ExpectInAFreshProcess([&] {
    // Only the tethered argument differs between this route and the plain one below, so the
    // missing speaker and the empty per-mode settings both come from it.
    const AbstractRoute tethered = Make(0, true);
    EXPECT_TRUE(tethered.mPerModeSettings.empty());
    for (const AbstractConnection& connection : tethered.mConnections) {
      EXPECT_NE(connection.mDestinationPortType, FourCC("pspk"));
    }

    const AbstractRoute route = Make(0);
    const auto speaker =
        std::find_if(route.mConnections.begin(), route.mConnections.end(),
                     [](const AbstractConnection& c) { return c.mDestinationPortType == FourCC("pspk"); });
    ASSERT_NE(speaker, route.mConnections.end());
    // Compares addresses: the connection refers to the very map passed in, not to an equal copy.
    EXPECT_EQ(speaker->mConnectionProperties, &mSpeakerMap);
    const SpeakerPolicyDatabase& policy = GetSpeakerPolicyDatabase();
    const Option<DSPChainConfigVector> chains =
        FindDSPChainConfigVectorForModeOrDefault(route.mPerModeSettings, FourCC("imdf"));
    // Both settings depend on the product's speaker policy, so the expectation is worked out from
    // the policy instead of being fixed: chains exist only for speaker layout 0, forced virtual
    // channels only for default channel configuration 0.
    ASSERT_EQ(chains.HasValue(), policy.speakerLayout == 0);
    if (chains) {
      EXPECT_EQ(chains.Value(), DSPChainConfigVector{&mChains[0]});  // the protection chain has no blocks
    }
    EXPECT_EQ(FindForcedVirtualChannelsForModeOrDefault(route.mPerModeSettings, FourCC("imdf")).HasValue(),
              policy.defaultChannelConfiguration == 0);
  });
}

TEST_F(Q23BroadcastRouteTest, ASpeakerPairBecomesTheChainsThatHaveBlocks) {
  // Needs no fresh process, since no route is made. The pair goes through three states: no blocks,
  // blocks only in the second chain, and blocks in both, where the list keeps the pair's order.
  std::array<DSPChainConfig, 2> pair;
  EXPECT_TRUE(MakeSpeakerChainList(pair).empty());
  pair[1].mBlocks.resize(1);
  EXPECT_TRUE(MakeSpeakerChainList(pair).empty());  // no protection chain without a use chain
  pair[0].mBlocks.resize(1);
  EXPECT_EQ(MakeSpeakerChainList(pair), (DSPChainConfigVector{&pair[0], &pair[1]}));
}

TEST_F(Q23BroadcastRouteTest, OnlyTheRingtoneAsksForTheRingtoneAlternateDevice) {
  oxtest::ExpectInAFreshProcess([&] {
    for (uint32_t variant : {0u, 1u, 2u, 3u}) {
      const AlternateOXTSpecificationList* alternates = Make(variant).mAlternateOXTSpecifications;
      ASSERT_NE(alternates, nullptr);
      // Looks through the whole list, so the position of the ringtone alternate does not matter,
      // only whether it is there.
      const bool ringtone =
          std::any_of(alternates->begin(), alternates->end(), [](const AlternateOXTSpecification& s) {
            return s.mType == AlternateOXT::kLocalSystemSoundForRingtoneCategory;
          });
      EXPECT_EQ(ringtone, variant == 0) << variant;
    }
  });
}

}  // namespace
}  // namespace ox
