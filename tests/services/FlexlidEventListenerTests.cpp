// The cover sensor over the in-process HID event system: cover services (primary usage 11:1)
// with the two vendor keys, on a queue of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "LogTexts.h"
#include "dispatch/Queue.h"
#include "harvold/HID.h"
#include "log/CaptureSink.h"
#include "services/FlexlidEventListener.h"
#include "utilities/Log.h"

namespace {

// Feeds the cover sensor with key states, through HID services or by direct reports, and checks
// which states its listeners hear and in what order. AddCover registers a service with the HID
// system, which outlives a single test, so TearDown takes the services out again. The sensor works
// on mQueue, so after a key or service change a test calls Settle before it reads the states. The
// first state is different: AddListener delivers it before it returns.
const harvold::HIDUsage kOpenKey{0xFF09, 1};
const harvold::HIDUsage kFlapKey{0xFF09, 2};

// Keeps each state in order of arrival, repeats included. The lock is needed because the sensor
// may call from the queue's thread while the test reads.
class RecordingListener : public ox::FlexlidStateListener {
 public:
  void FlexlidStateChanged(ox::FlexlidState inState) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mStates.push_back(inState);
  }
  // Returns a copy made under the lock, so a comparison is not disturbed by a state that arrives
  // meanwhile.
  std::vector<ox::FlexlidState> States() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStates;
  }

 private:
  std::mutex mMutex;
  std::vector<ox::FlexlidState> mStates;
};

class FlexlidTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  void TearDown() override {
    for (const uint64_t service : mServices) harvold::RemoveHIDService(service);
  }
  // The returned number is needed to change a key or remove the service later. Another page makes
  // a service that the sensor should not match.
  uint64_t AddCover(bool inOpenKey, bool inFlapKey, uint32_t inPage = 11) {
    mServices.push_back(harvold::AddHIDService(inPage, 1, {{kOpenKey, inOpenKey}, {kFlapKey, inFlapKey}}));
    return mServices.back();
  }
  // An empty block run with sync returns only when the blocks queued before it are done. Calling
  // this from a block on mQueue would deadlock.
  void Settle() { dispatch::sync(mQueue, [] {}); }

  const dispatch::QueueRef mQueue = dispatch::queue_create("cover test queue");
  std::vector<uint64_t> mServices;
  logging::CaptureSink mSink;
};

TEST_F(FlexlidTest, TheCoverIsClosedOnlyWithBothKeysDownOnAnyMatchedServices) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, bool>> covers;  // open key, flap key per service
    ox::FlexlidState expected;
  };
  // The keys are combined over the services: in the last case one cover gives the open key and the
  // other the flap key, and together they count as closed.
  const Case cases[] = {
      {"open key alone", {{true, false}}, ox::kFlexlidState_Open},
      {"both keys", {{true, true}}, ox::kFlexlidState_Closed},
      {"flap key alone", {{false, true}}, ox::kFlexlidState_Open},
      {"one key on each of two services", {{true, false}, {false, true}}, ox::kFlexlidState_Closed},
  };
  for (const Case& c : cases) {
    for (const auto& cover : c.covers) AddCover(cover.first, cover.second);
    // Both keys are down here, so if this service were matched, the cases with one key would turn
    // out closed.
    AddCover(true, true, 12);  // not a cover service
    RecordingListener listener;
    {
      ox::FlexlidEventListenerImpl sensor(mQueue);
      sensor.AddListener(&listener);
      EXPECT_EQ(listener.States(), std::vector<ox::FlexlidState>{c.expected}) << c.name;
    }
    // Called by hand so that the next case starts without covers; clearing the list keeps these
    // services from being removed again at the end of the test.
    TearDown();
    mServices.clear();
  }
}

TEST_F(FlexlidTest, ListenersHearEveryChangeOfStateOnlyWhileAdded) {
  const uint64_t cover = AddCover(false, false);
  RecordingListener once;
  RecordingListener twice;
  auto sensor = std::make_unique<ox::FlexlidEventListenerImpl>(mQueue);
  sensor->AddListener(&once);
  sensor->AddListener(&twice);
  sensor->AddListener(&twice);
  EXPECT_EQ(once.States(), std::vector<ox::FlexlidState>{ox::kFlexlidState_Open}) << "told at once";

  // The open key alone leaves the cover open and tells nobody; the flap key then completes the
  // pair, so two key changes add one state.
  harvold::SetHIDKeyState(cover, kOpenKey, true);
  harvold::SetHIDKeyState(cover, kFlapKey, true);
  Settle();
  EXPECT_EQ(once.States(), (std::vector<ox::FlexlidState>{ox::kFlexlidState_Open, ox::kFlexlidState_Closed}));
  // 0 is open and 1 is closed: the zeros come from the two AddListener calls, the ones from a
  // single change.
  EXPECT_EQ(twice.States(), (std::vector<ox::FlexlidState>{0, 0, 1, 1})) << "added twice, told twice";

  sensor->RemoveListener(&twice);
  harvold::RemoveHIDService(cover);
  Settle();
  EXPECT_EQ(once.States().back(), ox::kFlexlidState_Open) << "without its service the cover counts as open";
  EXPECT_EQ(twice.States().size(), 4u) << "one removal removes both";
  EXPECT_EQ(oxtest::CountText(mSink, "IOHIDEventSystemClientCopyServices(mHidSystemClient) returned null"), 2u);

  EXPECT_THROW(sensor->AddListener(nullptr), std::logic_error);
  EXPECT_THROW(sensor->RemoveListener(nullptr), std::logic_error);

  sensor.reset();
  // Counted after the sensor is gone, so the closed cover added next would show up as an extra
  // state.
  const size_t heard = once.States().size();
  AddCover(true, true);
  Settle();
  EXPECT_EQ(once.States().size(), heard) << "nothing after the sensor is gone";
}

TEST_F(FlexlidTest, EveryReportIsLoggedButOnlyAChangeIsTold) {
  RecordingListener listener;
  ox::FlexlidEventListenerImpl sensor(mQueue);
  sensor.AddListener(&listener);
  // The names are joined in bit order, and the separator stays even without the open bit, so 2
  // reads " | Flap1". 57 is 1 + 8 + 16 + 32.
  const std::map<uint32_t, const char*> texts{
      {3, "Open | Flap1"}, {7, "Open | Flap1 | Flap2"}, {2, " | Flap1"}, {0, "None"}, {57, "Open | Flap3 | Attach | StateUnknown"}};
  for (const uint32_t bits : {3u, 7u, 2u, 0u, 57u}) {
    // Reports are handed over on the sensor's own queue, so they cannot overlap with its other
    // work there.
    dispatch::sync(mQueue, [&] { sensor.HandleHIDState(bits); });
    EXPECT_EQ(oxtest::CountText(mSink, std::string("HallEffectSensorListener state = ") + texts.at(bits)), 1u) << bits;
  }
  // The first 0 comes from AddListener. 3 has both low bits and closes the cover, 7 keeps it
  // closed, 2 lacks the open bit and opens it; 0 and 57 leave it open.
  EXPECT_EQ(listener.States(), (std::vector<ox::FlexlidState>{0, 1, 0})) << "7 after 3 and 57 after 0 change nothing";

  // Without the sensor nobody is ever told.
  ox::FlexlidEventListenerNull none;
  RecordingListener ignored;
  none.AddListener(&ignored);
  none.RemoveListener(&ignored);
  EXPECT_TRUE(ignored.States().empty());
  EXPECT_STREQ(ox::FlexlidStateToString(1), "Closed");
  EXPECT_THROW(ox::FlexlidStateToString(2), std::logic_error);
}

}  // namespace
