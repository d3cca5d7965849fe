// The R46 broadcast rows: which outputs each alert reaches and with which maps, what the tethered
// display mode takes away, where the ringtone-over-A2DP rule sits and which alternates each asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "device/AlternateDeviceOptions.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace {

using corvail::FourCC;

// Stands in for the connection-property stage: Make passes the product types, the tethered flag
// and a fresh R46ConnectionMaps to the builder, and the tests read the connections of the route
// that comes back. Maps are told apart by address, not by content, which is why mCarOutput and
// mSpeakerMap can both stay empty.
class R46BroadcastRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 'psto' connection is expected to carry this very address, so the reference must be set
    // before a test calls Make.
    mMaps->mSharedConnectionProperties0Ref = &mCarOutput;
    mProductTypes = RunTimeDefaults::GetAlternateOXTTypes(boost::none);
    // With the flag off the ringtone has no 'phpB' output; each test starts there and turns the
    // flag on itself.
    tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", false);
  }
  // The flag is not held by the fixture, so a test that turned it on has to put it back. TearDown
  // also runs after a failed ASSERT.
  void TearDown() override { tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", false); }

  // Variant 0 is the ringtone, 2 the alarm, 3 the emergency alert, and 1 or another number the
  // preview. The connections keep the addresses of maps owned by this fixture, so a route must not
  // outlive it.
  AbstractRoute Make(uint32_t inVariant, bool inTethered = false) {
    return RoutingSettings_R46::MakeBroadcastRoute({&mProductTypes, inTethered, mMaps.get()}, inVariant, mSpeakerMap);
  }

  // The outputs in order, "?" after an optional one; an input would show as "<source".
  static std::string R46BroadcastOutputs(const AbstractRoute& inRoute) {
    std::string text;
    for (const AbstractConnection& connection : inRoute.mConnections) {
      if (!text.empty()) text += " ";
      // An unexpected source is glued to its destination, as in "<pmbipspk", and so breaks the
      // comparison with the expected text.
      if (connection.mSourcePortType != kOrvexPortTypeAP) text += "<" + FourCCToString(connection.mSourcePortType);
      text += FourCCToString(connection.mDestinationPortType) + (connection.mOptional ? "?" : "");
    }
    return text;
  }

  // Gives the first connection to the port, or null when the route has none. The pointer leads
  // into inRoute, which must still exist when it is used.
  static const AbstractConnection* R46BroadcastConnectionTo(const AbstractRoute& inRoute, uint32_t inPort) {
    const auto found = std::find_if(inRoute.mConnections.begin(), inRoute.mConnections.end(),
                                    [&](const AbstractConnection& c) { return c.mDestinationPortType == inPort; });
    return found == inRoute.mConnections.end() ? nullptr : &*found;
  }

  std::unique_ptr<R46ConnectionMaps> mMaps = std::make_unique<R46ConnectionMaps>();
  const ConnectionPropertiesMap mCarOutput{};
  const ConnectionPropertiesMap mSpeakerMap{};
  std::vector<uint32_t> mProductTypes;
};

TEST_F(R46BroadcastRouteTest, EachAlertReachesItsOutputsInPriorityOrder) {
  // Every output may be absent ("?") but the null output that keeps the route alive.
  const std::string head = "plou? pspk? phdm? pdsp? puso? ptbo? ";
  // Only 'pspk' goes when tethered; the other outputs keep their places.
  const std::string tetheredHead = "plou? phdm? pdsp? puso? ptbo? ";
  const std::string tail = "plms? pnul";
  const std::string ringtone = "phpw? pleo? phpB? phpb? psto? ";
  const std::string preview = "phpw? pleo? psto? ";
  // The alarm has 'phpB' even with the flag off: only the ringtone's 'phpB' depends on the flag.
  const std::string alarm = "phpw? pleo? phpB? psto? ";
  const std::string emergency = "phpw? phpb? ";
  const struct {
    uint32_t variant;
    bool a2dpFlag;
    bool tethered;
    std::string outputs;
  } cases[] = {
      {0, false, false, head + "phpw? pleo? phpb? psto? " + tail},
      {0, true, false, head + ringtone + tail},
      {1, true, false, head + preview + tail},
      {9, true, false, head + preview + tail},  // any other number: the preview
      {2, false, false, head + alarm + tail},
      {3, true, false, head + emergency + tail},
      {0, true, true, tetheredHead + ringtone + tail},
      {2, false, true, tetheredHead + alarm + tail},
      {3, false, true, tetheredHead + emergency + tail},
  };
  for (const auto& c : cases) {
    // Must come before Make, since the flag decides the outputs while the route is built.
    tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", c.a2dpFlag);
    const AbstractRoute route = Make(c.variant, c.tethered);
    EXPECT_EQ(R46BroadcastOutputs(route), c.outputs) << c.variant << (c.a2dpFlag ? " a2dp" : "")
                                                      << (c.tethered ? " tethered" : "");
    EXPECT_TRUE(route.mPerModeSettings.empty()) << c.variant;
  }
}

TEST_F(R46BroadcastRouteTest, TheEmergencyAlertTakesItsOwnHeadphoneMaps) {
  // Without the flag variant 0 would have no 'phpB' connection, and the lookup below would give
  // null.
  tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", true);
  const R46ConnectionMaps& maps = *mMaps;
  for (const uint32_t variant : {0u, 2u}) {
    const AbstractRoute route = Make(variant);
    for (const uint32_t port : {FourCC("phpw"), FourCC("phpB")}) {
      EXPECT_EQ(R46BroadcastConnectionTo(route, port)->mConnectionProperties,
                &maps.mBroadcastHeadphonesConnectionProperties)
          << variant << " " << FourCCToString(port);
    }
    EXPECT_EQ(R46BroadcastConnectionTo(route, FourCC("psto"))->mConnectionProperties, &mCarOutput);
    EXPECT_EQ(R46BroadcastConnectionTo(route, FourCC("pspk"))->mConnectionProperties, &mSpeakerMap);
    // A connection without properties points at the one shared empty map, not at null.
    EXPECT_EQ(R46BroadcastConnectionTo(route, FourCC("pleo"))->mConnectionProperties, &kEmptyConnectionPropertiesMap());
  }
  // Checked apart from the loop because the alarm has no 'phpb'. The temporary route lives until
  // the comparison is done, so the pointer into it still holds.
  EXPECT_EQ(R46BroadcastConnectionTo(Make(0), FourCC("phpb"))->mConnectionProperties,
            &maps.mBroadcastHeadphonesConnectionProperties);
  const AbstractRoute emergency = Make(3);
  EXPECT_EQ(R46BroadcastConnectionTo(emergency, FourCC("phpw"))->mConnectionProperties,
            &maps.mEmergencyHeadphonesConnectionProperties);
  EXPECT_EQ(R46BroadcastConnectionTo(emergency, FourCC("phpb"))->mConnectionProperties,
            &maps.mEmergencyBluetoothHFPConnectionProperties);
}

TEST_F(R46BroadcastRouteTest, OnlyTheRingtonesA2DPConnectionCarriesTheRule) {
  tellix::SetFeatureFlag("BluetoothFeatures", "RingtoneOverA2DP", true);
  for (const uint32_t variant : {0u, 1u, 2u, 3u}) {
    for (const AbstractConnection& connection : Make(variant).mConnections) {
      // Variant 2 has a 'phpB' connection too, so the port alone does not decide: the rule needs
      // the ringtone as well.
      const bool ruled = variant == 0 && connection.mDestinationPortType == FourCC("phpB");
      // ASSERT rather than EXPECT, so that Description is not called on a null policy.
      ASSERT_EQ(connection.mInclusionPolicy != nullptr, ruled) << variant;
      if (ruled) {
        EXPECT_EQ(connection.mInclusionPolicy->Description(), "[ dst/prop doap: Require: { 1 }]");
      }
    }
  }
}

TEST_F(R46BroadcastRouteTest, OnlyTheRingtoneAsksForTheRingtoneAlternateAndNoneForRemoteNembraOrCall) {
  using namespace AlternateOXT;
  // Lists are shared per sorted type request, so the row's list is the one of its expected request.
  const auto listOf = [this](const std::vector<uint32_t>& inTypes) {
    AlternateOXTTypeRequest request;
    request.mBaseList = &inTypes;
    return &BuildSpecifications(mProductTypes, request);
  };
  const std::vector<uint32_t> alert = {kSpeechDetection, kActuator, kBrovik, kKrenn, kVelmot, kPerAppLorimax};
  std::vector<uint32_t> ringtone = alert;
  // Since requests are sorted, the place of the added type in the vector does not matter.
  ringtone.push_back(kLocalSystemSoundForRingtoneCategory);
  // Compares list addresses: equal requests give the same shared list, so a type too many or too
  // few shows up as another pointer.
  EXPECT_EQ(Make(0).mAlternateOXTSpecifications, listOf(ringtone));
  for (const uint32_t variant : {1u, 2u, 3u}) EXPECT_EQ(Make(variant).mAlternateOXTSpecifications, listOf(alert));
}

}  // namespace
}  // namespace ox
