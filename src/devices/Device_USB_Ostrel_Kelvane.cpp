#include "devices/Device_USB_Ostrel_Kelvane.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "devices/OstrelVolumeProperties.h"
#include "physical/DeviceKindSupport.h"
#include "ports/PortManager.h"
#include "ports/Port_OstrelLineOut_Kelvane.h"
#include "services/OstrelManager.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "physical/OutputVolumeControl_HAL_Common.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kUSBAudio = FourCC("dgou");
constexpr uint32_t kUSBOutput = FourCC("puso");
constexpr CorvailPropertyScope kOutput = FourCC("outp");
constexpr CorvailPropertyAddress kHostRate{FourCC("nsrt"), FourCC("glob"), 0};
constexpr double kDefaultRate = 44100.0;
constexpr uint32_t kRangeSize = sizeof(CorvailValueRange);

bool IsOwnSelector(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FourCC("mute"):
    case FourCC("nsr#"):
    case FourCC("nsrt"):
    case FourCC("vcsp"):
    case FourCC("vdb#"):
    case FourCC("vold"):
      return true;
    default:
      return false;
  }
}

// The accessory's rate for USB audio; none when it names none.
std::vector<uint32_t> AccessoryRates() {
  try {
    return OstrelManager::GetInstance().GetSupportedSampleRatesForUSB().ToUInt32Vector();
  } catch (const std::runtime_error&) {
    return {};
  }
}

CorvailStatus ReadHostRate(CorvailObjectID inObjectID, double& outRate) {
  uint32_t size = sizeof(outRate);
  return CorvailObjectGetPropertyData(inObjectID, &kHostRate, 0, nullptr, &size, &outRate);
}

}  // namespace

Stream_USB_Ostrel_Kelvane::~Stream_USB_Ostrel_Kelvane() = default;

CorvailStatus Stream_USB_Ostrel_Kelvane::GetAvailableFormats(StreamFormatList& ioFormats) const {
  return GetAvailableFormats(ioFormats, FourCC("sfma"));
}

CorvailStatus Stream_USB_Ostrel_Kelvane::GetAvailableFormats(StreamFormatList& ioFormats,
                                                             CorvailPropertySelector inSelector) const {
  OX_THROW_IF(kLogArea_UsbOstrel, !ioFormats.empty(), std::runtime_error, "specified StreamFormatList is not empty");
  const std::vector<uint32_t> rates = AccessoryRates();
  if (rates.empty()) {
    OX_LOG_ERROR(kLogArea_UsbOstrel, "OstrelDigitalAudioCopySupportSampleRates() returned a QBArrayRef with a count of 0");
    return 0;
  }
  StreamFormatList hostFormats;
  const CorvailStatus status = Stream_HAL_Common::GetAvailableFormats(hostFormats, inSelector);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_UsbOstrel, "Error %d ('%s') getting the HAL stream formats for stream %u",
                 static_cast<int>(status), FourCCToString(static_cast<uint32_t>(status)).c_str(), GetStreamID());
    return status;
  }
  for (const uint32_t rate : rates) {
    OX_LOG_DETAILS(kLogArea_UsbOstrel, "Attempting to resolve Ostrel digital audio sample rate %u Hz to a HAL stream format",
                   rate);
    for (const CorvailStreamRangedDescription& format : hostFormats) {
      const auto minimum = static_cast<uint32_t>(format.mSampleRateRange.mMinimum);
      const auto maximum = static_cast<uint32_t>(format.mSampleRateRange.mMaximum);
      if (rate < minimum || rate > maximum) continue;
      ioFormats.push_back(format);
      break;
    }
  }
  return 0;
}

CorvailStatus Stream_USB_Ostrel_Kelvane::SetFormatThroughAccessory(const CorvailStreamBasicDescription& inFormat,
                                                                   bool inSynchronous,
                                                                   CorvailPropertySelector inSelector) {
  const auto rate = static_cast<uint32_t>(inFormat.mSampleRate);
  OstrelManager& accessory = OstrelManager::GetInstance();
  const uint32_t nearest = accessory.GetNearestSampleRateForUSB(rate);
  if (nearest != rate) {
    OX_LOG_ERROR(kLogArea_UsbOstrel,
                 "Format's sample rate %u Hz is not a supported Ostrel digital audio rate (nearest is %u Hz)", rate,
                 nearest);
    return static_cast<CorvailStatus>(FourCC("!dat"));
  }
  if (!accessory.SetSampleRateForUSB(rate)) {
    OX_LOG_ERROR(kLogArea_UsbOstrel, "Error setting the Ostrel digital audio sample rate");
    return static_cast<CorvailStatus>(FourCC("what"));
  }
  const CorvailStatus status = inSynchronous ? Stream_HAL_Common::SetCurrentFormatSynchronously(inFormat, inSelector)
                                             : Stream_HAL_Common::SetCurrentFormat(inFormat, inSelector);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_UsbOstrel, "Error %d ('%s') setting the HAL stream format", static_cast<int>(status),
                 FourCCToString(static_cast<uint32_t>(status)).c_str());
  }
  return status;
}

namespace {
CorvailStatus Logged(CorvailStatus inStatus) {
  if (inStatus != 0) OX_LOG_ERROR(kLogArea_UsbOstrel, "Error setting the USB format");
  return inStatus;
}
}  // namespace

CorvailStatus Stream_USB_Ostrel_Kelvane::SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) {
  return Logged(SetFormatThroughAccessory(inFormat, false, FourCC("sfmt")));
}
CorvailStatus Stream_USB_Ostrel_Kelvane::SetCurrentFormat(const CorvailStreamBasicDescription& inFormat,
                                                          CorvailPropertySelector inSelector) {
  return Logged(SetFormatThroughAccessory(inFormat, false, inSelector));
}
CorvailStatus Stream_USB_Ostrel_Kelvane::SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) {
  return Logged(SetFormatThroughAccessory(inFormat, true, FourCC("sfmt")));
}
CorvailStatus Stream_USB_Ostrel_Kelvane::SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                                                       CorvailPropertySelector inSelector) {
  return Logged(SetFormatThroughAccessory(inFormat, true, inSelector));
}

Device_USB_Ostrel_Kelvane::Device_USB_Ostrel_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID)
    : Device_HAL_OwnListeners(inObjectID, inUID) {
  OstrelManager::GetInstance().AddVolumeSupportListener(kUSBAudio, &HandleVolumeSupportChanged, this);
  mVolumeSupportListenerAdded = true;
}

Device_USB_Ostrel_Kelvane::~Device_USB_Ostrel_Kelvane() { RemoveAccessoryListeners(); }

void Device_USB_Ostrel_Kelvane::RemoveAccessoryListeners() {
  OstrelManager* const manager = OstrelManager::FindInstance();
  if (manager == nullptr) return;
  if (mConnectionListenerAdded.exchange(false)) manager->RemovePortConnectionListener(&ReconcileSampleRates);
  if (mVolumeSupportListenerAdded.exchange(false)) {
    manager->RemoveVolumeSupportListener(kUSBAudio, &HandleVolumeSupportChanged);
  }
}

bool Device_USB_Ostrel_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsOwnSelector(inAddress.mSelector)) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_USB_Ostrel_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("mute"):
    case FourCC("nsrt"):
    case FourCC("vold"):
      return true;
    case FourCC("nsr#"):
    case FourCC("vcsp"):
    case FourCC("vdb#"):
      return false;
    default:
      return Device_HAL_Common::IsPropertySettable(inAddress);
  }
}

uint32_t Device_USB_Ostrel_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                        uint32_t inQualifierDataSize, const void* inQualifierData) const {
  if (!IsOwnSelector(inAddress.mSelector)) {
    return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  DeviceKindSupport::CheckPropertyRequest(true, inAddress, inQualifierDataSize, inQualifierData);
  switch (inAddress.mSelector) {
    case FourCC("vdb#"):
      return kRangeSize;
    case FourCC("nsr#"):
      return static_cast<uint32_t>(AccessoryRates().size()) * kRangeSize;
    case FourCC("nsrt"):
      return sizeof(double);
    default:
      return sizeof(uint32_t);
  }
}

void Device_USB_Ostrel_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData, uint32_t& ioDataSize,
                                                void* outData) const {
  if (!IsOwnSelector(inAddress.mSelector)) {
    Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  DeviceKindSupport::CheckPropertyRequest(true, inAddress, inQualifierDataSize, inQualifierData);
  OstrelManager& accessory = OstrelManager::GetInstance();
  switch (inAddress.mSelector) {
    case FourCC("nsr#"): {
      const std::vector<uint32_t> rates = AccessoryRates();
      const auto needed = static_cast<uint32_t>(rates.size()) * kRangeSize;
      if (ioDataSize < needed) {
        ioDataSize = 0;
        OX_THROW_STATUS(kLogArea_UsbOstrel, kCorvailHardwareBadPropertySizeError,
                        "ioDataSize is insufficient (kCorvailHardwareBadPropertySizeError).");
      }
      OX_PRECONDITION(kLogArea_UsbOstrel, needed == 0 || outData != nullptr);
      for (size_t i = 0; i < rates.size(); ++i) {
        const CorvailValueRange range{static_cast<double>(rates[i]), static_cast<double>(rates[i])};
        std::memcpy(static_cast<uint8_t*>(outData) + i * kRangeSize, &range, kRangeSize);
      }
      ioDataSize = needed;
      return;
    }
    case FourCC("nsrt"): {
      OX_PRECONDITION(kLogArea_UsbOstrel, outData != nullptr);
      // The rate is 8 bytes: a shorter buffer gets none of it.
      if (ioDataSize < sizeof(double)) {
        OX_ASSERT(kLogArea_UsbOstrel, false, "sizeof(T) <= ioDataSize");
        OX_THROW_STATUS(kLogArea_UsbOstrel, kCorvailHardwareBadPropertySizeError,
                        "ioDataSize is insufficient (kCorvailHardwareBadPropertySizeError).");
      }
      const double rate = GetNominalSampleRate();
      std::memcpy(outData, &rate, sizeof(rate));
      ioDataSize = sizeof(rate);
      return;
    }
    default:
      break;
  }
  CheckPropertyDataSizeExact(inAddress, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  CheckPropertyDataPointer("outData", outData, inAddress);
  StoreOstrelVolumeProperty(accessory, inAddress.mSelector, ioDataSize, outData);
}

void Device_USB_Ostrel_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  if (!IsOwnSelector(inAddress.mSelector)) {
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  DeviceKindSupport::CheckPropertyRequest(true, inAddress, inQualifierDataSize, inQualifierData);
  switch (inAddress.mSelector) {
    case FourCC("nsr#"):
      OX_THROW_STATUS(kLogArea_UsbOstrel, kCorvailHardwareUnsupportedOperationError,
                      "kCorvailDevicePropertyAvailableNominalSampleRates cannot be set "
                      "(kCorvailHardwareUnsupportedOperationError).");
    case FourCC("nsrt"): {
      OX_PRECONDITION(kLogArea_UsbOstrel, inData != nullptr);
      // The rate is read whole or not at all.
      if (inDataSize != sizeof(double)) {
        OX_ASSERT(kLogArea_UsbOstrel, false, "sizeof(T) == inDataSize");
        OX_THROW_STATUS(kLogArea_UsbOstrel, kCorvailHardwareBadPropertySizeError,
                        "inDataSize is not the size of a sample rate (kCorvailHardwareBadPropertySizeError).");
      }
      double rate = 0.0;
      std::memcpy(&rate, inData, sizeof(rate));
      SetSampleRate(rate, false);
      return;
    }
    case FourCC("vcsp"):
    case FourCC("vdb#"):
      CheckPropertySettable(false, inAddress);
      return;
    default:
      break;
  }
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertyDataSizeExact(inAddress, inDataSize, sizeof(uint32_t));
  if (SetOstrelVolumeProperty(OstrelManager::GetInstance(), inAddress.mSelector, inDataSize, inData)) {
    TriggerOwnVolumeListeners(0);
  }
}

bool Device_USB_Ostrel_Kelvane::IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const {
  return IsOstrelVolumeListenerAddress(inAddress, 0);
}

void Device_USB_Ostrel_Kelvane::UnregisterAllPorts() {
  RemoveAccessoryListeners();
  Device_HAL_Common::UnregisterAllPorts();
}

double Device_USB_Ostrel_Kelvane::GetNominalSampleRate() const {
  OX_LOG_MINUTIAE(kLogArea_UsbOstrel, "Entered Device_USB_Ostrel_Kelvane::GetSampleRate().");
  double rate = 0.0;
  const CorvailStatus status = ReadHostRate(GetObjectID(), rate);
  OX_THROW_IF_ERROR(kLogArea_UsbOstrel, status, "VudirOdadozGetPropertyData() failed to get sample rate.");
  OX_LOG_DETAILS(kLogArea_UsbOstrel, "USB HAL device %u reports a sample rate of %f.", GetObjectID(), rate);
  OX_LOG_MINUTIAE(kLogArea_UsbOstrel, "Exited Device_USB_Ostrel_Kelvane::GetSampleRate().");
  return rate;
}

void Device_USB_Ostrel_Kelvane::SetSampleRate(double inSampleRate, bool inSynchronous) {
  OX_LOG_MINUTIAE(kLogArea_UsbOstrel, "Entered Device_USB_Ostrel_Kelvane::SetSampleRate(sampleRate %f, synchronous %u).",
                  inSampleRate, inSynchronous ? 1u : 0u);
  constexpr double kMaxRate = static_cast<double>(std::numeric_limits<uint32_t>::max());
  const double rate = std::isnan(inSampleRate) ? inSampleRate : std::min(std::max(inSampleRate, 0.0), kMaxRate);
  const double current = GetNominalSampleRate();
  // The accessory hears of the rate before the host device does.
  const uint32_t accessoryRate = std::isnan(rate) ? 0 : static_cast<uint32_t>(rate);
  OX_LOG_DETAILS(kLogArea_UsbOstrel, "Calling OstrelManager::SetSampleRateForUSB() with %u", accessoryRate);
  OX_THROW_STATUS_IF(kLogArea_UsbOstrel, !OstrelManager::GetInstance().SetSampleRateForUSB(accessoryRate),
                     FourCC("what"), "OstrelDigitalAudioSetSampleRate() failed.");
  if (rate != current) {
    if (inSynchronous) {
      OX_LOG_DETAILS(kLogArea_UsbOstrel,
                     "Calling Device_HAL_Common::SetSampleRateSynchronously() on USB HAL device %u with rate %f.",
                     GetObjectID(), rate);
      const CorvailStatus status = Device_HAL_Common::SetSampleRateSynchronously(rate);
      OX_THROW_IF_ERROR(kLogArea_UsbOstrel, status,
                        "Device_HAL_Common::SetSampleRateSynchronously() failed to set sample rate.");
    } else {
      OX_LOG_DETAILS(kLogArea_UsbOstrel, "Calling VudirOdadozSetPropertyData() on USB HAL device %u with rate %f.",
                     GetObjectID(), rate);
      const CorvailStatus status = CorvailObjectSetPropertyData(GetObjectID(), &kHostRate, 0, nullptr, sizeof(rate), &rate);
      OX_THROW_IF_ERROR(kLogArea_UsbOstrel, status, "VudirOdadozSetPropertyData() failed to set sample rate.");
    }
  }
  OX_LOG_MINUTIAE(kLogArea_UsbOstrel, "Exited Device_USB_Ostrel_Kelvane::SetSampleRate().");
}

CorvailStatus Device_USB_Ostrel_Kelvane::SetSampleRateSynchronously(double inSampleRate) {
  OX_LOG_DETAILS(kLogArea_UsbOstrel, "Setting Ostrel sample rate to %f Hz", inSampleRate);
  try {
    SetSampleRate(inSampleRate, true);
  } catch (const VLException& e) {
    return e.GetStatus();
  } catch (...) {
    return static_cast<CorvailStatus>(FourCC("what"));
  }
  return 0;
}

bool Device_USB_Ostrel_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  auto volume = std::make_shared<OutputVolumeControl_HAL_Common>(this, kOutput, 0, 0, 10, nullptr);
  DeviceKindSupport::AssignOutputVolumeControl(*this, kUSBOutput, volume);
  OX_LOG_DETAILS(kLogArea_UsbOstrel, "creating an Ostrel USB output port with UID \"%s\"",
                 detail::PortText(CopyUID()).c_str());
  static const PortTypeDescriptor kDescriptor{kUSBOutput, FourCC("pcwi"), Option<uint32_t>(FourCC("epun")),
                                              {FourCC("vdwc")}, 0x61e};
  AddPort(std::make_unique<Port_OstrelLineOut_Kelvane>(kDescriptor, this, CopyUID()));
  OstrelManager::GetInstance().AddPortConnectionListener(&ReconcileSampleRates, this);
  mConnectionListenerAdded = true;
  ReconcileSampleRates(kUSBAudio, this);
  return true;
}

void Device_USB_Ostrel_Kelvane::DidSetStreamIsUsed(bool, bool inIsUsed) {
  if (!inIsUsed) return;
  OX_LOG_DETAILS(kLogArea_UsbOstrel, "Getting sample rate from USB HAL device.");
  double rate = 0.0;
  // Without the host's rate there is nothing to tell the accessory.
  if (ReadHostRate(GetObjectID(), rate) != 0) {
    OX_LOG_ERROR(kLogArea_UsbOstrel, "HAL reported an error attempting to get the sample rate.");
    return;
  }
  OX_LOG_DETAILS(kLogArea_UsbOstrel, "USB HAL device %u reported a sample rate of %f.", GetObjectID(), rate);
  OX_LOG_DETAILS(kLogArea_UsbOstrel, "Calling SetSampleRate() to value reported by USB HAL device (%f).", rate);
  SetSampleRate(rate, false);
}

CorvailPropertyElement Device_USB_Ostrel_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType == kUSBOutput) return 0;
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

std::shared_ptr<Stream_HAL_Common> Device_USB_Ostrel_Kelvane::CreateStream(CorvailObjectID inStreamID) {
  OX_LOG_DETAILS(kLogArea_UsbOstrel, "stream ID = %u", inStreamID);
  return std::make_shared<Stream_USB_Ostrel_Kelvane>(inStreamID);
}

void Device_USB_Ostrel_Kelvane::HandleVolumeSupportChanged(uint32_t inPortType, void* inClientData) {
  if (inPortType != kUSBAudio) return;
  OX_ASSERT(kLogArea_UsbOstrel, inClientData != nullptr, "OstrelManager passed clientData as NULL.");
  if (inClientData == nullptr) return;
  auto& device = *static_cast<Device_USB_Ostrel_Kelvane*>(inClientData);
  const CorvailPropertyAddress support{FourCC("vcsp"), kOutput, 0};
  device.TriggerOwnListeners(support);
}

void Device_USB_Ostrel_Kelvane::ReconcileSampleRates(uint32_t inPortType, void* inClientData) {
  OX_ASSERT(kLogArea_UsbOstrel, inClientData != nullptr, "OstrelManager passed clientData as NULL.");
  if (inClientData == nullptr || inPortType != kUSBAudio) return;
  auto& device = *static_cast<Device_USB_Ostrel_Kelvane*>(inClientData);
  PortFilter filter;
  filter.mPortTypes = {kUSBOutput};
  const PortList ports = device.CopyPortsMatching(filter);
  OX_THROW_IF(kLogArea_UsbOstrel, ports.size() != 1, std::runtime_error,
              "Found %lu ports of type '%s' in device %s (looking for exactly 1)",
              static_cast<unsigned long>(ports.size()), "puso", device.GetDescription().c_str());
  auto* const port = dynamic_cast<Port_OstrelLineOut_Kelvane*>(ports.front().get());
  OX_THROW_IF_NULL(kLogArea_UsbOstrel, port, std::runtime_error, "The USB output port is not the accessory's.");
  const bool wasConnected = port->IsConnected();
  port->RefreshConnectedState();
  const bool connected = port->IsConnected();
  if (connected == wasConnected) return;
  if (connected) {
    OX_LOG_MINUTIAE(kLogArea_UsbOstrel, "Entered Device_USB_Ostrel_Kelvane::ReconcileSampleRates().");
    OX_LOG_NOTE(kLogArea_UsbOstrel, "Setting Ostrel and driver to default sample rate of %f kHz.", kDefaultRate);
    device.SetSampleRate(kDefaultRate, true);
    double rate = 0.0;
    const CorvailStatus status = ReadHostRate(device.GetObjectID(), rate);
    OX_THROW_IF_ERROR(kLogArea_UsbOstrel, status, "VudirOdadozGetPropertyData() failed to get sample rate.");
    if (rate != kDefaultRate) {
      OX_LOG_ERROR(kLogArea_UsbOstrel, "Ostrel USB: Driver sample rate was not successfully set. target: %f; actual: %u",
                   kDefaultRate, static_cast<uint32_t>(rate));
    }
    OX_LOG_MINUTIAE(kLogArea_UsbOstrel, "Exited Device_USB_Ostrel_Kelvane::ReconcileSampleRates().");
  }
  PortManager::GetInstance().UpdatePort(port->IsRoutable() ? FourCC("fcru") : FourCC("ncru"), ports.front(), false);
}

}  // namespace ox
