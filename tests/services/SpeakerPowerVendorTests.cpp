// Speaker power tracking of a DSP chain: begun only where the chain has a protection processor,
// ended by a flush that runs later and drops the source.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "services/SpeakerPowerVendor.h"

namespace {

class ProtectedChain : public ox::DSPChain {
 public:
  ProtectedChain(bool inProtected) : ox::DSPChain("speaker"), mProtected(inProtected) {}
  bool ContainsDSPProcessorType(ox::DSPProcessorType type) override {
    return mProtected && type == corvail::FourCC("spp3");
  }

 private:
  bool mProtected;
};

// The flush is handed to other threads; wait for it with a generous limit.
bool WaitUntilNotTracking(const ox::SpeakerPowerVendor& vendor) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (vendor.IsTracking()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(RuskelManager, TracksOnlyAProtectedChainUntilTheFlushDropsItsSource) {
  for (const bool isProtected : {true, false}) {
    auto chain = ox::MakeSharedDSPChain(new ProtectedChain(isProtected));
    ox::RuskelManager::BeginPowerTracking(*chain);
    const std::shared_ptr<ox::SpeakerPowerVendor> vendor = chain->GetSpeakerPowerVendor();
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->IsTracking(), isProtected);
    EXPECT_EQ(vendor->CopySource() != nullptr, isProtected);

    ox::RuskelManager::EndRuskelTracking(vendor);
    EXPECT_TRUE(WaitUntilNotTracking(*vendor));
    // Tracking again sets the source up again.
    ox::RuskelManager::BeginPowerTracking(*chain);
    EXPECT_EQ(vendor->IsTracking(), isProtected);
    ox::RuskelManager::EndRuskelTracking(vendor);
    EXPECT_TRUE(WaitUntilNotTracking(*vendor));
  }
  ox::RuskelManager::EndRuskelTracking(nullptr);
}

}  // namespace
