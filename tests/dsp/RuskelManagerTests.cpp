// Speaker power logging against the in-process power log: chains whose protection processor
// answers given readings for a given number of sampling steps (then fails), sampled every
// millisecond. The DSP scope runs at its most verbose level, so the sampling steps' lines reach
// the capture sink.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "CountingHeap.h"
#include "LogTexts.h"
#include "WaitFor.h"
#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "dsp/RuskelManager.h"
#include "log/CaptureSink.h"
#include "services/Ruskel.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/IOCycleMark.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;

using oxtest::WaitFor;

// Each parameter answers its value for its number of reads (-1: always), then fails with 1.
class PowerChain : public ox::DSPChain {
 public:
  struct Answer {
    float mWatts;
    int mReads;
  };
  PowerChain(uint32_t inProtection, std::map<uint32_t, Answer> inAnswers)
      : ox::DSPChain("speaker"), mProtection(inProtection), mAnswers(std::move(inAnswers)) {}

  bool ContainsDSPProcessorType(ox::DSPProcessorType inType) override { return mProtection != 0 && inType == mProtection; }
  void SetUpSpeakerPowerTracking() override {
    if (mSpeakerPowerVendor == nullptr) mSpeakerPowerVendor = ox::RuskelManager::Create(std::chrono::milliseconds(1));
    ox::DSPChain::SetUpSpeakerPowerTracking();
  }
  int32_t GetDSPParameter(ox::DSPProcessorType, uint32_t inParameter, float& outValue, uint32_t) override {
    std::unique_lock<std::mutex> lock(mMutex);
    ++mReads;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return mReads != mBlockAtRead; });
    Answer& answer = mAnswers[inParameter];
    if (answer.mReads == 0) return 1;
    if (answer.mReads > 0) --answer.mReads;
    outValue = answer.mWatts;
    return 0;
  }

  int Reads() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mReads;
  }
  // The read of that number waits until Release.
  void BlockAtRead(int inRead) {
    std::lock_guard<std::mutex> lock(mMutex);
    mBlockAtRead = inRead;
  }
  bool WaitUntilBlocked() {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(20), [this] { return mReads == mBlockAtRead; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mMutex);
    mBlockAtRead = -1;
    mChanged.notify_all();
  }

 private:
  uint32_t mProtection;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::map<uint32_t, Answer> mAnswers;
  int mReads = 0;
  int mBlockAtRead = -1;
};

std::shared_ptr<PowerChain> MakePowerChain(uint32_t inProtection, std::map<uint32_t, PowerChain::Answer> inAnswers) {
  return std::static_pointer_cast<PowerChain>(ox::MakeSharedDSPChain(new PowerChain(inProtection, std::move(inAnswers))));
}

std::vector<services::PowerLogEvent> Events() { return services::CopyPowerLogEvents(); }

// An ended tracking is over once its vendor is gone and nothing in flight holds the manager (a
// scheduled step and the flush each hold it): their lines cannot reach a later case's sink.
bool WaitForTheEnd(const std::shared_ptr<ox::RuskelManager>& inManager) {
  // The caller's pointer and the chain's.
  constexpr long kOwners = 2;
  return WaitFor([&] { return inManager->CopyPowerVendor() == nullptr && inManager.use_count() == kOwners; });
}

void ExpectEvent(const services::PowerLogEvent& inEvent, const std::map<std::string, double>& inNumbers) {
  EXPECT_EQ(inEvent.category, 26u);
  EXPECT_EQ(inEvent.name, "Speaker Amp");
  ASSERT_EQ(inEvent.numbers.size(), inNumbers.size()) << inEvent.description;
  for (const auto& number : inNumbers) EXPECT_NEAR(inEvent.numbers.at(number.first), number.second, 1e-5) << number.first;
}

class RuskelManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    services::ClearPowerLog();
  }
  logging::CaptureSink mSink;
};

TEST_F(RuskelManagerTest, TwelveStepsMakeOneAveragedEventAndTheEndAClosingOne) {
  struct Case {
    const char* name;
    uint32_t protection;
    std::map<uint32_t, PowerChain::Answer> answers;
    int readsPerStep;
    int steps;  // of readings before every read fails
    std::map<std::string, double> average;
    std::map<std::string, double> closing;
  };
  const Case cases[] = {
      {"spp3, a minute", FourCC("spp3"), {{16, {1.2f, 12}}, {15, {1.0f, 12}}}, 2, 12,
       {{"Avg Watts Measured", 1.2}, {"Avg Watts Modelled", 1.0}},
       {{"Avg Watts Measured", 0.0}, {"Avg Watts Modelled", 0.0}}},
      {"spp3, three steps measured", FourCC("spp3"), {{16, {1.2f, 3}}, {15, {1.0f, 0}}}, 2, 3,
       {{"Avg Watts Measured", 0.3}},
       {{"Avg Watts Measured", 0.0}, {"Avg Watts Modelled", 0.0}}},
      {"spp2, modelled only", FourCC("spp2"), {{33, {1.0f, 12}}}, 1, 12, {{"Avg Watts Modelled", 1.0}},
       {{"Avg Watts Modelled", 0.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services::ClearPowerLog();
    auto chain = MakePowerChain(c.protection, c.answers);
    ox::RuskelManager::BeginPowerTracking(*chain);
    // The readings, then one step of failures: nothing more is sampled, but sampling goes on.
    ASSERT_TRUE(WaitFor([&] { return chain->Reads() >= c.readsPerStep * (c.steps + 2); }));
    const std::shared_ptr<ox::RuskelManager> manager = chain->GetSpeakerPowerVendor();
    ox::RuskelManager::EndRuskelTracking(manager);
    ox::RuskelManager::EndRuskelTracking(manager);  // the second finds nothing to post
    ASSERT_TRUE(WaitForTheEnd(manager));
    const std::vector<services::PowerLogEvent> events = Events();
    ASSERT_EQ(events.size(), 2u);
    ExpectEvent(events[0], c.average);
    ExpectEvent(events[1], c.closing);
    chain.reset();
  }
  EXPECT_GE(oxtest::CountStartingWith(mSink, "Failed to get measured power: 1"), 1u);
  EXPECT_GE(oxtest::CountStartingWith(mSink, "Failed to get modelled power: 1"), 1u);
}

TEST_F(RuskelManagerTest, AChainWithoutProtectionIsNotSampled) {
  auto chain = MakePowerChain(0, {});
  ox::RuskelManager::BeginPowerTracking(*chain);
  EXPECT_EQ(oxtest::CountText(mSink, "No power vendor present"), 1u);
  ox::RuskelManager::EndRuskelTracking(chain->GetSpeakerPowerVendor());
  ASSERT_TRUE(WaitFor([&] { return oxtest::CountText(mSink, "FlushRuskelEntries()") == 1; }));
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(chain->Reads(), 0);
  ox::RuskelManager::EndRuskelTracking(nullptr);
}

// Ending and at once beginning again leaves one sampling loop: while a step of the new tracking
// waits in its read, no other step is scheduled.
TEST_F(RuskelManagerTest, AnEndAndAQuickBeginLeaveOneSamplingLoop) {
  auto chain = MakePowerChain(FourCC("spp3"), {{16, {1.0f, -1}}, {15, {1.0f, -1}}});
  ox::RuskelManager::BeginPowerTracking(*chain);
  ASSERT_TRUE(WaitFor([&] { return chain->Reads() >= 4; }));
  ox::RuskelManager::EndRuskelTracking(chain->GetSpeakerPowerVendor());
  ox::RuskelManager::BeginPowerTracking(*chain);
  chain->BlockAtRead(chain->Reads() + 8);
  ASSERT_TRUE(chain->WaitUntilBlocked());
  const size_t dispatched = oxtest::CountText(mSink, "DispatchOneTime()");
  const size_t gathered = oxtest::CountStartingWith(mSink, "GatherPowerData() (mPowerVendor = ");
  EXPECT_GE(gathered, 6u);
  EXPECT_EQ(dispatched, gathered) << "a second loop has a step scheduled";
  chain->Release();
  const std::shared_ptr<ox::RuskelManager> manager = chain->GetSpeakerPowerVendor();
  ox::RuskelManager::EndRuskelTracking(manager);
  ASSERT_TRUE(WaitForTheEnd(manager));
  chain.reset();
}

// A client that stops from its own IO procedure ends the tracking inside the cycle: nothing of
// that comes from the heap, and the flush still runs on the manager's queue.
TEST_F(RuskelManagerTest, AnEndInsideAnIOCycleTakesNothingFromTheHeap) {
  auto chain = MakePowerChain(FourCC("spp3"), {{16, {1.0f, -1}}, {15, {1.0f, -1}}});
  ox::RuskelManager::BeginPowerTracking(*chain);
  ASSERT_TRUE(WaitFor([&] { return chain->Reads() >= 2; }));
  const std::shared_ptr<ox::RuskelManager> manager = chain->GetSpeakerPowerVendor();
  ox::AsyncExecutorImpl::InitializeShared();  // as the plug-in does when it is loaded
  size_t allocations = 0;
  {
    const ox::IOCycleScope cycle;
    countingheap::Begin();
    ox::RuskelManager::EndRuskelTracking(manager);
    allocations = countingheap::End();
  }
  EXPECT_EQ(allocations, 0u);
  ASSERT_TRUE(WaitForTheEnd(manager));
  ASSERT_TRUE(WaitFor([&] { return oxtest::CountText(mSink, "FlushRuskelEntries()") == 1; }));
  chain.reset();
}

}  // namespace
