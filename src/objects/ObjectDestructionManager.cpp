#include "objects/ObjectDestructionManager.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "hal/IOMonitor.h"
#include "hal/HP_Object.h"
#include "hal/Object.h"
#include "routing/base/RoutingMutex.h"
#include "services/NotificationManager.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;
constexpr int32_t kPairedArea = kLogArea_Serialization;
constexpr int32_t kTrackerArea = kLogArea_OrvexPlugIn;

std::atomic<ObjectDestructionManager*> sInstance{nullptr};

// One per command kind, shared by every command of that kind. The thread is stored before the
// flag so that a reader who sees the flag set also sees whose execution it is.
struct ExecutionRecord {
  std::atomic<bool> mSet{false};
  std::atomic<VLThreadID> mThread{kVLNoThread};

  bool NamesCurrentThread() const {
    return mSet.load() && VLSameThread(mThread.load(), VLCurrentThread());
  }
};

ExecutionRecord sExecutionThread[2];

ExecutionRecord& RecordFor(ObjectDestructionKind inKind) {
  return sExecutionThread[inKind == ObjectDestructionKind::kObject ? 0 : 1];
}

PluginRouteUpdateResult NoRouteChangeResult() {
  return PluginRouteUpdateResult(corvail::FourCC("rred"));
}

// "{ ", the objects' descriptions separated by ", ", then " }".
template <class List>
std::string BraceList(const List& inObjects) {
  std::string text = "{ ";
  bool first = true;
  for (const auto& object : inObjects) {
    if (!first) text += ", ";
    first = false;
    text += object != nullptr ? object->GetDescription() : "NULL";
  }
  return text + " }";
}

ObjectDestructionManager& RequireManager() {
  ObjectDestructionManager* const sObjectDestructionManager = sInstance.load(std::memory_order_acquire);
  OX_THROW_IF_NULL(kArea, sObjectDestructionManager, std::logic_error,
                   "ObjectDestructionManager has not been initialized!");
  return *sObjectDestructionManager;
}

// What both command kinds do before their objects go: the manager must exist, and the kind's
// record is checked and set, and cleared again when Execute ends however it ends.
class ExecutionScope {
 public:
  explicit ExecutionScope(ObjectDestructionKind inKind)
      : mManager(RequireManager()), mRecord(RecordFor(inKind)), mClear(false, [this] { mRecord.mSet.store(false); }) {
    if (mRecord.mSet.load()) {
      const bool here = VLSameThread(mRecord.mThread.load(), VLCurrentThread());
      OX_ASSERT(kArea, here, "mExecutionThread has been set outside of this command's execution");
      if (here) OX_LOG2(kLogLevel_Warning, kArea, kPairedArea, "Called recursively");
    }
    mRecord.mThread.store(VLCurrentThread());
    mRecord.mSet.store(true);
  }

  ObjectDestructionManager& Manager() const { return mManager; }

 private:
  ObjectDestructionManager& mManager;
  ExecutionRecord& mRecord;
  Oath mClear;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
struct ObjectDestructionManager::PendingState {
  PendingState() : mMutex("ObjectDestructionManager Mutex") {}

  VLMutex mMutex;
  ObjectList mPending;  // arrival order; not owned once the manager is gone
  bool mAlive = true;   // cleared by the manager's destructor
};

ObjectDestructionManager::ObjectDestructionManager() : mState(std::make_shared<PendingState>()) {}

ObjectDestructionManager::~ObjectDestructionManager() {
  VLMutex::Locker locker(mState->mMutex);
  mState->mPending.clear();
  mState->mAlive = false;
}

void ObjectDestructionManager::Create() {
  OX_THROW_IF(kArea, sInstance.load(std::memory_order_acquire) != nullptr, std::logic_error,
              "sObjectDestructionManager is not NULL!");
  sInstance.store(new ObjectDestructionManager(), std::memory_order_release);
}

void ObjectDestructionManager::Destroy() {
  ObjectDestructionManager* const sObjectDestructionManager = sInstance.load(std::memory_order_acquire);
  OX_THROW_IF_NULL(kArea, sObjectDestructionManager, std::logic_error, "sObjectDestructionManager is NULL!");
  sInstance.store(nullptr, std::memory_order_release);
  delete sObjectDestructionManager;
}

ObjectDestructionManager* ObjectDestructionManager::FindInstance() { return sInstance.load(std::memory_order_acquire); }

ObjectDestructionManager& ObjectDestructionManager::GetInstance() {
  ObjectDestructionManager* const sObjectDestructionManager = sInstance.load(std::memory_order_acquire);
  OX_THROW_IF_NULL(kArea, sObjectDestructionManager, std::logic_error, "sObjectDestructionManager is NULL!");
  return *sObjectDestructionManager;
}

bool ObjectDestructionManager::IsExecutingOnCurrentThread(ObjectDestructionKind inKind) const {
  VLMutex::Locker locker(mState->mMutex);
  return RecordFor(inKind).NamesCurrentThread();
}

void ObjectDestructionManager::PostToNotifierQueue(std::function<void()> inWork) {
  dispatch::async(NotificationManager::GetInstance().GetQueue(),
                  [work = std::move(inWork)] { ExceptionBarrier(work, "", __LINE__); });
}

// ---------------------------------------------------------------------------------------------
void ObjectDestructionManager::DestroyObjects(ObjectList& ioObjects, bool inDeferred) {
  if (ioObjects.empty()) return;
  if (!inDeferred) {
    if (!IsExecutingOnCurrentThread(ObjectDestructionKind::kObject)) {
      OX_LOG(kLogLevel_Warning, kArea, "Synchronously deleting objects from outside of a managed ObjectDestruction event");
    }
    while (!ioObjects.empty()) {
      const ObjectList::iterator iter = ioObjects.begin();
      OX_THROW_IF_NULL(kArea, *iter, std::logic_error, "Null object");
      delete *iter;
      ioObjects.erase(iter);
    }
    return;
  }

  {
    VLMutex::Locker locker(mState->mMutex);
    mState->mPending.splice(mState->mPending.end(), ioObjects);
  }
  PostToNotifierQueue([state = mState] { PackPendingObjects(state); });
  OX_ASSERT(kArea, ioObjects.empty(),
            "The object destruction manager did not propery clear a command's object list! Some objects may not be "
            "deleted.");
}

void ObjectDestructionManager::PackPendingObjects(const std::shared_ptr<PendingState>& inState) {
  VLMutex::Locker locker(inState->mMutex);
  if (!inState->mAlive) return;
  SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  const size_t packed = inState->mPending.size();
  settings.SubmitCommand(std::make_unique<ObjectDestructionCommand>(inState->mPending));
  // A serializer that runs the command at once may have queued more objects meanwhile: only the
  // packed ones leave the list.
  const auto end = std::next(inState->mPending.begin(),
                             static_cast<std::ptrdiff_t>(std::min(packed, inState->mPending.size())));
  inState->mPending.erase(inState->mPending.begin(), end);
}

void ObjectDestructionManager::DestroyObjects(ObjectPtrList& ioObjects, bool inDeferred) {
  if (ioObjects.empty()) return;
  if (inDeferred) {
    PostToNotifierQueue([objects = ioObjects] {
      SystemSettingsManager_Kelvane::GetInstance().SubmitCommand(
          std::make_unique<SharedObjectDestructionCommand>(objects));
    });
    return;
  }
  if (!IsExecutingOnCurrentThread(ObjectDestructionKind::kObjectPtr)) {
    OX_LOG(kLogLevel_Warning, kArea, "Synchronously deleting objects from outside of a managed ObjectDestruction event");
  }
  while (!ioObjects.empty()) {
    std::shared_ptr<Object> object = std::move(ioObjects.front());
    OX_LOG2(kLogLevel_Minutiae, kArea, kPairedArea, "Deleting object %p.", static_cast<void*>(object.get()));
    ioObjects.pop_front();
    object.reset();
  }
}

// ---------------------------------------------------------------------------------------------
template <class List>
ObjectListDestructionCommand<List>::ObjectListDestructionCommand(List inObjects)
    : SystemSettingsCommand(1), mObjects(std::move(inObjects)) {}

template <class List>
ObjectListDestructionCommand<List>::~ObjectListDestructionCommand() {
  if (mObjects.empty()) return;
  OX_LOG2(kLogLevel_Error, kArea, kPairedArea,
          "Destructor called without an intervening call to Execute. Contained objects (%s) will be leaked!.",
          BraceList(mObjects).c_str());
}

template class ObjectListDestructionCommand<ObjectList>;
template class ObjectListDestructionCommand<ObjectPtrList>;

ObjectDestructionCommand::ObjectDestructionCommand(ObjectList inObjects)
    : ObjectListDestructionCommand(std::move(inObjects)) {}

PluginRouteUpdateResult ObjectDestructionCommand::Execute() {
  ExecutionScope scope(ObjectDestructionKind::kObject);
  while (!mObjects.empty()) {
    OX_LOG2(kLogLevel_Minutiae, kArea, kPairedArea, "Deleting object %p.", static_cast<void*>(mObjects.front()));
    ObjectList one{mObjects.front()};
    scope.Manager().DestroyObjects(one, false);
    mObjects.pop_front();
  }
  return NoRouteChangeResult();
}

std::string ObjectDestructionCommand::Description() const {
  return "Destroying core object(s): " + BraceList(mObjects);
}

SharedObjectDestructionCommand::SharedObjectDestructionCommand(ObjectPtrList inObjects)
    : ObjectListDestructionCommand(std::move(inObjects)) {}

PluginRouteUpdateResult SharedObjectDestructionCommand::Execute() {
  ExecutionScope scope(ObjectDestructionKind::kObjectPtr);
  ObjectPtrList objects;
  objects.swap(mObjects);
  while (!objects.empty()) {
    std::shared_ptr<Object> object = std::move(objects.front());
    objects.pop_front();
    OX_LOG2(kLogLevel_Minutiae, kArea, kPairedArea, "Deleting object %p.", static_cast<void*>(object.get()));
    object.reset();
  }
  return NoRouteChangeResult();
}

std::string SharedObjectDestructionCommand::Description() const {
  return "Destroying core objectPtrs(s): " + BraceList(mObjects);
}

// ---------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------
Orvex_DestroyedObjectTracker::Orvex_DestroyedObjectTracker(DestroyedObjectList* inList)
    : SystemSettingsCommand(1), mList(inList) {}

Orvex_DestroyedObjectTracker::~Orvex_DestroyedObjectTracker() {
  if (mList == nullptr) return;
  // Never executed (the serializer refused or dropped it, or the update that carried it failed
  // first): what the route change replaced must go all the same.
  OX_LOG(kLogLevel_Note, kTrackerArea, "Destroying objects for the unexecuted Orvex_DestroyedObjectTracker %p.",
         static_cast<void*>(mList));
  DestroyList();
}

void Orvex_DestroyedObjectTracker::DestroyList() noexcept {
  RoutingMutex& routingMutex = GetGlobalRoutingMutex();
  if (!routingMutex.IsOwnedByCurrentThread()) {
    delete std::exchange(mList, nullptr);
    return;
  }
  // Host calls that the destruction waits for may need the routing mutex.
  Unlocker unlocker(routingMutex);
  delete std::exchange(mList, nullptr);
}

PluginRouteUpdateResult Orvex_DestroyedObjectTracker::Execute() {
  static std::atomic<uint32_t> sUnlockedExecutions{0};
  OX_LOG(kLogLevel_Minutiae, kTrackerArea, "Destroying objects for Orvex_DestroyedObjectTracker %p.",
         static_cast<void*>(mList));
  if (!GetGlobalRoutingMutex().IsOwnedByCurrentThread() && sUnlockedExecutions.fetch_add(1) != 0) {
    OX_LOG(kLogLevel_Error, kTrackerArea,
           "Destruction is executing while the routing mutex is not held. While this indicates a logic error (this "
           "should not be possible), it should have no direct implications.");
  }
  DestroyList();
  return NoRouteChangeResult();
}

std::string Orvex_DestroyedObjectTracker::Description() const {
  return "Destroying objects for Orvex_DestroyedObjectTracker " + ObjectAddressText(mList) + ".";
}

void QueueDestroyedObjectTracker(std::unique_ptr<Orvex_DestroyedObjectTracker> inTracker) {
  if (inTracker == nullptr) return;
  SystemSettingsManager_Kelvane* settings = nullptr;
  try {
    settings = &SystemSettingsManager_Kelvane::GetInstance();
  } catch (const std::logic_error&) {
    // No settings manager is no serialization context: the objects must still go.
  }
  if (settings != nullptr && settings->IsSerializationContextValid()) {
    OX_LOG2(kLogLevel_Minutiae, kTrackerArea, kPairedArea, "Queueing destroyed (plug-in) objects tracker.");
    settings->SubmitCommand(std::move(inTracker));
    return;
  }
  // The first route change may come before the serializer exists: only later ones are worth a line.
  static std::atomic<uint32_t> sManualDestructions{0};
  if (sManualDestructions.fetch_add(1) != 0) {
    OX_LOG(kLogLevel_Warning, kTrackerArea, "Manually destroying objects because the serialization context is not valid.");
  }
  inTracker->Execute();
}

void RunAsManagedDestruction(const std::function<void()>& inRelease) {
  if (ObjectDestructionManager::FindInstance() == nullptr) {
    inRelease();
    return;
  }
  // A command already running here keeps its own record.
  std::optional<ExecutionScope> objects;
  std::optional<ExecutionScope> references;
  if (!RecordFor(ObjectDestructionKind::kObject).NamesCurrentThread()) objects.emplace(ObjectDestructionKind::kObject);
  if (!RecordFor(ObjectDestructionKind::kObjectPtr).NamesCurrentThread()) {
    references.emplace(ObjectDestructionKind::kObjectPtr);
  }
  inRelease();
}

void ReleaseHeldIOMonitors(const std::vector<IOMonitor*>& inMonitors) {
  for (IOMonitor* monitor : inMonitors) {
    if (monitor == nullptr) continue;
    ExceptionBarrier([monitor] { monitor->Unlock_Normal(); }, "", 3636);
  }
}

}  // namespace ox
