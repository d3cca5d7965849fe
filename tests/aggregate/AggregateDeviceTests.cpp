// The route device root: the host aggregate's running state, the IO kinds' running-state word and
// the queries over its virtual streams.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeRouteDevice.h"
#include "TestPorts.h"
#include "FakeUnderlyingStream.h"
#include "LogTexts.h"
#include "SilentIOProc.h"
#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "streams/VirtualStream.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"

namespace {

// The root's own 'goin' reading against a device of the in-process host.
class HostBackedRouteDevice : public oxtest::FakeRouteDevice {
 public:
  explicit HostBackedRouteDevice(CorvailObjectID inDevice) : mDevice(inDevice) {}
  CorvailObjectID GetObjectID() const override { return mDevice; }
  bool IsRunningSomewhere() const override { return ox::AggregateDevice::IsRunningSomewhere(); }

 private:
  CorvailObjectID mDevice;
};

using oxtest::Silence;

TEST(AggregateDeviceRoot, RunningIsTheHostDevicesAnswerAndFalseWithoutOne) {
  auto host = corvail::Host::Create();
  host->SetClockMode(corvail::ClockMode::kStepped);
  std::string error;
  const CorvailObjectID device =
      host->AddDevice(R"({"uid": "Box", "streams": [{"direction": "output", "channels": 2}]})", &error);
  ASSERT_NE(device, 0u) << error;

  EXPECT_FALSE(HostBackedRouteDevice(0).IsRunningSomewhere()) << "no host aggregate";
  EXPECT_FALSE(HostBackedRouteDevice(device + 1000).IsRunningSomewhere()) << "a refused read";
  HostBackedRouteDevice route(device);
  EXPECT_FALSE(route.IsRunningSomewhere());
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(device, &Silence, nullptr, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(device, proc), 0);
  EXPECT_TRUE(route.IsRunningSomewhere());
  ASSERT_EQ(CorvailDeviceStop(device, proc), 0);
  EXPECT_FALSE(route.IsRunningSomewhere());
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(device, proc), 0);
}

TEST(AggregateDeviceRoot, EachIOKindHasItsOwnRunningBit) {
  oxtest::FakeRouteDevice route;
  struct Step {
    ox::IOProcType type;
    bool running;
    uint32_t before;
    bool nullRunning;
    bool nonNullRunning;
  };
  for (const Step& step : {Step{ox::NullIOProc, true, 0, true, false}, Step{ox::NonNullIOProc, true, 1, true, true},
                           Step{ox::NullIOProc, false, 3, false, true}, Step{ox::NonNullIOProc, false, 2, false, false},
                           Step{ox::NonNullIOProc, false, 0, false, false}}) {
    EXPECT_EQ(route.SetIOProcRunningState(step.type, step.running), step.before);
    EXPECT_EQ(route.IsNullIOProcRunning(), step.nullRunning);
    EXPECT_EQ(route.IsNonNullIOProcRunning(), step.nonNullRunning);
  }
  EXPECT_THROW(route.SetIOProcRunningState(static_cast<ox::IOProcType>(7), true), std::logic_error);
}

}  // namespace

namespace {

// Two input streams and one output stream over fake underlying streams, the second input with a
// fixed block size from its route settings.
TEST(AggregateDeviceRoot, StreamTrustIsSetAndCheckedPerStreamAndTheFirstFixedBlockSizeDecides) {
  const oxtest::ManagersScope managers;  // the settings manager the stream formats ask
  oxtest::FakeRouteDevice route;
  std::vector<std::shared_ptr<oxtest::UnderlyingStream>> underlying;
  std::vector<std::unique_ptr<ox::VirtualStream>> streams;
  for (const bool isOutput : {false, false, true}) {
    underlying.push_back(std::make_shared<oxtest::UnderlyingStream>());
    underlying.back()->mIsOutput = isOutput;
    underlying.back()->mFormats = {oxtest::LPCM(2, 16)};
    underlying.back()->mPhysical = oxtest::LPCM(2, 16).mFormat;
    ox::VirtualStreamFormatSettings settings;
    if (streams.size() == 1) settings.mFixedBlockSize = ox::Option<uint32_t>(256u);
    streams.push_back(std::make_unique<ox::VirtualStream>(underlying.back(), route, nullptr, ox::PortList{}, nullptr,
                                                          nullptr, settings));
    streams.back()->Initialize();
    (isOutput ? route.mOutputStreams : route.mInputStreams).push_back(streams.back().get());
  }
  route.SetStreamTrustworthy(false, 1, false);
  route.SetStreamTrustworthy(true, 5, false);  // no such stream: nothing changes
  EXPECT_TRUE(streams[0]->IsTrustworthy());
  EXPECT_FALSE(streams[1]->IsTrustworthy());
  EXPECT_TRUE(streams[2]->IsTrustworthy());

  const logging::CaptureSink sink;
  route.CheckStreamTrustworthiness(true);
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Stream " + streams[1]->GetDescription() +
                                                " is currently flagged as untrustworthy, but it should be flagged as "
                                                "trustworthy."),
            1u);
  // The streams' area alone: an earlier case's IO lines may still come through the executor.
  EXPECT_EQ(oxtest::RecordsOf(sink, ox::ChooseLogScope(ox::kLogArea_Stream)->Handle()).size(), 1u);

  ASSERT_TRUE(route.GetFixedBlockSize(false).HasValue());
  EXPECT_EQ(route.GetFixedBlockSize(false).Value(), 256u);
  EXPECT_FALSE(route.GetFixedBlockSize(true).HasValue());
}

}  // namespace
