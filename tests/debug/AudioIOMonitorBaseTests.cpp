// The monitor table's key and the two IO-thread taps, over a test kind that fills the table
// with counting capture objects.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "LogTexts.h"
#include "streams/AudioIOMonitorBase.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"

namespace {

using ox::StreamIdentity;

// Sends buffers through the two taps of an audio IO monitor and checks what reaches the capture
// objects in its table, along with the order and the text of the stream identities that key the
// table. A test puts a CountingCapturer under an identity through TableMonitor, calls a tap, then
// reads the tallies in a Counts. The tallies lie outside the capturer, which holds them by
// reference, so a destruction can still be read once the object is gone.
struct Counts {
  int mWrites = 0;
  int mTimedWrites = 0;
  int mDestroyed = 0;
  uint32_t mLastFrames = 0;
  int64_t mLastSampleTime = 0;
  const void* mLastData = nullptr;
};

class CountingCapturer : public ox::AudioCapturer {
 public:
  explicit CountingCapturer(Counts& ioCounts) : mCounts(ioCounts) {}
  ~CountingCapturer() override { ++mCounts.mDestroyed; }
  // The input tap is given a single buffer while a capture takes a list, so the check for one
  // buffer here confirms that the monitor wraps it.
  int32_t WriteBufferList(uint32_t inFrames, const CorvailBufferList* inBuffers, uint32_t inFlags) override {
    EXPECT_EQ(inBuffers->mNumberBuffers, 1u);
    EXPECT_EQ(inFlags, 0u);
    ++mCounts.mWrites;
    mCounts.mLastFrames = inFrames;
    mCounts.mLastData = inBuffers->mBuffers[0].mData;
    // The hook runs while the monitor's tap is still on the stack, which lets a test change the
    // table in the middle of a write. An unset hook is skipped, since calling an empty
    // std::function throws.
    if (mDuringWrite) mDuringWrite();
    return 0;
  }
  int32_t WriteBufferListAtTime(uint32_t inFrames, const CorvailBufferList* inBuffers, uint32_t inFlags,
                                int64_t inSampleTime) override {
    EXPECT_EQ(inFlags, 0u);
    ++mCounts.mTimedWrites;
    mCounts.mLastFrames = inFrames;
    mCounts.mLastSampleTime = inSampleTime;
    mCounts.mLastData = inBuffers->mBuffers[0].mData;
    return 0;
  }
  std::function<void()> mDuringWrite;

 private:
  Counts& mCounts;
};

// The concrete kinds fill the table through SetStreamFormat; this one lets the test do it.
class TableMonitor : public ox::AudioIOMonitorBase {
 public:
  explicit TableMonitor(bool inEnabled) : AudioIOMonitorBase(inEnabled) {}
  void SetStreamFormat(const StreamIdentity&, const CorvailStreamBasicDescription&, const ox::PortList&) override {}
  void StartIO() override {}
  void StopIO() override {}
  // Writes straight into the base class's table, whether the monitor is enabled or not. An
  // existing entry is overwritten, and a null capture still makes an entry.
  void Put(const StreamIdentity& inIdentity, std::shared_ptr<ox::AudioCapturer> inCapture) {
    mCaptures[inIdentity] = std::move(inCapture);
  }
};

TEST(StreamIdentity, OrdersByItsFieldsInTurnAsSignedNumbers) {
  const ox::StreamIdentityLess less;
  // Neighbours differ so that an earlier field outweighs a later one: {0, 0, 0, 5} comes before
  // {0, 0, 1, -3}. The leading -1 would sort after 0 and 5 if the fields were compared as
  // unsigned.
  const std::vector<StreamIdentity> ascending = {
      {0, 0, 0, -1}, {0, 0, 0, 0}, {0, 0, 0, 5}, {0, 0, 1, -3}, {0, 1, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(less(ascending[i], ascending[i + 1])) << i;
    EXPECT_FALSE(less(ascending[i + 1], ascending[i])) << i;
  }
  // Equal identities must not be less than one another, or a map would take them for two keys.
  EXPECT_FALSE(less({1, 1, 2, 3}, {1, 1, 2, 3}));
}

TEST(StreamIdentity, ReadsAsDirectionSideStageAndIndex) {
  // Values outside the usual range still give a text: side 5 reads as Underlying, and stage 7,
  // like stage 0, adds no stage words.
  const std::pair<StreamIdentity, const char*> cases[] = {
      {{0, 0, 1, 0}, "Input, Client, pre-DSP, Index: 0"},
      {{1, 1, 2, 3}, "Output, Underlying, post-DSP, Index: 3"},
      {{2, 0, 0, -1}, "Output, Client, Index: -1"},
      {{0, 5, 7, 2}, "Input, Underlying, Index: 2"},
  };
  for (const auto& [identity, text] : cases) EXPECT_EQ(ox::StreamIdentityToString(identity), text);
}

class MonitorTaps : public ::testing::Test {
 protected:
  static CorvailBuffer Buffer(void* inData) { return CorvailBuffer{2, 64, inData}; }
  static CorvailBufferList List(void* inData) { return CorvailBufferList{1, {Buffer(inData)}}; }

  Counts mCounts;
  float mSamples[16] = {};
};

TEST_F(MonitorTaps, AnEnabledMonitorHandsEachTapToItsStreamsCapture) {
  TableMonitor monitor(true);
  monitor.Put({0, 0, 1, 0}, std::make_shared<CountingCapturer>(mCounts));
  monitor.ProcessInputBuffer({0, 0, 1, 0}, Buffer(mSamples), 8);
  EXPECT_EQ(mCounts.mWrites, 1);
  EXPECT_EQ(mCounts.mLastFrames, 8u);
  EXPECT_EQ(mCounts.mLastData, mSamples);
  const CorvailBufferList list = List(mSamples);
  monitor.ProcessOutputBuffer({0, 0, 1, 0}, list, 4, -12);
  EXPECT_EQ(mCounts.mTimedWrites, 1);
  EXPECT_EQ(mCounts.mLastSampleTime, -12);
  monitor.ProcessInputBuffer({0, 0, 1, 1}, Buffer(mSamples), 8);  // only the index differs
  EXPECT_EQ(mCounts.mWrites, 1);
}

TEST_F(MonitorTaps, NothingIsRecordedWithoutACaptureOrWhileDisabled) {
  TableMonitor disabled(false);
  disabled.Put({0, 0, 1, 0}, std::make_shared<CountingCapturer>(mCounts));
  TableMonitor empty(true);
  empty.Put({0, 0, 1, 0}, nullptr);  // the library was missing
  const CorvailBufferList nullList = List(nullptr);
  // One monitor has a capture but is off, the other is on but holds a null capture, and the second
  // identity is in neither table. The data is null too, so the input tap has to give up before its
  // null check, which would throw.
  for (TableMonitor* monitor : {&disabled, &empty}) {
    for (const StreamIdentity& identity : {StreamIdentity{0, 0, 1, 0}, StreamIdentity{1, 0, 2, 0}}) {
      EXPECT_NO_THROW(monitor->ProcessInputBuffer(identity, Buffer(nullptr), 8));
      EXPECT_NO_THROW(monitor->ProcessOutputBuffer(identity, nullList, 8, 0));
    }
  }
  EXPECT_EQ(mCounts.mWrites + mCounts.mTimedWrites, 0);
  // FindCapture returns a pointer to the table's entry, so it is null for a missing entry and not
  // for an entry whose capture is null.
  EXPECT_TRUE(disabled.FindCapture({0, 0, 1, 0}) != nullptr) << "the entry is there all the same";
  EXPECT_EQ(disabled.FindCapture({0, 0, 1, 1}), nullptr);
}

TEST_F(MonitorTaps, OnlyTheSingleBufferTapRefusesNullData) {
  TableMonitor monitor(true);
  monitor.Put({1, 0, 2, 0}, std::make_shared<CountingCapturer>(mCounts));
  try {
    monitor.ProcessInputBuffer({1, 0, 2, 0}, Buffer(nullptr), 8);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "data buffer is NULL");
  }
  EXPECT_EQ(mCounts.mWrites, 0);
  EXPECT_NE(monitor.FindCapture({1, 0, 2, 0}), nullptr) << "the table is unchanged";
  const CorvailBufferList nullList = List(nullptr);
  monitor.ProcessOutputBuffer({1, 0, 2, 0}, nullList, 8, 0);
  EXPECT_EQ(mCounts.mTimedWrites, 1);
  EXPECT_EQ(mCounts.mLastData, nullptr);
}

// A replaced capture lives until the tap that still holds it returns, and dies once.
TEST_F(MonitorTaps, AReplacedCaptureOutlivesTheTapHoldingIt) {
  TableMonitor monitor(true);
  auto first = std::make_shared<CountingCapturer>(mCounts);
  // The shared pointer is moved into the table, so the test keeps a bare pointer and no reference
  // that would hold the capture alive by itself.
  CountingCapturer* const raw = first.get();
  monitor.Put({0, 0, 1, 0}, std::move(first));
  Counts second;
  // Starts at -1 so that a hook that did not run cannot pass for a count of 0.
  int destroyedDuringWrite = -1;
  raw->mDuringWrite = [&] {
    monitor.Put({0, 0, 1, 0}, std::make_shared<CountingCapturer>(second));
    destroyedDuringWrite = mCounts.mDestroyed;
  };
  monitor.ProcessInputBuffer({0, 0, 1, 0}, Buffer(mSamples), 8);
  // The table has already dropped its reference here, so 0 shows that the running tap holds one of
  // its own; the count becomes 1 when the tap returns.
  EXPECT_EQ(destroyedDuringWrite, 0);
  EXPECT_EQ(mCounts.mDestroyed, 1);
  monitor.ProcessInputBuffer({0, 0, 1, 0}, Buffer(mSamples), 8);
  EXPECT_EQ(second.mWrites, 1);
  EXPECT_EQ(mCounts.mDestroyed, 1);
}

}  // namespace
