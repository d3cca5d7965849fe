// Route-change analytics of a loaded plug-in, sent to the stand-in statistics library that the
// library path map points at, which keeps every message it is sent until a case begins.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RouteConfigurationTestSupport.h"
#include "StatisticsStandIn.h"
#include "TestSerializer.h"
#include "plugin/ReporterGroup.h"
#include "routing/base/RoutingMutex.h"

namespace {

using corvail::FourCC;
using namespace routeconfigurationtest;
using statisticstest::Sent;
using statisticstest::SentMessages;

// Builds a result with status 0, reason 'rplc' and route info. The elapsed time is not set here,
// which is why the second test reads 0.000000 for such a result.
ox::PluginRouteUpdateResult Succeeded(uint32_t inCategory) {
  auto info = std::make_unique<ox::PluginRouteInfo>();
  info->mCategoryMode.mCategory = inCategory;
  info->mCategoryMode.mMode = FourCC("imdf");
  return ox::PluginRouteUpdateResult(0, FourCC("rplc"), std::move(info));
}

class RouteAnalytics : public PublishedPortsPlugIn {
 protected:
  void SetUp() override {
    PublishedPortsPlugIn::SetUp();
    // Must follow the base set-up, which loads the plug-in: whatever that sent would otherwise be
    // counted with the test's own messages.
    statisticstest::ForgetSentMessages();
    mSerializer.Install();
    // Two reporters, so each route change is expected as two messages, first to 7 and then to 9.
    mPlugIn->GetRouteChangeReporters()->SetReporterIDs({7, 9});
  }
  oxtest::TestSerializer mSerializer;
};

TEST_F(RouteAnalytics, AFailedRouteChangeSendsItsOutcomeToEveryReporterInOrder) {
  // The failure still reaches the caller, as 'noct', and must not keep the outcome from being
  // reported.
  EXPECT_EQ(Failure([&] { mPlugIn->GetRouteChangeRunner().PerformRouteChange([] { return ox::PluginRouteUpdateResult(2, 0, nullptr); }); }),
            "status noct");
  const std::vector<Sent> sent = SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].mReporter, 7);
  EXPECT_EQ(sent[1].mReporter, 9);
  EXPECT_EQ(sent[0].mCategory, 10);
  // A failed result has no route info, so the message is limited to result, reason and time;
  // category, mode and devices are left out.
  EXPECT_EQ(sent[0].mEntries.size(), 3u);
  EXPECT_EQ(sent[0].mEntries.at("Result"), "Failed");
  EXPECT_EQ(sent[0].mEntries.count("route change reason"), 1u);
  EXPECT_EQ(sent[0].mEntries.count("route_change_time_ms"), 1u);
  EXPECT_EQ(sent[1].mEntries, sent[0].mEntries);
}

TEST_F(RouteAnalytics, ASucceededRouteChangeCarriesItsTimeCategoryModeAndRoutes) {
  ox::PluginRouteUpdateResult timed = Succeeded(FourCC("cspr"));
  timed.mElapsedTime = ox::Option<double>(2.0);
  {
    // Diagnostics are called directly here, not through the route change runner, so the test takes
    // the routing mutex itself.
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    mPlugIn->GetDiagnostics().SendRouteChangeAnalytics(timed);
    mPlugIn->GetDiagnostics().SendRouteChangeAnalytics(Succeeded(FourCC("csav")));
  }
  const std::vector<Sent> sent = SentMessages();
  // Two changes for two reporters: entries 0 and 1 belong to the timed change, 2 and 3 to the
  // untimed one.
  ASSERT_EQ(sent.size(), 4u);
  // The whole map is compared, so an extra entry fails too. The category went in as 'cspr' and is
  // reported as 'cpar', while 'csav' below is reported unchanged.
  const std::map<std::string, std::string> expected = {
      {"Result", "Succeeded"}, {"route change reason", "rplc"}, {"route_change_time_ms", "2.000000"},
      {"category", "cpar"},    {"mode", "imdf"},                {"active devices", "[  ]"},
      {"morvish session", "0"}};
  EXPECT_EQ(sent[0].mEntries, expected);
  EXPECT_EQ(sent[2].mEntries.at("route_change_time_ms"), "0.000000");
  EXPECT_EQ(sent[2].mEntries.at("category"), "csav");
}

TEST_F(RouteAnalytics, ADisabledOrEmptyReporterGroupSendsNothing) {
  ox::ReporterGroup& reporters = *mPlugIn->GetRouteChangeReporters();
  {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    // The reporter IDs are still set here, so only the switch holds the message back. The second
    // send reverses this: the group is enabled but has no IDs.
    reporters.SetEnabled(false);
    mPlugIn->GetDiagnostics().SendRouteChangeAnalytics(Succeeded(FourCC("csav")));
    reporters.SetEnabled(true);
    reporters.SetReporterIDs({});
    mPlugIn->GetDiagnostics().SendRouteChangeAnalytics(Succeeded(FourCC("csav")));
  }
  EXPECT_TRUE(SentMessages().empty());
}

TEST_F(RouteAnalytics, ActiveRoutesNameEachDeviceWithItsInputAndOutputPorts) {
  EXPECT_EQ(ox::ActiveRoutesToString({}), "[  ]");
  const std::shared_ptr<TestPort> speaker = Connect("pspk");
  // The first inner list holds the inputs and the second the outputs; the speaker is an output, so
  // the first stays empty.
  EXPECT_EQ(ox::ActiveRoutesToString({{ox::DeviceIdentity{FourCC("vdef"), 0}, {speaker}}}),
            "[ { vdef, [  ], [ pspk ( 0 ) ] } ]");
}

}  // namespace
