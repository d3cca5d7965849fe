// The issue detector of an aggregate without its library, the ports it may watch, and the
// reporter IDs that reach the detector and the host aggregate.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeRouteDevice.h"
#include "LogTexts.h"
#include "TestPorts.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "aggregate/AggregateIssueDetector.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;

TEST(IssueDetectorPorts, SomePortKindsAreNeverWatched) {
  struct Case {
    std::vector<const char*> types;
    bool supported;
  };
  for (const Case& c : {Case{{}, true}, Case{{"pspk", "pmbi"}, true}, Case{{"pspk", "pspr", "pmbi"}, false},
                        Case{{"paiv"}, false}, Case{{"phki"}, false}, Case{{"plqi"}, false}, Case{{"plqo"}, false}}) {
    ox::PortList ports;
    for (const char* type : c.types) ports.push_back(std::make_shared<oxtest::TestPort>(oxtest::Code(type)));
    EXPECT_EQ(ox::IsSupportedForPorts(ports), c.supported) << c.types.size();
  }
}

// A route device over a host aggregate, so that 'airs' reaches the host.
class HostedRouteDevice : public oxtest::FakeRouteDevice {
 public:
  explicit HostedRouteDevice(CorvailObjectID inDevice) : mDevice(inDevice) {}
  CorvailObjectID GetObjectID() const override { return mDevice; }

 private:
  CorvailObjectID mDevice;
};

class SpeakerKind : public oxtest::NamedDeviceKind {
 public:
  explicit SpeakerKind(CorvailObjectID inID) : NamedDeviceKind(inID, "Speaker") {}
};

std::vector<uint64_t> HostReporterIDs(CorvailObjectID inDevice) {
  const CorvailPropertyAddress address{FourCC("airs"), kCorvailObjectPropertyScopeGlobal, 0};
  uint32_t size = 0;
  EXPECT_EQ(CorvailObjectGetPropertyDataSize(inDevice, &address, 0, nullptr, &size), 0);
  std::vector<uint64_t> ids(size / sizeof(uint64_t));
  if (size != 0) {
    EXPECT_EQ(CorvailObjectGetPropertyData(inDevice, &address, 0, nullptr, &size, ids.data()), 0);
  }
  return ids;
}

// No library on the system is no fault: the detector's set-up is skipped without a line at
// Error level, the plug-in keeps the reporter IDs, and the host hears them.
TEST(IssueDetector, WithoutTheLibraryTheDetectorIsSkippedQuietlyAndTheHostStillHearsTheReporterIDs) {
  ox::InitializeLogging();
  const logging::CaptureSink sink;
  auto host = corvail::Host::Create();
  std::string error;
  ASSERT_NE(host->AddDevice(R"({"uid": "Speaker", "streams": [{"direction": "output", "channels": 2}]})", &error), 0u)
      << error;
  auto speaker = std::make_shared<SpeakerKind>(host->FindDeviceByUID("Speaker"));
  const CorvailObjectID aggregate =
      ox::AggregateDeviceUtilities::CreateHALAggregateDevice({{speaker}}, FourCC("vdef"), {0, 1}, {});
  HostedRouteDevice route(aggregate);

  ox::AggregateIssueDetector& detector = route.GetIssueDetector();
  EXPECT_FALSE(detector.IsPresent());
  EXPECT_EQ(detector.mAnalyze, nullptr) << "the cycle has nothing to call";
  ox::Initialize(detector);
  ox::SetNodeFormat(detector, 3, "Speaker out", oxtest::Format(48000, 2), false);
  route.SetReporterIDs({7, 9});
  EXPECT_EQ(oxtest::CountText(sink, "Error"), 0u);
  EXPECT_EQ(detector.mReporterIDs.Copy(), (std::vector<uint64_t>{7, 9}));
  EXPECT_EQ(HostReporterIDs(aggregate), (std::vector<uint64_t>{7, 9}));
  route.SetReporterIDs({});
  EXPECT_TRUE(HostReporterIDs(aggregate).empty());
  ox::AggregateDeviceUtilities::DestroyHALAggregateDevice(aggregate);
}

}  // namespace
