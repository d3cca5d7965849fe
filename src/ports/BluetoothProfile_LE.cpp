/*
 * Creates ports to match the streams the device has, an output, at most one microphone and a
 * reference input, and then sets 'bact' to 1. The ports are routable from the start and do not
 * depend on an auto-route default or the in-ear state. '?vls' is answered here, as 0 and on the
 * output scope only. Property reads and writes are checked against HasProperty first and throw
 * when it says no; otherwise the base class handles what this class does not answer.
 */
#include "ports/BluetoothProfile_LE.h"

#include <cstring>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/BluetoothAudioDevice.h"
#include "ports/PortKindConstants.h"
#include "ports/Port_BluetoothLE_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

bool IsKnowableVolumeLevels(const CorvailPropertyAddress& inAddress) {
  return inAddress.mSelector == FourCC("?vls") && inAddress.mScope == FourCC("outp");
}

}  // namespace

BluetoothProfile_LE::BluetoothProfile_LE(BluetoothAudioDevice& inDevice) : BluetoothProfile(inDevice) {}

BluetoothProfile_LE::~BluetoothProfile_LE() = default;

const std::vector<uint32_t>& BluetoothProfile_LE::GetPortTypes() const { return LEProfilePortTypes(); }

bool BluetoothProfile_LE::CreatePorts() {
  const uint32_t outputs = mDevice.GetNumberStreams(true);
  const uint32_t inputs = mDevice.GetNumberStreams(false);
  const bool hasTap = static_cast<bool>(mDevice.GetTapStreamIndex());
  if (outputs == 0) OX_LOG_NOTE(kLogArea_Bluetooth, "Bluetooth LE device has no output streams");
  if (inputs != 0) OX_LOG_NOTE(kLogArea_Bluetooth, "Bluetooth LE device has input streams");
  if (hasTap) OX_LOG_NOTE(kLogArea_Bluetooth, "Bluetooth LE device has tap input stream");
  // The reference input is counted among the inputs: 2 inputs with a tap leave 1 microphone, and 1
  // input with a tap leaves none. The subtraction is unsigned, so a tap with 0 inputs gives
  // 0xFFFFFFFF and fails the check below, as do 2 inputs without a tap.
  const uint32_t microphones = inputs - (hasTap ? 1 : 0);
  OX_PRECONDITION(kLogArea_Utilities, microphones <= 1);

  const std::string uid = DeviceUIDText();
  // The device UID is used whole, with nothing cut off or added, so the input and output ports
  // share it. Their partnership UID is left empty.
  const VLQBString portUID = mDevice.CopyUID();
  std::shared_ptr<Port> output;
  if (outputs != 0) {
    const PortLocalizedName names(FourCC("pleo"), mDevice.GetObjectID());
    OX_LOG_NOTE(kLogArea_Bluetooth, "Creating a bluetooth LE output port with name \"%s\" and UID \"%s\"",
                NameText(names).c_str(), uid.c_str());
    output = std::make_shared<Port_BluetoothLEOutput_Kelvane>(MakeDescriptor(FourCC("pleo"), false), mDevice,
                                                              std::vector<uint32_t>{}, names, portUID, "", true);
  }
  std::shared_ptr<Port> input;
  if (microphones == 1) {
    const PortLocalizedName names(FourCC("plei"), mDevice.GetObjectID());
    OX_LOG_NOTE(kLogArea_Bluetooth, "Creating a bluetooth LE input port with name \"%s\" and UID \"%s\"",
                NameText(names).c_str(), uid.c_str());
    input = std::make_shared<Port_BluetoothLEInput_Kelvane>(MakeDescriptor(FourCC("plei"), true), mDevice,
                                                            std::vector<uint32_t>{}, names, portUID, "", true);
  }
  // Either port may be missing, so the link is made only when both exist.
  if (output != nullptr && input != nullptr) {
    output->AddSiblingPort(input);
    input->AddSiblingPort(output);
  }
  if (hasTap) {
    const PortLocalizedName names(FourCC("plet"), mDevice.GetObjectID());
    OX_LOG_NOTE(kLogArea_Bluetooth, "Creating a bluetooth LE Tap input port with name \"%s\" and UID \"%s\"",
                NameText(names).c_str(), (uid + "-reference").c_str());
    // Only the output port is passed as a sibling, not the microphone; without an output the list
    // is empty.
    AddTapPort(FourCC("plet"), names, uid, "", true, output != nullptr ? PortList{output} : PortList{});
  }
  if (input != nullptr) AddPortToDevice(input);
  if (output != nullptr) AddPortToDevice(output);
  const uint32_t active = 1;
  // Set last, once the ports are registered. The call goes through this class's SetPropertyData,
  // so a device without 'bact' makes CreatePorts throw instead of returning true.
  SetPropertyData({FourCC("bact"), FourCC("glob"), 0}, 0, nullptr, sizeof(active), &active);
  return true;
}

bool BluetoothProfile_LE::HasProperty(const CorvailPropertyAddress& inAddress) const {
  // Outside the output scope '?vls' is reported as absent, and the device is not asked about it.
  if (inAddress.mSelector == FourCC("?vls")) return IsKnowableVolumeLevels(inAddress);
  return BluetoothProfile::HasProperty(inAddress);
}

bool BluetoothProfile_LE::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (inAddress.mSelector == FourCC("?vls")) return false;
  return BluetoothProfile::IsPropertySettable(inAddress);
}

uint32_t BluetoothProfile_LE::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                  uint32_t inQualifierDataSize, const void* inQualifierData) const {
  if (IsKnowableVolumeLevels(inAddress)) return sizeof(uint32_t);
  return BluetoothProfile::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void BluetoothProfile_LE::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  // This test comes first, so '?vls' on another scope throws here and is not passed on by the base
  // class call below.
  OX_THROW_STATUS_IF(kLogArea_Bluetooth, !HasProperty(inAddress), kCorvailHardwareUnknownPropertyError,
                     "unknown property");
  if (!IsKnowableVolumeLevels(inAddress)) {
    return BluetoothProfile::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  }
  // The size must be exactly 4, so ioDataSize already holds the size written and needs no update.
  OX_THROW_STATUS_IF(kLogArea_Bluetooth, ioDataSize != sizeof(uint32_t) || outData == nullptr,
                     kCorvailHardwareBadPropertySizeError,
                     "wrong data size for kOrvexDevicePropertyHasKnowableVolumeLevels");
  std::memset(outData, 0, sizeof(uint32_t));
}

void BluetoothProfile_LE::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  OX_THROW_STATUS_IF(kLogArea_Bluetooth, !HasProperty(inAddress), kCorvailHardwareUnknownPropertyError,
                     "unknown property");
  BluetoothProfile::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

}  // namespace ox
