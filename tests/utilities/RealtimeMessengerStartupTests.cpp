// The messenger's life from before its creation: kept alone in its program because the
// messenger and the notification manager are made once per process.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>

#include "dispatch/Queue.h"
#include "log/CaptureSink.h"
#include "services/NotificationManager.h"
#include "utilities/AsyncExecution.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/RealtimeMessenger.h"

namespace {

// Drives the process-wide messenger and notification manager from absent to created within a
// single test. Each refusal is read as the text of a std::logic_error, and a capture sink shows
// that some of them were logged as well. The order carries the test: the refused calls come first,
// then the notification manager, then the messenger that needs it. At the end a promise brings the
// label of the queue that ran the message back to the test thread.
class PromiseMessage : public ox::RealtimeMessenger::Message {
 public:
  void Perform() override { mLabel.set_value(dispatch::current_queue_label()); }
  std::promise<std::string> mLabel;
};

template <class Call>
std::string LogicErrorOf(Call call) {
  try {
    call();
  } catch (const std::logic_error& error) {
    return error.what();
  }
  return "no exception";
}

TEST(MessengerStartup, RefusedBeforeCreationThenCreatedOnce) {
  logging::SetConfiguration("*=debug");
  logging::CaptureSink sink;
  PromiseMessage message;

  ox::RealtimeMessenger::Enqueue(nullptr);  // needs no messenger
  EXPECT_EQ(LogicErrorOf([&] { ox::RealtimeMessenger::Enqueue(&message); }), "sRealtimeMessenger is NULL!");
  EXPECT_TRUE(sink.FindContaining("[sRealtimeMessenger is NULL]: \"sRealtimeMessenger is NULL!\"").has_value());
  // The same object is enqueued again below, where a leftover mark would make it a duplicate.
  EXPECT_FALSE(message.IsEnqueued());

  EXPECT_EQ(LogicErrorOf([] { ox::CreateRealtimeMessenger(&ox::NotificationManager::GetInstanceQueue); }), "sNotificationManager is NULL!");
  // A half-made messenger left here would get the later creation refused.
  EXPECT_EQ(ox::GetRealtimeMessenger(), nullptr);

  ox::NotificationManager::Create("OX");
  EXPECT_EQ(dispatch::queue_get_label(ox::NotificationManager::GetInstance().GetQueue()), "OX Notifier Queue");
  EXPECT_EQ(LogicErrorOf([] { ox::NotificationManager::Create("OX"); }), "sNotificationManager is not NULL!");

  ox::CreateRealtimeMessenger(&ox::NotificationManager::GetInstanceQueue);
  EXPECT_TRUE(sink.FindContaining("Attempting to create realtime messenger").has_value());
  EXPECT_NE(ox::AsyncExecutorImpl::Shared(), nullptr);
  EXPECT_EQ(LogicErrorOf([] { ox::CreateRealtimeMessenger(&ox::NotificationManager::GetInstanceQueue); }), "sRealtimeMessenger is not NULL!");
  EXPECT_TRUE(sink.FindContaining("\"sRealtimeMessenger is not NULL!\"").has_value());

  ox::RealtimeMessenger::Enqueue(&message);
  // Taking the future after the enqueue loses nothing, since the promise keeps a label that is
  // already set.
  auto label = message.mLabel.get_future();
  ASSERT_EQ(label.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(label.get(), "RealtimeMessenger.mServiceQueue");
  logging::SetConfiguration("");
}

}  // namespace
