// Processing route configuration changes on a plug-in that the host loaded (deferred
// initialisation runs up to the routing manager on the reference phone), with test ports
// published through its port object manager. Every test case runs in a process of its own.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "RouteConfigurationTestSupport.h"
#include "TestPorts.h"
#include "log/Trace.h"
#include "routing/engine/RoutingManager.h"

namespace {

using corvail::FourCC;
using plugintest::Logged;
using namespace routeconfigurationtest;

class RouteChangeProcessing : public PublishedPortsPlugIn {
 protected:
  ox::PluginRouteUpdateResult Process(const Entries& inEntries) {
    const TL::QB::ObjectRef request = Dictionary(inEntries);
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    return mPlugIn->GetRouteChangeRunner().ProcessRouteConfigurationChange(static_cast<QBDictionaryRef>(request.get()), "client request");
  }
};

// The reference phone's routing database serves the requests below with the test speaker; a
// port-only request goes to the port update instead, after the request's wishes were applied.
TEST_F(RouteChangeProcessing, APortOnlyRequestIsHandedToThePortUpdate) {
  const std::shared_ptr<ox::Port> speaker = ConnectRoutable("pspk");
  logging::TraceRecorder trace;
  // The port update looks the current category up in a database that has none yet.
  EXPECT_EQ(Failure([&] {
              Process({{kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({IDOf(speaker)})}});
            }),
            "Cannot locate an entry in the routing database for the current category: 0.");
  EXPECT_FALSE(speaker->IsRoutable());
  EXPECT_TRUE(Logged(mSink, "Route configuration change initiated [ client request ]. Route configuration:"));

  EXPECT_EQ(Failure([&] {
              Process({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cspr")},
                       {kOrvexPlugInRouteConfigurationModeKey, Code("vrcg")}});
            }),
            "");
  std::vector<std::array<std::uint64_t, 4>> begins;
  for (const logging::TraceEvent& event : trace.Events()) {
    if (event.kind == logging::TraceEvent::Kind::Probe && event.provider == "Orvex_RouteChange" && event.name == "Begin") {
      begins.push_back(event.arguments);
    }
  }
  const std::vector<std::array<std::uint64_t, 4>> expected = {
      {FourCC("csav"), FourCC("imdf"), FourCC("csav"), FourCC("imdf")},
      {FourCC("csav"), FourCC("imdf"), FourCC("cspr"), FourCC("vrcg")}};
  EXPECT_EQ(begins, expected);
}

TEST_F(RouteChangeProcessing, ThePortWishesOfTheRequestReachThePortsBeforeTheRoutingManager) {
  const std::shared_ptr<TestPort> microphone = Connect("pmbi", ox::kPortFlag_Visible | ox::kPortFlag_Input);
  const std::shared_ptr<TestPort> speaker = Connect("pspk");
  // Only processing clears the client preferences that 'spre' drops, and only input ports; a
  // category no database has keeps the routing manager from making a route of them.
  EXPECT_EQ(Failure([&] {
              Process({{kOrvexPlugInRouteConfigurationCategoryKey, Code("cnon")},
                       {kOrvexPlugInRouteConfigurationModeKey, Code("spre")}});
            }),
            "status noct");
  EXPECT_EQ(microphone->mClearings, 1);
  EXPECT_EQ(speaker->mClearings, 0);
  // Override ports make the request an override ('rovr'), which the routing manager takes.
  EXPECT_EQ(Failure([&] {
              Process({{kOrvexPlugInRouteConfigurationOverriddenPortsKey, Numbers({IDOf(speaker)})}});
            }),
            "");
  EXPECT_EQ(Failure([&] { Process({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}}); }), "");
  EXPECT_EQ(Failure([&] {
              Process({{kOrvexPlugInRouteConfigurationRoutablePortsKey, Numbers({})}});
            }),
            "Precondition failure.");
}

TEST_F(RouteChangeProcessing, APersistingAlternateDeviceWhosePortWentIsDropped) {
  {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    mPlugIn->GetRoutingManager()->EnableAlternateOXTType(16);
    mPlugIn->GetRouteChangeRunner().SetPersistingAlternateOXT(ox::Option<ox::Orvex_PlugInAlternateOXTRecord>({FourCC("vlrx"), 4040}));
  }
  // The routing manager is reached, not a lookup failure of the gone port.
  EXPECT_EQ(Failure([&] { Process({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}}); }), "");
  EXPECT_FALSE(mPlugIn->GetRouteChangeRunner().GetPersistingAlternateOXT().HasValue());
  EXPECT_TRUE(mPlugIn->GetRoutingManager()->IsAlternateOXTTypeDisabled(16));
  EXPECT_EQ(Failure([&] { Process({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")}}); }), "");
  EXPECT_EQ(plugintest::CountText(mSink, "Port 4040 of persisting Alternate OXT 'vlrx' no longer exists, clearing state"),
            1u);
}

TEST_F(RouteChangeProcessing, AggregationWritesEveryPortTheDevicesUIDs) {
  oxtest::TestPhysicalDevice first(0, "device-a"), second(0, "device-b"), third(0, "device-c");
  const std::shared_ptr<TestPort> a = Connect("phdh", ox::kPortFlag_Visible, &first);
  const std::shared_ptr<TestPort> b = Connect("phdh", ox::kPortFlag_Visible, &second);
  const std::shared_ptr<TestPort> c = Connect("phdh", ox::kPortFlag_Visible, &third);
  a->mTakesAggregation = true;
  c->mTakesAggregation = true;  // b refuses the write
  const std::set<uint32_t> ids = {IDOf(a), IDOf(b), IDOf(c)};
  {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    EXPECT_EQ(Failure([&] { mPlugIn->GetRouteChangeRunner().SetPortAggregation({IDOf(a)}, true); }), "Precondition failure.");
    EXPECT_EQ(a->mAggregationWrites, 0);
    mPlugIn->GetRouteChangeRunner().SetPortAggregation(ids, true);
  }
  const std::vector<std::string> all = {"device-a", "device-b", "device-c"};
  EXPECT_EQ(a->mAggregation, all);
  EXPECT_EQ(c->mAggregation, all);
  const std::string idText = ox::UInt32VectorToString(std::vector<uint32_t>(ids.begin(), ids.end()));
  EXPECT_EQ(plugintest::CountText(mSink, "Aggregation failed for ports: " + idText + "."), 1u);

  {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    mPlugIn->GetRouteChangeRunner().SetPortAggregation({IDOf(a)}, false);
  }
  EXPECT_TRUE(a->mAggregation.empty());
  EXPECT_TRUE(Logged(mSink, "Setting deaggregation for ports: " + ox::UInt32VectorToString(std::vector<uint32_t>{IDOf(a)}) + "."));
}

TEST_F(RouteChangeProcessing, DeviceHintsStopAtADeviceTypeTheRouteLacks) {
  const std::vector<ox::DeviceHint> hints = {Hint("vzzz", "fsiz", {0, 1, 0, 0}), Hint("vdef", "fsiz", {0, 1, 0, 0})};
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  EXPECT_TRUE(ox::PlugInPublication::ApplyDeviceHints(mPlugIn->GetVirtualDevices(), hints).empty());
  EXPECT_EQ(plugintest::CountText(mSink, "Client specified a device hint for a device type that does not exist in the "
                                         "new route. Ceasing further processing."),
            1u);
  EXPECT_FALSE(Logged(mSink, "Processing device hint for device type vdef and property [fsiz/glob/0]."));
}

}  // namespace
