// A notifier's first post at registration, and the silence of one whose name is refused.
#include <gtest/gtest.h>

#include "log/CaptureSink.h"
#include "notify/Notify.h"
#include "services/SystemNotifier.h"
#include "utilities/Log.h"

namespace {

class LoggingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ox::InitializeLogging(); }
};
auto* const gLoggingEnvironment = ::testing::AddGlobalTestEnvironment(new LoggingEnvironment);

TEST(SystemNotifierTest, RegistrationPostsStateZeroOnce) {
  notify::PostRecorder posts;
  ox::SystemNotifier notifier("orvex.test.Registered");
  ASSERT_TRUE(notifier.IsRegistered());
  ASSERT_EQ(posts.Posts().size(), 1u);
  EXPECT_EQ(posts.Posts()[0].name, "orvex.test.Registered");
  EXPECT_EQ(posts.Posts()[0].state, 0u);
  EXPECT_TRUE(notifier.PostWithState(4));
  EXPECT_EQ(posts.Posts().back().state, 4u);
}

TEST(SystemNotifierTest, ARefusedNameIsLoggedOnceAndNeverPosts) {
  notify::PostRecorder posts;
  logging::CaptureSink log;
  ox::SystemNotifier notifier("");
  EXPECT_FALSE(notifier.IsRegistered());
  EXPECT_TRUE(log.FindContaining(
      "Could not get a token for the notification status.  There will be no notifications for "));
  EXPECT_FALSE(notifier.PostWithState(1));
  EXPECT_FALSE(notifier.Post());
  EXPECT_TRUE(posts.Posts().empty());
}

TEST(SystemNotifierTest, TheRoutingConfigurationNameIsPostedWithoutTouchingItsState) {
  ox::SystemNotifier notifier("quarnell.corvail.RoutingConfiguration");
  ASSERT_TRUE(notifier.PostWithState(6));
  notify::PostRecorder posts;
  EXPECT_TRUE(notifier.Post());
  ASSERT_EQ(posts.Posts().size(), 1u);
  EXPECT_EQ(posts.Posts()[0].name, "quarnell.corvail.RoutingConfiguration");
  EXPECT_EQ(posts.Posts()[0].state, 6u);  // what it was
}

}  // namespace
