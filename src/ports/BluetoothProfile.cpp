/*
 * Gives one profile of a Bluetooth audio device its ports, its volume control and its access to
 * the device's properties. Property calls are forwarded to the device, which holds the values. The
 * list from GetPortTypes ties the port work together: it decides which ports may be added or
 * removed, which ones RemovePorts collects, and which type the volume control is made for. The
 * free function at the end turns the device's in-ear state into an auto-route mode, which
 * ChooseInitialRoutability uses to decide whether a port starts out routable.
 */
#include "ports/BluetoothProfile.h"

#include <algorithm>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/BluetoothAudioDevice.h"
#include "physical/HALPropertyReaders.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/Port_Bluetooth_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

// The two words differ in the lowest bit alone, so any other flag changed in one has to be changed
// in the other to keep both directions alike.
constexpr uint16_t kOutputFlags = 0x4D6;
constexpr uint16_t kInputFlags = 0x4D7;

// Null and empty both count as no text; the null test comes first, so the length is not asked of a
// null reference.
bool HasText(const VLQBString& inText) { return inText.Get() != nullptr && QBStringGetLength(inText.Get()) > 0; }

}  // namespace

BluetoothProfile::~BluetoothProfile() = default;

// --- the device's properties ------------------------------------------------------------------

bool BluetoothProfile::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return mDevice.HasBluetoothProperty(inAddress);
}

bool BluetoothProfile::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return mDevice.IsBluetoothPropertySettable(inAddress);
}

uint32_t BluetoothProfile::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                               const void* inQualifierData) const {
  return mDevice.GetBluetoothPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void BluetoothProfile::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  mDevice.GetBluetoothPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize,
                                                    outData);
}

void BluetoothProfile::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                       const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  mDevice.SetBluetoothPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                                                    inData);
}

// --- ports ------------------------------------------------------------------------------------

bool BluetoothProfile::IsProfilePortType(uint32_t inPortType) const {
  // Held in a local so that begin and end belong to one vector, even if GetPortTypes builds a new
  // one per call.
  const std::vector<uint32_t> types = GetPortTypes();
  return std::find(types.begin(), types.end(), inPortType) != types.end();
}

std::shared_ptr<Port> BluetoothProfile::AddPortToDevice(std::shared_ptr<Port> inPort) {
  // RemovePorts filters on the same type list, so a port of another type let in here would be left
  // behind by it.
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr && IsProfilePortType(inPort->GetPortType()));
  return Device_HAL_Common::RegisterPort(&mDevice, inPort);
}

void BluetoothProfile::RemovePortFromDevice(Port* inPort) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr && IsProfilePortType(inPort->GetPortType()));
  // Covers the unregistering below; when called from RemovePorts it nests inside the suspender
  // already held there.
  PortManager::NotificationSuspender suspender(false, nullptr);
  Device_HAL_Common::UnregisterPort(&mDevice, inPort);
}

void BluetoothProfile::RemovePorts() {
  PortFilter filter;
  filter.mPortTypes = GetPortTypes();
  // One update for all of them, delivered without waiting for it.
  PortManager::NotificationSuspender suspender(false, nullptr);
  // Looping over a copied list of shared pointers lets ports be unregistered along the way and
  // keeps each one alive while its raw pointer is in use.
  for (const std::shared_ptr<Port>& port : mDevice.CopyPortsMatching(filter)) RemovePortFromDevice(port.get());
}

PortTypeDescriptor BluetoothProfile::MakeDescriptor(uint32_t inPortType, bool inIsInput) const {
  // The endpoint type is read at the time of the call, so a finished descriptor does not follow a
  // later change on the device.
  return PortTypeDescriptor{inPortType, FourCC("pc!w"), Option<uint32_t>(mDevice.GetEndpointType()), {FourCC("vdwc")},
                            inIsInput ? kInputFlags : kOutputFlags};
}

// Nothing about the profile goes into the text, so the profiles of one device arrive at the same
// partnership UID.
std::string BluetoothProfile::CopyPartnershipUID() const {
  return BluetoothAudioDevice::CreatePartnershipUID(DeviceUIDText(), "-btaudio");
}

std::string BluetoothProfile::DeviceUIDText() const { return QBStringToStdString(mDevice.CopyUID().Get()); }

// Takes the first name that has text: an empty hardware name with a specific localized name "Buds"
// gives "Buds". The last choice is converted untested, so the result can be empty.
std::string BluetoothProfile::NameText(const PortLocalizedName& inNames) {
  if (HasText(inNames.mHardwareName)) return QBStringToStdString(inNames.mHardwareName.Get());
  if (HasText(inNames.mSpecificLocalizedName)) return QBStringToStdString(inNames.mSpecificLocalizedName.Get());
  return QBStringToStdString(inNames.mLocalizedName.Get());
}

bool BluetoothProfile::ChooseInitialRoutability(bool inAutoRouteDefault) const {
  if (inAutoRouteDefault) return true;
  // Ownership is asked about only in mode 1; mode 2 and 0xFFFFFFFF both leave the port unroutable
  // at first.
  return ChooseBluetoothAutoRouteMode(mDevice) == 1 && mDevice.IsOwned();
}

void BluetoothProfile::ApplyPortSubType(Port& ioPort, bool inAlways) {
  auto* const bluetooth = dynamic_cast<Port_Bluetooth_Kelvane*>(&ioPort);
  // A port of another class counts as subtype 0. That 0 is written only when inAlways is set,
  // which lets a caller overwrite an earlier subtype; otherwise the port is left alone.
  const uint32_t subType = bluetooth != nullptr ? bluetooth->GetPortSubType() : 0;
  if (subType == 0 && !inAlways) return;
  OX_LOG_NOTE(kLogArea_Bluetooth, "Setting sub port type for Bluetooth port \"%s\": %s",
              QBStringToStdString(ioPort.CopyUID().Get()).c_str(), FourCCToString(subType).c_str());
  ioPort.SetSubType(subType);
}

std::shared_ptr<Port> BluetoothProfile::AddTapPort(uint32_t inPortType, const PortLocalizedName& inNames,
                                                   const std::string& inUID, const std::string& inPartnershipUID,
                                                   bool inRoutable, const PortList& inSiblings) {
  // Without a tap stream there is no port to add, so callers must be ready for null.
  if (!mDevice.GetTapStreamIndex()) return nullptr;
  // The suffix keeps the tap's UID apart from the main port's: "X" becomes "X-reference".
  const std::string uid = inUID + "-reference";
  auto tap = std::make_shared<Port_BluetoothTapStream_Kelvane>(mDevice, inPortType, inNames,
                                                               DeviceKindSupport::MakeText(uid.c_str()),
                                                               inPartnershipUID, inRoutable, mDevice.GetEndpointType());
  // Linked in both directions before registration, so the tap already knows its siblings when it
  // is added to the device.
  for (const std::shared_ptr<Port>& sibling : inSiblings) {
    sibling->AddSiblingPort(tap);
    tap->AddSiblingPort(sibling);
  }
  return AddPortToDevice(tap);
}

// --- volume controls --------------------------------------------------------------------------

void BluetoothProfile::EnsureVolumeControl() {
  // Concurrent callers wait for the one creation; if it throws, the next call tries again.
  // GetPortTypes must not be empty, and only its first type is used.
  std::call_once(mVolumeControlOnce, [this] { CreateVolumeControl(GetProfileCode(), GetPortTypes().front()); });
}

void BluetoothProfile::CreateVolumeControl(uint32_t inProfileCode, uint32_t inPortType) {
  // A device without this output property gets a pair of null controls for the port type instead
  // of a control that works on the device.
  if (!HasProperty({FourCC("vold"), FourCC("outp"), 0})) {
    DeviceKindSupport::AddNullControlPair(mDevice, true, inPortType);
  } else {
    DeviceKindSupport::AssignOutputVolumeControl(mDevice, inPortType,
                                                 std::make_shared<BluetoothOutputVolumeControl>(mDevice, inProfileCode));
  }
  // Logged for the null pair too, so this line does not prove that the device has a volume of its
  // own.
  OX_LOG_NOTE(kLogArea_Bluetooth, "Created a bluetooth volume control for port type %s",
              FourCCToString(inPortType).c_str());
}

BluetoothOutputVolumeControl::BluetoothOutputVolumeControl(BluetoothAudioDevice& inDevice, uint32_t inProfileCode)
    : OutputVolumeControl_HAL_Common(&inDevice, FourCC("outp"), 0, 0, 0x4A, nullptr),
      mBluetoothDevice(inDevice),
      mProfileCode(inProfileCode) {}

BluetoothOutputVolumeControl::~BluetoothOutputVolumeControl() = default;

bool BluetoothOutputVolumeControl::FollowsDeviceVolumeChanges() const {
  // While another profile is current, device volume changes are not this control's to follow; once
  // its own profile is current, the common class decides.
  if (mBluetoothDevice.GetCurrentProfile() != mProfileCode) return false;
  return OutputVolumeControl_HAL_Common::FollowsDeviceVolumeChanges();
}

// --- auto-routing -----------------------------------------------------------------------------

uint32_t ChooseBluetoothAutoRouteMode(const BluetoothAudioDevice& inDevice) {
  const auto [status, detection] =
      GetObjectPropertyUInt32(inDevice, {FourCC("iede"), FourCC("glob"), 0}, 0, nullptr);
  // A failed read, a missing value and a zero all end here as 0xFFFFFFFF, before the in-ear status
  // is read.
  if (status != 0 || !detection || detection.Value() == 0) return 0xFFFFFFFF;
  const InEarStatus inEar = inDevice.ReadInEarStatus();
  // An unknown primary settles the answer as 2, even if the secondary is in an ear.
  if (inEar.mPrimary == InEarStatus::kUnknown || !inEar.mDetectionEnabled) return 2;
  // One bud is enough: primary out and secondary in gives 1, both out gives 2.
  return inEar.mPrimary == InEarStatus::kInEar || inEar.mSecondary == InEarStatus::kInEar ? 1 : 2;
}

}  // namespace ox
