// Policy mute on virtual devices of the test's making: the category each route serves and the
// device type's setting decide; the stored state is what was asked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FollowUpTestSupport.h"
#include "routing/engine/RoutingManager.h"

namespace {

using corvail::FourCC;
using followuptest::VirtualDevicesPlugIn;
using plugintest::Addr;
using plugintest::Logged;

class PolicyMute : public VirtualDevicesPlugIn {
 protected:
  // A category of the routing database whose policy-mute flag is the one asked for; 0 for none.
  uint32_t CategoryWithPolicyMute(bool inAllowed) {
    std::vector<uint32_t> categories = mPlugIn->GetRoutingManager()->GetVisibleCategories();
    for (const char* code : {"csav", "cply", "cpar", "crec", "camb", "csol", "ctty", "cvcl", "cpBs", "cprs"}) {
      categories.push_back(routeconfigurationtest::Raw(code));
    }
    for (const uint32_t category : categories) {
      std::map<uint32_t, bool> info;
      ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
      if (mPlugIn->GetRoutingManager()->GetCategoryInfo(category, info) == 0 && info[FourCC("cipm")] == inAllowed) {
        return category;
      }
    }
    return 0;
  }
  oxtest::FakeRouteDevice& AddServing(const char* inType, uint32_t inCategory) {
    ox::AggregateRouteRecord record;
    record.mCategory = inCategory;
    record.mMode = FourCC("imdf");
    return AddDevice(inType, {}, 0, record);
  }
};

TEST_F(PolicyMute, WithoutDevicesTheRequestIsStored) {
  EXPECT_EQ(GetUInt32(Addr("pomu")), 0u);
  ASSERT_EQ(SetUInt32(Addr("pomu"), 1), 0);
  EXPECT_EQ(GetUInt32(Addr("pomu")), 1u);
  EXPECT_TRUE(Logged(mSink, "[pomu/glob/0]: 1."));
  EXPECT_TRUE(Logged(mSink, "Returning policy mute: 1."));
}

TEST_F(PolicyMute, TheServedCategoryAndTheDeviceTypeSettingDecide) {
  const uint32_t allowing = CategoryWithPolicyMute(true);
  const uint32_t refusing = CategoryWithPolicyMute(false);
  if (allowing == 0) GTEST_SKIP() << "the routing database has no category that allows policy mute";
  oxtest::FakeRouteDevice& muting = AddServing("vdef", allowing);
  // Databases whose every category allows it have no device to stay unmuted by its category.
  oxtest::FakeRouteDevice* const fixed = refusing != 0 ? &AddServing("vlow", refusing) : nullptr;

  struct Case {
    uint32_t value;
    uint32_t defaultSetting;  // of 'vdef'
    uint32_t muted;
  };
  // Any non-zero value asks for mute; a setting of 2 lets the category decide, any other
  // non-zero setting keeps the type unmuted.
  const Case cases[] = {{1, 0, 1}, {5, 0, 1}, {0, 0, 0}, {1, 1, 0}, {1, 2, 1}, {1, 3, 0}};
  for (const Case& c : cases) {
    mPlugIn->GetRoutingManager()->SetDeviceTypePolicyMuteSetting(FourCC("vdef"), c.defaultSetting);
    ASSERT_EQ(SetUInt32(Addr("pomu"), c.value), 0) << c.value << "/" << c.defaultSetting;
    EXPECT_EQ(muting.IsPolicyMuted(), c.muted) << c.value << "/" << c.defaultSetting;
    if (fixed != nullptr) {
      EXPECT_EQ(fixed->IsPolicyMuted(), 0u) << c.value << "/" << c.defaultSetting;
    }
    EXPECT_EQ(GetUInt32(Addr("pomu")), c.value != 0 ? 1u : 0u);
  }
}

TEST_F(PolicyMute, ACategoryTheDatabaseLacksFailsAMuteAndKeepsTheOldState) {
  oxtest::FakeRouteDevice& device = AddServing("vdef", FourCC("zzzz"));
  EXPECT_EQ(SetUInt32(Addr("pomu"), 1), static_cast<CorvailStatus>(FourCC("noct")));
  EXPECT_EQ(GetUInt32(Addr("pomu")), 0u);
  EXPECT_EQ(device.IsPolicyMuted(), 0u);
  // Unmuting asks no category.
  EXPECT_EQ(SetUInt32(Addr("pomu"), 0), 0);
}

TEST_F(PolicyMute, ADeviceWithoutARouteDeviceIsSkipped) {
  const ox::DeviceIdentity identity{FourCC("vdef"), 0};
  ox::Orvex_Device* const device = ox::Orvex_Device::Create(mPlugIn, identity, 1, false);
  ASSERT_NE(device, nullptr);
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ox::Orvex_PlugInTestAccess::Devices(*mPlugIn).push_back(device);
  }
  mDevices.push_back(device);
  ASSERT_EQ(SetUInt32(Addr("pomu"), 1), 0);
  EXPECT_TRUE(Logged(mSink, "OXT [ Device Type: 'vdef'; Context ID: '0' ] has no active aggregate device, skipping "
                            "PolicyMute"));
  EXPECT_EQ(GetUInt32(Addr("pomu")), 1u);
}

}  // namespace
