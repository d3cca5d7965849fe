/*
 * Adds a connection state to the common Port and keeps it in step with Instantiate and TearDown.
 * Basic and routable ports hold it in an atomic flag, raised after the common instantiation and
 * lowered before the common teardown; a dynamic port stores its predicate's last answer under a
 * mutex. The routable port also keeps a listener list: registrations for the routability address
 * stay there, others go on to Port. SetRoutable checks the connection, swaps the flag, refreshes
 * the descriptions and then calls a copy of the list with the mutex released.
 */
#include "ports/BasicPort.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Serves both to recognise registrations and as the address handed to the listeners by pointer,
// which static storage keeps valid.
constexpr CorvailPropertyAddress kRoutabilityAddress{corvail::FourCC("pisr"), corvail::FourCC("glob"), 0};

// All three fields must match exactly: the same selector and scope with element 1 is not the
// routability address and goes to Port.
bool IsRoutabilityAddress(const CorvailPropertyAddress& inAddress) {
  return inAddress.mSelector == kRoutabilityAddress.mSelector && inAddress.mScope == kRoutabilityAddress.mScope &&
         inAddress.mElement == kRoutabilityAddress.mElement;
}

// Refused before any part of the port is built.
const PortTypeDescriptor& RequireCanSetRoutable(const PortTypeDescriptor& inDescriptor) {
  OX_THROW_IF(kLogArea_Utilities, (inDescriptor.mFlags & kPortFlag_CanSetRoutable) == 0, std::logic_error,
              "CanSetRoutable() must be true.");
  return inDescriptor;
}

}  // namespace

// --- BasicPort -------------------------------------------------------------------------------

BasicPort::BasicPort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                     std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames,
                     const VLQBString& inUID, SubPortList inSubPorts, std::string inPartnerKey)
    : Port(inDescriptor, inOwningDevice, std::move(inExcludedFilterValues), inNames, inUID, std::move(inSubPorts),
           std::move(inPartnerKey)) {}

bool BasicPort::Instantiate() {
  // The common part logs the port while it is still unconnected.
  const bool instantiated = Port::Instantiate();
  // Raised whatever the common part returned, but not when it throws. The release store pairs with
  // the acquire load in IsConnected.
  mConnected.store(true, std::memory_order_release);
  UpdateDescriptions();
  return instantiated;
}

void BasicPort::TearDown() {
  // Lowered first, so that readers already see the port as disconnected while the common teardown
  // runs.
  mConnected.store(false, std::memory_order_release);
  Port::TearDown();
}

// --- DynamicPort -----------------------------------------------------------------------------

DynamicPort::DynamicPort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                         std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames,
                         const VLQBString& inUID, SubPortList inSubPorts, std::string inPartnerKey,
                         EnabledPredicate inEnabledPredicate)
    : Port(inDescriptor, inOwningDevice, std::move(inExcludedFilterValues), inNames, inUID, std::move(inSubPorts),
           std::move(inPartnerKey)),
      mEnabledPredicate(std::move(inEnabledPredicate)),
      mDynamicMutex("Port Dynamic mutex") {}

DynamicPort::~DynamicPort() {
  // The flag falls in TearDown or on an update that answers false, so an enabled port must pass
  // through one of them before destruction.
  OX_ASSERT(kLogArea_Utilities, !mEnabled, "Dynamic port is being destroyed while still enabled!");
}

// The predicate is not asked here, so a new port stays disconnected until the first
// UpdateDynamicState.
bool DynamicPort::Instantiate() { return Port::Instantiate(); }

void DynamicPort::TearDown() {
  {
    VLMutex::Locker locker(mDynamicMutex);
    mEnabled = false;
  }
  Port::TearDown();
}

bool DynamicPort::IsConnected() const {
  VLMutex::Locker locker(mDynamicMutex);
  return mEnabled;
}

void DynamicPort::UpdateDynamicState() {
  const bool enabled = mEnabledPredicate();
  OX_LOG_DETAILS(kLogArea_Port, "Dynamic Port updating state: %s will be %s", GetDescription().c_str(),
                 enabled ? "Enabled" : "Disabled");
  // Held over both the store and the refresh, so that no other update can change the flag before
  // the descriptions have caught up.
  VLMutex::Locker locker(mDynamicMutex);
  mEnabled = enabled;
  UpdateDescriptions();
}

// --- RoutablePort ----------------------------------------------------------------------------

RoutablePort::RoutablePort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                           std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames,
                           const VLQBString& inUID, SubPortList inSubPorts, std::string inPartnerKey, bool inRoutable)
    : Port(RequireCanSetRoutable(inDescriptor), inOwningDevice, std::move(inExcludedFilterValues), inNames, inUID,
           std::move(inSubPorts), std::move(inPartnerKey)),
      mRoutable(inRoutable),
      mRoutabilityMutex("Port Routability Mutex") {}

RoutablePort::~RoutablePort() = default;

// A listener's identity is the pair of procedure and client data. Call with the routability mutex
// held, and use the iterator before releasing it, since adding or erasing can invalidate it.
std::vector<RoutablePort::Listener>::iterator RoutablePort::FindListener(CorvailObjectPropertyListenerProc inListener,
                                                                         void* inClientData) {
  return std::find_if(mListeners.begin(), mListeners.end(), [&](const Listener& listener) {
    return listener.mProc == inListener && listener.mClientData == inClientData;
  });
}

bool RoutablePort::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                           CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  if (!IsRoutabilityAddress(inAddress)) return Port::RegisterRelayedListener(inAddress, inListener, inClientData);
  VLMutex::Locker locker(mRoutabilityMutex);
  // With (P, a) registered, (P, b) is still accepted, but a second (P, a) is refused and the list
  // stays as it was.
  if (FindListener(inListener, inClientData) != mListeners.end()) {
    OX_LOG_ERROR(kLogArea_Port, "Specified routability listener already exists");
    return false;
  }
  mListeners.push_back(Listener{inListener, inClientData});
  return true;
}

bool RoutablePort::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                             CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  if (!IsRoutabilityAddress(inAddress)) return Port::UnregisterRelayedListener(inAddress, inListener, inClientData);
  VLMutex::Locker locker(mRoutabilityMutex);
  const auto found = FindListener(inListener, inClientData);
  if (found == mListeners.end()) {
    OX_LOG_ERROR(kLogArea_Port, "Specified routability listener does not exist");
    return false;
  }
  mListeners.erase(found);
  return true;
}

bool RoutablePort::Instantiate() {
  const bool instantiated = Port::Instantiate();
  mConnected.store(true, std::memory_order_release);
  UpdateDescriptions();
  return instantiated;
}

void RoutablePort::TearDown() {
  // Lowering this flag first means that a SetRoutable(true) starting from here on is refused with
  // 'nort'.
  mConnected.store(false, std::memory_order_release);
  mRoutable.store(false, std::memory_order_release);
  UpdateDescriptions();
  Port::TearDown();
}

void RoutablePort::SetRoutable(bool inRoutable) {
  VLMutex::Locker locker(mRoutabilityMutex);
  // Only switching on needs a connection; switching off is accepted in either state. The throw
  // comes before the exchange, so a refused call leaves the flag unchanged.
  if (inRoutable && !IsConnected()) {
    OX_LOG_ERROR(kLogArea_Utilities,
                 "EXCEPTION (kOrvexObjectRoutingNotSupportedError): \"Ports cannot be set routable if not connected.\"");
    throw VLException(static_cast<int32_t>(corvail::FourCC("nort")));
  }
  OX_LOG_DETAILS(kLogArea_Port, "Changing port routability to %u for port with name \"%s\", UID \"%s\", and type '%s'",
                 inRoutable ? 1u : 0u, QBStringToStdString(GetDisplayName().Get()).c_str(),
                 QBStringToStdString(CopyUID().Get()).c_str(), FourCCToString(GetPortType()).c_str());
  // The exchange yields the previous value: true over true returns here with no refresh and no
  // callbacks, while true over false carries on.
  if (mRoutable.exchange(inRoutable, std::memory_order_acq_rel) == inRoutable) return;
  UpdateDescriptions();
  OX_ASSERT(kLogArea_Utilities, mRoutabilityMutex.IsOwnedByCurrentThread(), "mutex not owned by current thread");
  // Copied under the mutex so that a listener can register or unregister without disturbing the
  // loop. One removed after the copy is still called in this round.
  const std::vector<Listener> listeners = mListeners;
  // The listeners may call back into the port.
  Unlocker unlocker(mRoutabilityMutex);
  // The object ID is always 0 and the new value is not passed, so a listener must find its port
  // through the client data and ask it for the state.
  for (const Listener& listener : listeners) listener.mProc(0, 1, &kRoutabilityAddress, listener.mClientData);
}

}  // namespace ox
