// The object destruction manager, its two commands and the destroyed-object tracker, without a
// settings manager: synchronous paths, execution records, descriptions, leak warnings, queued
// packing that outlives its manager, and the tracker around the routing mutex and host calls.
#include <gtest/gtest.h>

#include "DestructionTestSupport.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvail/FourCC.h"
#include "hal/IOMonitor.h"
#include "dispatch/Queue.h"
#include "hal/HP_Object.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "objects/ObjectDestructionManager.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/base/RoutingMutex.h"
#include "services/NotificationManager.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace {

using ox::ObjectDestructionKind;
using ox::ObjectDestructionManager;
using ox::ObjectList;
using ox::ObjectPtrList;

// Logged lines put a file prefix before this text, so the tests search for it inside each line.
const char kSyncWarning[] = "Synchronously deleting objects from outside of a managed ObjectDestruction event";

// Formats an address the way the log lines and descriptions print it, so that expected texts can
// be built from live pointers.
std::string PointerText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

using destructiontest::Probe;

// Each test gets a fresh destruction manager, while the notification manager with its queue is
// shared by the suite. No settings manager is created, so deferred packing has nowhere to deliver
// its commands.
class DestructionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ox::InitializeLogging();
    ox::NotificationManager::Create("OX");
  }
  void SetUp() override { ObjectDestructionManager::Create(); }
  // The flush lets queued packing finish while the manager and mDeaths still exist. Destroy throws
  // when there is no manager, which happens if a test ended between its own Destroy and Create,
  // and that is no failure here.
  void TearDown() override {
    Flush();
    try {
      ObjectDestructionManager::Destroy();
    } catch (const std::logic_error&) {
    }
  }

  static ObjectDestructionManager& Manager() { return ObjectDestructionManager::GetInstance(); }
  static const dispatch::QueueRef& NotifierQueue() { return ox::NotificationManager::GetInstance().GetQueue(); }
  // Returns once everything posted to the notifier queue so far has run.
  static void Flush() { dispatch::sync(NotifierQueue(), [] {}); }

  Probe* Make(const std::string& name) { return new Probe(name, &mDeaths); }

  std::vector<std::string> mDeaths;
  logging::CaptureSink mLog;
};

uint32_t ReasonOf(const ox::Orvex_PlugIn::PluginRouteUpdateResult& result);

// ---------------------------------------------------------------------------------------------
TEST_F(DestructionTest, SynchronousDeletionOutsideACommandWarnsOncePerCallAndEmptiesTheList) {
  struct Case {
    int objects;
    size_t warnings;
  };
  // Three objects in one call give one warning, so the warning belongs to the call and not to the
  // object; an empty list gives none.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 1}}) {
    mLog.Clear();
    mDeaths.clear();
    ObjectList list;
    for (int i = 0; i < c.objects; ++i) list.push_back(Make("o" + std::to_string(i)));
    Manager().DestroyObjects(list, false);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(mDeaths.size(), static_cast<size_t>(c.objects));
    for (size_t i = 0; i < mDeaths.size(); ++i) EXPECT_EQ(mDeaths[i], "o" + std::to_string(i));
    // CountOf compares whole lines, so it finds zero even when the warning was logged. The loop
    // below counts by substring instead.
    EXPECT_EQ(mLog.CountOf(kSyncWarning), 0u) << "the line carries the file prefix";
    size_t warnings = 0;
    for (const std::string& line : mLog.Messages()) warnings += line.find(kSyncWarning) != std::string::npos;
    EXPECT_EQ(warnings, c.warnings) << c.objects;
  }
}

TEST_F(DestructionTest, NullEntryStopsSynchronousDeletionAndStaysInTheList) {
  Probe* b = Make("b");
  // The null sits between two live objects to show that deletion goes front to back and stops at
  // it: "a" is gone, while the null and b remain.
  ObjectList list{Make("a"), nullptr, b};
  try {
    Manager().DestroyObjects(list, false);
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Null object");
  }
  EXPECT_EQ(mDeaths, std::vector<std::string>{"a"});
  // Entries leave the list one by one as they are deleted, so after the throw it holds just what
  // was not destroyed and nothing dangling.
  EXPECT_EQ(list, (ObjectList{nullptr, b}));
  EXPECT_TRUE(mLog.FindContaining("EXCEPTION (std::logic_error) [*iter is NULL]: \"Null object\""));
  // The manager gave b back in the list, so the test still owns it.
  delete b;
}

TEST_F(DestructionTest, CommandsDeleteInsideTheirOwnKindOfManagedEvent) {
  Probe* a = Make("a");
  Probe* b = Make("b");
  ox::ObjectDestructionCommand pointers(ObjectList{a, b});
  EXPECT_EQ(pointers.GetValue(), 1u);
  EXPECT_EQ(ReasonOf(pointers.Execute()), corvail::FourCC("rred"));
  EXPECT_TRUE(pointers.GetObjects().empty());

  auto c = std::shared_ptr<ox::Object>(Make("c"));
  ox::SharedObjectDestructionCommand shared(ObjectPtrList{c});
  // Without this reset the test's own reference would keep "c" alive through Execute, and no
  // "c+shared" would be recorded.
  c.reset();
  EXPECT_EQ(shared.GetValue(), 1u);
  EXPECT_EQ(ReasonOf(shared.Execute()), corvail::FourCC("rred"));
  EXPECT_TRUE(shared.GetObjects().empty());

  EXPECT_EQ(mDeaths, (std::vector<std::string>{"a+ptr", "b+ptr", "c+shared"}));
  for (const std::string& line : mLog.Messages()) EXPECT_EQ(line.find(kSyncWarning), std::string::npos) << line;
  // Both objects are already deleted; their pointers serve here as text for the log search and are
  // not dereferenced.
  for (const void* p : {static_cast<const void*>(a), static_cast<const void*>(b)}) {
    EXPECT_TRUE(mLog.FindContaining("Deleting object " + PointerText(p) + "."));
  }
  // The execution record has to be cleared for each kind after its command, or later synchronous
  // deletions on this thread would pass as managed.
  EXPECT_FALSE(Manager().IsExecutingOnCurrentThread(ObjectDestructionKind::kObject));
  EXPECT_FALSE(Manager().IsExecutingOnCurrentThread(ObjectDestructionKind::kObjectPtr));
}

TEST_F(DestructionTest, SharedCommandDropsItsReferencesButOtherHoldersKeepTheObject) {
  auto kept = std::shared_ptr<ox::Object>(Make("kept"));
  ObjectPtrList list{kept};
  Manager().DestroyObjects(list, false);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(mDeaths.empty());
  // The line is logged for the dropped reference, even though the object itself lives on.
  EXPECT_TRUE(mLog.FindContaining("Deleting object " + PointerText(kept.get()) + "."));
  kept.reset();
  // The last reference goes outside any command, so the name carries no suffix.
  EXPECT_EQ(mDeaths, std::vector<std::string>{"kept"});
}

// As built: the nested execution clears the shared record, so the rest of the outer one counts
// as unmanaged.
TEST_F(DestructionTest, NestedExecutionLogsRecursionAndEndsTheManagedEventEarly) {
  Probe* outer = Make("outer");
  // The nested command runs from inside the destruction of "outer", while the outer command's
  // record for the same kind and thread is still set.
  outer->mOnDestroy = [this] { ox::ObjectDestructionCommand(ObjectList{Make("inner")}).Execute(); };
  ox::ObjectDestructionCommand command(ObjectList{outer, Make("after")});
  command.Execute();
  // "inner" dies under the record. The nested Execute then clears it, so "outer", which records
  // its death after mOnDestroy, has no suffix, and "after" is deleted as unmanaged with the single
  // warning.
  EXPECT_EQ(mDeaths, (std::vector<std::string>{"inner+ptr", "outer", "after"}));
  EXPECT_TRUE(mLog.FindContaining("Called recursively"));
  size_t warnings = 0;
  for (const std::string& line : mLog.Messages()) warnings += line.find(kSyncWarning) != std::string::npos;
  EXPECT_EQ(warnings, 1u) << "only the deletion of 'after'";
}

TEST_F(DestructionTest, ExecutionOnAnotherThreadIsReportedAndNotTakenForOurs) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool release = false;
  Probe* blocker = Make("blocker");
  // The blocker waits inside its own destruction, which keeps the other thread's execution record
  // set for as long as the test needs it.
  blocker->mOnDestroy = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  std::thread other([blocker] { ox::ObjectDestructionCommand(ObjectList{blocker}).Execute(); });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // Waiting for this flag makes sure that the other thread is inside its command before the
    // record is examined.
    changed.wait(lock, [&] { return inside; });
  }
  // The record is set but names another thread, so a synchronous deletion here must not count as
  // managed.
  EXPECT_FALSE(Manager().IsExecutingOnCurrentThread(ObjectDestructionKind::kObject));
  // The command reports the foreign record with an assertion line and still deletes its object.
  ox::ObjectDestructionCommand(ObjectList{Make("here")}).Execute();
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  // The join comes before the mutex, the condition variable and the flags leave scope, since the
  // blocker uses them by reference.
  other.join();
  EXPECT_TRUE(mLog.FindContaining(
      "ASSERTION FAILURE: \"mExecutionThread has been set outside of this command's execution\""));
  EXPECT_FALSE(mLog.FindContaining("Called recursively"));
  // "here" dies while the blocker still waits, so it comes first. The blocker's own entry is left
  // unchecked.
  EXPECT_EQ(mDeaths.front(), "here+ptr");
}

TEST_F(DestructionTest, ExecutionWithoutTheManagerThrowsAndKeepsTheObjects) {
  Probe* a = Make("a");
  auto b = std::shared_ptr<ox::Object>(Make("b"));
  {
    ox::ObjectDestructionCommand pointers(ObjectList{a});
    ox::SharedObjectDestructionCommand shared(ObjectPtrList{b});
    // The manager goes while both commands still hold their objects, so Execute finds no place to
    // record its execution.
    ObjectDestructionManager::Destroy();
    for (ox::SystemSettingsCommand* command : {static_cast<ox::SystemSettingsCommand*>(&pointers),
                                               static_cast<ox::SystemSettingsCommand*>(&shared)}) {
      try {
        command->Execute();
        ADD_FAILURE() << "no exception";
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ObjectDestructionManager has not been initialized!");
      }
    }
    // The exception comes before the first deletion, so both commands keep what they were given.
    EXPECT_EQ(pointers.GetObjects().size(), 1u);
    EXPECT_EQ(shared.GetObjects().size(), 1u);
    EXPECT_TRUE(mLog.FindContaining(
        "[sObjectDestructionManager is NULL]: \"ObjectDestructionManager has not been initialized!\""));
    // The manager is back before the scope ends, so it exists when the two unexecuted commands are
    // destroyed and log their leak warnings.
    ObjectDestructionManager::Create();
  }
  // Both leak warnings; the pointer kind's object outlives its command.
  EXPECT_TRUE(mLog.FindContaining(
      "Destructor called without an intervening call to Execute. Contained objects ({ a }) will be leaked!."));
  EXPECT_TRUE(mLog.FindContaining(
      "Destructor called without an intervening call to Execute. Contained objects ({ b }) will be leaked!."));
  // "a" survives because the pointer command does not delete what it failed to run; "b" survives
  // because the test holds a reference too.
  EXPECT_TRUE(mDeaths.empty());
  EXPECT_FALSE(Manager().IsExecutingOnCurrentThread(ObjectDestructionKind::kObject));
  delete a;
}

TEST_F(DestructionTest, DescriptionsListTheObjectsInBraces) {
  Probe* a = Make("A");
  auto b = std::shared_ptr<ox::Object>(Make("B"));
  auto c = std::shared_ptr<ox::Object>(Make("C"));
  ox::ObjectDestructionCommand empty{ObjectList{}};
  ox::ObjectDestructionCommand pointers(ObjectList{a, nullptr});
  ox::SharedObjectDestructionCommand shared(ObjectPtrList{b, c});
  // The list is kept as a raw pointer because its address is part of the tracker's expected text.
  auto* list = new ox::DestroyedObjectList();
  ox::Orvex_DestroyedObjectTracker tracker(list);
  struct Case {
    const ox::SystemSettingsCommand& command;
    std::string text;
  };
  // The rows fix the edge cases of the format: an empty list leaves two spaces between the braces,
  // and a null entry prints as NULL.
  for (const Case& row : {Case{empty, "Destroying core object(s): {  }"},
                        Case{pointers, "Destroying core object(s): { A, NULL }"},
                        Case{shared, "Destroying core objectPtrs(s): { B, C }"},
                        Case{tracker, "Destroying objects for Orvex_DestroyedObjectTracker " + PointerText(list) + "."}}) {
    EXPECT_EQ(row.command.Description(), row.text);
  }
  ox::RoutingMutex& routing = ox::GetGlobalRoutingMutex();
  // A tracker that was not executed runs itself when destroyed. Executing it here, under the
  // routing mutex, keeps that from happening later with the mutex free.
  ASSERT_TRUE(routing.Lock());
  tracker.Execute();
  routing.Unlock();
  // A null entry ends the execution and stays in the command with what follows it.
  EXPECT_THROW(pointers.Execute(), std::logic_error);
  EXPECT_EQ(pointers.GetObjects(), ObjectList{nullptr});
  EXPECT_EQ(mDeaths, std::vector<std::string>{"A+ptr"});
}

// Packing work already on the notifier queue when the manager goes must not touch it; the
// objects it would have packed are forgotten, as the manager's destruction forgets them.
TEST_F(DestructionTest, PackingQueuedBeforeTheManagerWentDoesNothing) {
  Probe* a = Make("a");
  // The suspended queue holds the packing block until the manager is gone, which is the order this
  // test is about.
  dispatch::suspend(NotifierQueue());
  ObjectList list{a};
  Manager().DestroyObjects(list, true);
  EXPECT_TRUE(list.empty());
  ObjectDestructionManager::Destroy();
  dispatch::resume(NotifierQueue());
  Flush();
  EXPECT_TRUE(mDeaths.empty());
  // This message would show that the block had gone on to look for a settings manager.
  EXPECT_FALSE(mLog.FindContaining("sSystemSettingsManager is NULL!"));
  ObjectDestructionManager::Create();
  // The forgotten pointer belongs to nobody, so the test deletes it.
  delete a;
}

// Without a settings manager the packing fails inside its barrier and the objects stay pending
// for a later packing instead of being dropped.
TEST_F(DestructionTest, PackingWithoutASettingsManagerIsCaughtOnTheQueue) {
  Probe* a = Make("a");
  ObjectList list{a};
  Manager().DestroyObjects(list, true);
  Flush();
  // Barriers name no file: the location is the line alone.
  EXPECT_TRUE(mLog.FindContaining("Standard Library exception caught by ExceptionBarrier: sSystemSettingsManager is NULL! (:"));
  EXPECT_TRUE(mDeaths.empty());
  // Replacing the manager discards its pending list. Otherwise a later packing could still reach
  // "a" after the delete below.
  ObjectDestructionManager::Destroy();
  ObjectDestructionManager::Create();
  delete a;
}

TEST_F(DestructionTest, SecondCreationAndMissingDestructionAreRefused) {
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // The cases depend on their order: the first needs the manager from SetUp, the second destroys
  // it and then fails on the repeat, and the third relies on none being left.
  for (const Case& c : {Case{[] { ObjectDestructionManager::Create(); }, "sObjectDestructionManager is not NULL!"},
                        Case{[] {
                               ObjectDestructionManager::Destroy();
                               ObjectDestructionManager::Destroy();
                             },
                             "sObjectDestructionManager is NULL!"},
                        Case{[] { ObjectDestructionManager::GetInstance(); }, "sObjectDestructionManager is NULL!"}}) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The cases leave no manager behind, so one is made again for TearDown to destroy.
  ObjectDestructionManager::Create();
}

// ---------------------------------------------------------------------------------------------
// A published object that reports the routing mutex's state when it dies.
class PublishedProbe : public ox::HP_Object {
 public:
  PublishedProbe(CorvailObjectID id, std::vector<std::string>* deaths, bool failTeardown = false)
      : HP_Object(id, corvail::FourCC("adev"), nullptr), mDeaths(deaths), mFailTeardown(failTeardown) {}
  // The entry joins ID and mutex state, such as "9202 free", so one comparison checks both which
  // object died and whether the mutex was let go.
  ~PublishedProbe() override {
    mDeaths->push_back(std::to_string(GetObjectID()) + (ox::GetGlobalRoutingMutex().IsFree() ? " free" : " held"));
  }
  // Teardown runs before the object is deleted, so a throw here stops this object's destruction
  // and leaves it alive.
  void Teardown() override {
    if (mFailTeardown) throw std::runtime_error("teardown failed");
  }

 private:
  std::vector<std::string>* mDeaths;
  bool mFailTeardown;
};

// Wraps each object in its own command and returns a raw list for a tracker to take over.
ox::DestroyedObjectList* ListOf(const std::vector<ox::HP_Object*>& objects) {
  auto* list = new ox::DestroyedObjectList();
  for (ox::HP_Object* object : objects) list->AddObjectToDestroy(std::make_unique<ox::DestroyObjectCommand>(object));
  return list;
}

const char kUnlockedTracker[] =
    "Destruction is executing while the routing mutex is not held. While this indicates a logic error (this should "
    "not be possible), it should have no direct implications.";

// Counts lines, not occurrences: a line that holds the text twice adds one.
size_t CountContaining(const logging::CaptureSink& log, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : log.Messages()) count += line.find(text) != std::string::npos;
  return count;
}

// As built: the first unlocked execution of the process is not reported, every later one is.
// This test must be the process's only unlocked tracker execution, so it runs its own process.
TEST_F(DestructionTest, TrackerWithoutTheRoutingMutexReportsFromTheSecondTimeOn) {
  std::vector<size_t> reported;
  for (CorvailObjectID id : {9101u, 9102u, 9103u}) {
    ox::Orvex_DestroyedObjectTracker(ListOf({new PublishedProbe(id, &mDeaths)})).Execute();
    // The log is not cleared between rounds, so the counts add up: 0 after the silent first
    // execution, then 1, then 2.
    reported.push_back(CountContaining(mLog, kUnlockedTracker));
  }
  EXPECT_EQ(reported, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(mDeaths, (std::vector<std::string>{"9101 free", "9102 free", "9103 free"}));
}

TEST_F(DestructionTest, TrackerFreesTheRoutingMutexWhileDestroyingAndSurvivesAFailingEntry) {
  auto* failing = new PublishedProbe(9201, &mDeaths, true);
  ox::RoutingMutex& routing = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(routing.Lock());
  // The failing entry comes first, so the death of 9202 shows that the tracker goes on after an
  // exception.
  ox::Orvex_DestroyedObjectTracker(ListOf({failing, new PublishedProbe(9202, &mDeaths)})).Execute();
  // The tracker lets go of the mutex to destroy and takes it back before returning, so the
  // caller's lock and unlock still pair up.
  EXPECT_TRUE(routing.IsOwnedByCurrentThread());
  routing.Unlock();
  EXPECT_EQ(mDeaths, std::vector<std::string>{"9202 free"});
  EXPECT_TRUE(mLog.FindContaining("Standard Library exception thrown during object destruction: teardown failed."));
  EXPECT_EQ(CountContaining(mLog, kUnlockedTracker), 0u);
  // The failed teardown left this object undeleted, and no command holds it any more.
  delete failing;
}

TEST_F(DestructionTest, TrackerNeverDeletesAnObjectWhileAHostCallIsInside) {
  // The pointer is not kept, because constructing the object publishes it and the hold below finds
  // it by its ID.
  new PublishedProbe(9301, &mDeaths);
  ox::HP_ObjectCallHold call;
  ASSERT_NE(call.Acquire(9301), nullptr);
  ox::RoutingMutex& routing = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(routing.Lock());
  // No settings manager: the tracker runs at once on this thread; only the first time in the
  // process goes unlogged.
  ox::QueueDestroyedObjectTracker(std::make_unique<ox::Orvex_DestroyedObjectTracker>(new ox::DestroyedObjectList()));
  // The empty tracker above uses up the unlogged first time, so the next call must log whichever
  // tests ran before in this process.
  EXPECT_FALSE(mLog.FindContaining("Manually destroying objects because the serialization context is not valid."));
  ox::QueueDestroyedObjectTracker(std::make_unique<ox::Orvex_DestroyedObjectTracker>(
      ListOf({static_cast<ox::HP_Object*>(call.Get())})));
  routing.Unlock();
  EXPECT_TRUE(mLog.FindContaining("Manually destroying objects because the serialization context is not valid."));
  // The hold taken by Acquire counts as a host call in progress, so the tracker returns without
  // deleting the object.
  EXPECT_TRUE(mDeaths.empty());
  // The ID leaves the map at once, so new lookups fail while the call already inside can finish.
  EXPECT_EQ(ox::HP_Object::GetObjectMap()->GetObject(9301), nullptr) << "unpublished at once";
  // Ending the last call performs the postponed deletion. The routing mutex was unlocked before
  // this, hence "free" below.
  call.Release();
  EXPECT_EQ(mDeaths, std::vector<std::string>{"9301 free"});
}

TEST_F(DestructionTest, UnexecutedEntriesLeaveTheirObjectsAlive) {
  auto* object = new PublishedProbe(9401, &mDeaths);
  {
    // An entry that goes unexecuted logs its failure and leaves the object alone, unlike a
    // tracker, which runs its list when it is destroyed.
    ox::DestroyObjectCommand entry(object);
    // A tracker without a list must also pass through its destructor without harm.
    ox::Orvex_DestroyedObjectTracker tracker(nullptr);
  }
  EXPECT_TRUE(mLog.FindContaining("Failed to execute command prior to destruction."));
  EXPECT_TRUE(mDeaths.empty());
  ox::HP_Object* doomed = object;
  EXPECT_TRUE(ox::HP_Object::ExecuteSynchronized(doomed));
}

// A tracker the serializer never ran (refused or dropped, or its update failed first) still
// destroys what the route change replaced, with the routing mutex let go meanwhile.
TEST_F(DestructionTest, AnUnexecutedTrackerDestroysItsObjects) {
  ox::RoutingMutex& routing = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(routing.Lock());
  { ox::Orvex_DestroyedObjectTracker tracker(ListOf({new PublishedProbe(9501, &mDeaths)})); }
  // The destructor lets go of the mutex and takes it back just as Execute does, so the caller
  // still owns it after the scope.
  EXPECT_TRUE(routing.IsOwnedByCurrentThread());
  routing.Unlock();
  EXPECT_EQ(mDeaths, std::vector<std::string>{"9501 free"});
  EXPECT_EQ(CountContaining(mLog, kUnlockedTracker), 0u);
}

TEST_F(DestructionTest, HeldIOMonitorsAreReleasedInOrder) {
  ox::IOMonitor first;
  ox::IOMonitor second;
  ASSERT_TRUE(first.Lock_Normal());
  ASSERT_TRUE(second.Lock_Normal());
  // The null between the two monitors must be skipped, or the second would stay locked. Both are
  // locked on this thread beforehand, as the release works on monitors the caller holds.
  ox::ReleaseHeldIOMonitors({&first, nullptr, &second});
  EXPECT_FALSE(first.IsHeldByCurrentThread());
  EXPECT_FALSE(second.IsHeldByCurrentThread());
}

uint32_t ReasonOf(const ox::Orvex_PlugIn::PluginRouteUpdateResult& result) { return result.mRouteChangeReason; }

}  // namespace
