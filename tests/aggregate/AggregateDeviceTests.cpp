// The route device root: the host aggregate's running state and the IO kinds' running-state word.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "FakeRouteDevice.h"
#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"

namespace {

// The root's own 'goin' reading against a device of the in-process host.
class HostBackedRouteDevice : public oxtest::FakeRouteDevice {
 public:
  explicit HostBackedRouteDevice(CorvailObjectID inDevice) : mDevice(inDevice) {}
  CorvailObjectID GetObjectID() const override { return mDevice; }
  bool IsRunning() const override { return ox::AggregateDevice::IsRunning(); }

 private:
  CorvailObjectID mDevice;
};

CorvailStatus Silence(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                      CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}

TEST(AggregateDeviceRoot, RunningIsTheHostDevicesAnswerAndFalseWithoutOne) {
  auto host = corvail::Host::Create();
  host->SetClockMode(corvail::ClockMode::kStepped);
  std::string error;
  const CorvailObjectID device =
      host->AddDevice(R"({"uid": "Box", "streams": [{"direction": "output", "channels": 2}]})", &error);
  ASSERT_NE(device, 0u) << error;

  EXPECT_FALSE(HostBackedRouteDevice(0).IsRunning()) << "no host aggregate";
  EXPECT_FALSE(HostBackedRouteDevice(device + 1000).IsRunning()) << "a refused read";
  HostBackedRouteDevice route(device);
  EXPECT_FALSE(route.IsRunning());
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(device, &Silence, nullptr, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(device, proc), 0);
  EXPECT_TRUE(route.IsRunning());
  ASSERT_EQ(CorvailDeviceStop(device, proc), 0);
  EXPECT_FALSE(route.IsRunning());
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
