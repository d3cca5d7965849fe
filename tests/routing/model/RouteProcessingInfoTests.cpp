// Reconfiguration context texts and the copy of a route's processing information.
#include <gtest/gtest.h>

#include "corvail/FourCC.h"
#include "routing/model/DeviceContext.h"
#include "routing/model/RouteProcessingInfo.h"
#include "utilities/StringUtilities.h"

namespace {

using corvail::FourCC;

TEST(RouteProcessingInfoTest, ReconfigurationContextTexts) {
  const struct {
    uint32_t context;
    const char* text;
  } cases[] = {
      {0, "Deactivate"}, {1, "Create"}, {2, "Change"}, {3, "Hide / Reveal"}, {4, "Persist"}, {7, "????"},
  };
  for (const auto& c : cases) EXPECT_STREQ(ox::ReconfigurationContextToString(c.context), c.text) << c.context;
}

// Fills the optional parts with values that differ from an empty object, so a part lost in the
// copy would show.
TEST(RouteProcessingInfoTest, CopiesKeepTheOptionalPartsAndADeviceContextStartsVisibleForCreation) {
  const ox::ConcreteRoute route{ox::DeviceIdentity{FourCC("vdef"), 0}, 1, {}, nullptr};
  ox::RouteProcessingInfo info;
  info.mProcessingInfo.mRoute = &route;
  info.mProcessingInfo.mCategoryMode = ox::CategoryMode{FourCC("csav"), FourCC("imdf"), ox::Option<uint32_t>(FourCC("movp"))};
  info.mProcessingInfo.mOutputSystemAudioEffectsSettings = ox::Option<ox::SystemAudioEffectsSettings>(
      ox::SystemAudioEffectsSettings{ox::kSystemAudioEffect_VolumeLimit, 3});
  info.mProcessingInfo.mSoftwareVolumeReload = true;
  info.mReconfigurationContext = ox::Option<uint32_t>(ox::kReconfigurationContext_Persist);

  const ox::RouteProcessingInfo copy = info;
  // The route is held by pointer and not copied: original and copy refer to the same object, which
  // therefore has to outlive both.
  EXPECT_EQ(copy.mProcessingInfo.mRoute, &route);
  EXPECT_EQ(copy.mProcessingInfo.mCategoryMode, info.mProcessingInfo.mCategoryMode);
  ASSERT_TRUE(copy.mProcessingInfo.mOutputSystemAudioEffectsSettings);
  EXPECT_EQ(copy.mProcessingInfo.mOutputSystemAudioEffectsSettings.Value().mValue, 3u);
  EXPECT_TRUE(copy.mProcessingInfo.mSoftwareVolumeReload);
  ASSERT_TRUE(copy.mReconfigurationContext);
  EXPECT_EQ(copy.mReconfigurationContext.Value(), ox::kReconfigurationContext_Persist);
  // A default object has no context at all, which is different from holding context 0,
  // 'Deactivate'.
  EXPECT_FALSE(ox::RouteProcessingInfo().mReconfigurationContext);

  const ox::DeviceContext context;
  EXPECT_EQ(context.mVisibility, 1u);
  EXPECT_EQ(context.mReconfigurationContext, ox::kReconfigurationContext_Create);
  EXPECT_EQ(context.mOutputVolumeControls, nullptr);
}

TEST(RouteProcessingInfoTest, TextsOfADeviceContextAndOfARouteWithoutAContext) {
  ox::DeviceContext context;
  context.mDeviceIdentity = ox::DeviceIdentity{FourCC("vdef"), 0};
  EXPECT_EQ(ox::DeviceContextToString(context), "[ Device Type: vdef[ Context ID: 0; Reconfiguration Context: Create ]");

  const ox::ConcreteRoute route{ox::DeviceIdentity{FourCC("vdef"), 0}, 1, {}, nullptr};
  ox::RouteProcessingInfo info;
  info.mProcessingInfo.mRoute = &route;
  const std::string head = "[ Reconfig Context: ";
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // text after the head is left unchecked.
  EXPECT_EQ(ox::RouteProcessingInfoToString(info).rfind(head + "Unknown; Route Info: [ Processing Info: ", 0), 0u);
  info.mReconfigurationContext = ox::Option<uint32_t>(7);
  EXPECT_EQ(ox::RouteProcessingInfoToString(info).rfind(head + "????; Route Info: ", 0), 0u);

  const uint32_t codes[] = {FourCC("pspk"), FourCC("prec")};
  // The range is half open: the end pointer lies one past the last code. Equal pointers mean an
  // empty list, printed as the two braces with both inner spaces kept.
  EXPECT_EQ(ox::FourCCListToString(codes, codes + 2), "{ 'pspk', 'prec' }");
  EXPECT_EQ(ox::FourCCListToString(codes, codes), "{  }");
}

}  // namespace
