// The plug-in object's requests on the generic product, whose routing database has categories:
// the initial route plays to the null device, and client requests change routes through the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GenericProductTestSupport.h"
#include "aggregate/AggregateDevice.h"
#include "device/Orvex_Device.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/engine/RoutingManager.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "utilities/TolvaneQB.h"

namespace {

using namespace genericproducttest;
using plugintest::Logged;
using propertytest::kSize;
using propertytest::kWhat;
using routeconfigurationtest::Code;
using routeconfigurationtest::Number;
using routeconfigurationtest::NumberAt;

class GenericProduct : public GenericProductPlugIn {
 protected:
  // The database is built once per process, and this process is the test's own.
  static ox::CategoryInfo& Category(const char* inCategory) {
    auto& database = const_cast<ox::RoutingDatabase&>(ox::RoutingSettingsFactory::GetRoutingDatabase());
    return database.mCategories.at(Raw(inCategory));
  }
};

TEST_F(GenericProduct, TheRoutedDeviceTypesNeedRoomForEveryType) {
  EXPECT_EQ(RoutedTypes(), (std::vector<uint32_t>{FourCC("vdef")}));
  struct Case {
    uint32_t passed;
    CorvailStatus status;
  };
  const Case cases[] = {{0, kSize}, {2, kSize}, {4, 0}, {12, 0}};
  for (const Case& c : cases) {
    uint32_t types[3] = {0, 0, 0};
    uint32_t size = c.passed;
    EXPECT_EQ(Get(Addr("spct"), size, types), c.status) << c.passed;
    EXPECT_EQ(size, c.status == 0 ? 4u : c.passed) << c.passed;
    EXPECT_EQ(types[0], c.status == 0 ? FourCC("vdef") : 0u) << c.passed;
  }
  EXPECT_TRUE(Logged(mSink, "HAL PRECONDITION FAILURE: Provided data size for property [spct/glob/0] was too small "
                            "(passed: 2; minimum: 4)."));
}

TEST_F(GenericProduct, AClientRequestAnswersTheRouteDescriptionInItsReplySlot) {
  struct Case {
    const char* mode;
    const char* reason;  // the initial route already serves 'csav' 'imdf'
  };
  const Case cases[] = {{"imdf", "rred"}, {"imlp", "rdvp"}, {"imdf", "rdvp"}};
  for (const Case& c : cases) {
    mSink.Clear();
    ASSERT_EQ(ChangeCategory("csav", c.mode), 0) << c.mode;
    ASSERT_NE(Reply(), nullptr) << c.mode;
    EXPECT_EQ(mRequest.mReplySize, 8u);
    EXPECT_EQ(NumberAt(Reply(), "route change reason"), Raw(c.reason)) << c.mode;
    EXPECT_EQ(NumberAt(Reply(), kOrvexPlugInRouteConfigurationCategoryKey), FourCC("csav"));
    EXPECT_EQ(NumberAt(Reply(), kOrvexPlugInRouteConfigurationModeKey), Raw(c.mode));
    EXPECT_EQ(NumberAt(Reply(), "nembra input source"), FourCC("sino"));
    const QBTypeRef devices = TL::QB::FindValue(Reply(), "active devices");
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(QBGetTypeID(devices), QBArrayGetTypeID());
    EXPECT_EQ(GetUInt32(Addr("inpm")), Raw(c.mode));
    // The plug-in logs its detail level here: a redundant result is described in full.
    EXPECT_TRUE(Logged(mSink, "Route configuration change completed [ client request ]. Route description:"));
  }
  // A category the database lacks changes nothing and answers without a reply.
  EXPECT_EQ(ChangeCategory("cspr"), static_cast<CorvailStatus>(FourCC("noct")));
  EXPECT_EQ(Reply(), nullptr);
  EXPECT_EQ(GetUInt32(Addr("rctx")), FourCC("csav"));
}

TEST_F(GenericProduct, TheOverrideToThePartnerPortNeedsAColisteningRouteOnBluetooth) {
  uint64_t slot = 0x5A5A;
  uint32_t size = sizeof(slot);
  EXPECT_EQ(Get(Addr("vovp"), size, &slot), 0);
  EXPECT_EQ(slot, 0x5A5Au);
  EXPECT_TRUE(Logged(mSink, "GetProperty kOrvexPlugInPropertyOverrideToPartnerPort not supported"));
  uint32_t shortSlot = 0;
  EXPECT_EQ(Set(Addr("vovp"), sizeof(shortSlot), &shortSlot), kSize);

  const std::string notColistening = "Error routing to partner port - Not in colistening route";
  const std::string notBluetooth = "Error routing to partner port - Default OXT not routed to bluetooth (routed to pspk)";
  struct Case {
    const char* name;
    int session;  // the request's "morvish session"; -1 for no request
    const std::string& failure;
  };
  // The default route plays to the codec's speaker: a colistening route there is not on Bluetooth.
  const Case cases[] = {
      {"ordinary route", 0, notColistening},
      {"colistening", 1, notBluetooth},
      {"still colistening", -1, notBluetooth},
      {"ended", 0, notColistening},
  };
  for (const Case& c : cases) {
    if (c.session >= 0) {
      ASSERT_EQ(RouteChange({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")},
                             {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")},
                             {"morvish session", Number(static_cast<uint32_t>(c.session))}}),
                0)
          << c.name;
    }
    mSink.Clear();
    EXPECT_EQ(Set(Addr("vovp"), sizeof(slot), &slot), kWhat) << c.name;
    EXPECT_EQ(slot, 0x5A5Au) << c.name;
    EXPECT_TRUE(Logged(mSink, "EXCEPTION (std::runtime_error): \"" + c.failure + "\"")) << c.name;
    EXPECT_FALSE(Logged(mSink, "Resetting state as routing to partner failed")) << c.name;
  }
}

TEST_F(GenericProduct, PolicyMuteFollowsTheCategoryTheDefaultRouteServes) {
  struct Case {
    bool allowed;  // the served category's policy-mute flag
    uint32_t value;
    uint32_t muted;
  };
  // A category that takes no part in policy mute leaves its route unmuted though mute was asked.
  const Case cases[] = {{true, 1, 1}, {false, 1, 0}, {true, 5, 1}, {true, 0, 0}, {false, 0, 0}};
  for (const Case& c : cases) {
    {
      ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
      Category("csav").mPolicyMuteAllowed = c.allowed;
    }
    ASSERT_EQ(SetUInt32(Addr("pomu"), c.value), 0) << c.allowed << "/" << c.value;
    EXPECT_EQ(DefaultRouteDevice().IsPolicyMuted(), c.muted) << c.allowed << "/" << c.value;
    EXPECT_EQ(GetUInt32(Addr("pomu")), c.value != 0 ? 1u : 0u) << c.allowed << "/" << c.value;
  }
}

TEST_F(GenericProduct, UnloadingTearsEveryObjectDownThroughTheDestructionManager) {
  mSink.Clear();
  mHost->UnloadPlugIns();
  mHost.reset();
  // The plug-in object itself, and with it the routing manager, goes with the unload.
  ASSERT_TRUE(mSink.FindContaining("Destructing Orvex_Device"));
  for (const char* fault : {"is being destroyed by something other than the Object Destruction Handler",
                            "was not torn down prior to being destroyed", "sObjectDestructionManager is NULL!",
                            "is being torn down while an active object is selected"}) {
    EXPECT_FALSE(mSink.FindContaining(fault)) << fault;
  }
}

}  // namespace
