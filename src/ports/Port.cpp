/*
 * Supplies the behaviour ports share: names, cached description texts, links to sibling and
 * partner ports, and default answers. Names, descriptions and links are each guarded by a mutex of
 * their own. Instantiate builds the descriptions that log lines print. Links are weak references,
 * and a port must go through TearDown, which takes it out of its connected neighbours' lists,
 * before it is destroyed. The property calls and several setters are fall-backs that refuse or
 * report nothing.
 */
#include "ports/Port.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "objects/Localization.h"
#include "objects/ObjectDestructionManager.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "objects/RoutingNeighbours.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

bool IsEmpty(const VLQBString& inText) { return inText.Get() == nullptr || QBStringGetLength(inText.Get()) == 0; }

// The deletion is the object destruction manager's only while one of its commands runs here.
bool DestroyedByTheDestructionManager() {
  // The destructor asks this, and an exception leaving a destructor ends the program. A
  // destruction manager that cannot be reached therefore counts as not running.
  try {
    const ObjectDestructionManager& manager = ObjectDestructionManager::GetInstance();
    return manager.IsExecutingOnCurrentThread(ObjectDestructionKind::kObjectPtr) ||
           manager.IsExecutingOnCurrentThread(ObjectDestructionKind::kObject);
  } catch (...) {
    return false;
  }
}

// The checks every property call passes, in their fixed order: the property exists, the
// qualifier is consistent, the data pointer is there (when one is named), the property is
// settable (when asked).
void CheckPropertyCall(const Port& inPort, const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, const char* inDataName, const void* inData, bool inSetting) {
  CheckPropertySupported(inPort.HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  if (inDataName != nullptr) CheckPropertyDataPointer(inDataName, inData, inAddress);
  if (inSetting) CheckPropertySettable(inPort.IsPropertySettable(inAddress), inAddress);
}

// Only the global scope with element 0 qualifies: 'pnam' at 'glob', element 0 gives true, the same
// selector at element 1 false. Registering and unregistering share this test, so both give the
// same answer for an address.
bool IsRelayedByEveryPort(const CorvailPropertyAddress& inAddress) {
  if (inAddress.mScope != corvail::FourCC("glob") || inAddress.mElement != 0) return false;
  switch (inAddress.mSelector) {
    case corvail::FourCC("pnfo"):
    case corvail::FourCC("pnam"):
    case corvail::FourCC("psnm"):
    case corvail::FourCC("ppsw"):
    case corvail::FourCC("psta"):
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- names and in-ear status -------------------------------------------------------------------

PortLocalizedName::PortLocalizedName(uint32_t inKey)
    : mLocalizedName(Localization::CopyLocalizedString(inKey)),
      mSpecificLocalizedName(Localization::CopySpecificLocalizedString(inKey)) {}

// The delegated constructor fills both localized names first, so they stand whatever the hardware
// query does. An error status or an answer of the wrong size returns early without setting the
// hardware name, and the name lookups can fall back to the localized ones.
PortLocalizedName::PortLocalizedName(uint32_t inKey, CorvailObjectID inHardwareObject) : PortLocalizedName(inKey) {
  const CorvailPropertyAddress address{corvail::FourCC("lnam"), corvail::FourCC("glob"), 0};
  QBStringRef name = nullptr;
  uint32_t size = sizeof(name);
  if (CorvailObjectGetPropertyData(inHardwareObject, &address, 0, nullptr, &size, &name) != 0 ||
      size != sizeof(name)) {
    return;
  }
  mHardwareName = VLQBString(name, true);
}

// The primary side decides whether anything is known: primary unknown with secondary in ear still
// gives kUnknown, while primary out with secondary in gives kInEar. With detection off, both
// readings are ignored.
uint32_t InEarStatus::GetState() const {
  if (!mDetectionEnabled || mPrimary == kUnknown) return kUnknown;
  return mPrimary == kInEar || mSecondary == kInEar ? kInEar : kOutOfEar;
}

// Compares the stored fields, not GetState, so two statuses with the same derived state can still
// differ, for instance in mPrimaryState alone.
bool InEarStatus::operator==(const InEarStatus& inOther) const {
  return mPrimary == inOther.mPrimary && mSecondary == inOther.mSecondary && mPrimaryState == inOther.mPrimaryState &&
         mDetectionEnabled == inOther.mDetectionEnabled;
}

std::string InEarStatus::GetDescription() const {
  return "[iesp: " + std::to_string(mPrimary) + "; iess: " + std::to_string(mSecondary) +
         "; pris: " + std::to_string(mPrimaryState) + "; iede: " + (mDetectionEnabled ? "1" : "0") +
         "; btie: " + (IsInEar() ? "1" : "0") + "]";
}

// --- construction and destruction ----------------------------------------------------------------

Port::Port(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
           std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames, const VLQBString& inUID,
           SubPortList inSubPorts, std::string inPartnerKey)
    : mSubPorts(std::move(inSubPorts)),
      mPortType(inDescriptor.mPortType),
      mConnectionType(inDescriptor.mConnectionType),
      mTypeAttribute(inDescriptor.mTypeAttribute),
      mVirtualDeviceTypes(inDescriptor.mVirtualDeviceTypes),
      mFlags(inDescriptor.mFlags),
      mOwningDevice(inOwningDevice),
      mNames(inNames),
      mNamesMutex("Port names mutex"),
      mUID(inUID),
      mSiblingPartnerMutex("Port Sibling/Partner List Mutex"),
      mPartnerKey(std::move(inPartnerKey)),
      mExcludedFilterValues(std::move(inExcludedFilterValues)) {
  // The same order of preference as GetDisplayName, read without the names mutex because the port
  // is still under construction. An empty name or UID is logged but does not stop construction.
  const VLQBString& name = !IsEmpty(mNames.mHardwareName)           ? mNames.mHardwareName
                           : !IsEmpty(mNames.mSpecificLocalizedName) ? mNames.mSpecificLocalizedName
                                                                     : mNames.mLocalizedName;
  if (IsEmpty(name)) OX_LOG_ERROR(kLogArea_Port, "port name is zero-length.");
  if (IsEmpty(mUID)) OX_LOG_ERROR(kLogArea_Port, "inUID is zero-length.");
}

Port::~Port() {
  OX_LOG(kLogLevel_Note, kLogArea_Port, "deleting port %s", Port::GetDescription().c_str());
  if (!DestroyedByTheDestructionManager()) {
    OX_ASSERT(kLogArea_Utilities, false,
              "A Port of type '%s' at %p is being destroyed by something other than the Object Destruction Handler",
              FourCCToString(mPortType).c_str(), static_cast<const void*>(this));
  }
  if (!mTornDown) {
    OX_ASSERT(kLogArea_Utilities, false, "A Port of type '%s' at %p was not torn down prior to being destroyed",
              FourCCToString(mPortType).c_str(), static_cast<const void*>(this));
  }
}

// --- the fall-back property protocol -------------------------------------------------------------

bool Port::HasProperty(const CorvailPropertyAddress&) const { return false; }

bool Port::IsPropertySettable(const CorvailPropertyAddress&) const { return false; }

uint32_t Port::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData) const {
  // The null data name skips the pointer check, since a size request carries no buffer.
  CheckPropertyCall(*this, inAddress, inQualifierDataSize, inQualifierData, nullptr, nullptr, false);
  return 0;
}

void Port::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                           const void* inQualifierData, uint32_t&, void* outData) const {
  // Nothing is written to outData, and the size parameter is left as it came.
  CheckPropertyCall(*this, inAddress, inQualifierDataSize, inQualifierData, "outData", outData, false);
}

void Port::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                           const void* inQualifierData, uint32_t, const void* inData) {
  CheckPropertyCall(*this, inAddress, inQualifierDataSize, inQualifierData, "inData", inData, true);
}

bool Port::RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc, void*) {
  // Neither the listener nor its client data is kept here; the result only says whether the
  // address is one of those relayed.
  return IsRelayedByEveryPort(inAddress);
}

bool Port::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc,
                                     void*) {
  return IsRelayedByEveryPort(inAddress);
}

// --- descriptions and the common part of instantiation --------------------------------------------

std::string Port::GetDescription() const {
  std::lock_guard<std::mutex> lock(mDescriptionMutex);
  return mDescription;
}

std::string Port::GetShortDescription() const {
  std::lock_guard<std::mutex> lock(mDescriptionMutex);
  return mShortDescription;
}

bool Port::Instantiate() {
  UpdateDescriptions();
  OX_LOG2(kLogLevel_Details, kLogArea_Port, kLogArea_PortManager, "Instantiated Port: %s.", GetDescription().c_str());
  return true;
}

// The text is a snapshot, so a later change of connection or routability shows only after another
// call. Both strings are built before the lock, and the swap leaves the old ones to be freed after
// it is released, so readers wait only for the swap. The short form is the same text without the
// address.
void Port::UpdateDescriptions() {
  const std::string type = FourCCToString(mPortType);
  const std::string state =
      std::string("; conn: ") + (IsConnected() ? "1" : "0") + "; rout: " + (IsRoutable() ? "1" : "0") + " ]";
  std::string description = "[ type: " + type + "; addr: " + ObjectAddressText(this) + state;
  std::string shortDescription = "[ type: " + type + state;
  std::lock_guard<std::mutex> lock(mDescriptionMutex);
  mDescription.swap(description);
  mShortDescription.swap(shortDescription);
}

// --- siblings, partners and teardown ------------------------------------------------------------

PortList Port::CopyLive(const PortRefs& inRefs) const {
  PortList ports;
  ports.reserve(inRefs.size());
  // lock() gives either a live shared_ptr or null, with no gap in which the port could vanish.
  // With three references and one expired, two ports come back in their old order. The caller must
  // hold the mutex guarding the list.
  for (const std::weak_ptr<Port>& ref : inRefs) {
    if (std::shared_ptr<Port> port = ref.lock()) ports.push_back(std::move(port));
  }
  return ports;
}

namespace {
// Drops every entry naming the port, and those whose port is gone.
void RemoveRefs(std::vector<std::weak_ptr<Port>>& ioRefs, const Port* inPort) {
  ioRefs.erase(std::remove_if(ioRefs.begin(), ioRefs.end(),
                              [inPort](const std::weak_ptr<Port>& ref) {
                                // From {A, expired, B, A}, removing A leaves {B}. A null inPort
                                // matches no live entry, so only the expired ones go.
                                const std::shared_ptr<Port> port = ref.lock();
                                return port == nullptr || port.get() == inPort;
                              }),
               ioRefs.end());
}
}  // namespace

// Records the link on this side only; the sibling needs its own call. Duplicates are not filtered.
void Port::AddSiblingPort(const std::shared_ptr<Port>& inSibling) {
  OX_PRECONDITION(kLogArea_Utilities, inSibling != nullptr);
  VLMutex::Locker locker(mSiblingPartnerMutex);
  // Checked under the mutex that TearDown takes to set the flag, so no link can be added after
  // TearDown has copied its lists.
  if (mTornDown) {
    OX_LOG(kLogLevel_Note, kLogArea_Port, "Not adding sibling port %s to %s. This Port is already torn down",
           inSibling->GetDescription().c_str(), GetDescription().c_str());
    return;
  }
  mSiblingPorts.push_back(inSibling);
}

PortList Port::CopySiblingPorts() const {
  VLMutex::Locker locker(mSiblingPartnerMutex);
  return CopyLive(mSiblingPorts);
}

// Unlike AddSiblingPort, this tells the caller whether the link was made, so a refusal by a
// torn-down port can be noticed.
bool Port::AddPartner(const std::shared_ptr<Port>& inPartner) {
  OX_PRECONDITION(kLogArea_Utilities, inPartner != nullptr);
  VLMutex::Locker locker(mSiblingPartnerMutex);
  if (mTornDown) {
    OX_LOG(kLogLevel_Note, kLogArea_Port, "Not adding partner port %s to %s. This Port is already torn down",
           inPartner->GetDescription().c_str(), GetDescription().c_str());
    return false;
  }
  OX_LOG(kLogLevel_Note, kLogArea_Port, "adding partner port (%s) to %s", inPartner->GetDescription().c_str(),
         GetDescription().c_str());
  mPartnerPorts.push_back(inPartner);
  return true;
}

void Port::RemovePartner(const Port* inPartner) {
  VLMutex::Locker locker(mSiblingPartnerMutex);
  OX_LOG(kLogLevel_Note, kLogArea_Port, "removing partner port %s from %s",
         inPartner != nullptr ? inPartner->GetDescription().c_str() : "NULL", GetDescription().c_str());
  RemoveRefs(mPartnerPorts, inPartner);
}

PortList Port::CopyPartnerPorts() const {
  VLMutex::Locker locker(mSiblingPartnerMutex);
  return CopyLive(mPartnerPorts);
}

bool Port::IsTornDown() const {
  VLMutex::Locker locker(mSiblingPartnerMutex);
  return mTornDown;
}

// The caller must not hold its own sibling mutex: it could then wait for the manager's mutex while
// the holder of that one, unlinking another port, waits for this port's. The manager's mutex comes
// first, then one neighbour's at a time.
void Port::UnlinkFrom(const PortList& inOthers, bool inPartners) {
  PortManager* const manager = PortManager::FindInstance();
  VLMutex* const managerMutex = manager != nullptr ? &manager->GetMutex() : nullptr;
  // Lock's result tells whether this call has a hold to give back; Unlock below runs only in that
  // case.
  const bool locked = managerMutex != nullptr && managerMutex->Lock();
  for (const std::shared_ptr<Port>& other : inOthers) {
    // A skipped neighbour keeps its reference to this port, but as it is weak it yields nothing
    // once this port is destroyed. Without a manager every neighbour is skipped.
    if (manager == nullptr || !manager->IsConnected(*other)) {
      OX_LOG(kLogLevel_Note, kLogArea_PortManager, "Port %p not present in connected ports list",
             static_cast<const void*>(other.get()));
      continue;
    }
    if (inPartners) {
      other->RemovePartner(this);
    } else {
      VLMutex::Locker otherLocker(other->mSiblingPartnerMutex);
      RemoveRefs(other->mSiblingPorts, this);
    }
  }
  if (locked) managerMutex->Unlock();
}

// The flag goes up before the lists are copied, so additions are refused from then on. Each list
// is cleared only after its neighbours are unlinked, because the copy is made from it, and the
// mutex is released in between as UnlinkFrom requires. A second call finds both lists empty.
void Port::TearDown() {
  {
    VLMutex::Locker locker(mSiblingPartnerMutex);
    mTornDown = true;
  }
  UnlinkFrom(CopySiblingPorts(), false);
  {
    VLMutex::Locker locker(mSiblingPartnerMutex);
    mSiblingPorts.clear();
  }
  UnlinkFrom(CopyPartnerPorts(), true);
  VLMutex::Locker locker(mSiblingPartnerMutex);
  mPartnerPorts.clear();
}

// --- neutral answers ------------------------------------------------------------------------

uint32_t Port::GetStatus() const { return corvail::FourCC("psok"); }

void Port::SetNames(const PortLocalizedName& inNames) {
  // All names change under one hold of the mutex, so a reader cannot meet an old hardware name
  // beside new localized ones.
  const VLMutex::Locker names(mNamesMutex);
  mNames = inNames;
}

VLQBString Port::GetName() const {
  const VLMutex::Locker names(mNamesMutex);
  // Passes over the specific localized name, which GetDisplayName prefers. With no hardware name,
  // "Line" as localized and "Rear Line" as specific, this gives "Line" and GetDisplayName "Rear
  // Line".
  return !IsEmpty(mNames.mHardwareName) ? mNames.mHardwareName : mNames.mLocalizedName;
}

VLQBString Port::GetDisplayName() const {
  const VLMutex::Locker names(mNamesMutex);
  if (!IsEmpty(mNames.mHardwareName)) return mNames.mHardwareName;
  if (!IsEmpty(mNames.mSpecificLocalizedName)) return mNames.mSpecificLocalizedName;
  return mNames.mLocalizedName;
}

bool Port::IsRoutable() const {
  // A port whose routability can be set must answer for itself, or this throws. UpdateDescriptions
  // calls IsRoutable, so a missing override already shows up in Instantiate.
  OX_THROW_IF(kLogArea_Utilities, CanSetRoutable(), std::logic_error, "Must override if the CanSetRoutable() returns true.");
  return IsConnected();
}

void Port::SetRoutable(bool) {
  OX_THROW(kLogArea_Utilities, std::logic_error, "Cannot set routable state if CanSetRoutable() returns false.");
}

VLQBDictionary Port::CopyTuningDictionary(bool) const { OX_THROW(kLogArea_Utilities, std::logic_error, "not implemented"); }

bool Port::IsCompatibleWith(const Port*) const { return true; }

// Visible must be set and input clear: visible alone gives true, visible with input false, and
// input alone false.
bool Port::IsEligibleForCbrdRoutes() const { return (mFlags & (kPortFlag_Visible | kPortFlag_Input)) == kPortFlag_Visible; }

void Port::SetPortSwitch(QBStringRef) { OX_THROW(kLogArea_Utilities, std::logic_error, "not implemented"); }

void Port::SetInSplitterRoute(bool) { OX_THROW(kLogArea_Utilities, std::logic_error, "not implemented"); }

void Port::UpdateHeadsetStatus(const InEarStatus&) {
  OX_THROW(kLogArea_Utilities, std::logic_error, "not implemented for port %s",
           QBStringToStdString(mUID.Get()).c_str());
}

uint32_t Port::GetInEarState(bool) const { return 0xFFFFFFFF; }

bool Port::IsBluetoothLE() const {
  return mPortType == corvail::FourCC("plei") || mPortType == corvail::FourCC("pleo");
}

bool Port::IsEligibleForValue(uint32_t inValue) const {
  // Exclusion comes before the hook: with 5 excluded, 5 is refused without asking it, while 7 is
  // left for the hook to decide.
  if (std::find(mExcludedFilterValues.begin(), mExcludedFilterValues.end(), inValue) != mExcludedFilterValues.end()) {
    return false;
  }
  return IsEligibleForValueHook(inValue);
}

// --- what the routing records ask of a port ----------------------------------------------------

uint32_t GetPortType(const Port& port) { return port.GetPortType(); }
uint32_t GetPortSubType(const Port& port) { return port.GetSubType(); }
std::string CopyPortDisplayName(const Port& port) { return detail::PortText(port.GetDisplayName()); }
std::string CopyPortUIDText(const Port& port) { return detail::PortText(port.CopyUID()); }
// Returns the port itself seen as its base class, so the reference lasts only as long as the port.
const Object& PortAsObject(const Port& port) { return port; }

}  // namespace ox
