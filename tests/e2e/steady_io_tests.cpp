// The plug-in loaded into the in-process host on the generic product, as orvex-host loads it: once
// IO on its default device is steady, a cycle through the whole path (the client's procedure on
// the virtual device, the aggregate and its processing, the simulated hardware) allocates nothing
// on the IO thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CountingHeap.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "tellix/Tellix.h"

namespace {

using corvail::FourCC;

constexpr uint32_t kWarmCycles = 16;
constexpr uint32_t kSteadyCycles = 64;

struct Watch {
  std::atomic<uint32_t> calls{0};
  std::atomic<size_t> atWarm{0};
  std::atomic<size_t> atLast{0};
};

// Counts on the IO thread itself: what the thread allocated between two of its calls is what the
// path around the call allocated.
CorvailStatus CountingProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                           CorvailBufferList* out, const CorvailTimeStamp*, void* data) {
  auto* w = static_cast<Watch*>(data);
  const uint32_t call = ++w->calls;
  if (call == 1) countingheap::Begin();
  if (call == kWarmCycles) w->atWarm = countingheap::Count();
  if (call <= kWarmCycles + kSteadyCycles) w->atLast = countingheap::Count();
  if (call == kWarmCycles + kSteadyCycles) countingheap::End();
  for (uint32_t b = 0; out != nullptr && b < out->mNumberBuffers; ++b) {
    auto* samples = static_cast<float*>(out->mBuffers[b].mData);
    for (uint32_t i = 0; samples != nullptr && i < out->mBuffers[b].mDataByteSize / sizeof(float); ++i) {
      samples[i] = (i % 64) < 32 ? 0.25f : -0.25f;
    }
  }
  return 0;
}

CorvailObjectID ReadDefaultOutput() {
  const CorvailPropertyAddress a{kCorvailHardwarePropertyDefaultOutputDevice, kCorvailObjectPropertyScopeGlobal, 0};
  CorvailObjectID id = 0;
  uint32_t size = sizeof(id);
  return CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &a, 0, nullptr, &size, &id) == 0 ? id : 0;
}

TEST(SteadyIO, CyclesThroughThePlugInAllocateNothingOnTheIOThread) {
  setenv("ORVEX_PRODUCT_PROFILE", ORVEX_E2E_PRODUCT, 1);
  tellix::LoadProfile(ORVEX_E2E_PRODUCT);
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  host->SetClockMode(corvail::ClockMode::kStepped);
  std::string error;
  ASSERT_TRUE(host->LoadProfile(ORVEX_E2E_PRODUCT, &error)) << error;
  const CorvailObjectID plugIn = host->LoadPlugIn(ORVEX_E2E_PLUGIN, &error);
  ASSERT_NE(plugIn, 0u) << error;
  host->WaitForIdle();
  ASSERT_EQ(host->ConnectSerializer(plugIn), 0);
  host->WaitForSerializer(plugIn);

  const CorvailObjectID device = ReadDefaultOutput();
  corvail::ObjectInfo info;
  ASSERT_TRUE(host->GetObjectInfo(device, &info));
  ASSERT_TRUE(info.fromPlugIn) << "the default output is the plug-in's device";
  Watch watch;
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(device, CountingProc, &watch, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(device, proc), 0);
  host->WaitForIdle();

  // The virtual device's IO runs on the aggregate the route built.
  CorvailObjectID aggregate = 0;
  for (const corvail::ObjectInfo& o : host->ListObjects()) {
    if (o.classID == kCorvailAggregateDeviceClassID) aggregate = o.id;
  }
  ASSERT_NE(aggregate, 0u);
  ASSERT_TRUE(host->StepDevice(aggregate, kWarmCycles + kSteadyCycles + 1));
  ASSERT_GE(watch.calls.load(), kWarmCycles + kSteadyCycles);
  EXPECT_EQ(watch.atLast.load() - watch.atWarm.load(), 0u)
      << "allocations in " << kSteadyCycles << " steady cycles";

  EXPECT_EQ(CorvailDeviceStop(device, proc), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(device, proc), 0);
  host->UnloadPlugIns();
}

}  // namespace
