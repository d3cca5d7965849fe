// The unified Bluetooth device: its profiles, the property answers through the running one, the
// relayed SCO volume, and the switch of the running profile.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "devices/Device_Bluetooth_Kelvane.h"
#include "physical/HALPropertyReaders.h"
#include "ports/BluetoothProfile_A2DP.h"
#include "ports/BluetoothProfile_HFP.h"
#include "ports/BluetoothProfile_LE.h"
#include "ports/PortFilter.h"
#include "ports/PortKindConstants.h"
#include "ports/PortManager.h"
#include "ports/Port_Bluetooth_Kelvane.h"
#include "services/NotificationManager.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kSwitchTimeLimitMilliseconds = 3200;
constexpr uint32_t kTSCO = FourCC("tsco");
constexpr uint32_t kTACL = FourCC("tacl");
constexpr uint32_t kTLEA = FourCC("tlea");
constexpr uint32_t kDisconnectReason = FourCC("rdis");

CorvailPropertyAddress Global(uint32_t inSelector) { return {inSelector, FourCC("glob"), 0}; }

constexpr CorvailPropertyAddress kProfileAddress{FourCC("avcp"), FourCC("glob"), 0};
constexpr CorvailPropertyAddress kDeviceInitiatedVolumeAddress{FourCC("divc"), FourCC("outp"), 0};

// Answered by the device while no profile object runs.
bool IsDeviceFallbackSelector(uint32_t inSelector) {
  return IsOneOf(inSelector, {FourCC("stm#"), FourCC("tapd"), FourCC("vold"), FourCC("usdv"), FourCC("iesp"),
                              FourCC("iess"), FourCC("boac"), FourCC("bacf"), FourCC("iede"), FourCC("lstm"),
                              FourCC("lnam"), FourCC("sphs"), FourCC("spmd"), FourCC("spcf"), FourCC("btsf"),
                              FourCC("hrfa"), FourCC("htss")});
}

bool IsSameAddress(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) {
  return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

std::string CodesText(const std::vector<uint32_t>& inCodes) {
  std::string text = "{";
  for (size_t i = 0; i < inCodes.size(); ++i) text += (i == 0 ? "'" : ", '") + FourCCToString(inCodes[i]) + "'";
  return text + "}";
}

void LogNoActiveProfile() { OX_LOG2(kLogLevel_Info, kLogArea_Device, kLogArea_Bluetooth, "No active Bluetooth profile"); }

}  // namespace

Device_BluetoothUnified_Kelvane::Device_BluetoothUnified_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_Bluetooth_Kelvane(inObjectID, inUID), mLastSwitchReason(kDisconnectReason) {
  const HALPropertyResult<uint32_t> profile = HALGetPropertyValue<uint32_t>(inObjectID, kProfileAddress);
  if (profile.status != 0 || !profile.value) throw VLException(profile.status);
  mCurrentProfile = profile.value.Value();
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Current profile for %u: %s", inObjectID,
          FourCCToString(mCurrentProfile).c_str());
  mProfileSynchronizer = std::make_unique<HALPropertySynchronizer>(inObjectID, kProfileAddress);
  mRouteResetListener.mValues = {FourCC("phpb"), FourCC("pmbt")};
  mRouteResetListener.mTypes = {DeviceInfoNotificationType::RouteDidChange};
  mRouteResetListener.mProc = &HandleRouteDidChange;
  mRouteResetListener.mClientData = this;
  mProfileChangeQueue = dispatch::queue_create("Profile Change Queue");
  if (tellix::IsFeatureEnabled("Orvex", "morvishEnabled")) {
    EnableReferenceStream(*this, false, FourCC("outp"), false);
  }
}

Device_BluetoothUnified_Kelvane::~Device_BluetoothUnified_Kelvane() {
  // Normally gone with the ports; a device put in service and never taken out still has it.
  DeviceInfoListener* const listener = DeviceInfoListener::FindInstance();
  if (listener != nullptr && mRouteResetListening.exchange(false)) {
    ExceptionBarrier([&] { listener->RemoveListener(mRouteResetListener); }, "Device_BluetoothUnified_Kelvane.cpp",
                     __LINE__);
  }
}

bool Device_BluetoothUnified_Kelvane::Initialize() {
  Device_Bluetooth_Kelvane::Initialize();
  // Heard only once the device is owned: the handler finds it through its shared pointer, which
  // the constructor's caller is still making while another thread may deliver a route change.
  if (!mRouteResetListening.exchange(true)) DeviceInfoListener::GetInstance().AddListener(mRouteResetListener);
  const CorvailObjectID id = GetObjectID();
  for (const uint32_t selector : {FourCC("avap"), FourCC("wsag")}) {
    const CorvailPropertyAddress address = Global(selector);
    CorvailObjectAddPropertyListener(id, &address, &HandleProfileNotification, this);
  }
  const CorvailPropertyAddress volume = SCOVolumeAddress();
  const CorvailStatus status = CorvailObjectAddPropertyListener(id, &volume, &HandleSCOVolumeChanged, this);
  if (status != 0) {
    OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_Bluetooth,
            "Error %d ('%s') adding kCorvailDevicePropertyVolumeDecibels property listener to bluetooth SCO device "
            "with UID \"%s\"",
            static_cast<int>(status), FourCCToString(static_cast<uint32_t>(status)).c_str(),
            detail::PortText(CopyUID()).c_str());
  }
  ScheduleProfileUpdate();
  return true;
}

void Device_BluetoothUnified_Kelvane::UnregisterAllPorts() {
  DeviceInfoListener* const listener = DeviceInfoListener::FindInstance();
  if (listener != nullptr && mRouteResetListening.exchange(false)) listener->RemoveListener(mRouteResetListener);
  const CorvailObjectID id = GetObjectID();
  const CorvailPropertyAddress volume = SCOVolumeAddress();
  CorvailObjectRemovePropertyListener(id, &volume, &HandleSCOVolumeChanged, this);
  for (const uint32_t selector : {FourCC("avap"), FourCC("wsag")}) {
    const CorvailPropertyAddress address = Global(selector);
    CorvailObjectRemovePropertyListener(id, &address, &HandleProfileNotification, this);
  }
  std::vector<std::shared_ptr<BluetoothProfile>> profiles;
  {
    std::shared_lock<std::shared_timed_mutex> lock(mProfilesMutex);
    for (const auto& entry : mProfiles) profiles.push_back(entry.second);
  }
  for (const std::shared_ptr<BluetoothProfile>& profile : profiles) profile->RemovePorts();
  Device_Bluetooth_Kelvane::UnregisterAllPorts();
}

// --- profiles ---------------------------------------------------------------------------------

std::shared_ptr<BluetoothProfile> Device_BluetoothUnified_Kelvane::FindProfile(uint32_t inProfileCode) const {
  std::shared_lock<std::shared_timed_mutex> lock(mProfilesMutex);
  const auto found = mProfiles.find(inProfileCode);
  return found != mProfiles.end() ? found->second : nullptr;
}

void Device_BluetoothUnified_Kelvane::QueueForDevice(void (Device_BluetoothUnified_Kelvane::*inHandler)()) {
  const std::weak_ptr<PhysicalDevice> weak = weak_from_this();
  dispatch::async(NotificationManager::GetInstance().GetQueue(), [weak, inHandler] {
    ExceptionBarrier(
        [&] {
          const std::shared_ptr<PhysicalDevice> held = weak.lock();
          if (auto* const device = dynamic_cast<Device_BluetoothUnified_Kelvane*>(held.get())) (device->*inHandler)();
        },
        "Device_BluetoothUnified_Kelvane.cpp", __LINE__);
  });
}

void Device_BluetoothUnified_Kelvane::ScheduleProfileUpdate() {
  QueueForDevice(&Device_BluetoothUnified_Kelvane::UpdateProfiles);
}

std::shared_ptr<BluetoothProfile> Device_BluetoothUnified_Kelvane::MakeProfile(uint32_t inProfileCode) {
  switch (inProfileCode) {
    case kTSCO: {
      const auto [status, lowLatency] = GetObjectPropertyUInt32(*this, Global(FourCC("llsp")), 0, nullptr);
      return std::make_shared<BluetoothProfile_HFP>(*this, status == 0 && lowLatency && lowLatency.Value() != 0);
    }
    case kTACL:
      return std::make_shared<BluetoothProfile_A2DP>(*this);
    case kTLEA:
      return std::make_shared<BluetoothProfile_LE>(*this);
    default:
      OX_THROW(kLogArea_Bluetooth, std::logic_error, "Unsupported Bluetooth profile %s",
               FourCCToString(inProfileCode).c_str());
  }
}

void Device_BluetoothUnified_Kelvane::UpdateProfiles() {
  const HALPropertyResult<QBArrayHolder> read = HALGetPropertyObject<QBArrayHolder>(GetObjectID(), Global(FourCC("avap")));
  std::vector<uint32_t> codes;
  if (read.status == 0 && read.value && read.value.Value().GetArray() != nullptr) {
    codes = VLQBArray(read.value.Value().GetArray(), false).ToUInt32Vector();
  }
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Device (%s), new profiles: %s",
          GetDescription().c_str(), CodesText(codes).c_str());
  for (const uint32_t code : codes) {
    {
      std::shared_lock<std::shared_timed_mutex> lock(mProfilesMutex);
      if (mProfiles.count(code) != 0) continue;
    }
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Profile added: %s", FourCCToString(code).c_str());
    std::shared_ptr<BluetoothProfile> made = MakeProfile(code);
    {
      std::unique_lock<std::shared_timed_mutex> lock(mProfilesMutex);
      mProfiles[code] = made;
    }
    const std::shared_ptr<BluetoothProfile> profile = FindProfile(code);
    if (profile == nullptr) {
      OX_LOG_ERROR(kLogArea_Bluetooth, "ASSERTION FAILURE: \"Profile %s not found\"", FourCCToString(code).c_str());
      continue;
    }
    if (code == kTACL && mActiveCount.load() == 0) SwitchProfile(kTACL, kDisconnectReason);
    PortManager::NotificationSuspender suspender(true, nullptr);
    profile->CreatePorts();
  }
  std::vector<uint32_t> removed;
  {
    std::shared_lock<std::shared_timed_mutex> lock(mProfilesMutex);
    for (const auto& entry : mProfiles) {
      if (std::find(codes.begin(), codes.end(), entry.first) != codes.end()) continue;
      OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Profile removed: %s",
              FourCCToString(entry.first).c_str());
      removed.push_back(entry.first);
    }
  }
  for (const uint32_t code : removed) {
    const std::shared_ptr<BluetoothProfile> profile = FindProfile(code);
    if (profile == nullptr) {
      OX_LOG_ERROR(kLogArea_Bluetooth, "ASSERTION FAILURE: \"Profile %s not found\"", FourCCToString(code).c_str());
      continue;
    }
    PortManager::NotificationSuspender suspender(true, nullptr);
    profile->RemovePorts();
    std::unique_lock<std::shared_timed_mutex> lock(mProfilesMutex);
    mProfiles.erase(code);
  }
}

void Device_BluetoothUnified_Kelvane::UpdateAggregatedDevices() {
  const std::shared_ptr<BluetoothProfile> profile = FindProfile(kTACL);
  if (profile == nullptr) {
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "No matching Bluetooth profile");
    return;
  }
  profile->UpdateAggregatedDevices();
  PortFilter filter;
  filter.mPortTypes = {FourCC("phpB")};
  for (const std::shared_ptr<Port>& port : CopyPortsMatching(filter)) {
    if (auto* const bluetooth = dynamic_cast<const Port_Bluetooth_Kelvane*>(port.get())) {
      bluetooth->NotifyPropertiesChanged({FourCC("wsag")});
    }
  }
}

CorvailStatus Device_BluetoothUnified_Kelvane::HandleProfileNotification(CorvailObjectID, uint32_t inNumberAddresses,
                                                                         const CorvailPropertyAddress* inAddresses,
                                                                         void* inClientData) {
  auto* const device = static_cast<Device_BluetoothUnified_Kelvane*>(inClientData);
  if (inNumberAddresses == 0 || device == nullptr || inAddresses == nullptr) return 0;
  ExceptionBarrier(
      [&] {
        const std::string uid = detail::PortText(device->CopyUID());
        for (uint32_t i = 0; i < inNumberAddresses; ++i) {
          const uint32_t selector = inAddresses[i].mSelector;
          OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
                  "Received notification (%s) from bluetooth audio device with UID \"%s\"",
                  FourCCToString(selector).c_str(), uid.c_str());
          if (selector == FourCC("avap")) {
            device->ScheduleProfileUpdate();
          } else if (selector == FourCC("wsag")) {
            device->QueueForDevice(&Device_BluetoothUnified_Kelvane::UpdateAggregatedDevices);
          } else {
            OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth,
                    "Unhandled notification (%s) from bluetooth audio device with UID \"%s\"",
                    FourCCToString(selector).c_str(), uid.c_str());
          }
        }
      },
      "Device_BluetoothUnified_Kelvane.cpp", __LINE__);
  return 0;
}

// --- properties -------------------------------------------------------------------------------

bool Device_BluetoothUnified_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (const std::shared_ptr<BluetoothProfile> profile = FindProfile(GetCurrentProfile())) {
    return profile->HasProperty(inAddress);
  }
  LogNoActiveProfile();
  const std::string selector = FourCCToString(inAddress.mSelector);
  if (!IsDeviceFallbackSelector(inAddress.mSelector)) {
    OX_LOG2(kLogLevel_Info, kLogArea_Device, kLogArea_Bluetooth, "No active Bluetooth profile: HasProperty(%s) = false",
            selector.c_str());
    return false;
  }
  OX_LOG2(kLogLevel_Info, kLogArea_Device, kLogArea_Bluetooth, "No active Bluetooth profile: calling Device::HasProperty(%s)",
          selector.c_str());
  return Device_Bluetooth_Kelvane::HasProperty(inAddress);
}

bool Device_BluetoothUnified_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (!HasProperty(inAddress)) return false;
  if (const std::shared_ptr<BluetoothProfile> profile = FindProfile(GetCurrentProfile())) {
    return profile->IsPropertySettable(inAddress);
  }
  LogNoActiveProfile();
  return Device_Bluetooth_Kelvane::IsPropertySettable(inAddress);
}

uint32_t Device_BluetoothUnified_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                              uint32_t inQualifierDataSize,
                                                              const void* inQualifierData) const {
  OX_PRECONDITION(kLogArea_Utilities, HasProperty(inAddress));
  if (const std::shared_ptr<BluetoothProfile> profile = FindProfile(GetCurrentProfile())) {
    return profile->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  LogNoActiveProfile();
  return Device_Bluetooth_Kelvane::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Device_BluetoothUnified_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t& ioDataSize, void* outData) const {
  OX_PRECONDITION(kLogArea_Utilities, HasProperty(inAddress));
  if (const std::shared_ptr<BluetoothProfile> profile = FindProfile(GetCurrentProfile())) {
    return profile->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  }
  LogNoActiveProfile();
  Device_Bluetooth_Kelvane::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Device_BluetoothUnified_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t inDataSize, const void* inData) {
  OX_PRECONDITION(kLogArea_Utilities, HasProperty(inAddress));
  if (const std::shared_ptr<BluetoothProfile> profile = FindProfile(GetCurrentProfile())) {
    return profile->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  }
  LogNoActiveProfile();
  Device_Bluetooth_Kelvane::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

bool Device_BluetoothUnified_Kelvane::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                              CorvailObjectPropertyListenerProc inListener,
                                                              void* inClientData) {
  if (!IsSameAddress(inAddress, kDeviceInitiatedVolumeAddress)) {
    return Device_Bluetooth_Kelvane::RegisterRelayedListener(inAddress, inListener, inClientData);
  }
  mPropertyListenerRelay.RegisterClientCallback(SCOVolumeAddress(), {inAddress, inListener, inClientData});
  return true;
}

bool Device_BluetoothUnified_Kelvane::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                                CorvailObjectPropertyListenerProc inListener,
                                                                void* inClientData) {
  if (!IsSameAddress(inAddress, kDeviceInitiatedVolumeAddress)) {
    return Device_Bluetooth_Kelvane::UnregisterRelayedListener(inAddress, inListener, inClientData);
  }
  mPropertyListenerRelay.UnregisterClientCallback(SCOVolumeAddress(), {inAddress, inListener, inClientData});
  return true;
}

CorvailStatus Device_BluetoothUnified_Kelvane::HandleSCOVolumeChanged(CorvailObjectID inObjectID,
                                                                      uint32_t inNumberAddresses,
                                                                      const CorvailPropertyAddress* inAddresses,
                                                                      void* inClientData) {
  if (inNumberAddresses == 0) OX_LOG_ERROR(kLogArea_Bluetooth, "inNumberAddresses is 0.");
  if (inClientData == nullptr) OX_LOG_ERROR(kLogArea_Bluetooth, "inClientData is NULL.");
  if (inAddresses == nullptr) OX_LOG_ERROR(kLogArea_Bluetooth, "inAddresses is NULL.");
  if (inNumberAddresses == 0 || inClientData == nullptr || inAddresses == nullptr) return 0;
  auto* const device = static_cast<Device_BluetoothUnified_Kelvane*>(inClientData);
  try {
    for (uint32_t i = 0; i < inNumberAddresses; ++i) {
      const CorvailPropertyAddress& address = inAddresses[i];
      if (!device->mPropertyListenerRelay.IsListening(address)) continue;
      if (address.mSelector == FourCC("vold")) {
        OX_LOG_MINUTIAE(kLogArea_Bluetooth,
                        "Received callback from HAL. (selector: kCorvailDevicePropertyVolumeDecibels; scope: '%s' (%u); "
                        "element: %u) translated to (selector: kRegistrationDeviceInitiatedVolumeChangeAddress; scope: "
                        "'%s' (%u); element: %u).",
                        FourCCToString(address.mScope).c_str(), address.mScope, address.mElement,
                        FourCCToString(kDeviceInitiatedVolumeAddress.mScope).c_str(),
                        kDeviceInitiatedVolumeAddress.mScope, kDeviceInitiatedVolumeAddress.mElement);
      }
      device->mPropertyListenerRelay.ExecuteTrigger(address, inObjectID);
    }
  } catch (const VLException& e) {
    OX_LOG_ERROR(kLogArea_Bluetooth, "VLException thrown during notification: %d.", static_cast<int>(e.GetStatus()));
  } catch (const std::exception& e) {
    OX_LOG_ERROR(kLogArea_Bluetooth, "Standard Library exception thrown during notification: %s.", e.what());
  } catch (...) {
    OX_LOG_ERROR(kLogArea_Bluetooth, "Unknown exception thrown during notification.");
  }
  return 0;
}

bool Device_BluetoothUnified_Kelvane::HasRateAbove8kHz() const {
  if (const std::shared_ptr<BluetoothProfile> profile = FindProfile(GetCurrentProfile())) {
    return profile->GetWidebandInfo().mFlag;
  }
  LogNoActiveProfile();
  return true;
}

TL::QB::ArrayRef Device_BluetoothUnified_Kelvane::CopyProfiles() const {
  if (const std::shared_ptr<BluetoothProfile> profile = FindProfile(kTACL)) return profile->CopyAggregatedDevices();
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "No matching Bluetooth profile");
  return {};
}

CorvailPropertyElement Device_BluetoothUnified_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  // The tap streams carry no controls of their own: only the profiles' audio ports have an element.
  for (const uint32_t type : {FourCC("phpB"), FourCC("plei"), FourCC("pmbt"), FourCC("phpb"), FourCC("pleo")}) {
    if (inPortType == type) return 0;
  }
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

// --- switching --------------------------------------------------------------------------------

CorvailStatus Device_BluetoothUnified_Kelvane::SwitchProfile(uint32_t inProfile, uint32_t inReason) {
  // Stays an error when the switch throws.
  CorvailStatus result = kCorvailHardwareUnspecifiedError;
  dispatch::sync(mProfileChangeQueue, [&] {
    ExceptionBarrier(
        [&] {
          uint32_t reason = inReason;
          if (IsOneOf(reason, {FourCC("rcal"), kDisconnectReason, FourCC("rlls"), FourCC("rvoc")})) {
            // As given.
          } else if (reason == FourCC("sfer")) {
            const HALPropertyResult<uint32_t> shsp = HALGetPropertyValue<uint32_t>(GetObjectID(), Global(FourCC("shsp")));
            if (shsp.status != 0 || !shsp.value || shsp.value.Value() != 1) reason = FourCC("rcal");
          } else {
            reason = FourCC("raud");
          }
          const std::string profileText = FourCCToString(inProfile);
          const std::string reasonText = FourCCToString(reason);
          OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Setting %u to %s (%s)", GetObjectID(),
                  profileText.c_str(), reasonText.c_str());
          result = CorvailObjectSetPropertyData(GetObjectID(), &kProfileAddress, sizeof(inReason), &inReason,
                                                sizeof(inProfile), &inProfile);
          if (result == 0) {
            result = mProfileSynchronizer->SetPropertyAndWait<uint32_t>(true, kProfileAddress, sizeof(reason), &reason,
                                                                        inProfile, kSwitchTimeLimitMilliseconds);
          }
          if (result != 0) return HandleFailedSwitch(inProfile, result);
          mCurrentProfile = inProfile;
          mLastSwitchReason = inReason;
          // The link runs the profile's streams now: the route about to use them must see them.
          ReplaceChangedStreams();
          OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Done setting %u to %s (%s)", GetObjectID(),
                  profileText.c_str(), reasonText.c_str());
          if (const std::shared_ptr<BluetoothProfile> profile = FindProfile(GetCurrentProfile())) {
            profile->EnsureVolumeControl();
          }
        },
        "Device_BluetoothUnified_Kelvane.cpp", __LINE__);
  });
  return result;
}

void Device_BluetoothUnified_Kelvane::HandleFailedSwitch(uint32_t inProfile, CorvailStatus inStatus) {
  OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_Bluetooth,
          "Error %d ('%s'), while synchronizing on %s property setting it to %s.", static_cast<int>(inStatus),
          FourCCToString(static_cast<uint32_t>(inStatus)).c_str(), "avcp", FourCCToString(inProfile).c_str());
  const std::shared_ptr<BluetoothProfile> profile = FindProfile(inProfile);
  if (profile == nullptr) return;
  PortFilter filter;
  filter.mPortTypes = profile->GetPortTypes();
  filter.mCriteria = 0x2AA8AAA;
  PortManager::GetInstance().SetPortsRoutable(CopyPortsMatching(filter), false, false);
}

void Device_BluetoothUnified_Kelvane::SetActivePorts(const std::vector<std::shared_ptr<Port>>& inPorts,
                                                     uint32_t inReason, bool inValue) {
  const auto hasType = [&inPorts](std::initializer_list<uint32_t> inTypes) {
    return std::any_of(inPorts.begin(), inPorts.end(),
                       [&](const std::shared_ptr<Port>& port) { return port != nullptr && IsOneOf(port->GetPortType(), inTypes); });
  };
  // The profile first: a list without a Bluetooth port changes nothing, 'exps' included.
  uint32_t profile = 0;
  bool skip = false;
  if (!inPorts.empty()) {
    if (hasType({FourCC("phpB")})) {
      profile = kTACL;
    } else if (hasType({FourCC("phpb"), FourCC("pmbt")})) {
      profile = kTSCO;
      skip = mActiveCount.load() != 0 && mLastSwitchReason != kDisconnectReason && GetCurrentProfile() == kTSCO &&
             inReason == FourCC("rvoc");
    } else if (hasType({FourCC("plei"), FourCC("pleo")})) {
      profile = kTLEA;
    } else {
      OX_THROW(kLogArea_Bluetooth, std::logic_error, "Unsupported Bluetooth profile %s",
               PortListToString(inPorts, true).c_str());
    }
  }
  const uint32_t value = inValue ? 1 : 0;
  const CorvailStatus written = ObjectSetPropertyData(*this, Global(FourCC("exps")), 0, nullptr, &value);
  if (written != 0) {
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Failed to set prop %s on BT. Error: %s", "exps",
            FourCCToString(static_cast<uint32_t>(written)).c_str());
  }
  if (inPorts.empty()) {
    const uint32_t count = mActiveCount.load() == 0 ? 0 : --mActiveCount;
    OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Setting %s inactive, active count: %u",
            FourCCToString(GetCurrentProfile()).c_str(), count);
    if (count == 0) SwitchProfile(GetCurrentProfile(), kDisconnectReason);
    return;
  }
  const CorvailStatus status = skip ? 0 : SwitchProfile(profile, inReason);
  const uint32_t count = ++mActiveCount;
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Setting %s active, active count: %u",
          FourCCToString(profile).c_str(), count);
  // Counted all the same: the action's undo ends this activation.
  if (status != 0) throw VLException(status);
}

void Device_BluetoothUnified_Kelvane::HandleRouteDidChange(const DeviceIdentity&, const std::set<uint32_t>&,
                                                           DeviceInfoNotificationType inType, void* inClientData) {
  OX_PRECONDITION(kLogArea_Utilities, inClientData != nullptr && inType == DeviceInfoNotificationType::RouteDidChange);
  auto* const device = static_cast<Device_BluetoothUnified_Kelvane*>(inClientData);
  const uint32_t count = device->mActiveCount.load();
  OX_LOG2(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, "Resetting %s route, active count: %u",
          FourCCToString(device->GetCurrentProfile()).c_str(), count);
  if (count == 0) device->QueueForDevice(&Device_BluetoothUnified_Kelvane::ResetProfileAfterRouteChange);
}

void Device_BluetoothUnified_Kelvane::ResetProfileAfterRouteChange() {
  uint32_t profile = 0;
  if (FindProfile(kTACL) != nullptr) {
    profile = kTACL;
  } else if (FindProfile(kTSCO) != nullptr) {
    profile = kTSCO;
  } else {
    return;
  }
  // The switch stores the profile when the host confirms it.
  SwitchProfile(profile, kDisconnectReason);
}

}  // namespace ox
