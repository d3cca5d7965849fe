// The IO notification manager's posts and device bookkeeping, with the notification service of
// this process recording every post.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "device/Orvex_IONotificationManager.h"
#include "log/CaptureSink.h"
#include "notify/Notify.h"
#include "utilities/Log.h"

namespace {

using ox::Orvex_IONotificationManager;

// Runs a notification manager inside an in-process host and checks what it posts under three names
// and what it logs. The base fixture sets up the host, the post recorder and the log capture
// before a test body constructs its manager, so posts made during construction are recorded too.
// The ports fixture adds host devices with port lists, starts their IO after monitoring is in
// place and reads the last post of each name. SetMonitoredDevices leaves work on a queue, so
// WaitForQueuedWork must run before its results are checked.
constexpr const char* kIORunning = "quarnell.corvail.IORunning";
constexpr const char* kActivePorts = "quarnell.corvail.ActivePorts";
constexpr const char* kRouting = "quarnell.corvail.RoutingConfiguration";

// Counts matching messages, not occurrences: each comparison adds 0 or 1, so a message holding the
// text twice still counts once.
size_t Count(const logging::CaptureSink& log, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : log.Messages()) count += line.find(text) != std::string::npos;
  return count;
}

class LoggingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ox::InitializeLogging(); }
};
// Registered during static initialisation because googletest needs its environments before the run
// starts. It takes ownership of the object, so nothing here deletes it.
auto* const gLoggingEnvironment = ::testing::AddGlobalTestEnvironment(new LoggingEnvironment);

class IONotificationManagerTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the host outlives the recorder and the sink. A
  // manager local to a test body is gone before all three.
  std::unique_ptr<corvail::Host> mHost = corvail::Host::Create();
  notify::PostRecorder mPosts;
  logging::CaptureSink mLog;
};

// Each notifier posts 0 when it registers; the forced send posts both states once more.
TEST_F(IONotificationManagerTest, CreationPostsBothStatesAtZeroTwiceAndTheRoutingNoticeOnce) {
  Orvex_IONotificationManager manager;
  for (const char* name : {kIORunning, kActivePorts}) {
    // The size must be asserted, not just expected, because the next lines index both records.
    const std::vector<notify::PostRecord> posts = mPosts.PostsOf(name);
    ASSERT_EQ(posts.size(), 2u) << name;
    EXPECT_EQ(posts[0].state, 0u);
    EXPECT_EQ(posts[1].state, 0u);
  }
  ASSERT_EQ(mPosts.PostsOf(kRouting).size(), 1u);
  EXPECT_EQ(mPosts.PostsOf(kRouting)[0].state, 0u);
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
  // The same set in another order is no change: no listener is added and no monitoring line is
  // logged.
  manager.SetMonitoredDevices({7, 5});
  manager.WaitForQueuedWork();
  EXPECT_EQ(Count(mLog, "Adding IsRunning listener"), 0u);
  EXPECT_EQ(Count(mLog, "Monitoring IO state"), 0u);

  // No wait separates these two calls, yet both sets must be logged, so the second may not replace
  // the first while it is still queued.
  manager.SetMonitoredDevices({5});
  manager.SetMonitoredDevices({});
  manager.WaitForQueuedWork();
  EXPECT_TRUE(mLog.FindContaining("Monitoring IO state for 1 OXTs { 5 }."));
  EXPECT_TRUE(mLog.FindContaining("Monitoring IO state for 0 OXTs {  }."));
  // The posts of creation were cleared, so the four are {5, 7}, {7, 5}, {5} and {}; the reordered
  // set counts although it logged nothing.
  EXPECT_EQ(mPosts.PostsOf(kRouting).size(), 4u);
  EXPECT_TRUE(mPosts.PostsOf(kIORunning).empty());
}

TEST_F(IONotificationManagerTest, OnlyChangedStatesArePostedUnlessForced) {
  Orvex_IONotificationManager manager;
  mPosts.Clear();
  // Creation left both states at 0, so an unforced 0, 0 changes nothing.
  manager.SendNotifications(0, 0, false);
  EXPECT_TRUE(mPosts.Posts().empty());
  // Going from 0, 0 to 1, 3 posts both names; going on to 2, 3 posts only the running count. That
  // makes two posts against one.
  manager.SendNotifications(1, 3, false);
  manager.SendNotifications(2, 3, false);
  ASSERT_EQ(mPosts.PostsOf(kIORunning).size(), 2u);
  EXPECT_EQ(mPosts.PostsOf(kIORunning)[1].state, 2u);
  ASSERT_EQ(mPosts.PostsOf(kActivePorts).size(), 1u);
  EXPECT_EQ(mPosts.PostsOf(kActivePorts)[0].state, 3u);
  manager.SendNotifications(2, 3, true);
  EXPECT_EQ(mPosts.PostsOf(kActivePorts).size(), 2u);
}

// Host devices stand in for the virtual devices and their port objects: each running device
// lists port objects in 'dacp', each port object answers its type in 'ptyp'.
class IONotificationPortsTest : public IONotificationManagerTest {
 protected:
  static CorvailStatus Silence(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*,
                               const CorvailTimeStamp*, CorvailBufferList*, const CorvailTimeStamp*, void*) {
    return 0;
  }

  // Both arguments are pasted into the JSON unescaped, so properties must be empty or
  // comma-separated JSON objects. A failed add is recorded with the host's error text, and the id
  // 0 is still returned.
  CorvailObjectID AddObject(const std::string& uid, const std::string& properties) {
    std::string error;
    const CorvailObjectID id = mHost->AddDevice(
        "{\"uid\": \"" + uid + "\", \"streams\": [{\"direction\": \"output\", \"channels\": 2}], "
        "\"properties\": [" + properties + "]}",
        &error);
    EXPECT_NE(id, 0u) << error;
    return id;
  }
  // "gone": a port object that was removed after its device listed it.
  CorvailObjectID AddPort(const char* type) {
    if (std::string(type) == "gone") {
      const CorvailObjectID id = AddObject("port gone" + std::to_string(++mCount), "");
      EXPECT_TRUE(mHost->RemoveDevice(id));
      return id;
    }
    return AddObject(std::string("port ") + type + std::to_string(++mCount),
                     std::string("{\"selector\": \"ptyp\", \"value\": {\"fourcc\": \"") + type + "\"}}");
  }
  // A running device whose active ports have the types; without types it has no 'dacp'.
  CorvailObjectID AddRunningDevice(const std::vector<const char*>& types) {
    std::string ports;
    // Ports are added before the device because its list needs their ids; ids 12 and 13 would give
    // "12, 13".
    for (const char* type : types) ports += (ports.empty() ? "" : ", ") + std::to_string(AddPort(type));
    const std::string uid = "device " + std::to_string(++mCount);
    const CorvailObjectID id =
        AddObject(uid, types.empty() ? "" : "{\"selector\": \"dacp\", \"value\": {\"plist\": [" + ports + "]}}");
    CorvailDeviceIOProcID proc = nullptr;
    // The proc is only created here. StartAll starts it later, once the manager monitors the
    // device.
    EXPECT_EQ(CorvailDeviceCreateIOProcID(id, &Silence, nullptr, &proc), 0);
    mRunning.push_back({id, proc});
    return id;
  }
  void StartAll() {
    for (const auto& [id, proc] : mRunning) EXPECT_EQ(CorvailDeviceStart(id, proc), 0);
  }
  // Also called between table cases. It leaves mRunning filled, so a caller that goes on must
  // clear the list, or the same procs would be stopped and destroyed again.
  void TearDown() override {
    for (const auto& [id, proc] : mRunning) {
      CorvailDeviceStop(id, proc);
      CorvailDeviceDestroyIOProcID(id, proc);
    }
  }

  int mCount = 0;
  std::vector<std::pair<CorvailObjectID, CorvailDeviceIOProcID>> mRunning;
};

TEST_F(IONotificationPortsTest, RunningDevicesAreCountedAndTheirPortKindsCombined) {
  mHost->SetClockMode(corvail::ClockMode::kStepped);
  const struct {
    const char* name;
    std::vector<std::vector<const char*>> devices;
    uint64_t count;
    // Kinds combine as bits: "pspk" gives 2, "pmbi" 1 and "phpB" 4, so speaker and microphone make
    // 3, and A2DP and speaker make 6 even across two devices.
    uint64_t ports;
  } cases[] = {
      {"speaker and microphone", {{"pspk", "pmbi"}}, 1, 3},
      {"A2DP and speaker on two devices", {{"phpB"}, {"pspk"}}, 2, 6},
      {"other kinds add nothing", {{"pspk", "hdph"}}, 1, 2},
      {"no active ports to read", {{}}, 1, 0},
      {"a port gone since the list counts nothing", {{"pspk", "gone"}}, 1, 2},
  };
  for (const auto& c : cases) {
    TearDown();
    mRunning.clear();
    std::vector<CorvailObjectID> ids;
    for (const auto& types : c.devices) ids.push_back(AddRunningDevice(types));
    Orvex_IONotificationManager manager;
    manager.SetMonitoredDevices(ids);
    manager.WaitForQueuedWork();
    // Cleared after the monitoring work has drained, so what remains comes from starting the
    // devices.
    mPosts.Clear();
    const size_t failures = Count(mLog, "property read failed");
    StartAll();
    // The host has to settle first, since its notifications can still add work to the manager's
    // queue, which is drained next.
    mHost->WaitForIdle();
    manager.WaitForQueuedWork();
    const std::vector<notify::PostRecord> counts = mPosts.PostsOf(kIORunning);
    ASSERT_FALSE(counts.empty()) << c.name;
    // Devices start one after another, so an intermediate count may be posted; the last post is
    // the settled one.
    EXPECT_EQ(counts.back().state, c.count) << c.name;
    const std::vector<notify::PostRecord> ports = mPosts.PostsOf(kActivePorts);
    // An unchanged 0 is not posted, so no post at all reads as 0.
    EXPECT_EQ(ports.empty() ? 0 : ports.back().state, c.ports) << c.name;
    // A device without the list is reported as it answers; a port gone from it is not a failure.
    if (c.name == std::string("a port gone since the list counts nothing")) {
      EXPECT_EQ(Count(mLog, "property read failed"), failures) << c.name;
    }
  }
}

}  // namespace
