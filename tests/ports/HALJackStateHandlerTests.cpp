// Identifying the headset behind a jack, and the jack changes the host announces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HostDeviceTestSupport.h"
#include "TestPorts.h"
#include "dispatch/Queue.h"
#include "ports/HALJackStateHandler.h"
#include "services/NotificationManager.h"

namespace porttest {
namespace {

using ox::HALJackStateHandler;

// Covers two sides of jack handling: the choice of a descriptor code from the jack states and the
// device's 'head' dictionary, and the path of a host announcement to a listener. The descriptor
// tests call the static function with a bare test device, where the dictionary built here holds
// one number under "earpiece design". The handler tests use a device of the in-process host: Plug
// changes its jacks, the handler queues an update on the notification queue, and a Report receives
// the outcome. Draining, suspending and resuming that queue is what makes the order of events
// certain.
TL::QB::ObjectRef HeadsetInfo(uint32_t inEarpieceDesign) {
  QBMutableDictionaryRef info = QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks,
                                                          &kQBTypeDictionaryValueCallBacks);
  QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt32Type, &inEarpieceDesign);
  QBDictionarySetValue(info, QBSTR("earpiece design"), number);
  // Once stored, the number belongs to the dictionary, so the creation reference is given up here.
  QBRelease(number);
  // The wrapper takes over the created reference without adding one, so no release follows.
  return TL::QB::ObjectRef(info);
}

// Goes by whether the variable exists, not by its text: set to "", it still counts as an override
// run, which is the run where no headset matches.
bool HasOverride() { return std::getenv("ORVEX_TEST_HEADSET_OVERRIDE") != nullptr; }

TEST(JackDescriptor, FollowsTheJacksAndTheEarpieceDesign) {
  if (HasOverride()) GTEST_SKIP() << "this run identifies by the override";
  struct Case {
    bool mInput, mOutput;
    int mDesign;  // -1: the device has no 'head'; -2: reading 'head' fails
    const char* mDescriptor;
  };
  // Design 5 follows the jacks, 'jdhp' with the output alone and 'jdhs' with both, while design 7
  // gives 'jkw3' either way.
  const std::vector<Case> cases = {
      {false, true, 2, "zm07"}, {false, true, 5, "jdhp"}, {true, true, 5, "jdhs"}, {false, true, 1, "jkw2"},
      {false, true, 3, "zm08"}, {false, true, 4, "jkw1"}, {false, true, 6, "zm04"}, {false, true, 7, "jkw3"},
      {false, true, 8, "zm05"}, {true, true, 7, "jkw3"},
      // The headset information is not read without a connected output.
      {true, false, -2, "jdhs"}, {false, false, -2, ""},
      // A jack without headset information still reports the plain kind.
      {false, true, -1, "jdhp"}, {true, true, -1, "jdhs"},
  };
  for (const Case& c : cases) {
    oxtest::TestPhysicalDevice device;
    if (c.mDesign >= 0) device.mProperties.SetObject(FourCC("head"), HeadsetInfo(static_cast<uint32_t>(c.mDesign)));
    if (c.mDesign == -2) device.mProperties.SetThrows(FourCC("head"), static_cast<int32_t>(FourCC("what")));
    // An empty text stands for descriptor 0 and is turned into it here instead of going through
    // Code.
    const uint32_t expected = c.mDescriptor[0] == '\0' ? 0 : oxtest::Code(c.mDescriptor);
    EXPECT_EQ(HALJackStateHandler::DetermineJackDescriptor(c.mInput, c.mOutput, &device), expected)
        << c.mInput << c.mOutput << " design " << c.mDesign;
  }
}

// Run again with "HeadsetOverride" set; ORVEX_TEST_HEADSET_OVERRIDE names the descriptor it gives
// ("" when it matches no headset).
TEST(JackDescriptor, TheOverrideDecidesWheneverTheOutputIsConnected) {
  if (!HasOverride()) GTEST_SKIP() << "this run has no override";
  ox::InitializeLogging();
  logging::CaptureSink sink;
  const std::string wanted = std::getenv("ORVEX_TEST_HEADSET_OVERRIDE");
  oxtest::TestPhysicalDevice device;
  // By itself design 2 would give 'zm07', as in the table above, so neither 'jdhp' nor the wanted
  // code can come from the device's own answer.
  device.mProperties.SetObject(FourCC("head"), HeadsetInfo(2));
  EXPECT_EQ(HALJackStateHandler::DetermineJackDescriptor(false, false, &device), 0u);
  EXPECT_EQ(HALJackStateHandler::DetermineJackDescriptor(true, false, &device), FourCC("jdhs"));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(HALJackStateHandler::DetermineJackDescriptor(false, true, &device),
              wanted.empty() ? FourCC("jdhp") : oxtest::Code(wanted.c_str()));
    EXPECT_EQ(HALJackStateHandler::DetermineJackDescriptor(true, true, &device),
              wanted.empty() ? FourCC("jdhs") : oxtest::Code(wanted.c_str()));
  }
  // Two rounds of two calls with a connected output make 4 lines, so the message comes with each
  // failed match, not just the first. The two calls without an output add none.
  const size_t unidentified = CountStartingWith(sink, "Headset could not be identified based on overridde identifier: ");
  EXPECT_EQ(unidentified, wanted.empty() ? 4u : 0u);
}

// Holds the last values a listener was given. The fields are atomic because updates arrive on the
// notification queue while the test thread polls them. 0xFF is a value no test expects, so an
// untouched field can be told from a reported 0.
struct Report {
  std::atomic<int> mCalls{0};
  std::atomic<uint32_t> mInput{0xFF}, mOutput{0xFF}, mDescriptor{0xFF};
  static void Listener(uint32_t inInput, uint32_t inOutput, uint32_t inDescriptor, void* inClientData) {
    auto* report = static_cast<Report*>(inClientData);
    report->mInput = inInput;
    report->mOutput = inOutput;
    report->mDescriptor = inDescriptor;
    // Counted last, so whoever sees the new count also sees the three values that belong to it.
    ++report->mCalls;
  }
};

class JackStateHandler : public JackTest {};

TEST_F(JackStateHandler, AnnouncedJackChangesReachTheListeners) {
  const auto device = MakeDevice({true, true, 5});
  const auto handler = HALJackStateHandler::Create(device.get());
  Report report;
  {
    // The caller holds the handler's mutex while it adds a listener; AddListener is not called
    // without it here.
    ox::VLMutex::Locker locker(handler->GetMutex());
    handler->AddListener(&Report::Listener, &report);
  }
  Plug(1, 1);
  // Each jack is announced on its own: the report settles once both have been read.
  ASSERT_TRUE(WaitUntil(
      [&] { return report.mInput == 1 && report.mOutput == 1 && report.mDescriptor == FourCC("jdhs"); }));
  Plug(0, 0);
  ASSERT_TRUE(WaitUntil([&] { return report.mInput == 0 && report.mOutput == 0 && report.mDescriptor == 0; }));
  // A notification without 'jack' queues nothing.
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  // Taken after the queue has drained, so no late update from Plug can raise the count behind the
  // test's back.
  const int calls = report.mCalls;
  const CorvailPropertyAddress other{FourCC("nsrt"), FourCC("glob"), 0};
  // The missing 'jack' address ends in a logged exception, yet the host still gets 0.
  EXPECT_EQ(HALJackStateHandler::JackListenerProc(device.get(), 1, &other, handler.get()), 0);
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::runtime_error): \"Unable to locate kCorvailDevicePropertyJackIsConnected "
                             "in inAddresses\""),
            1u);
  handler->UpdateJackState(&Report::Listener, &report);  // a direct request goes to its callback only
  // The callback and report are the same pair that was added as a listener, so a request that also
  // told the listeners would raise the count by 2.
  EXPECT_EQ(report.mCalls, calls + 1);
}

TEST_F(JackStateHandler, AnOutputOnlyJackNeverReportsAnInput) {
  const auto device = MakeDevice({false, true, -1});
  const auto handler = HALJackStateHandler::Create(device.get());
  EXPECT_FALSE(handler->ListensToInput());
  EXPECT_TRUE(handler->ListensToOutput());
  Report report;
  // Both jacks are set to 1, but the handler does not listen to an input, so the input stays 0 and
  // the descriptor is the one for an output alone.
  Plug(1, 1);
  handler->UpdateJackState(&Report::Listener, &report);
  EXPECT_EQ(report.mInput, 0u);
  EXPECT_EQ(report.mOutput, 1u);
  EXPECT_EQ(report.mDescriptor, FourCC("jdhp"));
}

TEST_F(JackStateHandler, AnUpdateQueuedForAHandlerThatWentFindsNothing) {
  const auto device = MakeDevice();
  std::weak_ptr<HALJackStateHandler> gone;
  void* stale = nullptr;
  const CorvailPropertyAddress jack{FourCC("jack"), FourCC("outp"), 0};
  {
    const auto handler = HALJackStateHandler::Create(device.get());
    gone = handler;
    stale = handler.get();
    // Holding the queue keeps the update from running before the handler goes.
    dispatch::suspend(ox::NotificationManager::GetInstance().GetQueue());
    // The update is accepted and queued here, but the suspended queue holds it until the handler
    // has been destroyed.
    EXPECT_EQ(HALJackStateHandler::JackListenerProc(device.get(), 1, &jack, handler.get()), 0);
  }
  // The queued update must not own the handler: a strong reference in it would keep the handler
  // alive past this point.
  EXPECT_TRUE(gone.expired());
  // Has to come before the sync below, which would otherwise wait forever on a suspended queue.
  dispatch::resume(ox::NotificationManager::GetInstance().GetQueue());
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  EXPECT_EQ(CountStartingWith(mSink, "output connected: "), 0u);
  EXPECT_EQ(CountStartingWith(mSink, "VLException caught by ExceptionBarrier"), 0u);
  // The host listener of a handler that went only compares the address it was given.
  EXPECT_EQ(HALJackStateHandler::JackListenerProc(device.get(), 1, &jack, stale), 0);
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  EXPECT_EQ(CountStartingWith(mSink, "output connected: "), 0u);
}

}  // namespace
}  // namespace porttest
