// Route update results: construction rules, the deep copy of the route part and the reasons
// that stand for a result without one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "../RoutingFakes.h"
#include "corvail/FourCC.h"
#include "routing/engine/PluginRouteInfo.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

namespace {

using corvail::FourCC;
using ox::PluginRouteInfo;
using ox::PluginRouteUpdateResult;

// Gives the text of the logic error, or a fixed text if the call returns. A missing exception then
// shows up as a plain mismatch of strings; exceptions of other types pass through.
std::string PreconditionFailure(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no exception";
}

// Fills a field at each level, among them a device state in a vector and a flag set to true, so
// that an incomplete copy can be told from a full one.
std::unique_ptr<PluginRouteInfo> RouteInfo(uint32_t category, uint32_t deviceType) {
  auto info = std::make_unique<PluginRouteInfo>();
  info->mCategoryMode = ox::CategoryMode{category, FourCC("imdf"), {}};
  ox::DeviceInfoState state;
  state.mDeviceContext.mDeviceIdentity = ox::DeviceIdentity{deviceType, 0};
  info->mDeviceStates.push_back(state);
  info->mColisteningActive = true;
  return info;
}

// The reason decides which constructor may be used: "rred" stands without a route part, while
// "rovr" alone throws and is accepted once a route part comes with it.
TEST(PluginRouteUpdateResultTest, OnlyReasonsWithoutRouteInformationBuildAResultAlone) {
  ox::InitializeLogging();
  const PluginRouteUpdateResult unchanged(FourCC("rred"));
  EXPECT_EQ(unchanged.mStatus, 0);
  EXPECT_FALSE(unchanged.HasRouteInfo());
  EXPECT_FALSE(unchanged.mFirstFlag || unchanged.mSecondFlag);
  // Asking for a route part that isn't there throws, so callers check HasRouteInfo() first.
  EXPECT_EQ(PreconditionFailure([&] { (void)unchanged.GetRouteInfo(); }), "Precondition failure.");
  EXPECT_EQ(PreconditionFailure([] { PluginRouteUpdateResult result(FourCC("rovr")); }), "Precondition failure.");

  const PluginRouteUpdateResult overridden(0, FourCC("rovr"), RouteInfo(FourCC("csav"), FourCC("vdef")));
  EXPECT_EQ(overridden.GetRouteInfo().mCategoryMode.mCategory, FourCC("csav"));
  EXPECT_EQ(PluginRouteUpdateResult::Failed().mStatus, 1);
  // Failed and declined are told apart by status, 1 against 3; a declined result has the reason 0.
  EXPECT_EQ(PluginRouteUpdateResult::Declined().mStatus, 3);
  EXPECT_EQ(PluginRouteUpdateResult::Declined().mRouteChangeReason, 0u);
}

TEST(PluginRouteUpdateResultTest, CopiesOwnTheirRoutePartAndSelfAssignmentKeepsIt) {
  auto source = std::make_unique<PluginRouteUpdateResult>(0, FourCC("rnwd"), RouteInfo(FourCC("cpar"), FourCC("vdef")));
  const PluginRouteUpdateResult copy(*source);
  // Starts without a route part, so the assignment has to create one and not just overwrite it.
  PluginRouteUpdateResult assigned(FourCC("rred"));
  assigned.mFirstFlag = true;
  assigned = *source;
  EXPECT_NE(&copy.GetRouteInfo(), &source->GetRouteInfo());
  // Destroyed before the checks: a copy that shared the route part would now be left without it.
  source.reset();

  // The cast gives both pointers one type, which the braced list needs for its element type to be
  // deduced.
  for (const PluginRouteUpdateResult* result : {&copy, static_cast<const PluginRouteUpdateResult*>(&assigned)}) {
    EXPECT_EQ(result->mRouteChangeReason, FourCC("rnwd"));
    ASSERT_TRUE(result->HasRouteInfo());
    EXPECT_EQ(result->GetRouteInfo().mCategoryMode.mCategory, FourCC("cpar"));
    ASSERT_EQ(result->GetRouteInfo().mDeviceStates.size(), 1u);
    EXPECT_EQ(result->GetRouteInfo().mDeviceStates[0].mDeviceContext.mDeviceIdentity.mDeviceType, FourCC("vdef"));
    EXPECT_TRUE(result->GetRouteInfo().mColisteningActive);
  }
  EXPECT_TRUE(assigned.mFirstFlag);  // assignment leaves the target's flags

  // Goes through a reference to the same object. An assignment that released its own route part
  // before copying would lose it here.
  PluginRouteUpdateResult& same = assigned;
  assigned = same;
  ASSERT_TRUE(assigned.HasRouteInfo());
  EXPECT_EQ(assigned.GetRouteInfo().mDeviceStates.size(), 1u);
}

// Only "rdvp" and "rred" carry no route information. The reason 0 and the remaining codes in the
// table answer false.
TEST(PluginRouteUpdateResultTest, ReasonsWithoutRouteInformation) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  const struct {
    uint32_t reason;
    bool carriesNone;
  } cases[] = {
      {FourCC("rdvp"), true},  {FourCC("rred"), true},  {0, false},              {FourCC("rbcs"), false},
      {FourCC("rbdc"), false}, {FourCC("rcnv"), false}, {FourCC("rddp"), false}, {FourCC("rdor"), false},
      {FourCC("rdsp"), false}, {FourCC("rnwd"), false}, {FourCC("rodc"), false}, {FourCC("rodd"), false},
      {FourCC("rolu"), false}, {FourCC("rovr"), false}, {FourCC("rplc"), false}, {FourCC("rppc"), false},
      {FourCC("rpqu"), false}, {FourCC("rspu"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ox::RouteChangeReasonCarriesNoRouteInfo(c.reason), c.carriesNone) << ox::FourCCToString(c.reason);
  }
  // Counted before and after the call, which ties the single line to the unknown reason. Such a
  // reason is answered with false and logged, not thrown.
  EXPECT_EQ(oxtest::CountLines(sink, "Unsupported OrvexPlugInRouteChangeReason zzzz"), 0u);
  EXPECT_FALSE(ox::RouteChangeReasonCarriesNoRouteInfo(FourCC("zzzz")));
  EXPECT_EQ(oxtest::CountLines(sink, "Unsupported OrvexPlugInRouteChangeReason zzzz"), 1u);
}

}  // namespace
