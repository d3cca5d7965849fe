// Deferred deletion of the plug-in's inner objects: the process-wide manager, the two
// destruction commands it hands to the settings manager's serializer, and the tracker that
// destroys the published objects a route change removed.
// Any non-IO thread calls DestroyObjects; packing runs on the notifier queue; commands run on
// the serializer's thread. The manager's "ObjectDestructionManager Mutex" guards the pending
// list and the reading of the execution records. Nothing here runs on an IO thread.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "objects/ObjectPublicationChanges.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace ox {

class HP_Object;
class IOMonitor;
class Object;

using ObjectList = std::list<Object*>;
using ObjectPtrList = std::list<std::shared_ptr<Object>>;

// The two kinds of holdings, each with its own execution record.
enum class ObjectDestructionKind { kObject, kObjectPtr };

class ObjectDestructionManager {
 public:
  // The factory's creation and destruction. Create refuses a second manager with
  // std::logic_error "sObjectDestructionManager is not NULL!", Destroy a missing one with
  // "sObjectDestructionManager is NULL!" (both logged first). Destroy forgets the objects still
  // pending without deleting them; packing work already queued for it then does nothing.
  static void Create();
  static void Destroy();
  // std::logic_error "sObjectDestructionManager is NULL!" (logged first) when missing.
  static ObjectDestructionManager& GetInstance();
  // The manager, or null, without a log line.
  static ObjectDestructionManager* FindInstance();

  ObjectDestructionManager(const ObjectDestructionManager&) = delete;
  ObjectDestructionManager& operator=(const ObjectDestructionManager&) = delete;

  // Deletes now, or moves the objects to the pending list and has the notifier queue pack them
  // into one command. The caller's list ends empty, except after a "Null object" failure.
  void DestroyObjects(ObjectList& ioObjects, bool inDeferred);
  // Drops the references now (the caller's list ends empty), or has the notifier queue hand
  // copies of them to the serializer in a command of their own (the caller's list is kept).
  void DestroyObjects(ObjectPtrList& ioObjects, bool inDeferred);

  // Whether a command of the kind is executing on the calling thread.
  bool IsExecutingOnCurrentThread(ObjectDestructionKind inKind = ObjectDestructionKind::kObject) const;

 private:
  struct PendingState;

  ObjectDestructionManager();
  ~ObjectDestructionManager();

  // Runs on the notifier queue; does nothing once the manager that posted it is gone.
  static void PackPendingObjects(const std::shared_ptr<PendingState>& inState);
  static void PostToNotifierQueue(std::function<void()> inWork);

  // Shared with the packing work queued on the notifier queue, so that it never outlives it.
  std::shared_ptr<PendingState> mState;
};

// What the two destruction commands share: the list they were built with, and the leak warning
// of a command destroyed without having been executed.
template <class List>
class ObjectListDestructionCommand : public SystemSettingsCommand {
 public:
  const List& GetObjects() const { return mObjects; }

 protected:
  explicit ObjectListDestructionCommand(List inObjects);
  ~ObjectListDestructionCommand() override;

  List mObjects;
};

// Deletes the objects of its list when executed, inside a managed destruction event.
// Built on the notifier queue, executed on the serializer's thread; one thread at a time.
// Unexecuted objects are left alive, with a leak warning.
class ObjectDestructionCommand : public ObjectListDestructionCommand<ObjectList> {
 public:
  explicit ObjectDestructionCommand(ObjectList inObjects);

  PluginRouteUpdateResult Execute() override;
  std::string Description() const override;
};

// Drops its references when executed, inside a managed destruction event.
// Built on the notifier queue, executed on the serializer's thread; one thread at a time.
// Unexecuted references are dropped, with a leak warning.
class SharedObjectDestructionCommand : public ObjectListDestructionCommand<ObjectPtrList> {
 public:
  explicit SharedObjectDestructionCommand(ObjectPtrList inObjects);

  PluginRouteUpdateResult Execute() override;
  std::string Description() const override;
};

// Destroys the published objects a route change removed, with the Global Routing Mutex free.
// Executed on the serializer's thread (or the route-update thread when there is no serializer),
// normally with the Global Routing Mutex held.
class Orvex_DestroyedObjectTracker : public SystemSettingsCommand {
 public:
  // Takes ownership of the list; null is allowed.
  explicit Orvex_DestroyedObjectTracker(DestroyedObjectList* inList);
  // An unexecuted list is destroyed here, as Execute would (logged).
  ~Orvex_DestroyedObjectTracker() override;

  PluginRouteUpdateResult Execute() override;
  std::string Description() const override;

 private:
  // With the routing mutex let go for the length of it, when this thread holds it.
  void DestroyList() noexcept;

  DestroyedObjectList* mList;
};

// The end of a route update's clean-up: serialize the tracker when a serialization listener is
// installed, else execute and delete it at once on the calling thread (logged from the second
// time in the process on).
void QueueDestroyedObjectTracker(std::unique_ptr<Orvex_DestroyedObjectTracker> inTracker);

// Runs inRelease on the calling thread as a managed destruction of both kinds: what it deletes or
// lets go of last counts as the manager's own. For the plug-in's teardown, when no serializer runs
// destruction commands any more; without a manager inRelease simply runs.
void RunAsManagedDestruction(const std::function<void()>& inRelease);

// Releases, from a normal thread and in order, the IO monitors a route update held; a failing
// release is logged and the next one goes on.
void ReleaseHeldIOMonitors(const std::vector<IOMonitor*>& inMonitors);

}  // namespace ox
