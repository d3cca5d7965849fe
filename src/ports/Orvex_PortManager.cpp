#include "ports/Orvex_PortManager.h"

#include <atomic>
#include <stdexcept>

#include "ports/Orvex_Port.h"
#include "ports/PortFilter.h"

#include "utilities/StandardUtilities.h"
#include "utilities/VLMutex.h"

namespace ox {

namespace {
std::atomic<Orvex_PortManager*> sInstance{nullptr};
}  // namespace

Orvex_PortManager::Orvex_PortManager(HP_HardwarePlugIn& inPlugIn, VLMutex& inMutex)
    : mPlugIn(inPlugIn), mMutex(inMutex) {
  sInstance.store(this, std::memory_order_release);
}

Orvex_PortManager* Orvex_PortManager::FindInstance() { return sInstance.load(std::memory_order_acquire); }

CorvailObjectID Orvex_PortManager::GetPortObjectID(const std::shared_ptr<Port>& inPort, const PortFilter& inFilter) {
  VLMutex::Locker locker(mMutex);
  const auto found = mPorts.find(inPort);
  if (found == mPorts.end() || found->second == nullptr || !PortFilter::Matches(*inPort, inFilter)) return 0;
  return found->second->GetObjectID();
}

void Orvex_PortManager::AddPortObject(const std::shared_ptr<Port>& inPort, Orvex_Port* inObject) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr && inObject != nullptr);
  VLMutex::Locker locker(mMutex);
  mPorts[inPort] = inObject;
}

Orvex_PortManager::~Orvex_PortManager() {
  Orvex_PortManager* self = this;
  sInstance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  // The PortManager must never call a port manager that is gone: a teardown that did not detach
  // this one (or never got that far) is made good here.
  PortManager* const portManager = PortManager::FindInstance();
  if (portManager == nullptr) return;
  VLMutex::Locker locker(portManager->GetMutex());
  if (portManager->IsClientPortUpdateListener(&ClientPortUpdateListener, this)) {
    portManager->RemoveClientPortUpdateListener(&ClientPortUpdateListener);
  }
}

void Orvex_PortManager::CreatePortObject(const std::shared_ptr<Port>& inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  OX_PRECONDITION(kLogArea_Utilities, mPorts.count(inPort) == 0);
  // The published port object belongs to the port model, which does not exist yet: the port is
  // not published.
  OX_ASSERT(kLogArea_Utilities, false, "Orvex_Port cannot be created for the port");
}

uint32_t Orvex_PortManager::CountPortObjectsMatching(const PortFilter& inFilter) {
  return static_cast<uint32_t>(CopyPortObjectsMatching(inFilter).size());
}

std::set<uint32_t> Orvex_PortManager::CopyPortObjectsMatching(const PortFilter&) {
  VLMutex::Locker locker(mMutex);
  // Filled once port objects can be published; the map is empty until then.
  return {};
}

void Orvex_PortManager::ClientPortUpdateListener(const PortList& inPorts, void* inClientData) {
  Orvex_PortManager* const manager = static_cast<Orvex_PortManager*>(inClientData);
  if (manager == nullptr) return;
  VLMutex::Locker locker(manager->mMutex);
  for (const std::shared_ptr<Port>& port : inPorts) {
    // Disconnected ports have no published object yet to take down.
    if (port == nullptr || !port->IsConnected() || manager->mPorts.count(port) != 0) continue;
    ExceptionBarrier([&] { manager->CreatePortObject(port); }, "", __LINE__);
  }
}

}  // namespace ox
