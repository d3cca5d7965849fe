// What the IO thread calls on a chain allocates nothing.
#include <gtest/gtest.h>

#include "CountingHeap.h"
#include "DSPChainTestSupport.h"

namespace {

TEST(DSPChainRealtime, ProcessingCyclesAllocateNothing) {
  oxtest::SetUpDSPTests();
  struct Case {
    int processors;
    bool processMultiple;
  };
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
      ox::DSPChain::IOCycleScope scope(*chain);
    }
    EXPECT_EQ(countingheap::End(), 0u);
  }
}

}  // namespace
