#include "ports/Port.h"

#include <stdexcept>

#include "plugin/ObjectDestructionManager.h"
#include "routing/RoutingNeighbours.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

bool IsEmpty(const TL::QB::StringRef& inText) { return !inText || QBStringGetLength(inText.get()) == 0; }

// The deletion is the object destruction manager's only while one of its commands runs here.
bool DestroyedByTheDestructionManager() {
  try {
    return ObjectDestructionManager::GetInstance().IsExecutingOnCurrentThread(ObjectDestructionKind::kObjectPtr);
  } catch (...) {
    return false;
  }
}

}  // namespace

Port::Port(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice, const PortLocalizedName& inNames,
           TL::QB::StringRef inUID)
    : mPortType(inDescriptor.mPortType),
      mConnectionType(inDescriptor.mConnectionType),
      mTypeAttribute(inDescriptor.mTypeAttribute),
      mVirtualDeviceTypes(inDescriptor.mVirtualDeviceTypes),
      mFlags(inDescriptor.mFlags),
      mOwningDevice(inOwningDevice),
      mNames(inNames),
      mUID(std::move(inUID)) {
  const TL::QB::StringRef& name = !IsEmpty(mNames.mHardwareName)           ? mNames.mHardwareName
                                  : !IsEmpty(mNames.mSpecificLocalizedName) ? mNames.mSpecificLocalizedName
                                                                            : mNames.mLocalizedName;
  if (IsEmpty(name)) OX_LOG_ERROR(kLogArea_Port, "port name is zero-length.");
  if (IsEmpty(mUID)) OX_LOG_ERROR(kLogArea_Port, "inUID is zero-length.");
}

Port::~Port() {
  if (!DestroyedByTheDestructionManager()) {
    OX_ASSERT(kLogArea_Utilities, false,
              "A Port of type '%s' at %p is being destroyed by something other than the Object Destruction Handler",
              FourCCToString(mPortType).c_str(), static_cast<const void*>(this));
  }
}

bool Port::HasProperty(const CorvailPropertyAddress&) const { return false; }

bool Port::IsPropertySettable(const CorvailPropertyAddress&) const { return false; }

uint32_t Port::GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const { return 0; }

void Port::GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t&, void*) const {
  throw VLException(kCorvailHardwareUnknownPropertyError);
}

void Port::SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) {
  throw VLException(kCorvailHardwareUnknownPropertyError);
}

std::string Port::GetDescription() const {
  std::lock_guard<std::mutex> lock(mDescriptionMutex);
  return mDescription;
}

std::string Port::GetShortDescription() const {
  std::lock_guard<std::mutex> lock(mDescriptionMutex);
  return mShortDescription;
}

void Port::TearDown() {
  std::lock_guard<std::mutex> lock(mStateMutex);
  mTornDown = true;
}

bool Port::IsTornDown() const {
  std::lock_guard<std::mutex> lock(mStateMutex);
  return mTornDown;
}

TL::QB::StringRef Port::GetName() const {
  return !IsEmpty(mNames.mHardwareName) ? mNames.mHardwareName : mNames.mLocalizedName;
}

TL::QB::StringRef Port::GetDisplayName() const {
  if (!IsEmpty(mNames.mHardwareName)) return mNames.mHardwareName;
  if (!IsEmpty(mNames.mSpecificLocalizedName)) return mNames.mSpecificLocalizedName;
  return mNames.mLocalizedName;
}

bool Port::IsRoutable() const {
  OX_THROW_IF(kLogArea_Utilities, CanSetRoutable(), std::logic_error, "Must override if the CanSetRoutable() returns true.");
  return IsConnected();
}

bool Port::InstantiateCommon() {
  UpdateDescriptions();
  OX_LOG2(kLogLevel_Details, kLogArea_Port, kLogArea_PortManager, "Instantiated Port: %s.", GetDescription().c_str());
  return true;
}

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

// --- what the routing records ask of a port ----------------------------------------------------

uint32_t GetPortType(const Port& port) { return port.GetPortType(); }
uint32_t GetPortSubType(const Port& port) { return port.GetSubType(); }
std::string CopyPortDisplayName(const Port& port) { return detail::PortText(port.GetDisplayName()); }
std::string CopyPortUIDText(const Port& port) { return detail::PortText(port.CopyUID()); }
bool PortSupportsOutOfBandSpeechInput(const Port& port) { return port.SupportsOutOfBandSpeechInput(); }
const Object& PortAsObject(const Port& port) { return port; }

}  // namespace ox
