/*
 * Keeps the registry of connected ports, answers filter queries over it, pairs partner ports and
 * holds the single client listener. A port enters through AddConnectedPort and leaves through
 * RemoveConnectedPort, which keep the ordered list, the pointer index and the per-type lists in
 * step. Queries let SourceFor pick the shortest suitable list and then test each port unless the
 * filter needs no test. Public methods take mMutex themselves and may call one another while
 * holding it, so the mutex has to allow re-entry by its owner.
 */
#include "ports/PortManager.h"

#include "objects/ObjectDestructionManager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

PortManager* PortManager::sPortManager = nullptr;

std::string DescribePortList(const PortList& inPorts) {
  std::string text = "{ ";
  for (size_t i = 0; i < inPorts.size(); ++i) {
    if (i != 0) text += ", ";
    text += inPorts[i] != nullptr ? inPorts[i]->GetDescription() : std::string("NULL");
  }
  return text + " }";
}

std::string DescribePortUpdateMap(const PortUpdateMap& inMap) {
  std::string text = "{ ";
  bool first = true;
  for (const auto& [key, ports] : inMap) {
    if (!first) text += ", ";
    first = false;
    text += "'" + FourCCToString(key) + "': " + DescribePortList(ports);
  }
  return text + " }";
}

PortManager::PortManager() : mMutex("PortManager mutex"), mBatchUpdateGuard("PortManager batch update guard") {
  mConnectedPorts.mIndex.max_load_factor(1.0f);
  mConnectedPorts.mByType.max_load_factor(1.0f);
}

PortManager::~PortManager() {
  if (mClientListenerProc != nullptr || mClientListenerData != nullptr) {
    OX_LOG(kLogLevel_Note, kLogArea_PortManager, "mClientListener is not NULL on destruction.");
  }
  // The one port it owns ends as every port does: torn down and out of the registry first.
  std::shared_ptr<Port> ownPort = std::move(mApplicationProcessorPort);
  // The manager's own port is torn down and unregistered before the check below, so that the
  // warning speaks only of ports left behind by others.
  if (ownPort != nullptr) {
    VLMutex::Locker locker(mMutex);
    if (!ownPort->IsTornDown()) ownPort->TearDown();
    const PortIterator position = FindConnectedPort(*ownPort);
    if (position != mConnectedPorts.mList.end()) RemoveConnectedPort(position);
  }
  if (!mConnectedPorts.mList.empty()) {
    OX_LOG(kLogLevel_Note, kLogArea_PortManager, "mConnectedPorts is not empty on destruction.");
  }
  if (mSuspendCount != 0) OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Notifications are suspended on destruction");
  // These containers can hold further references to the manager's own port. They are emptied first
  // so that DeleteOwnPort does not compete with references kept here.
  mQueryCache.clear();
  mCachedPortUpdateMap.clear();
  mCachedConnectedPorts.clear();
  mCachedDisconnectedPorts.clear();
  DeleteOwnPort(std::move(ownPort));
}

void PortManager::DeleteOwnPort(std::shared_ptr<Port> inPort) {
  if (inPort == nullptr) return;
  // Deleted inside a managed destruction, as ports are, while the destruction manager exists.
  if (ObjectDestructionManager::FindInstance() == nullptr) return;
  SharedObjectDestructionCommand command(ObjectPtrList{std::move(inPort)});
  command.Execute();
}

PortManager& PortManager::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sPortManager, std::logic_error, "sPortManager is NULL!");
  return *sPortManager;
}

// --- the client listener ------------------------------------------------------------------------

void PortManager::SetClientPortUpdateListener(ClientPortUpdateListenerProc inProc, void* inClientData) {
  VLMutex::Locker locker(mMutex);
  OX_THROW_IF(kLogArea_Utilities, mClientListenerProc != nullptr || mClientListenerData != nullptr, std::logic_error,
              "The ClientPortUpdateListenerProc has already been set");
  mClientListenerProc = inProc;
  mClientListenerData = inClientData;
}

void PortManager::RemoveClientPortUpdateListener(ClientPortUpdateListenerProc inProc) {
  VLMutex::Locker locker(mMutex);
  // The null test is needed because, with no listener set, a null argument would equal the stored
  // null and pass as a match. The client data is not compared.
  OX_THROW_IF(kLogArea_Utilities, inProc != mClientListenerProc || inProc == nullptr, std::logic_error,
              "inProc does not match the client port listener.");
  mClientListenerProc = nullptr;
  mClientListenerData = nullptr;
}

bool PortManager::HasClientPortUpdateListener() const {
  VLMutex::Locker locker(mMutex);
  return mClientListenerProc != nullptr || mClientListenerData != nullptr;
}

bool PortManager::IsClientPortUpdateListener(ClientPortUpdateListenerProc inProc, const void* inClientData) const {
  VLMutex::Locker locker(mMutex);
  // With no listener set, a null procedure and null data compare equal and give true.
  return mClientListenerProc == inProc && mClientListenerData == inClientData;
}

// --- the connected-port registry ------------------------------------------------------------------

void PortManager::AssertLocked() const {
  OX_ASSERT(kLogArea_Utilities, mMutex.IsOwnedByCurrentThread(), "called while mutex is not held by the current thread.");
}

PortManager::PortIterator PortManager::FindConnectedPort(const Port& inPort) {
  const auto found = mConnectedPorts.mIndex.find(&inPort);
  return found != mConnectedPorts.mIndex.end() ? found->second : mConnectedPorts.mList.end();
}

PortManager::PortIterator PortManager::AddConnectedPort(const std::shared_ptr<Port>& inPort) {
  // A duplicate is refused before anything changes. The port must not be null, since it is
  // dereferenced here.
  OX_THROW_IF(kLogArea_Utilities, FindConnectedPort(*inPort) != mConnectedPorts.mList.end(), std::logic_error,
              "Port %s is already in the container", inPort->GetDescription().c_str());
  const PortIterator position = mConnectedPorts.mList.insert(mConnectedPorts.mList.end(), inPort);
  // The index can store list iterators because std::list keeps them valid while other entries come
  // and go.
  mConnectedPorts.mIndex.emplace(inPort.get(), position);
  std::list<std::shared_ptr<Port>>& ofType = mConnectedPorts.mByType[inPort->GetPortType()];
  return ofType.insert(ofType.end(), inPort);
}

void PortManager::RemoveConnectedPort(PortIterator inPosition) {
  // The copy puts off a possible last release of the port until this method returns, when the
  // three containers agree again.
  const std::shared_ptr<Port> port = *inPosition;
  std::list<std::shared_ptr<Port>>& ofType = mConnectedPorts.mByType.at(port->GetPortType());
  const auto inType = std::find(ofType.begin(), ofType.end(), port);
  // The type list is checked before the first erase, so a throw leaves the registry as it was. A
  // port must keep the type it was added under, or it is not found here. Callers also have to see
  // to mQueryCache, whose lists hold their own references to the port.
  OX_THROW_IF(kLogArea_Utilities, inType == ofType.end(), std::runtime_error,
              "Could not find port at %p in port type to port iter map", static_cast<const void*>(port.get()));
  ofType.erase(inType);
  mConnectedPorts.mIndex.erase(port.get());
  mConnectedPorts.mList.erase(inPosition);
}

bool PortManager::IsConnected(const Port& inPort) const {
  VLMutex::Locker locker(mMutex);
  return mConnectedPorts.mIndex.count(&inPort) != 0;
}

// --- queries ------------------------------------------------------------------------------------

const std::list<std::shared_ptr<Port>>& PortManager::SourceFor(const PortFilter& inFilter, bool& outShortcut) {
  // Equality leaves the connection type out, so the shortcut asks for it apart.
  if (inFilter.mPortTypes.size() == 1) {
    outShortcut = PortFilter::IsTypeOnly(inFilter) && inFilter.PassesEveryConnectionType();
    // A type not met before gets an empty list from operator[], which is why this method is not
    // const. The returned reference survives rehashing. A filter for one type plus a UID also
    // comes here, but without the shortcut, so each port of that type is still tested.
    return mConnectedPorts.mByType[inFilter.mPortTypes.front()];
  }
  outShortcut = PortFilter::IsMatchAll(inFilter) && inFilter.PassesEveryConnectionType();
  return mConnectedPorts.mList;
}

// Tests the ports afresh on each call and does not consult mQueryCache. The result is a snapshot
// of shared references that outlives the lock.
PortList PortManager::CopyConnectedPortsMatching(const PortFilter& inFilter) {
  VLMutex::Locker locker(mMutex);
  AssertLocked();
  bool shortcut = false;
  const std::list<std::shared_ptr<Port>>& source = SourceFor(inFilter, shortcut);
  PortList ports;
  for (const std::shared_ptr<Port>& port : source) {
    if (shortcut || PortFilter::Matches(*port, inFilter)) ports.push_back(port);
  }
  return ports;
}

PortList PortManager::CopyAllConnectedPorts() { return CopyConnectedPortsMatching(PortFilter()); }

std::shared_ptr<Port> PortManager::FindFirstConnectedPortMatching(const PortFilter& inFilter,
                                                                  const std::set<const Port*>& inExcluded,
                                                                  const std::function<bool(const Port&)>& inPredicate) {
  VLMutex::Locker locker(mMutex);
  // The cache keeps what the filter alone selects; the predicate and the exclusions are the
  // caller's and are applied on every call.
  auto cached = mQueryCache.find(inFilter);
  // The filter is matched only on a miss. A later change in an answer that PortFilter::Matches
  // reads, such as a port's flags, shows up here only once mQueryCache has been emptied.
  if (cached == mQueryCache.end()) {
    bool shortcut = false;
    const std::list<std::shared_ptr<Port>>& source = SourceFor(inFilter, shortcut);
    PortList matches;
    for (const std::shared_ptr<Port>& port : source) {
      if (shortcut || PortFilter::Matches(*port, inFilter)) matches.push_back(port);
    }
    // An empty result is stored too, so a repeated query without matches does not walk the
    // registry again.
    cached = mQueryCache.emplace(inFilter, std::move(matches)).first;
  }
  for (const std::shared_ptr<Port>& port : cached->second) {
    if (inExcluded.count(port.get()) != 0) continue;
    // An empty function means no further condition; calling it would throw. The predicate runs
    // with mMutex held and inside the cached list, so it must not cause mQueryCache to be emptied.
    if (inPredicate && !inPredicate(*port)) continue;
    return port;
  }
  return nullptr;
}

// --- partners -----------------------------------------------------------------------------------

void PortManager::MatchPartnerPorts(const std::shared_ptr<Port>& inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  VLMutex::Locker locker(mMutex);
  const std::string key = inPort->GetPartnerKey();
  if (key.empty()) return;
  PortList candidates = CopyAllConnectedPorts();
  // Ports waiting in a held batch may not be in the registry yet; adding them lets pairs form
  // while notifications are suspended.
  candidates.insert(candidates.end(), mCachedConnectedPorts.begin(), mCachedConnectedPorts.end());
  const PortList siblings = inPort->CopySiblingPorts();
  PortList partners;
  for (const std::shared_ptr<Port>& candidate : candidates) {
    if (candidate == nullptr || candidate == inPort) continue;
    // Siblings are left out even when their partner key is the same.
    if (std::find(siblings.begin(), siblings.end(), candidate) != siblings.end()) continue;
    const std::string candidateKey = candidate->GetPartnerKey();
    if (!candidateKey.empty() && candidateKey == key) partners.push_back(candidate);
  }
  if (partners.empty()) return;
  OX_LOG_DETAILS(kLogArea_PortManager, "Found %ld prospective partner port%s for port %s: %s",
                 static_cast<long>(partners.size()), partners.size() == 1 ? "" : "s",
                 QBStringToStdString(inPort->CopyUID().Get()).c_str(), DescribePortList(partners).c_str());
  for (const std::shared_ptr<Port>& partner : partners) {
    // The link is made in both directions or not at all. If the first AddPartner answers false,
    // the partner is not asked; if only the second does, the first link is taken back.
    if (inPort->AddPartner(partner) && !partner->AddPartner(inPort)) inPort->RemovePartner(partner.get());
  }
}

// --- the application-processor port ---------------------------------------------------------------

void PortManager::SetApplicationProcessorPort(std::shared_ptr<Port> inPort) {
  VLMutex::Locker locker(mMutex);
  // A replaced port only loses this reference, under the lock. It is neither torn down nor taken
  // out of the registry, as the destructor does for the last one set.
  mApplicationProcessorPort = std::move(inPort);
}

std::shared_ptr<Port> PortManager::GetApplicationProcessorPort() const {
  VLMutex::Locker locker(mMutex);
  return mApplicationProcessorPort;
}

}  // namespace ox
