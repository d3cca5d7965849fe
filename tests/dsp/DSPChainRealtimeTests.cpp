// What the IO thread calls on a chain allocates nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "CountingHeap.h"
#include "DSPChainTestSupport.h"
#include "TestPorts.h"
#include "services/NotificationManager.h"
#include "utilities/AsyncExecution.h"

namespace {

// Checks that the calls an IO thread makes on a chain take no heap block and do not wait for the
// control side. Each test does everything that may allocate first: making the chain, setting its
// format and building the buffer lists. Only then does it open a counting section with Begin, and
// End gives the number of allocations since. Further checks show that the calls really did their
// work, so a count of zero cannot come from a call that did nothing.
TEST(DSPChainRealtime, ProcessingCyclesAllocateNothing) {
  oxtest::SetUpDSPTests();
  struct Case {
    int processors;
    bool processMultiple;
  };
  // The cases run from an empty chain to four processors in a row; in the last one a mixer is put
  // at index 1, between the two volumes.
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{4, false}, Case{2, true}}) {
    SCOPED_TRACE(c.processors);
    auto chain = oxtest::MakeChain("realtime");
    for (int k = 0; k < c.processors; ++k) chain->AddDSPProcessor(oxtest::MakeVolume(1.5f));
    if (c.processMultiple) {
      chain->AddDSPProcessorAtChainIndex(
          ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kMixerSubType, 0), 1);
    }
    chain->InitializeDSPChain(nullptr);
    ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
    oxtest::StereoList input(512, 0.5f), output(512);
    countingheap::Begin();
    for (int cycle = 0; cycle < 16; ++cycle) {
      oxtest::Process(*chain, input, output, 512);
      chain->ProcessDosimetrySPL(CorvailTimeStamp{});
      // Entering and leaving a cycle is part of what the IO thread does, so the scope object is
      // made and destroyed inside the counted loop.
      ox::DSPChain::CycleInFlight scope(*chain);
    }
    EXPECT_EQ(countingheap::End(), 0u);
  }
}

// The meter's readings go to the analysis library without the chain mutex, a wait or a heap block.
TEST(DSPChainRealtime, HandingOverTheMetersReadingsAllocatesNothing) {
  oxtest::SetUpDSPTests();
  void* const library = dlopen(std::getenv("ORVEX_LIBRARY_PATH_LIBGORVANE"), RTLD_LAZY);
  ASSERT_NE(library, nullptr);
  const auto* calls = static_cast<std::atomic<uint32_t>*>(dlsym(library, "gGorvaneProcessSPLCalls"));
  auto chain = oxtest::MakeChain("metered");
  chain->AddDSPProcessor(oxtest::MakeVolume(1.0f));
  chain->AddDSPProcessor(
      ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kLevelMeterSubType, 0));
  chain->SetPorts({std::make_shared<oxtest::TestPort>(corvail::FourCC("phpw"))});
  chain->InitializeDSPChain(nullptr);
  ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
  // Without this the hand-over could return early, and the allocation count would prove nothing.
  ASSERT_TRUE(chain->GetReportSPL());
  oxtest::StereoList input(512, 0.5f), output(512);
  oxtest::Process(*chain, input, output, 512);
  const uint32_t before = calls->load();
  // A control thread holds the chain mutex throughout: the hand-over must not need it.
  std::atomic<int> stage{0};
  // The stages go from 0 to 1 once the mutex is held, and to 2 when it may be released. Stage 2 is
  // set only after all hand-overs, so a hand-over that needed the mutex would hang the test here,
  // not merely slow it down.
  std::thread holder([&] {
    ox::VLMutex::Locker held(chain->GetChainMutex());
    stage = 1;
    while (stage.load() != 2) std::this_thread::yield();
  });
  while (stage.load() != 1) std::this_thread::yield();
  countingheap::Begin();
  for (int cycle = 0; cycle < 16; ++cycle) chain->ProcessDosimetrySPL(CorvailTimeStamp{});
  EXPECT_EQ(countingheap::End(), 0u);
  stage = 2;
  holder.join();
  EXPECT_EQ(calls->load() - before, 16u);
}

TEST(DSPChainRealtime, AResetRequestedFromTheIOThreadRunsOnTheMessengersQueue) {
  oxtest::SetUpDSPTests();
  ox::NotificationManager::Create("OX");
  // The request below travels through this messenger, which gets its queue from the notification
  // manager made just before.
  ox::CreateRealtimeMessenger(&ox::NotificationManager::GetInstanceQueue);
  auto chain = oxtest::MakeChain("reset");
  auto made = oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)));
  chain->AddDSPProcessor(made.instance);
  // Setting up may already have reset the unit, so the test looks for one more reset than this
  // count.
  const uint32_t resets = made.unit->CallCount(mirelon::Unit::Call::Reset);
  countingheap::Begin();
  chain->RequestResetProcessors();
  EXPECT_EQ(countingheap::End(), 0u);
  // The request returns before the reset has run on the other queue, so the test polls. If twenty
  // seconds pass without a reset, the comparison after the loop fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (made.unit->CallCount(mirelon::Unit::Call::Reset) == resets && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(made.unit->CallCount(mirelon::Unit::Call::Reset), resets + 1);
  // A request the chain outlives by nothing: the message ends on its own.
  chain->RequestResetProcessors();
  chain.reset();
}

}  // namespace
