// An IO thread processing without pause while a control thread edits the list.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DSPChainTestSupport.h"

namespace {

// Runs an IO thread that processes constant input while the main thread adds and removes a second
// processor ten thousand times. Each cycle must output one of the values a complete list can give;
// everything else is counted as torn and checked after the thread has ended.
TEST(DSPChainStress, EveryCycleSeesAWholeListWhileTheListChanges) {
  oxtest::SetUpDSPTests();
  auto chain = oxtest::MakeChain("stress");
  chain->AddDSPProcessor(oxtest::MakeVolume(2));
  chain->InitializeDSPChain(nullptr);
  ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);

  std::atomic<bool> done{false};
  std::atomic<uint32_t> cycles{0};
  std::atomic<uint32_t> torn{0};
  std::thread io([&] {
    oxtest::StereoList input(256, 1.0f), output(256);
    while (!done.load()) {
      oxtest::Process(*chain, input, output, 256);
      // [A] gives 2, [A, X] laid out gives 6, a relayout in progress gives silence.
      const float first = output.left[0];
      const bool whole = first == 0.0f || first == 2.0f || first == 6.0f;
      // Samples from the start, the middle and the end of the two channels must agree, which
      // catches a list that changed within a cycle.
      if (!whole || output.left[255] != first || output.right[128] != first) torn.fetch_add(1);
      cycles.fetch_add(1);
    }
  });

  int failures = 0;
  for (int edit = 0; edit < 10000; ++edit) {
    auto extra = oxtest::MakeVolume(3);
    extra->Initialize();
    failures += chain->AddDSPProcessor(extra) != 0;
    if (edit % 100 == 0) failures += oxtest::SetStereoFormat(*chain) != 0;
    failures += chain->DestroyDSPProcessorInstance(extra->GetInstanceID()) != 0;
  }
  EXPECT_EQ(failures, 0);
  // One cycle may already be under way here, so two more are awaited: the second surely began
  // after the last edit.
  const uint32_t before = cycles.load();
  while (cycles.load() < before + 2) std::this_thread::yield();
  done = true;
  io.join();
  EXPECT_EQ(torn.load(), 0u);
  EXPECT_EQ(oxtest::InstanceIDs(*chain).size(), 1u);
}

}  // namespace
