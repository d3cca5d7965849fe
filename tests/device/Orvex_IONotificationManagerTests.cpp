// The IO notification manager's posts and device bookkeeping, with the notification service of
// this process recording every post.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvail/CorvailHost.h"
#include "device/Orvex_IONotificationManager.h"
#include "log/CaptureSink.h"
#include "notify/Notify.h"
#include "utilities/Log.h"

namespace {

using ox::Orvex_IONotificationManager;

constexpr const char* kIORunning = "quarnell.corvail.IORunning";
constexpr const char* kActivePorts = "quarnell.corvail.ActivePorts";
constexpr const char* kRouting = "quarnell.corvail.RoutingConfiguration";

size_t Count(const logging::CaptureSink& log, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : log.Messages()) count += line.find(text) != std::string::npos;
  return count;
}

class LoggingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ox::InitializeLogging(); }
};
auto* const gLoggingEnvironment = ::testing::AddGlobalTestEnvironment(new LoggingEnvironment);

class IONotificationManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<corvail::Host> mHost = corvail::Host::Create();
  notify::PostRecorder mPosts;
  logging::CaptureSink mLog;
};

// The notifiers only register; the forced send gives both states their first post.
TEST_F(IONotificationManagerTest, CreationPostsBothStatesAtZero) {
  Orvex_IONotificationManager manager;
  for (const char* name : {kIORunning, kActivePorts}) {
    const std::vector<notify::PostRecord> posts = mPosts.PostsOf(name);
    ASSERT_EQ(posts.size(), 1u) << name;
    EXPECT_EQ(posts[0].state, 0u);
  }
  EXPECT_TRUE(mPosts.PostsOf(kRouting).empty());
  EXPECT_TRUE(mLog.FindContaining("Instantiated Orvex_IONotificationManager."));
}

TEST_F(IONotificationManagerTest, OnlyNewDevicesGetListenersAndEveryCallPostsTheRoutingNotice) {
  Orvex_IONotificationManager manager;
  mPosts.Clear();
  manager.SetMonitoredDevices({5, 7});
  manager.WaitForQueuedWork();
  EXPECT_EQ(Count(mLog, "Adding IsRunning listener for OXT"), 2u);
  EXPECT_TRUE(mLog.FindContaining("Monitoring IO state for 2 OXTs { 5, 7 }."));

  mLog.Clear();
  manager.SetMonitoredDevices({7, 5});
  manager.WaitForQueuedWork();
  EXPECT_EQ(Count(mLog, "Adding IsRunning listener"), 0u);
  EXPECT_EQ(Count(mLog, "Monitoring IO state"), 0u);

  manager.SetMonitoredDevices({5});
  manager.SetMonitoredDevices({});
  manager.WaitForQueuedWork();
  EXPECT_TRUE(mLog.FindContaining("Monitoring IO state for 1 OXTs { 5 }."));
  EXPECT_TRUE(mLog.FindContaining("Monitoring IO state for 0 OXTs {  }."));
  EXPECT_EQ(mPosts.PostsOf(kRouting).size(), 4u);
  EXPECT_TRUE(mPosts.PostsOf(kIORunning).empty());
}

TEST_F(IONotificationManagerTest, OnlyChangedStatesArePostedUnlessForced) {
  Orvex_IONotificationManager manager;
  mPosts.Clear();
  manager.SendNotifications(0, 0, false);
  EXPECT_TRUE(mPosts.Posts().empty());
  manager.SendNotifications(1, 3, false);
  manager.SendNotifications(2, 3, false);
  ASSERT_EQ(mPosts.PostsOf(kIORunning).size(), 2u);
  EXPECT_EQ(mPosts.PostsOf(kIORunning)[1].state, 2u);
  ASSERT_EQ(mPosts.PostsOf(kActivePorts).size(), 1u);
  EXPECT_EQ(mPosts.PostsOf(kActivePorts)[0].state, 3u);
  manager.SendNotifications(2, 3, true);
  EXPECT_EQ(mPosts.PostsOf(kActivePorts).size(), 2u);
}

}  // namespace
