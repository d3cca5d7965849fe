// The plug-in loaded into the in-process host on a product (the generic one, or a model family's
// that the run names), as orvex-host loads it: once
// IO on its default device is steady, a cycle through the whole path (the client's procedure on
// the virtual device, the aggregate and its processing, the simulated hardware) allocates nothing
// on the IO thread, and the plug-in's code there takes no blocking lock and waits for nothing.
// So on the product's start-up route (its speaker) and on its call route: the one the run names
// in ORVEX_E2E_CALL_ROUTE ("<category> <mode>"), else the generic product's play and record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "CountingHeap.h"
#include "LoadedPlugInHost.h"
#include "LockWatch.h"
#include "PlugInRoute.h"
#include "RouteRequest.h"

namespace {

constexpr uint32_t kWarmCycles = 16;
constexpr uint32_t kSteadyCycles = 64;

struct Watch {
  std::atomic<uint32_t> calls{0};
  std::atomic<size_t> atWarm{0};
  std::atomic<size_t> atLast{0};
  std::atomic<size_t> locksAtWarm{0};
  std::atomic<size_t> locksAtLast{0};
};

// Counts on the IO thread itself: what the thread allocated between two of its calls is what the
// path around the call allocated.
CorvailStatus CountingProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                           CorvailBufferList* out, const CorvailTimeStamp*, void* data) {
  auto* w = static_cast<Watch*>(data);
  const uint32_t call = ++w->calls;
  if (call == 1) {
    countingheap::Begin();
    lockwatch::Begin();
  }
  if (call == kWarmCycles) {
    w->atWarm = countingheap::Count();
    w->locksAtWarm = lockwatch::Count();
  }
  if (call <= kWarmCycles + kSteadyCycles) {
    w->atLast = countingheap::Count();
    w->locksAtLast = lockwatch::Count();
  }
  if (call == kWarmCycles + kSteadyCycles) {
    countingheap::End();
    lockwatch::End();
  }
  loadedplugin::PlaySquare(out);
  return 0;
}

struct Route {
  std::string category;  // empty: the start-up route
  std::string mode;
};

Route CallRoute() {
  const char* named = std::getenv("ORVEX_E2E_CALL_ROUTE");
  std::istringstream words(named != nullptr && *named != '\0' ? named : "cpar imdf");
  Route route;
  words >> route.category >> route.mode;
  return route;
}

void ExpectSteadyIO(const Route& inRoute) {
  std::string error;
  loadedplugin::LoadedPlugIn loaded = loadedplugin::Load(loadedplugin::ProfileOr(ORVEX_E2E_PRODUCT), ORVEX_E2E_PLUGIN, &error);
  ASSERT_NE(loaded.host, nullptr) << error;
  corvail::Host* const host = loaded.host.get();
  ASSERT_TRUE(lockwatch::Watch(std::strrchr(ORVEX_E2E_PLUGIN, '/')));
  if (!inRoute.category.empty()) {
    ASSERT_EQ(routerequest::RequestRoute(loaded.plugIn, inRoute.category.c_str(), inRoute.mode.c_str()), 0)
        << "'" << inRoute.category << "' '" << inRoute.mode << "'";
    pluginroute::Settle(*host, loaded.plugIn);
    const CorvailPropertyAddress current{kOrvexPlugInPropertyCurrentCategory, kCorvailObjectPropertyScopeGlobal, 0};
    uint32_t category = 0;
    uint32_t size = sizeof(category);
    ASSERT_EQ(CorvailObjectGetPropertyData(loaded.plugIn, &current, 0, nullptr, &size, &category), 0);
    EXPECT_EQ(corvail::FourCCToString(category), inRoute.category);
  }

  const CorvailObjectID device = loadedplugin::DefaultOutputDevice();
  corvail::ObjectInfo info;
  ASSERT_TRUE(host->GetObjectInfo(device, &info));
  ASSERT_TRUE(info.fromPlugIn) << "the default output is the plug-in's device";
  if (lockwatch::Available()) {
    // The watch sees the plug-in's locks: a read of its device's state takes the device's state mutex.
    const CorvailPropertyAddress alive{kCorvailDevicePropertyDeviceIsAlive, kCorvailObjectPropertyScopeGlobal,
                                       kCorvailObjectPropertyElementMaster};
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    lockwatch::Begin();
    ASSERT_EQ(CorvailObjectGetPropertyData(device, &alive, 0, nullptr, &size, &value), 0);
    EXPECT_GT(lockwatch::End(), 0u) << "the watch saw none of the plug-in's locks";
  }
  Watch watch;
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(device, CountingProc, &watch, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(device, proc), 0);
  host->WaitForIdle();

  // The virtual device's IO runs on the aggregate the route built.
  const CorvailObjectID aggregate = loadedplugin::RouteAggregate(*host);
  ASSERT_NE(aggregate, 0u);
  // A cycle that meets a lock held by the start's follow-up work skips the client's procedure, so
  // step until the procedure ran often enough.
  for (uint32_t i = 0; i < 8 * (kWarmCycles + kSteadyCycles) && watch.calls.load() <= kWarmCycles + kSteadyCycles; ++i) {
    ASSERT_TRUE(host->StepDevice(aggregate, 1));
  }
  ASSERT_GT(watch.calls.load(), kWarmCycles + kSteadyCycles);
  EXPECT_EQ(watch.atLast.load() - watch.atWarm.load(), 0u)
      << "allocations in " << kSteadyCycles << " steady cycles";
  // A sanitizer owns the thread library's lock entry points, so only the plain builds count them.
  if (lockwatch::Available()) {
    EXPECT_EQ(watch.locksAtLast.load() - watch.locksAtWarm.load(), 0u)
        << "blocking locks or waits of the plug-in in " << kSteadyCycles << " steady cycles";
  }

  EXPECT_EQ(CorvailDeviceStop(device, proc), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(device, proc), 0);
  host->UnloadPlugIns();
}

TEST(SteadyIO, CyclesThroughThePlugInAllocateNothingAndTakeNoBlockingLockOnTheIOThread) { ExpectSteadyIO({}); }

TEST(SteadyIO, CallRouteCyclesAllocateNothingAndTakeNoBlockingLockOnTheIOThread) { ExpectSteadyIO(CallRoute()); }

}  // namespace
