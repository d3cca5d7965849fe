// Scheduling of the IO threads: a real-time clock's threads ask for SCHED_FIFO, every other clock
// leaves them at normal priority. The refusal is reported once per process, and its case gives up
// the privilege for good: it runs in a fresh process of its own.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "FreshProcess.h"
#include "RowSkips.h"
#include "corvail/IOEngine.h"
#include "log/CaptureSink.h"

namespace corvail {
namespace {

constexpr char kRefusal[] = "real-time scheduling refused (Operation not permitted): IO threads run at normal priority";

struct Policy {
  int policy = -1;
  int priority = -1;
};

// One run of a two-channel output device on the given clock; answers the IO thread's policy.
Policy RunOnce(ClockMode mode) {
  IOConfig config;
  config.deviceID = 5;
  config.nominalSampleRate = 48000.0;
  config.bufferFrameSize = 64;
  IOStreamConfig out;
  out.isInput = false;
  out.virtualFormat.mSampleRate = 48000.0;
  out.virtualFormat.mFormatID = kCorvailFormatLinearPCM;
  out.virtualFormat.mFormatFlags = kCorvailFormatFlagIsFloat | kCorvailFormatFlagIsPacked;
  out.virtualFormat.mBytesPerPacket = out.virtualFormat.mBytesPerFrame = 8;
  out.virtualFormat.mFramesPerPacket = 1;
  out.virtualFormat.mChannelsPerFrame = 2;
  out.virtualFormat.mBitsPerChannel = 32;
  out.physicalFormat = out.virtualFormat;
  out.endpoint = std::make_shared<StreamEndpoint>();
  config.outputStreams.push_back(out);
  IODeviceHooks hooks;
  hooks.config = [&config] { return config; };
  hooks.runningChanged = [] {};
  IOEngine engine(std::move(hooks));
  engine.SetClockMode(mode);

  Policy seen;
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void* data) -> CorvailStatus {
    auto* policy = static_cast<Policy*>(data);
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy->policy, &param);
    policy->priority = param.sched_priority;
    return 0;
  };
  CorvailDeviceIOProcID id = nullptr;
  EXPECT_EQ(engine.CreateIOProcID(proc, &seen, &id), 0);
  EXPECT_EQ(engine.Start(id), 0);
  if (mode == ClockMode::kStepped) {
    EXPECT_TRUE(engine.Step(1));
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (engine.CyclesRun() < 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  EXPECT_EQ(engine.Stop(id), 0);
  EXPECT_GE(engine.CyclesRun(), 1u);
  return seen;  // the thread has joined: its last write is visible
}

bool SystemAllowsFifo() {
  bool allowed = false;
  std::thread([&allowed] {
    sched_param param{};
    param.sched_priority = 1;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  }).join();
  return allowed;
}

TEST(IOThreadScheduling, RealTimeClockAsksForFifoBelowTheKernelOthersStayNormal) {
  logging::CaptureSink log;
  for (ClockMode mode : {ClockMode::kStepped, ClockMode::kAsFastAsPossible}) {
    EXPECT_EQ(RunOnce(mode).policy, SCHED_OTHER) << ClockModeName(mode);
  }
  // The other clocks' rows ran: only the real-time one is skipped where it cannot run.
  oxtest::RowSkips skips(2);
  if (!SystemAllowsFifo()) {
    skips.Skip("the real-time clock", "this system refuses real-time scheduling");
    return;
  }
  const Policy realtime = RunOnce(ClockMode::kRealTime);
  EXPECT_EQ(realtime.policy, SCHED_FIFO);
  EXPECT_EQ(realtime.priority, IOEngine::kRealtimePriority);
  EXPECT_EQ(log.CountOf(kRefusal), 0u);
}

// Without the right to real-time scheduling (no CAP_SYS_NICE, a real-time limit of 0), as in an
// unprivileged container.
void GiveUpRealtimePrivilege() {
  const rlimit none{0, 0};
  ASSERT_EQ(setrlimit(RLIMIT_RTPRIO, &none), 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  ASSERT_EQ(syscall(SYS_capget, &header, caps), 0);
  const uint32_t bit = 1u << (CAP_SYS_NICE % 32);
  auto& word = caps[CAP_SYS_NICE / 32];
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  ASSERT_EQ(syscall(SYS_capset, &header, caps), 0);
  ASSERT_FALSE(SystemAllowsFifo());
}

TEST(IOThreadScheduling, RefusedRealTimeRunsAtNormalPriorityAndIsReportedOnce) {
  oxtest::ExpectInAFreshProcess([] {
    GiveUpRealtimePrivilege();
    logging::CaptureSink log;
    for (int run = 0; run < 2; ++run) {
      const Policy seen = RunOnce(ClockMode::kRealTime);
      EXPECT_EQ(seen.policy, SCHED_OTHER) << "run " << run;
    }
    EXPECT_EQ(log.CountOf(kRefusal), 1u);
  });
}

}  // namespace
}  // namespace corvail
