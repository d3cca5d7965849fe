/*
 * Keeps a map from connected ports to the host objects that stand for them. Connection news enters
 * through ClientPortUpdateListener, which creates or destroys objects under the port vector mutex
 * and then sends one list report for the whole batch. The constructor fills the map from the ports
 * already connected, and Teardown empties it. Because the mutex is let go during host calls, code
 * coming back from one must look at the map afresh. A removed object leaves the map first, is
 * declared dead to the host next and is deleted last.
 */
#include "ports/Orvex_PortManager.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "corvail/CorvailPlugIn.h"
#include "hal/IOMonitor.h"
#include "hal/HP_HardwarePlugIn.h"
#include "objects/PlugInServices.h"
#include "ports/Orvex_Port.h"
#include "ports/PortFilter.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLMutex.h"

namespace ox {

namespace {

using corvail::FourCC;

std::atomic<Orvex_PortManager*> sInstance{nullptr};

PortFilter ConnectedPortsFilter() {
  PortFilter filter;
  filter.mCriteria = PortFilter::kConnectedCriteria;
  return filter;
}

// A filter that asks for connected ports whatever else it asks.
PortFilter ForcingConnected(const PortFilter& inFilter) {
  PortFilter filter = inFilter;
  // Clears the two lowest criteria bits and leaves the rest: 7 becomes 4, and 3 becomes 0.
  filter.mCriteria &= ~3u;
  return filter;
}

// A null pointer turns its count into 0: creation passes (&id, nullptr) for counts 1 and 0,
// destruction (nullptr, &id) for 0 and 1.
CorvailStatus PublishAndKill(HP_HardwarePlugIn& inPlugIn, const CorvailObjectID* inPublished,
                             const CorvailObjectID* inDead) {
  return CorvailHardwarePlugIn_ObjectsPublishedAndDied(inPlugIn.GetInterface(), inPlugIn.GetObjectID(),
                                                       inPublished != nullptr ? 1 : 0, inPublished,
                                                       inDead != nullptr ? 1 : 0, inDead);
}

// Deletes a port object once no host call runs inside it, and only then lets its ID's state mutex
// go: a host call that still finds the object takes the routing mutex before the destroyer lock,
// as every destroyer does (the other way round it would deadlock against one). The routing mutex
// is let go while the destroyer lock is taken, for the host calls already waiting for it; it is
// the object's state mutex.
void DeleteUnderDestroyerLock(HP_Object* inObject) {
  // Copied now, as the object may be gone when the ID's mutex entry is cleared below.
  const CorvailObjectID objectID = inObject->GetObjectID();
  {
    // Destroyed at the end of the block, after WriteUnlock, so the routing mutex is retaken only
    // once the destroyer lock is free. It stays empty when this thread does not own the routing
    // mutex.
    std::unique_ptr<Unlocker> released;
    VLMutex* const routing = inObject->GetObjectStateMutex();
    if (routing != nullptr && routing->IsOwnedByCurrentThread()) released = std::make_unique<Unlocker>(*routing);
    VLReadWriteLock& lock = HP_Object::GetObjectDestroyerLock();
    lock.WriteLock();
    HP_Object::DeleteWhenIdle(inObject);
    lock.WriteUnlock();
  }
  HP_Object::SetObjectStateMutexForID(objectID, nullptr);
}

}  // namespace

Orvex_PortManager::Orvex_PortManager(HP_HardwarePlugIn& inPlugIn, VLMutex& inPortVectorMutex,
                                     PlugInServices* inServices)
    : mPlugIn(inPlugIn), mServices(inServices), mPortVectorMutex(&inPortVectorMutex) {
  sInstance.store(this, std::memory_order_release);
  VLMutex::Locker locker(*mPortVectorMutex);
  OX_ASSERT(kLogArea_Utilities, mPortObjects.empty(), "port vector not empty");
  PortManager& portManager = PortManager::GetInstance();
  // The listener goes in before the connected ports are copied, so a port that connects between
  // the two steps is not missed.
  portManager.SetClientPortUpdateListener(&ClientPortUpdateListener, this);
  for (const std::shared_ptr<Port>& port : portManager.CopyConnectedPortsMatching(ConnectedPortsFilter())) {
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
    CreateAndPublishPort(port);
  }
  if (!mPortObjects.empty()) ReportPortListChanged();
}

Orvex_PortManager::~Orvex_PortManager() {
  // A failed exchange overwrites its first argument, hence the local copy. The slot is cleared
  // only if it still names this manager.
  Orvex_PortManager* self = this;
  sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  for (auto& entry : mPortObjects) delete entry.second;
  mPortObjects.clear();
}

Orvex_PortManager* Orvex_PortManager::FindInstance() { return sInstance.load(std::memory_order_acquire); }

void Orvex_PortManager::ReportPortListChanged() {
  // The constructor and Teardown come here holding the mutex, the listener after its own locker
  // has ended. The release lasts to the end of the function.
  const std::unique_ptr<VLMutex::Unlocker> released = ReleaseForHostCall(*mPortVectorMutex);
  const CorvailPropertyAddress ports{FourCC("prts"), FourCC("glob"), 0};
  mPlugIn.PropertiesChanged(1, &ports, true);
}

CorvailObjectID Orvex_PortManager::CreateAndPublishPort(const std::shared_ptr<Port>& inPort) {
  OX_ASSERT(kLogArea_Utilities, mPortVectorMutex->IsOwnedByCurrentThread(), "port vector mutex not held");
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  OX_ASSERT(kLogArea_Utilities, inPort->IsConnected(), "specified port is not connected");
  // A second object for the same port would overwrite the first in the map and leave nobody to
  // delete it. The lookup locks the mutex again, so it relies on VLMutex letting its owner do so.
  OX_PRECONDITION(kLogArea_Utilities, GetObjectIDForPort(inPort, ConnectedPortsFilter()) == 0);
  if (!inPort->IsConnected()) return 0;

  CorvailObjectID objectID = 0;
  const CorvailStatus created = CorvailHardwarePlugIn_CreateObject(mPlugIn.GetInterface(), mPlugIn.GetObjectID(),
                                                                   Orvex_Port::kClassID, &objectID);
  if (created != 0) {
    OX_ASSERT_NOERR(kLogArea_Utilities, created, "error creating orvex port object");
    return 0;
  }
  // The order matters: the ID gets its state mutex, the object is built with that mutex and filed,
  // and only then is it published. Host calls arriving while the mutex is free can already find
  // the object by ID.
  HP_Object::SetObjectStateMutexForID(objectID, mPortVectorMutex);
  auto* object = new Orvex_Port(objectID, &mPlugIn, inPort.get(), mPortVectorMutex, mServices);
  mPortObjects[inPort] = object;

  CorvailStatus published = 0;
  {
    const std::unique_ptr<VLMutex::Unlocker> released = ReleaseForHostCall(*mPortVectorMutex);
    published = PublishAndKill(mPlugIn, &objectID, nullptr);
  }
  // Another thread may have changed the map while the mutex was free: look the object up again.
  const auto filed = mPortObjects.find(inPort);
  // The object may have been removed and deleted while the mutex was free, so pointers are
  // compared before anything is dereferenced, and the log uses current, not object.
  Orvex_Port* const current = filed != mPortObjects.end() ? filed->second : nullptr;
  if (published == 0) {
    if (current != nullptr) {
      OX_LOG(kLogLevel_Note, kLogArea_OrvexPort, "Created and published port: %s.", current->GetDescription().c_str());
    }
    return objectID;
  }
  OX_ASSERT_NOERR(kLogArea_Utilities, published, "got an error telling the HAL to publish a port");
  if (current != object) return 0;  // someone else took it out meanwhile
  // Still filed, so this thread undoes the creation itself: out of the map, torn down under the
  // state mutex, then deleted without a queued command.
  mPortObjects.erase(filed);
  {
    VLMutex::Locker locker(*object->GetObjectStateMutex());
    object->Teardown();
  }
  DeleteUnderDestroyerLock(object);
  return 0;
}


CorvailObjectID Orvex_PortManager::DestroyAndUnpublishPort(const std::shared_ptr<Port>& inPort) {
  OX_ASSERT(kLogArea_Utilities, mPortVectorMutex->IsOwnedByCurrentThread(), "port vector mutex not held");
  const auto filed = mPortObjects.find(inPort);
  if (filed == mPortObjects.end()) {
    OX_LOG(kLogLevel_Error, kLogArea_OrvexPort, "%s", "could not find orvex port for specified port");
    return 0;
  }
  Orvex_Port* const object = filed->second;
  // Out of the map before the host is told, so while the mutex is free no lookup returns the
  // object and no other thread destroys it a second time.
  mPortObjects.erase(filed);
  const CorvailObjectID objectID = object->GetObjectID();
  object->Teardown();

  CorvailStatus died = 0;
  {
    const std::unique_ptr<VLMutex::Unlocker> released = ReleaseForHostCall(*mPortVectorMutex);
    died = PublishAndKill(mPlugIn, nullptr, &objectID);
  }
  OX_ASSERT_NOERR(kLogArea_Utilities, died, "got an error telling the HAL that a port went away");

  VLMutex::Locker locker(*object->GetObjectStateMutex());
  // Copied before the object is handed over, since the command may delete it before the last log
  // line runs.
  const std::string description = object->GetDescription();
  SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  if (settings.TakesCommands()) {
    OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPort, kLogArea_Serialization, "Queueing Orvex_Port %p (%s) for deletion.",
            static_cast<const void*>(object), inPort->GetDescription().c_str());
    settings.SubmitCommand(std::make_unique<PortObjectDeletionCommand>(object));
  } else {
    // The host disposed of the serializer (it shuts down) and calls on no port any more.
    DeleteUnderDestroyerLock(object);
  }
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPort, "Destroyed and unpublished port: %s.", description.c_str());
  // The object has left the map even when the host call failed; 0 then keeps the listener from
  // counting it as a change.
  return died == 0 ? objectID : 0;
}

void Orvex_PortManager::Teardown() {
  VLMutex::Locker locker(*mPortVectorMutex);
  PortManager::GetInstance().RemoveClientPortUpdateListener(&ClientPortUpdateListener);
  const size_t published = mPortObjects.size();
  while (!mPortObjects.empty()) {
    // The copy keeps the key alive, because DestroyAndUnpublishPort erases the entry a reference
    // would point into. Each round starts again from begin(), as the map can change while the
    // mutex is released. The loop ends even when host calls fail, since the entry is erased before
    // the host is called.
    const std::shared_ptr<Port> port = mPortObjects.begin()->first;
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
    if (DestroyAndUnpublishPort(port) == 0) OX_ASSERT(kLogArea_Utilities, false, "error destroying port");
  }
  OX_ASSERT(kLogArea_Utilities, mPortObjects.empty(), "port vector not empty after teardown");
  if (published != 0) ReportPortListChanged();
}

CorvailObjectID Orvex_PortManager::GetObjectIDForPort(const std::shared_ptr<Port>& inPort,
                                                      const PortFilter& inFilter) {
  VLMutex::Locker locker(*mPortVectorMutex);
  const auto filed = mPortObjects.find(inPort);
  // An unfiled port returns here before inPort is dereferenced. The filter is applied as given;
  // unlike the copy and count calls, nothing forces the connected criterion.
  if (filed == mPortObjects.end() || !PortFilter::Matches(*inPort, inFilter)) return 0;
  return filed->second->GetObjectID();
}

// A linear search, since the map is keyed by port. The mutex is released on return, so the object
// is sure to stay filed only while the caller holds the mutex itself.
Orvex_Port* Orvex_PortManager::FindPortByObjectID(CorvailObjectID inObjectID) {
  VLMutex::Locker locker(*mPortVectorMutex);
  for (const auto& [port, object] : mPortObjects) {
    OX_PRECONDITION(kLogArea_Utilities, object != nullptr);
    if (object->GetObjectID() == inObjectID) return object;
  }
  return nullptr;
}

std::vector<uint32_t> Orvex_PortManager::CopyPortObjectsMatching(const PortFilter& inFilter) {
  VLMutex::Locker locker(*mPortVectorMutex);
  const PortFilter filter = ForcingConnected(inFilter);
  std::vector<uint32_t> ids;
  for (const auto& [port, object] : mPortObjects) {
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr && object != nullptr);
    if (PortFilter::Matches(*port, filter)) ids.push_back(object->GetObjectID());
  }
  return ids;
}

// Applies the same forced filter as CopyPortObjectsMatching, so with an unchanged map the count
// equals the size of that list.
uint64_t Orvex_PortManager::CountPortObjectsMatching(const PortFilter& inFilter) {
  VLMutex::Locker locker(*mPortVectorMutex);
  const PortFilter filter = ForcingConnected(inFilter);
  uint64_t count = 0;
  for (const auto& entry : mPortObjects) {
    OX_PRECONDITION(kLogArea_Utilities, entry.first != nullptr);
    if (PortFilter::Matches(*entry.first, filter)) ++count;
  }
  return count;
}

std::set<uint32_t> Orvex_PortManager::CopyObjectIDsForPorts(const PlugInServices* inServices, const PortList& inPorts,
                                                            const PortFilter& inFilter) {
  Orvex_PortManager* const manager =
      inServices != nullptr && inServices->GetPortManager() != nullptr ? inServices->GetPortManager() : FindInstance();
  std::set<uint32_t> ids;
  if (manager == nullptr) return ids;
  // Null ports and ports without a matching object add nothing, and the set folds duplicates: {A,
  // null, A, B} with only A published gives one ID. Each lookup locks on its own, so the set is no
  // single snapshot.
  for (const std::shared_ptr<Port>& port : inPorts) {
    if (port == nullptr) continue;
    if (const CorvailObjectID id = manager->GetObjectIDForPort(port, inFilter)) ids.insert(id);
  }
  return ids;
}

void Orvex_PortManager::ClientPortUpdateListener(const PortList& inPorts, void* inClientData) {
  OX_ASSERT(kLogArea_Utilities, !inPorts.empty(), "handed empty port list");
  auto* const manager = static_cast<Orvex_PortManager*>(inClientData);
  if (manager == nullptr) {
    OX_ASSERT(kLogArea_Utilities, false, "handed NULL client data");
    return;
  }
  bool changed = false;
  {
    VLMutex::Locker locker(*manager->mPortVectorMutex);
    for (const std::shared_ptr<Port>& port : inPorts) {
      if (port == nullptr) {
        OX_ASSERT(kLogArea_Utilities, false, "handed NULL port");
        continue;
      }
      // Stays 0 for a connected port that already has an object, so repeated news changes nothing.
      // Two new ports and one lost make three non-zero results but a single report below.
      CorvailObjectID result = 0;
      if (!port->IsConnected()) {
        result = manager->DestroyAndUnpublishPort(port);
      } else if (manager->GetObjectIDForPort(port, ConnectedPortsFilter()) == 0) {
        result = manager->CreateAndPublishPort(port);
      }
      changed = changed || result != 0;
    }
  }
  if (changed) manager->ReportPortListChanged();
}

// --- deletion ----------------------------------------------------------------------------------

PortObjectDeletionCommand::PortObjectDeletionCommand(Orvex_Port* inObject)
    : SystemSettingsCommand(1), mObject(inObject) {}

PortObjectDeletionCommand::~PortObjectDeletionCommand() {
  if (mObject != nullptr) DeleteUnderDestroyerLock(mObject);
}

PluginRouteUpdateResult PortObjectDeletionCommand::Execute() {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPort, "Destroying HP object at address %p.", static_cast<const void*>(mObject));
  Orvex_Port* const object = mObject;
  // Cleared before the deletion, so the command's destructor finds nothing left to delete.
  mObject = nullptr;
  DeleteUnderDestroyerLock(object);
  return PluginRouteUpdateResult(FourCC("rred"));
}

std::string PortObjectDeletionCommand::Description() const {
  return "Destroying PlugIn object: " + (mObject != nullptr ? mObject->GetDescription() : std::string());
}

}  // namespace ox
