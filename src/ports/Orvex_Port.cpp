/*
 * Presents one core port as a plug-in object and passes its property changes on to the host. The
 * constructor registers relays on the port, and their two callbacks republish changes in the
 * global scope, with routability deferred while a route change is under way. Teardown marks the
 * object invalid and removes the relays; after it GetPort gives null and SetRoutable throws. The
 * other methods compute answers from the port, the port managers and a services object that may be
 * null. The description has a lock of its own, apart from the state mutex.
 */
#include "ports/Orvex_Port.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "hal/HP_HardwarePlugIn.h"
#include "hal/RouteChangeAnnouncements.h"
#include "objects/PlugInServices.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "routing/base/CategoryMode.h"
#include "tellix/Tellix.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLMutex.h"

namespace ox {

namespace {

using corvail::FourCC;

// Kept out of the lists below because it is relayed only for ports that allow it and goes to a
// callback of its own.
constexpr CorvailPropertySelector kRoutableSelector = FourCC("pisr");
// Relayed without asking whether the port has them.
constexpr CorvailPropertySelector kEveryPortSelectors[] = {FourCC("pnfo"), FourCC("pnam"), FourCC("psnm"),
                                                           FourCC("ppsw"), FourCC("psta")};
// Relayed as a group, decided by SupportsInEarStatus and not by a test of each selector.
constexpr CorvailPropertySelector kInEarSelectors[] = {FourCC("btie"), FourCC("btip"), FourCC("btis"),
                                                       FourCC("btps")};
// Relayed when the port has them.
constexpr CorvailPropertySelector kOptionalSelectors[] = {FourCC("lstm"), FourCC("wsag"), FourCC("spen"),
                                                          FourCC("shen"), FourCC("sphs"), FourCC("spmd"),
                                                          FourCC("spcf"), FourCC("hrfa"), FourCC("ulmd"),
                                                          FourCC("htss")};
// What the host hears of; 'shen', 'ulmd' and 'htss' are relayed but kept back.
constexpr CorvailPropertySelector kReportedSelectors[] = {
    FourCC("btie"), FourCC("btip"), FourCC("btis"), FourCC("btps"), FourCC("hrfa"), FourCC("lstm"),
    FourCC("osac"), FourCC("pnam"), FourCC("pnfo"), FourCC("ppsw"), FourCC("psnm"), FourCC("psta"),
    FourCC("sacf"), FourCC("spcf"), FourCC("spen"), FourCC("sphs"), FourCC("spmd"), FourCC("wsag")};

constexpr CorvailPropertyAddress Global(CorvailPropertySelector inSelector) {
  return CorvailPropertyAddress{inSelector, FourCC("glob"), 0};
}

std::string AddressText(const void* inAddress) {
  char text[32];
  // A 64-bit address in the usual 0x form takes at most 18 characters, so 32 bytes are enough;
  // snprintf would cut a longer text short.
  std::snprintf(text, sizeof(text), "%p", inAddress);
  return text;
}

}  // namespace

Orvex_Port::Orvex_Port(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, Port* inPort, VLMutex* inStateMutex,
                       PlugInServices* inServices)
    : HP_Object(inObjectID, kClassID, inPlugIn),
      mPort(inPort),
      mStateMutex(inStateMutex),
      mServices(inServices),
      mSupportsBeamDirection(inPort != nullptr && inPort->SupportsBeamDirection()) {
  // Runs after the member initialisers, which is why mSupportsBeamDirection tests inPort for null
  // itself.
  OX_PRECONDITION(kLogArea_Utilities, mPort != nullptr);
  for (const CorvailPropertyAddress& address : RelayedAddresses(true)) {
    const bool routability = address.mSelector == kRoutableSelector;
    // The relay holds a bare this, so Teardown has to run before the object is destroyed; the
    // destructor below only logs.
    Object::AddListenerRelay(mPort, address, routability ? &PortRoutabilityListener : &PortPropertyListener, this);
  }
  UpdateDescription();
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPort, "Creating Orvex_Port with ID %u at address %p (underlying port: %s).",
         GetObjectID(), static_cast<const void*>(this), mPort->GetDescription().c_str());
}

Orvex_Port::~Orvex_Port() {
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPort, "Destroying Orvex_Port with ID %u at address %p.", GetObjectID(),
         static_cast<const void*>(this));
}

// Builds the address list for both registration and removal, so that the two cannot drift apart.
// Only the place of 'pisr' differs: a routable port with nothing optional gives 'pisr' and then
// the five common selectors when registering, and the five followed by 'pisr' when removing. The
// list is computed anew from the port each time, so the port's answers must be the same at both
// calls for the lists to match.
std::vector<CorvailPropertyAddress> Orvex_Port::RelayedAddresses(bool inRegistering) const {
  std::vector<CorvailPropertyAddress> addresses;
  const bool routable = mPort->CanSetRoutable();
  if (inRegistering && routable) addresses.push_back(Global(kRoutableSelector));
  for (const CorvailPropertySelector selector : kEveryPortSelectors) addresses.push_back(Global(selector));
  if (!inRegistering && routable) addresses.push_back(Global(kRoutableSelector));
  if (mPort->SupportsInEarStatus()) {
    for (const CorvailPropertySelector selector : kInEarSelectors) addresses.push_back(Global(selector));
  }
  // 'osac' decides for both; 'sacf' is not tested on its own.
  if (mPort->HasProperty(Global(FourCC("osac")))) {
    addresses.push_back(Global(FourCC("sacf")));
    addresses.push_back(Global(FourCC("osac")));
  }
  for (const CorvailPropertySelector selector : kOptionalSelectors) {
    if (mPort->HasProperty(Global(selector))) addresses.push_back(Global(selector));
  }
  return addresses;
}

void Orvex_Port::Teardown() {
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPort, "Tearing down Orvex_Port with ID %u at address %p (underlying port: %s).",
         GetObjectID(), static_cast<const void*>(this), mPort->GetDescription().c_str());
  // A port made without a state mutex passes this check.
  OX_ASSERT(kLogArea_Utilities, mStateMutex == nullptr || mStateMutex->IsOwnedByCurrentThread(),
            "port vector mutex not held");
  // Set before the relays go, so that GetPort and ThrowUnlessValid already refuse while they are
  // being removed.
  mIsValid.store(false, std::memory_order_release);
  for (const CorvailPropertyAddress& address : RelayedAddresses(false)) {
    const bool routability = address.mSelector == kRoutableSelector;
    // Chooses the callback as the constructor does, so each removal names the same address,
    // function and client data as its registration.
    Object::RemoveListenerRelay(mPort, address, routability ? &PortRoutabilityListener : &PortPropertyListener, this);
  }
}

void Orvex_Port::ThrowUnlessValid() const {
  OX_THROW_IF(kLogArea_OrvexPort, !IsValid(), std::runtime_error, "Underlying Port is not valid");
}

// The shared reference keeps the port alive for as long as the caller holds it, even past
// Teardown.
std::shared_ptr<Port> Orvex_Port::GetPort() const { return IsValid() ? mPort->shared_from_this() : nullptr; }

std::string Orvex_Port::GetDescription() const {
  std::lock_guard<std::mutex> lock(mDescriptionLock);
  return mDescription;
}

void Orvex_Port::UpdateDescription() {
  // Built before the lock is taken, so the port's own GetDescription never runs under
  // mDescriptionLock; only the move does.
  std::string text = "[ id: " + std::to_string(GetObjectID()) + "; addr: " + AddressText(this) +
                     "; core port: " + mPort->GetDescription() + " ]";
  std::lock_guard<std::mutex> lock(mDescriptionLock);
  mDescription = std::move(text);
}

Option<float> Orvex_Port::GetBeamDirectionPreference() const { return mPort->GetBeamDirectionPreference(); }

CorvailStatus Orvex_Port::PortPropertyListener(Object*, uint32_t inNumberAddresses,
                                               const CorvailPropertyAddress* inAddresses, void* inClientData) {
  Orvex_Port* const self = static_cast<Orvex_Port*>(inClientData);
  std::vector<CorvailPropertyAddress> reported;
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    const CorvailPropertySelector selector = inAddresses[i].mSelector;
    if (std::find(std::begin(kReportedSelectors), std::end(kReportedSelectors), selector) !=
        std::end(kReportedSelectors)) {
      // The address is rebuilt with global scope and element 0, whatever the port sent. A batch of
      // 'pnam' and 'shen' leaves just 'pnam'.
      reported.push_back(Global(selector));
    }
  }
  // A batch holding only kept-back selectors does not reach the host.
  if (!reported.empty()) self->PropertiesChanged(static_cast<uint32_t>(reported.size()), reported.data(), true);
  return 0;
}

CorvailStatus Orvex_Port::PortRoutabilityListener(Object*, uint32_t inNumberAddresses,
                                                  const CorvailPropertyAddress* inAddresses, void* inClientData) {
  Orvex_Port* const self = static_cast<Orvex_Port*>(inClientData);
  const bool routabilityChanged =
      std::any_of(inAddresses, inAddresses + inNumberAddresses,
                  [](const CorvailPropertyAddress& address) { return address.mSelector == kRoutableSelector; });
  if (!routabilityChanged) return 0;
  const CorvailPropertyAddress routable = Global(kRoutableSelector);
  // Two objects announce the change: this one its 'pisr', the owning plug-in its 'prts'. For each,
  // Keep answering true means the announcement is held for later; false means it is published
  // here.
  const CorvailPropertyAddress ports = Global(FourCC("prts"));
  // Inside a route change (a Bluetooth switch that failed in it) both wait for the change's end:
  // the change never lets the routing mutex go halfway, nor takes it back under an IO monitor.
  if (!RouteChangeAnnouncements::Keep(*self, 1, &routable)) self->PropertiesChanged(1, &routable, true);
  HP_HardwarePlugIn* const plugIn = self->GetOwningPlugIn();
  // Decided apart from the port's own announcement; without a plug-in this one is skipped.
  if (plugIn != nullptr && !RouteChangeAnnouncements::Keep(*plugIn, 1, &ports)) {
    plugIn->PropertiesChanged(1, &ports, true);
  }
  self->UpdateDescription();
  return 0;
}

CorvailStatus Orvex_Port::SetRoutable(uint32_t inRoutable) {
  // Needs a non-null state mutex, unlike Teardown, which accepts none.
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  // Taken while the mutex is held and the port is known to be valid, so the port outlives the
  // unlocked call below even if Teardown runs meanwhile.
  const PortList ports{mPort->shared_from_this()};
  OX_LOG(kLogLevel_Info, kLogArea_OrvexPort, "Request to set port routability to %u for port with type '%s' and UID \"%s\"",
         inRoutable, FourCCToString(mPort->GetPortType()).c_str(), QBStringToStdString(mPort->CopyUID().Get()).c_str());
  // The port manager is called without the state mutex. Locals go in reverse order, so the mutex
  // is taken back before locker lets it go.
  Unlocker released(*mStateMutex);
  // Any non-zero request counts as routable, so 2 acts like 1.
  PortManager::GetInstance().SetPortsRoutable(ports, inRoutable != 0, false);
  return 0;
}

// The array holds one sub-port ID or none. It is empty when the port has no sub-port for this
// category and mode, or when the lookup finds nothing. A known beam direction selects the lookup
// by direction; otherwise the mode alone decides.
VLQBArray Orvex_Port::GetActiveSubPort(const CategoryMode& inCategoryMode) const {
  std::vector<uint32_t> active;
  if (!mPort->CopyAvailableSubPortIDs(inCategoryMode).empty()) {
    const Option<float> direction = GetBeamDirection();
    Option<uint32_t> found;
    if (direction) {
      OX_LOG(kLogLevel_Details, kLogArea_OrvexPort, "Looking up active sub-port for beam direction: %f",
             static_cast<double>(direction.Value()));
      found = mPort->GetClientVisibleSubPortIDForBeamDirection(inCategoryMode.mMode, direction.Value());
    } else {
      OX_LOG(kLogLevel_Details, kLogArea_OrvexPort, "%s", "Looking up active sub-port. (No beam)");
      found = mPort->GetClientVisibleSubPortID(inCategoryMode.mMode);
    }
    if (found) {
      active.push_back(found.Value());
      OX_LOG(kLogLevel_Details, kLogArea_OrvexPort, "Active sub-port is %s", FourCCToString(active.front()).c_str());
    }
  }
  return MakeUInt32Array(active.data(), active.data() + active.size());
}

Option<float> Orvex_Port::GetBeamDirection() const {
  PlugInServices* const services = mServices;
  // Without services there is no direction, and GetActiveSubPort falls back to the lookup by mode.
  if (services == nullptr) return {};
  const CorvailObjectID id = GetObjectID();
  // A look-direction DSP on the route of the device using the port answers first.
  if (tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface") &&
      services->PortUserRouteHasDSPProperty(id, FourCC("dspg"), FourCC("lkor"), 0) &&
      services->HasDSPParameterForPort(id, FourCC("dspg"), FourCC("cdir"))) {
    return Option<float>(services->GetDSPParameterForPortID(id, FourCC("dspg"), FourCC("cdir")));
  }
  // Asked only when the look-direction test above fails, so that value wins when both exist. The
  // parameter is checked for before it is read, so a missing one gives an empty option and not a
  // number.
  if (services->HasDSPParameterForPort(id, FourCC("bem2"), 0)) {
    return Option<float>(services->GetDSPParameterForPortID(id, FourCC("bem2"), 0));
  }
  return {};
}

// --- support for the computed answers --------------------------------------------------------

VLQBArray Orvex_Port::MakeUInt32Array(const uint32_t* inFirst, const uint32_t* inLast) {
  VLQBArray array(QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks), true, true);
  // Half-open range: equal pointers, as from an empty vector, give an empty array.
  for (const uint32_t* value = inFirst; value != inLast; ++value) array.AppendUInt32(*value);
  return array;
}

std::vector<uint32_t> Orvex_Port::CopyPublishedObjectIDs(const PlugInServices* inServices, const PortList& inPorts) {
  // The set sorts the IDs and drops repeats: 9, 4, 9 becomes 4, 9.
  std::set<uint32_t> ids;
  PortFilter filter;
  // Differs from the criteria in CountPublishedPorts by the bit 0x2, so the number of IDs here
  // need not equal that count.
  filter.mCriteria = 0x2AA8AAA;
  for (uint32_t id : Orvex_PortManager::CopyObjectIDsForPorts(inServices, inPorts, filter)) ids.insert(id);
  return std::vector<uint32_t>(ids.begin(), ids.end());
}

uint32_t Orvex_Port::CountPublishedPorts(const PortList& inPorts) {
  Orvex_PortManager* const manager = Orvex_PortManager::FindInstance();
  if (manager == nullptr) return 0;
  PortFilter filter;
  filter.mCriteria = 0x2AA8AA8;
  return static_cast<uint32_t>(std::count_if(inPorts.begin(), inPorts.end(), [&](const std::shared_ptr<Port>& port) {
    // Null ports and ports without an ID are left out, but repeats are not merged: a published
    // port listed twice counts as 2.
    return port != nullptr && manager->GetObjectIDForPort(port, filter) != 0;
  }));
}

PortList Orvex_Port::FilterConnectedPorts(const PortList& inPorts, const PortFilter& inFilter) {
  PortManager& manager = PortManager::GetInstance();
  PortList kept;
  for (const std::shared_ptr<Port>& port : inPorts) {
    if (port == nullptr) continue;
    // Taken anew for each port, so connections may change between two of them; each answer holds
    // for the moment of its own check. The input order is kept.
    VLMutex::Locker locker(manager.GetMutex());
    if (manager.IsConnected(*port) && PortFilter::Matches(*port, inFilter)) kept.push_back(port);
  }
  return kept;
}

}  // namespace ox
