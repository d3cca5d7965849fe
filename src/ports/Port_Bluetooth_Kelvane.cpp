#include "ports/Port_Bluetooth_Kelvane.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/BluetoothAudioDevice.h"
#include "physical/HALPropertyReaders.h"
#include "ports/PortKindConstants.h"
#include "ports/PortManager.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

CorvailPropertyAddress Global(uint32_t inSelector) { return {inSelector, FourCC("glob"), 0}; }

bool IsListed(uint32_t inSelector, std::initializer_list<uint32_t> inList) { return IsOneOf(inSelector, inList); }

// The device's answers the port passes on.
bool IsMirrored(uint32_t inSelector) {
  return IsListed(inSelector,
                  {FourCC("baid"), FourCC("btip"), FourCC("btis"), FourCC("btps"), FourCC("btll"), FourCC("btsf"),
                   FourCC("dljl"), FourCC("doap"), FourCC("dvsf"), FourCC("hrfa"), FourCC("htss"), FourCC("oost"),
                   FourCC("igap"), FourCC("llsp"), FourCC("lsms"), FourCC("lstm"), FourCC("osac"), FourCC("sacf"),
                   FourCC("shen"), FourCC("shsp"), FourCC("spap"), FourCC("spcf"), FourCC("spen"), FourCC("sphs"),
                   FourCC("spmd"), FourCC("swen"), FourCC("ulmd"), FourCC("usdv"), FourCC("vnid"), FourCC("wsag")});
}

// The mirrored selectors the device may let a client write.
bool MaySet(uint32_t inSelector) {
  return IsListed(inSelector, {FourCC("baid"), FourCC("btll"), FourCC("btsf"), FourCC("dljl"), FourCC("doap"),
                               FourCC("hrfa"), FourCC("htss"), FourCC("oost"), FourCC("lsms"), FourCC("lstm"),
                               FourCC("osac"), FourCC("shen"), FourCC("shsp"), FourCC("spap"), FourCC("spcf"),
                               FourCC("spen"), FourCC("sphs"), FourCC("spmd"), FourCC("swen"), FourCC("vnid"),
                               FourCC("wsag")});
}

constexpr uint32_t kListenableSelectors[] = {
    FourCC("btie"), FourCC("btip"), FourCC("btis"), FourCC("btps"), FourCC("osac"), FourCC("sacf"),
    FourCC("lstm"), FourCC("wsag"), FourCC("pnam"), FourCC("spen"), FourCC("shen"), FourCC("sphs"),
    FourCC("usdv"), FourCC("spmd"), FourCC("spcf"), FourCC("btsf"), FourCC("hrfa"), FourCC("htss")};

const std::vector<uint32_t>& EveryInEarSelector() {
  static const std::vector<uint32_t> sSelectors{FourCC("btip"), FourCC("btis"), FourCC("btps"), FourCC("btie")};
  return sSelectors;
}

void StoreUInt32(const CorvailPropertyAddress& inAddress, uint32_t inValue, uint32_t& ioDataSize, void* outData) {
  CheckPropertyDataSizeMinimum(inAddress, ioDataSize, sizeof(inValue));
  std::memcpy(outData, &inValue, sizeof(inValue));
  ioDataSize = sizeof(inValue);
}

bool ReadsAbove8201(BluetoothAudioDevice& inDevice) {
  const auto [status, accessory] = GetObjectPropertyUInt32(inDevice, Global(FourCC("oost")), 0, nullptr);
  if (status != 0 || !accessory || accessory.Value() == 0) return false;
  const HALPropertyResult<uint32_t> product = HALGetPropertyValue<uint32_t>(inDevice.GetObjectID(), Global(FourCC("baid")));
  return product.status == 0 && product.value && product.value.Value() > 8201 && product.value.Value() != 8208;
}

}  // namespace

namespace BluetoothUtilities {

uint32_t GetEndpointTypeForCategory(uint32_t inCategory) {
  static constexpr uint32_t kEndpointTypes[] = {FourCC("epun"), FourCC("ephp"), FourCC("epvh"),
                                                FourCC("epsp"), FourCC("epha"), FourCC("epot")};
  if (inCategory < sizeof(kEndpointTypes) / sizeof(kEndpointTypes[0])) return kEndpointTypes[inCategory];
  OX_LOG_ERROR(kLogArea_Bluetooth, "Unknown Bluetooth device category: %u.", inCategory);
  return FourCC("epun");
}

}  // namespace BluetoothUtilities

// --- Port_PropertyListener_Kelvane --------------------------------------------------------------

Port_PropertyListener_Kelvane::Port_PropertyListener_Kelvane(uint32_t inSelector)
    : mSelector(inSelector), mMutex("Property Listener Mutex") {}

Port_PropertyListener_Kelvane::~Port_PropertyListener_Kelvane() = default;

bool Port_PropertyListener_Kelvane::Add(CorvailObjectPropertyListenerProc inProc, void* inClientData) {
  VLMutex::Locker locker(mMutex);
  if (mListeners.insert({inProc, inClientData}).second) return true;
  OX_LOG_ERROR(kLogArea_Port, "Specified listener for %s already exists", FourCCToString(mSelector).c_str());
  return false;
}

bool Port_PropertyListener_Kelvane::Remove(CorvailObjectPropertyListenerProc inProc, void* inClientData) {
  VLMutex::Locker locker(mMutex);
  if (mListeners.erase({inProc, inClientData}) != 0) return true;
  OX_LOG_ERROR(kLogArea_Port, "Specified listener for %s does not exist", FourCCToString(mSelector).c_str());
  return false;
}

void Port_PropertyListener_Kelvane::Notify() const {
  std::set<Listener> listeners;
  {
    VLMutex::Locker locker(mMutex);
    listeners = mListeners;
  }
  // A listener may add or remove listeners.
  const CorvailPropertyAddress address = Global(mSelector);
  for (const Listener& listener : listeners) listener.first(0, 1, &address, listener.second);
}

// --- Port_Bluetooth_Kelvane ---------------------------------------------------------------------

Port_Bluetooth_Kelvane::Port_Bluetooth_Kelvane(const PortTypeDescriptor& inDescriptor,
                                               BluetoothAudioDevice& inDevice,
                                               std::vector<uint32_t> inExcludedFilterValues,
                                               const PortLocalizedName& inNames, const VLQBString& inUID,
                                               const std::string& inPartnershipUID, bool inRoutable)
    : RoutablePort(inDescriptor, &inDevice, std::move(inExcludedFilterValues), inNames, inUID, {}, inPartnershipUID,
                   inRoutable),
      mDevice(inDevice),
      mInEarStatus(inDevice.ReadInEarStatus()),
      mSupportsTamber(ReadsAbove8201(inDevice)) {
  for (const uint32_t selector : kListenableSelectors) {
    mPropertyListeners.emplace(selector, std::make_unique<Port_PropertyListener_Kelvane>(selector));
  }
}

Port_Bluetooth_Kelvane::~Port_Bluetooth_Kelvane() = default;

std::string Port_Bluetooth_Kelvane::UIDText() const { return QBStringToStdString(CopyUID().Get()); }

InEarStatus Port_Bluetooth_Kelvane::CopyInEarStatus() const {
  std::lock_guard<std::mutex> lock(mInEarStatusMutex);
  return mInEarStatus;
}

// --- properties -------------------------------------------------------------------------------

void Port_Bluetooth_Kelvane::CheckPropertyRequest(const CorvailPropertyAddress& inAddress,
                                                  uint32_t inQualifierDataSize, const void* inQualifierData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
}

bool Port_Bluetooth_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  const uint32_t selector = inAddress.mSelector;
  if (selector == FourCC("pied")) return true;
  if (selector == FourCC("btie")) return CopyInEarStatus().GetState() != InEarStatus::kUnknown;
  if (selector == FourCC("wssu") || IsMirrored(selector)) return mDevice.HasBluetoothProperty(inAddress);
  return false;
}

bool Port_Bluetooth_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return MaySet(inAddress.mSelector) && mDevice.IsBluetoothPropertySettable(inAddress);
}

uint32_t Port_Bluetooth_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                     uint32_t inQualifierDataSize,
                                                     const void* inQualifierData) const {
  CheckPropertyRequest(inAddress, inQualifierDataSize, inQualifierData);
  if (IsOneOf(inAddress.mSelector, {FourCC("pied"), FourCC("wssu")})) return sizeof(uint32_t);
  return mDevice.GetBluetoothPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Port_Bluetooth_Kelvane::GetDevicePropertyData(const CorvailPropertyAddress& inAddress,
                                                   uint32_t inQualifierDataSize, const void* inQualifierData,
                                                   uint32_t& ioDataSize, void* outData) const {
  CheckPropertyRequest(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  mDevice.GetBluetoothPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Port_Bluetooth_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  CheckPropertyRequest(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  switch (inAddress.mSelector) {
    case FourCC("btie"):
      return StoreUInt32(inAddress, CopyInEarStatus().IsInEar() ? 1 : 0, ioDataSize, outData);
    case FourCC("pied"):
      return StoreUInt32(inAddress, SupportsInEarStatus() ? 1 : 0, ioDataSize, outData);
    case FourCC("wssu"):
      return StoreUInt32(inAddress, 0, ioDataSize, outData);
    default:
      mDevice.GetBluetoothPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize,
                                                        outData);
  }
}

void Port_Bluetooth_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                             const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  CheckPropertyRequest(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  mDevice.SetBluetoothPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                                                    inData);
}

bool Port_Bluetooth_Kelvane::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                     CorvailObjectPropertyListenerProc inListener,
                                                     void* inClientData) {
  const auto found = mPropertyListeners.find(inAddress.mSelector);
  if (found == mPropertyListeners.end()) return RoutablePort::RegisterRelayedListener(inAddress, inListener, inClientData);
  return found->second->Add(inListener, inClientData);
}

bool Port_Bluetooth_Kelvane::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                       CorvailObjectPropertyListenerProc inListener,
                                                       void* inClientData) {
  const auto found = mPropertyListeners.find(inAddress.mSelector);
  if (found == mPropertyListeners.end()) {
    return RoutablePort::UnregisterRelayedListener(inAddress, inListener, inClientData);
  }
  return found->second->Remove(inListener, inClientData);
}

void Port_Bluetooth_Kelvane::NotifyPropertiesChanged(const std::vector<uint32_t>& inSelectors) const {
  for (const uint32_t selector : inSelectors) {
    const auto found = mPropertyListeners.find(selector);
    OX_PRECONDITION(kLogArea_Utilities, found != mPropertyListeners.end());
    OX_LOG_INFO(kLogArea_Bluetooth,
                "Notifying listeners: changed property %s for port with name \"%s\", UID \"%s\", and type '%s'",
                FourCCToString(selector).c_str(), QBStringToStdString(GetName().Get()).c_str(), UIDText().c_str(),
                FourCCToString(GetPortType()).c_str());
    found->second->Notify();
  }
}

// --- answers about the endpoint ---------------------------------------------------------------

Option<uint32_t> Port_Bluetooth_Kelvane::GetTypeAttribute() const { return Option<uint32_t>(mDevice.GetEndpointType()); }

void Port_Bluetooth_Kelvane::SetNames(const PortLocalizedName& inNames) {
  RoutablePort::SetNames(inNames);
  mPropertyListeners.at(FourCC("pnam"))->Notify();
}

bool Port_Bluetooth_Kelvane::SupportsInEarStatus() const { return mDevice.HasInEarDetection(); }

uint32_t Port_Bluetooth_Kelvane::GetInEarState(bool) const { return CopyInEarStatus().GetState(); }

bool Port_Bluetooth_Kelvane::IsRoutingPermitted() const { return mDevice.IsNotDisowned(); }

bool Port_Bluetooth_Kelvane::IsTemporaryGuestDevice() const { return mDevice.IsTemporarySharedDevice(); }

bool Port_Bluetooth_Kelvane::IsPortSelectable() const { return mDevice.GetEndpointType() != FourCC("epvh"); }

bool Port_Bluetooth_Kelvane::DeviceHasECNR() const {
  const auto [status, value] = GetObjectPropertyUInt32(mDevice, {FourCC("ecnr"), FourCC("inpt"), 0}, 0, nullptr);
  return status == 0 && value && value.Value() != 0;
}

bool Port_Bluetooth_Kelvane::HasHearingAidFeature() const {
  const auto [status, value] = GetObjectPropertyUInt32(*this, Global(FourCC("hrfa")), 0, nullptr);
  return status == 0 && value && value.Value() != 0;
}

// --- in-ear status --------------------------------------------------------------------------

bool Port_Bluetooth_Kelvane::ExchangeInEarStatus(const InEarStatus& inStatus, InEarStatus& outOldStatus) {
  {
    std::lock_guard<std::mutex> lock(mInEarStatusMutex);
    if (mInEarStatus == inStatus) return false;
    outOldStatus = mInEarStatus;
    mInEarStatus = inStatus;
  }
  OX_LOG_NOTE(kLogArea_Bluetooth, "Bluetooth audio port with UID \"%s\": headset status %s", UIDText().c_str(),
              inStatus.GetDescription().c_str());
  return true;
}

void Port_Bluetooth_Kelvane::UpdateHeadsetStatus(const InEarStatus& inStatus) {
  InEarStatus old;
  if (ExchangeInEarStatus(inStatus, old)) ApplyInEarRule(old, inStatus);
}

void Port_Bluetooth_Kelvane::ApplyInEarRule(const InEarStatus& inOldStatus, const InEarStatus& inNewStatus) {
  if (!inNewStatus.mDetectionEnabled) {
    if (!inOldStatus.mDetectionEnabled) return;
    NotifyPropertiesChanged(EveryInEarSelector());
    ApplyDetectionOff(inOldStatus);
    return;
  }
  if (inNewStatus.mPrimary != inOldStatus.mPrimary) NotifyPropertiesChanged({FourCC("btip")});
  if (inNewStatus.mSecondary != inOldStatus.mSecondary) NotifyPropertiesChanged({FourCC("btis")});
  if (inNewStatus.mPrimaryState != inOldStatus.mPrimaryState) NotifyPropertiesChanged({FourCC("btps")});
  const uint32_t newState = InEarStateForRule(inNewStatus);
  if (InEarStateForRule(inOldStatus) != newState) {
    if (!IsTapStreamPortType(GetPortType())) ApplyInEarState(newState == InEarStatus::kInEar);
    NotifyPropertiesChanged({FourCC("btie")});
  }
  if (!inOldStatus.mDetectionEnabled) NotifyPropertiesChanged(EveryInEarSelector());
}

void Port_Bluetooth_Kelvane::LogUnchangedRoutability() const {
  OX_LOG_NOTE(kLogArea_Bluetooth,
              "Bluetooth audio device with UID \"%s\": routability unchanged due to negative ownership status",
              UIDText().c_str());
}

void Port_Bluetooth_Kelvane::ApplyInEarState(bool inInEar) {
  if (!IsRoutingPermitted()) return LogUnchangedRoutability();
  SetRoutabilityForPorts({shared_from_this()}, inInEar);
}

void Port_Bluetooth_Kelvane::ApplyDetectionOff(const InEarStatus&) {
  if (IsRoutingPermitted()) SetRoutabilityForPorts({shared_from_this()}, true);
}

void Port_Bluetooth_Kelvane::SetRoutabilityForPorts(const PortList& inPorts, bool inRoutable) const {
  OX_LOG_NOTE(kLogArea_Bluetooth, "Bluetooth audio device with UID \"%s\": setting routability to %s for ports %s",
              UIDText().c_str(), inRoutable ? "true" : "false", PortListToString(inPorts, true).c_str());
  PortManager::GetInstance().SetPortsRoutable(inPorts, inRoutable, false);
}

// --- Port_BluetoothTapStream_Kelvane ------------------------------------------------------------

namespace {

PortTypeDescriptor TapStreamDescriptor(uint32_t inPortType, uint32_t inEndpointType) {
  if (!IsOneOf(inPortType, {FourCC("pa2t"), FourCC("phft"), FourCC("plet")})) {
    const std::string message = "unexpected tap stream port type " + FourCCToString(inPortType);
    OX_LOG_ERROR(kLogArea_Bluetooth, "EXCEPTION (std::runtime_error): \"%s\"", message.c_str());
    throw std::runtime_error(message);
  }
  return PortTypeDescriptor{inPortType, FourCC("pc!w"), Option<uint32_t>(inEndpointType), {FourCC("vdwc")}, 0x04C3};
}

}  // namespace

Port_BluetoothTapStream_Kelvane::Port_BluetoothTapStream_Kelvane(BluetoothAudioDevice& inDevice,
                                                                 uint32_t inPortType, const PortLocalizedName& inNames,
                                                                 const VLQBString& inUID,
                                                                 const std::string& inPartnershipUID, bool inRoutable,
                                                                 uint32_t inEndpointType)
    : Port_Bluetooth_Kelvane(TapStreamDescriptor(inPortType, inEndpointType), inDevice, {}, inNames, inUID,
                             inPartnershipUID, inRoutable) {}

Port_BluetoothTapStream_Kelvane::~Port_BluetoothTapStream_Kelvane() = default;

}  // namespace ox
