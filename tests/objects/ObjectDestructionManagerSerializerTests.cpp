// Deferred destruction through the settings manager's serializer, with the singletons the
// factory builds: batching on the notifier queue, shared references, the two-stage removal of
// a device, a serializer that runs commands at once, and the tracker's hand-over.
#include <gtest/gtest.h>

#include "DestructionTestSupport.h"
#include "TestSerializer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/Queue.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "objects/ObjectDestructionManager.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "routing/base/RoutingMutex.h"
#include "services/NotificationManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/Log.h"

namespace {

using ox::ObjectDestructionKind;
using ox::ObjectDestructionManager;
using ox::ObjectList;
using ox::ObjectPtrList;
using ox::SystemSettingsCommand;

using destructiontest::Probe;

// The singletons and the serializer live for the whole suite, while the death list and the log
// capture are new for each test. Each test therefore has to leave the queue and the serializer
// empty for the next one.
class DestructionSerializerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ox::InitializeLogging();
    ox::SingletonFactory_Kelvane::CreateSingletons();
    sSerializer.mRunAtOnce = false;
    sSerializer.Install();
    // The start-up's own commands (the application-processor port's update) are not these tests'.
    for (auto& command : sSerializer.Take()) command->Execute();
  }
  static void TearDownTestSuite() {
    // The serializer is detached while the settings manager still exists; after DestroySingletons
    // there would be no instance to ask.
    ox::SystemSettingsManager_Kelvane::GetInstance().SetSerializationContext(nullptr, 0);
    ox::SingletonFactory_Kelvane::DestroySingletons();
  }
  void TearDown() override {
    // The flush comes first so that packing still on the queue delivers its commands before Take
    // collects them. Running the leftovers here also lets their probes write to mDeaths while it
    // still exists.
    Flush();
    sSerializer.mRunAtOnce = false;
    for (auto& command : sSerializer.Take()) command->Execute();
  }

  static ObjectDestructionManager& Manager() { return ObjectDestructionManager::GetInstance(); }
  static const dispatch::QueueRef& NotifierQueue() { return ox::NotificationManager::GetInstance().GetQueue(); }
  // The empty block waits its turn behind work already on the queue, so packing posted earlier has
  // run when this returns. Work posted by that packing may need another call.
  static void Flush() { dispatch::sync(NotifierQueue(), [] {}); }

  // The caller or the list it goes into owns the probe. At its death the probe adds its name to
  // mDeaths, with "+ptr" or "+shared" when it dies inside a managed event of that kind.
  Probe* Make(const std::string& name) { return new Probe(name, &mDeaths); }

  static oxtest::TestSerializer sSerializer;
  std::vector<std::string> mDeaths;
  logging::CaptureSink mLog;
};
oxtest::TestSerializer DestructionSerializerTest::sSerializer;

// Call this before Execute, which empties the commands and so would change their texts.
std::vector<std::string> Descriptions(const std::vector<std::unique_ptr<SystemSettingsCommand>>& commands) {
  std::vector<std::string> texts;
  for (const auto& command : commands) texts.push_back(command->Description());
  return texts;
}

// ---------------------------------------------------------------------------------------------
TEST_F(DestructionSerializerTest, RequestsPostedBeforeTheQueueRunsShareOneCommand) {
  // Suspending the queue keeps the first packing from running between the two requests, which
  // would split the objects over two commands.
  dispatch::suspend(NotifierQueue());
  ObjectList first{Make("a")};
  ObjectList second{Make("b"), Make("c")};
  Manager().DestroyObjects(first, true);
  Manager().DestroyObjects(second, true);
  // The manager takes the raw pointers over during the call, so the caller's list is empty before
  // anything is deleted.
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
  dispatch::resume(NotifierQueue());
  Flush();
  std::vector<std::unique_ptr<SystemSettingsCommand>> commands = sSerializer.Take();
  // Each request posts its own packing. The first finds a, b and c pending and takes them
  // together; the second finds nothing and still delivers an empty command.
  EXPECT_EQ(Descriptions(commands), (std::vector<std::string>{"Destroying core object(s): { a, b, c }",
                                                              "Destroying core object(s): {  }"}));
  EXPECT_TRUE(mDeaths.empty()) << "nothing goes before the serializer runs it";
  for (auto& command : commands) {
    EXPECT_EQ(command->GetValue(), 1u);
    command->Execute();
  }
  EXPECT_EQ(mDeaths, (std::vector<std::string>{"a+ptr", "b+ptr", "c+ptr"}));
}

TEST_F(DestructionSerializerTest, DeferredSharedRequestKeepsTheCallersListAndItsOwnReferences) {
  ObjectPtrList list{std::shared_ptr<ox::Object>(Make("a")), std::shared_ptr<ox::Object>(Make("b"))};
  Manager().DestroyObjects(list, true);
  // Queueing the same shared list again adds a second set of references, and each request gets a
  // command of its own.
  Manager().DestroyObjects(list, true);
  EXPECT_EQ(list.size(), 2u);
  // With the caller's references gone, the queued ones alone keep a and b alive until the commands
  // run.
  list.clear();
  Flush();
  std::vector<std::unique_ptr<SystemSettingsCommand>> commands = sSerializer.Take();
  EXPECT_EQ(Descriptions(commands), (std::vector<std::string>{"Destroying core objectPtrs(s): { a, b }",
                                                              "Destroying core objectPtrs(s): { a, b }"}));
  EXPECT_TRUE(mDeaths.empty());
  for (auto& command : commands) command->Execute();
  // The first command lowers each count from two to one and destroys nothing; the second drops the
  // last references, so each name appears once.
  EXPECT_EQ(mDeaths, (std::vector<std::string>{"a+shared", "b+shared"}));
}

// A device's removal: its shared reference goes first; the last drop hands the object itself
// over, and it dies in a later pointer command, deleting its own parts there without warnings.
TEST_F(DestructionSerializerTest, TwoStageRemovalDeletesTheDeviceInsideAPointerCommand) {
  Probe* device = Make("device");
  // The port is deleted synchronously from within the device's destruction. This raises no warning
  // because the thread is already inside a pointer command.
  device->mOnDestroy = [this] {
    ObjectList parts{Make("port")};
    Manager().DestroyObjects(parts, false);
  };
  // This deleter does not delete: it wraps the raw pointer in a new request, deferred as long as a
  // serializer is installed.
  ObjectPtrList removed{std::shared_ptr<ox::Object>(device, [](ox::Object* object) {
    ObjectList one{object};
    ObjectDestructionManager::GetInstance().DestroyObjects(
        one, ox::SystemSettingsManager_Kelvane::GetInstance().IsSerializationContextValid());
  })};
  Manager().DestroyObjects(removed, true);
  removed.clear();
  Flush();
  // Stage 0 runs the shared command, whose last drop calls the deleter and queues the device as a
  // pointer. The flush packs that request, and stage 1 runs the command that deletes the device.
  for (int stage = 0; stage < 2; ++stage) {
    std::vector<std::unique_ptr<SystemSettingsCommand>> commands = sSerializer.Take();
    ASSERT_EQ(commands.size(), 1u) << stage;
    commands.front()->Execute();
    Flush();
  }
  EXPECT_EQ(mDeaths, (std::vector<std::string>{"port+ptr", "device+ptr"}));
  for (const std::string& line : mLog.Messages()) {
    EXPECT_EQ(line.find("Synchronously deleting objects from outside"), std::string::npos) << line;
  }
}

// A serializer that runs the packed command at once may see more objects queued while the
// packing still holds the pending list; they must reach a later command, not be dropped.
TEST_F(DestructionSerializerTest, ObjectsQueuedWhileTheirPackingRunsAreNotLost) {
  // Commands now execute inside the packing block itself, so there is nothing to fetch with Take.
  sSerializer.mRunAtOnce = true;
  Probe* first = Make("first");
  first->mOnDestroy = [this] {
    ObjectList more{Make("second")};
    Manager().DestroyObjects(more, true);
  };
  ObjectList list{first};
  Manager().DestroyObjects(list, true);
  // The first flush waits for the packing that deletes "first" and thereby posts the packing for
  // "second"; the second flush waits for that one.
  Flush();
  Flush();
  EXPECT_EQ(mDeaths, (std::vector<std::string>{"first+ptr", "second+ptr"}));
}

TEST_F(DestructionSerializerTest, TrackerGoesToTheSerializerWhenAListenerIsInstalled) {
  ox::QueueDestroyedObjectTracker(
      std::make_unique<ox::Orvex_DestroyedObjectTracker>(new ox::DestroyedObjectList()));
  EXPECT_TRUE(mLog.FindContaining("Queueing destroyed (plug-in) objects tracker."));
  std::vector<std::unique_ptr<SystemSettingsCommand>> commands = sSerializer.Take();
  ASSERT_EQ(commands.size(), 1u);
  // Finding the prefix at position 0 tests how the text starts; the list's address after it
  // differs from run to run.
  EXPECT_EQ(commands.front()->Description().rfind("Destroying objects for Orvex_DestroyedObjectTracker ", 0), 0u);
  ox::RoutingMutex& routing = ox::GetGlobalRoutingMutex();
  // The tracker expects its caller to hold the routing mutex and logs a complaint if it is free.
  ASSERT_TRUE(routing.Lock());
  commands.front()->Execute();
  routing.Unlock();
}

}  // namespace
