/*
 * Creates a microphone port and a speaker port for a 'tsco' link, siblings under one UID, and
 * answers the volume selectors from the device's decibel volume and its range. Those selectors
 * depend on one test, HasVolume: without an output volume they are reported as absent. Volume
 * reads and writes go to fixed output addresses through the base class, whatever scope the caller
 * named. CreatePorts starts two property listeners that RemovePorts stops, so the two calls belong
 * in pairs.
 */
#include "ports/BluetoothProfile_HFP.h"

#include <cstring>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/BluetoothAudioDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "ports/PortKindConstants.h"
#include "ports/Port_BluetoothHFP_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

// Element 0 of the output scope. Calls made with these addresses ignore the caller's scope and
// element, so a 'vold' request on the input scope still reaches the output volume.
constexpr CorvailPropertyAddress kVolumeAddress{FourCC("vold"), FourCC("outp"), 0};
constexpr CorvailPropertyAddress kVolumeRangeAddress{FourCC("vdb#"), FourCC("outp"), 0};

bool AutoRouteDefault() {
  // Read once and kept, so a later change of the default is not seen by this process. When it is
  // missing or zero, ChooseInitialRoutability goes by the in-ear state.
  static const bool sValue = [] {
    int32_t value = 0;
    if (!RunTimeDefaults::GetAppIntegerOrBoolean("AutoRouteToBluetoothSCO", "quarnell.audio.orvex", value)) return false;
    OX_LOG_NOTE(kLogArea_Bluetooth, "Default %s: %d.", "AutoRouteToBluetoothSCO", value);
    return value != 0;
  }();
  return sValue;
}

[[noreturn]] void ThrowWrongSize(uint32_t inSelector) {
  switch (inSelector) {
    case FourCC("vold"):
      OX_THROW_STATUS(kLogArea_Bluetooth, kCorvailHardwareBadPropertySizeError,
                      "wrong data size for kCorvailDevicePropertyVolumeDecibels");
    case FourCC("vdb#"):
      OX_THROW_STATUS(kLogArea_Bluetooth, kCorvailHardwareBadPropertySizeError,
                      "wrong data size for kCorvailDevicePropertyVolumeRangeDecibels");
    case FourCC("mavd"):
      OX_THROW_STATUS(kLogArea_Bluetooth, kCorvailHardwareBadPropertySizeError,
                      "wrong data size for kCorvailDevicePropertyMinimumAudibleVolumeDecibels");
    case FourCC("?vls"):
      OX_THROW_STATUS(kLogArea_Bluetooth, kCorvailHardwareBadPropertySizeError,
                      "wrong data size for kOrvexDevicePropertyHasKnowableVolumeLevels");
    default:
      OX_THROW_STATUS(kLogArea_Bluetooth, kCorvailHardwareBadPropertySizeError, "wrong data size for %s",
                      FourCCToString(inSelector).c_str());
  }
}

// The size must match exactly: for a 4-byte value both 2 and 8 are refused. Store is looser and
// takes a larger buffer.
void RequireSize(uint32_t inSelector, uint32_t inPassed, uint32_t inRequired) {
  if (inPassed != inRequired) ThrowWrongSize(inSelector);
}

// Narrows ioDataSize to the size of the value, so a 16-byte buffer for a uint32_t comes back as 4.
// Only the size is checked; outData must point to a real buffer.
template <class T>
void Store(uint32_t inSelector, const T& inValue, uint32_t& ioDataSize, void* outData) {
  if (ioDataSize < sizeof(T)) ThrowWrongSize(inSelector);
  std::memcpy(outData, &inValue, sizeof(T));
  ioDataSize = sizeof(T);
}

}  // namespace

BluetoothProfile_HFP::BluetoothProfile_HFP(BluetoothAudioDevice& inDevice, bool inLowLatency)
    : BluetoothProfile(inDevice), mLlspFlag(inLowLatency) {}

BluetoothProfile_HFP::~BluetoothProfile_HFP() = default;

const std::vector<uint32_t>& BluetoothProfile_HFP::GetPortTypes() const { return HFPProfilePortTypes(); }

// --- ports ------------------------------------------------------------------------------------

bool BluetoothProfile_HFP::CreatePorts() {
  const PortLocalizedName names(FourCC("pmbt"), mDevice.GetObjectID());
  const std::string partnership = CopyPartnershipUID();
  const std::string uid = partnership + "-tsco";
  // Both ports get this UID, "X-tsco" for a device UID of "X-btaudio"; their types 'pmbt' and
  // 'phpb' tell them apart.
  const VLQBString portUID = DeviceKindSupport::MakeText(uid.c_str());
  const bool routable = ChooseInitialRoutability(AutoRouteDefault());
  const char* const routability = routable ? "routable" : "non-routable";
  const std::string name = NameText(names);
  const std::string deviceUID = DeviceUIDText();

  OX_LOG_NOTE(kLogArea_Bluetooth, "creating a bluetooth headset input port with name \"%s\" and UID \"%s\", %s",
              name.c_str(), deviceUID.c_str(), routability);
  auto input = std::make_shared<Port_BluetoothHFPInput_Kelvane>(MakeDescriptor(FourCC("pmbt"), true), mDevice,
                                                                std::vector<uint32_t>{}, names, portUID, partnership,
                                                                routable);
  ApplyPortSubType(*input, false);
  OX_LOG_NOTE(kLogArea_Bluetooth, "creating a bluetooth headset output port with name \"%s\" and UID \"%s\", %s",
              name.c_str(), deviceUID.c_str(), routability);
  auto output = std::make_shared<Port_BluetoothHFPOutput_Kelvane>(MakeDescriptor(FourCC("phpb"), false), mDevice,
                                                                  std::vector<uint32_t>{}, names, portUID, partnership,
                                                                  routable);
  // True here but false for the input: a zero sub-type is still set on the output port, while the
  // input port is then left as it is.
  ApplyPortSubType(*output, true);
  input->AddSiblingPort(output);
  output->AddSiblingPort(input);

  // A headset that cancels its own echo sends no reference.
  if (!mDevice.HasBluetoothProperty({FourCC("ecnr"), FourCC("glob"), 0})) {
    // The reference port is linked with both ports and registered before them.
    AddTapPort(FourCC("phft"), names, uid, partnership, routable, {output, input});
  }
  AddPortToDevice(input);
  AddPortToDevice(output);
  mDevice.AddBluetoothPropertyListener(FourCC("csco"));
  mDevice.AddBluetoothPropertyListener(FourCC("dsco"));
  return true;
}

void BluetoothProfile_HFP::RemovePorts() {
  // The listeners are stopped before the ports go, the reverse of the order in CreatePorts.
  mDevice.RemoveBluetoothPropertyListener(FourCC("csco"));
  mDevice.RemoveBluetoothPropertyListener(FourCC("dsco"));
  BluetoothProfile::RemovePorts();
}

// --- properties -------------------------------------------------------------------------------

bool BluetoothProfile_HFP::HasVolume() const { return BluetoothProfile::HasProperty(kVolumeAddress); }

// HasVolume asks the base class directly; asking this override would send 'vold' back to HasVolume
// without end. '?vls' and 'ecnr' are decided by scope alone, without asking the device.
bool BluetoothProfile_HFP::HasProperty(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("vold"):
    case FourCC("vdb#"):
    case FourCC("mavd"):
    case FourCC("divc"):
      return HasVolume();
    case FourCC("?vls"):
      return inAddress.mScope == FourCC("outp");
    case FourCC("ecnr"):
      return inAddress.mScope == FourCC("inpt");
    default:
      return BluetoothProfile::HasProperty(inAddress);
  }
}

// Of the selectors named here only 'vold' can be settable, and only where the device has a volume.
bool BluetoothProfile_HFP::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("vold"):
      return HasVolume();
    case FourCC("vdb#"):
    case FourCC("mavd"):
    case FourCC("divc"):
    case FourCC("?vls"):
    case FourCC("ecnr"):
      return false;
    default:
      return BluetoothProfile::IsPropertySettable(inAddress);
  }
}

uint32_t BluetoothProfile_HFP::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                   uint32_t inQualifierDataSize, const void* inQualifierData) const {
  switch (inAddress.mSelector) {
    case FourCC("vold"):
    case FourCC("mavd"):
    case FourCC("divc"):
      // Without a volume the size is 0, so a 4-byte read or write of 'vold' fails the exact size
      // check. 'divc' is answered as a uint32_t, which takes the same 4 bytes as a float.
      return HasVolume() ? sizeof(float) : 0;
    case FourCC("vdb#"):
      return HasVolume() ? sizeof(CorvailValueRange) : 0;
    case FourCC("?vls"):
    case FourCC("ecnr"):
      return sizeof(uint32_t);
    default:
      return BluetoothProfile::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
}

void BluetoothProfile_HFP::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  const uint32_t selector = inAddress.mSelector;
  switch (selector) {
    case FourCC("vold"): {
      RequireSize(selector, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      return BluetoothProfile::GetPropertyData(kVolumeAddress, 0, nullptr, ioDataSize, outData);
    }
    case FourCC("vdb#"):
      RequireSize(selector, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      return BluetoothProfile::GetPropertyData(kVolumeRangeAddress, 0, nullptr, ioDataSize, outData);
    case FourCC("mavd"): {
      RequireSize(selector, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
      // The answer is the lower end of the decibel range, narrowed to a float: a range of -40 to 0
      // gives -40. The range is read into a local because the caller's buffer has room only for
      // the float.
      CorvailValueRange range{};
      uint32_t size = sizeof(range);
      BluetoothProfile::GetPropertyData(kVolumeRangeAddress, 0, nullptr, size, &range);
      return Store(selector, static_cast<float>(range.mMinimum), ioDataSize, outData);
    }
    case FourCC("divc"):
      // A constant 0 with no exact size check: a buffer of 4 bytes or more will do, unlike '?vls'
      // below.
      return Store(selector, uint32_t{0}, ioDataSize, outData);
    case FourCC("?vls"):
      RequireSize(selector, ioDataSize, sizeof(uint32_t));
      return Store(selector, uint32_t{0}, ioDataSize, outData);
    // Answers 1 or 0 from the flag given at construction, not from a fresh reading of the device.
    case FourCC("llsp"):
      return Store(selector, uint32_t{mLlspFlag ? 1u : 0u}, ioDataSize, outData);
    default:
      return BluetoothProfile::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
  }
}

void BluetoothProfile_HFP::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                           const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  if (inAddress.mSelector != FourCC("vold")) {
    return BluetoothProfile::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  }
  RequireSize(inAddress.mSelector, inDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  float decibels = 0.0f;
  std::memcpy(&decibels, inData, sizeof(decibels));
  OX_LOG_NOTE(kLogArea_Bluetooth, "Setting volume to %f dB on SCO device with UID \"%s\"", static_cast<double>(decibels),
              DeviceUIDText().c_str());
  // The write comes before the trigger, so a write that throws tells no one. The relay may be
  // null, and it is triggered only when it listens to the SCO volume address.
  BluetoothProfile::SetPropertyData(kVolumeAddress, 0, nullptr, sizeof(decibels), &decibels);
  VudirOdadozPropertyListenerRelay* const relay = mDevice.GetListenerRelay();
  if (relay != nullptr && relay->IsListening(SCOVolumeAddress())) {
    relay->ExecuteTrigger(SCOVolumeAddress(), mDevice.GetObjectID());
  }
}

WidebandInfo BluetoothProfile_HFP::GetWidebandInfo() const {
  // The count is checked so that index 0 is not requested from a device without input streams;
  // that case ends in the logged error and a false flag.
  const std::shared_ptr<Stream_HAL_Common> stream =
      mDevice.GetNumberStreams(false) != 0 ? mDevice.CopyStreamByIndex(false, 0) : nullptr;
  if (stream == nullptr) {
    OX_LOG_ERROR(kLogArea_Bluetooth, "ASSERTION FAILURE: \"%s\"", "Bluetooth SCO device returned a NULL stream");
    return {};
  }
  StreamFormatList formats;
  const CorvailStatus status = stream->GetAvailableFormats(formats);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_Bluetooth, "Error %d getting stream formats from Bluetooth SCO device with UID \"%s\"",
                 static_cast<int>(status), DeviceUIDText().c_str());
    // Drops formats the failed call may have left behind, so a failure reads as not wideband.
    formats.clear();
  }
  WidebandInfo info;
  for (const CorvailStreamRangedDescription& format : formats) {
    // The lower end of the range decides, and 8000 itself does not count: 8000 to 16000 leaves the
    // flag false, 16000 to 16000 sets it. One such format is enough; mValue stays 0.
    if (format.mSampleRateRange.mMinimum > 8000.0) info.mFlag = true;
  }
  return info;
}

}  // namespace ox
