/*
 * Builds the output port of a 'tacl' link, with a reference input when the device has one, and
 * answers 'swsp' and 'swen' in place of the device while software volume is forced. CreatePorts
 * refreshes the aggregated device copy, makes the port and then registers it. Property calls test
 * the selector first, and what is not handled here goes to the base class. The aggregated array is
 * replaced as a whole under a lock, so a reader gets either the old array or the new one.
 */
#include "ports/BluetoothProfile_A2DP.h"

#include <cstring>
#include <mutex>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/BluetoothAudioDevice.h"
#include "fennick/QBArray.h"
#include "physical/HALPropertyReaders.h"
#include "ports/PortKindConstants.h"
#include "ports/Port_BluetoothA2DP_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

// The default is read once, on the first call, and kept for the life of the process, so a later
// change needs a restart. A missing default counts as false and is not logged.
bool AutoRouteDefault() {
  static const bool sValue = [] {
    int32_t value = 0;
    if (!RunTimeDefaults::GetAppIntegerOrBoolean("AutoRouteToBluetoothA2DP", "quarnell.audio.orvex", value)) {
      return false;
    }
    OX_LOG_NOTE(kLogArea_Bluetooth, "Default %s: %d.", "AutoRouteToBluetoothA2DP", value);
    return value != 0;
  }();
  return sValue;
}

bool IsSoftwareVolumeSelector(uint32_t inSelector) {
  return inSelector == FourCC("swsp") || inSelector == FourCC("swen");
}

// The software volume properties are the profile's while software volume is forced.
bool IsForcedSoftwareVolume(uint32_t inSelector) {
  return IsSoftwareVolumeSelector(inSelector) && RunTimeDefaults::ForceSoftwareVolumeMode();
}

// A null array gives "(null)", an empty one "()", and an element that cannot be turned into a
// string shows as "?".
std::string DescribeArray(const TL::QB::ArrayRef& inArray) {
  if (!inArray) return "(null)";
  std::string text = "(";
  for (QBIndex i = 0; i < inArray.size(); ++i) {
    text += (i == 0 ? "" : ", ") + TL::QB::convert_as_string(QBArrayGetValueAtIndex(inArray.get(), i)).value_or("?");
  }
  return text + ")";
}

}  // namespace

// Starts with an empty array, so a copy taken before the first update is empty, not null.
BluetoothProfile_A2DP::BluetoothProfile_A2DP(BluetoothAudioDevice& inDevice)
    : BluetoothProfile(inDevice),
      mAggregatedDevices(static_cast<QBArrayRef>(QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks))) {}

BluetoothProfile_A2DP::~BluetoothProfile_A2DP() = default;

const std::vector<uint32_t>& BluetoothProfile_A2DP::GetPortTypes() const { return A2DPProfilePortTypes(); }

bool BluetoothProfile_A2DP::CreatePorts() {
  UpdateAggregatedDevices();
  const PortLocalizedName names(FourCC("phpB"), mDevice.GetObjectID());
  const std::string partnership = CopyPartnershipUID();
  // A device UID of "X-btaudio" gives the partnership UID "X", the port UID "X-tacl" and, through
  // AddTapPort, the reference port UID "X-tacl-reference".
  const std::string uid = partnership + "-tacl";
  const bool routable = ChooseInitialRoutability(AutoRouteDefault());
  OX_LOG_NOTE(kLogArea_Bluetooth, "creating a bluetooth A2DP headphones port with name \"%s\" and UID \"%s\", %s",
              NameText(names).c_str(), DeviceUIDText().c_str(), routable ? "routable" : "non-routable");
  auto port = std::make_shared<Port_BluetoothA2DP_Kelvane>(MakeDescriptor(FourCC("phpB"), false), mDevice,
                                                           std::vector<uint32_t>{}, names,
                                                           DeviceKindSupport::MakeText(uid.c_str()), partnership,
                                                           routable);
  ApplyPortSubType(*port, false);
  OX_LOG_NOTE(kLogArea_Bluetooth, "Device %u OOB UUID: %s.", mDevice.GetObjectID(),
              port->HasDeviceIdentifiers() ? port->CopyDeviceIdentifiers().c_str() : "not supported");
  // Links the reference port with the output port and registers it first; without a reference
  // stream nothing is added here.
  AddTapPort(FourCC("pa2t"), names, uid, partnership, routable, {port});
  AddPortToDevice(port);
  return true;
}

// --- properties -------------------------------------------------------------------------------

bool BluetoothProfile_A2DP::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsForcedSoftwareVolume(inAddress.mSelector)) return true;
  return BluetoothProfile::HasProperty(inAddress);
}

bool BluetoothProfile_A2DP::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsForcedSoftwareVolume(inAddress.mSelector)) return inAddress.mSelector == FourCC("swen");
  return BluetoothProfile::IsPropertySettable(inAddress);
}

uint32_t BluetoothProfile_A2DP::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData) const {
  if (IsForcedSoftwareVolume(inAddress.mSelector)) return sizeof(uint32_t);
  return BluetoothProfile::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void BluetoothProfile_A2DP::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                            const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  if (!IsForcedSoftwareVolume(inAddress.mSelector)) {
    return BluetoothProfile::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  }
  // A larger buffer is accepted and ioDataSize is cut to what was written: 8 bytes offered come
  // back as 4. Both selectors read as 1, since this point is reached only while software volume is
  // forced.
  OX_THROW_STATUS_IF(kLogArea_Bluetooth, ioDataSize < sizeof(uint32_t) || outData == nullptr,
                     kCorvailHardwareBadPropertySizeError, "wrong data size for %s",
                     FourCCToString(inAddress.mSelector).c_str());
  const uint32_t on = 1;
  std::memcpy(outData, &on, sizeof(on));
  ioDataSize = sizeof(on);
}

void BluetoothProfile_A2DP::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                            const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  // 'swsp' is dropped with a log line and no error, forced or not. 'swen' is dropped only while
  // forced; otherwise it goes on to the base class.
  switch (inAddress.mSelector) {
    case FourCC("swsp"):
      OX_LOG_NOTE(kLogArea_Bluetooth, "Property %s is read-only", "swsp");
      return;
    case FourCC("swen"):
      if (RunTimeDefaults::ForceSoftwareVolumeMode()) return;
      break;
    case FourCC("wsag"):
      // The write must come before the copy is read back, or the copy would hold the old array. If
      // the write throws, the copy stays as it was.
      BluetoothProfile::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
      UpdateAggregatedDevices();
      return;
    default:
      break;
  }
  BluetoothProfile::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

// --- aggregated devices ---------------------------------------------------------------------

TL::QB::ArrayRef BluetoothProfile_A2DP::CopyAggregatedDevices() const {
  std::shared_lock<std::shared_timed_mutex> lock(mAggregatedDevicesLock);
  return mAggregatedDevices;
}

void BluetoothProfile_A2DP::UpdateAggregatedDevices() {
  // Read before the lock is taken, so threads in CopyAggregatedDevices do not wait for the HAL.
  const HALPropertyResult<QBTypeRef> read =
      HALGetPropertyObject<QBTypeRef>(mDevice.GetObjectID(), {FourCC("wsag"), FourCC("glob"), 0});
  TL::QB::ArrayRef devices;
  // The type ID is checked because the value arrives as a plain object. A failed read, a null
  // value or another type leaves devices null, and that null replaces the earlier copy.
  if (read.status == 0 && read.value && read.value.Value() != nullptr) {
    TL::QB::ObjectRef held(read.value.Value());
    if (QBGetTypeID(held.get()) == QBArrayGetTypeID()) devices = TL::QB::ArrayRef(held.release());
  }
  std::unique_lock<std::shared_timed_mutex> lock(mAggregatedDevicesLock);
  mAggregatedDevices = devices;
  OX_LOG_NOTE(kLogArea_Bluetooth, "Updated aggregated devices: %s", DescribeArray(mAggregatedDevices).c_str());
}

}  // namespace ox
