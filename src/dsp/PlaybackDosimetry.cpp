/*
 * Decides whether a chain's level meter runs and reports, finds a headphone's sensitivity, and
 * reads the Bluetooth product identifiers used in logs and metric reports. GetHeadphoneSensitivity
 * first asks the device through ReportHeadphoneSensitivity and otherwise takes a default keyed by
 * the port's sub-type. An out-of-range answer is sent as a metrics message, to which
 * AddBluetoothProductIDEntry adds the product. Nothing is kept between calls: the results come
 * from the port, device and chain passed in.
 */
#include "dsp/PlaybackDosimetry.h"

#include <exception>
#include <string>

#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "dsp/HollinReporting.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kMeterType = FourCC("splm");
constexpr uint32_t kMeterBypassProperty = 21;
constexpr float kMinimumValidSensitivity = 50.0f;
constexpr float kMaximumValidSensitivity = 150.0f;
// Lies inside the valid range, so a caller cannot tell an unanswered fetch by the number and has
// to go by the returned bool.
constexpr float kUnfetchedSensitivity = 100.0f;

// The array reference takes four characters plus the terminator, so a string literal of any other
// length does not compile.
CorvailPropertyAddress GlobalAddress(const char (&selector)[5]) { return {FourCC(selector), FourCC("glob"), 0}; }

CorvailObjectID DeviceIDOf(const Port& port) {
  return port.GetOwningDevice() != nullptr ? port.GetOwningDevice()->GetObjectID() : 0;
}

// The host's 'baid' of the port's device, 0 when the host has none.
uint32_t HostBluetoothProductID(const PhysicalDevice& device) {
  // A failed read, a missing value and a host answer of 0 all come out as 0;
  // GetBluetoothHeadsetType keeps failure apart from 0.
  const HALPropertyResult<uint32_t> result = HALGetPropertyValue<uint32_t>(device.GetObjectID(), GlobalAddress("baid"));
  return result.status == 0 && result.value ? result.value.Value() : 0;
}

// "%f": six digits after the point.
std::string SixDigitText(float value) { return std::to_string(static_cast<double>(value)); }

// The value travels as text, so 42.5 is sent as "42.500000".
void ReportInvalidSensitivity(const Port& port, float sensitivity) {
  std::map<std::string, TL::QB::ObjectRef> entries;
  entries.emplace("headphone_sensitivity", TL::QB::MakeString(SixDigitText(sensitivity).c_str()));
  PlaybackDosimetry::AddBluetoothProductIDEntry(port, entries);
  SendHollinSingleMessage(entries, 1, 6);
}

}  // namespace

// The meter runs only for a port that is present, has one of the two accepted endpoint types and
// is not a temporary guest; the first test that fails decides the bypass. The null test must stay
// first, because the guest test dereferences the port.
void PlaybackDosimetry::ConfigureSPLMeter(DSPChain& ioChain, const Port* inPort, uint32_t inEndpointType) {
  if (!ioChain.HasMRSPL()) return;
  bool bypass = false;
  if (inPort == nullptr) {
    bypass = true;
  } else if (inEndpointType != FourCC("ephp") && inEndpointType != FourCC("epun")) {
    bypass = true;
    OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Skipping MRSPL since endpoint is not headphone: %s",
                FourCCToString(inEndpointType).c_str());
  } else if (inPort->IsTemporaryGuestDevice()) {
    bypass = true;
    OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Skipping MRSPL since the device [%u, %s, %s, %s] is a temporary guest device",
                DeviceIDOf(*inPort), detail::PortText(inPort->GetDisplayName()).c_str(), detail::PortText(inPort->GetName()).c_str(),
                detail::PortText(inPort->CopyUID()).c_str());
  }
  // The property is handed over as a four-byte integer, 1 or 0, not as a bool, and the size passed
  // along must match.
  const uint32_t bypassValue = bypass ? 1 : 0;
  ioChain.SetDSPProperty(kMeterType, kMeterBypassProperty, &bypassValue, sizeof(bypassValue), 0);
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: MRSPL is %s", bypass ? "*bypassed*" : "*running*");
  ioChain.SetReportSPL(!bypass);
  // Comes after the general SetReportSPL call so that it has the last word: a 'pleo' port with an
  // 'ephp' endpoint that is no guest keeps its meter running but reports nothing.
  if (inPort != nullptr && inPort->GetPortType() == FourCC("pleo")) {
    OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: PortType is BluetoothLEOutput. Will not report SPL data");
    ioChain.SetReportSPL(false);
  }
}

bool PlaybackDosimetry::ReportHeadphoneSensitivity(const Port& inPort, bool inReportInvalid, float& outSensitivity) {
  // Set before any early return, so the caller's variable has a defined value on every path.
  outSensitivity = kUnfetchedSensitivity;
  const PhysicalDevice* const device = inPort.GetOwningDevice();
  if (device == nullptr) return false;
  try {
    const CorvailPropertyAddress address = GlobalAddress("dose");
    if (!device->HasProperty(address)) return false;
    (void)device->GetPropertyDataSize(address, 0, nullptr);
    // The value's own four bytes, whatever size the device claims.
    uint32_t size = sizeof(outSensitivity);
    // Reads straight into the caller's variable, so a rejected value stays visible there: a device
    // answering 30.0 gives false with outSensitivity at 30.0.
    device->GetPropertyData(address, 0, nullptr, size, &outSensitivity);
    // Both ends are included. A NaN fails both comparisons and is therefore handled as invalid.
    if (outSensitivity >= kMinimumValidSensitivity && outSensitivity <= kMaximumValidSensitivity) {
      OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Fetched sensitivity from device [%u]: %f", device->GetObjectID(),
                  static_cast<double>(outSensitivity));
      return true;
    }
    // Without the flag an out-of-range answer is dropped with neither a log line nor a report.
    if (!inReportInvalid) return false;
    OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : Fetched invalid sensitivity from device [%u]: %f",
                 device->GetObjectID(), static_cast<double>(outSensitivity));
    OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry : Reporting sensitivity to metrics.");
    // Still inside the try block, so an exception while reporting ends in the handlers below and
    // not at the caller.
    ReportInvalidSensitivity(inPort, outSensitivity);
  } catch (const VLException& e) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : Failed to fetch sensitivity from device, fallback to default: %u",
                   static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::exception& e) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : Failed to fetch sensitivity from device, fallback to default: %s",
                   e.what());
  } catch (...) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : Failed to fetch sensitivity from device, fallback to default");
  }
  return false;
}

// Sub-types not listed here get 105.0, the highest of these defaults.
float PlaybackDosimetry::GetDefaultSensitivity(uint32_t inPortSubType) {
  if (IsOneOf(inPortSubType, {FourCC("ahfp"), FourCC("aull"), FourCC("aa2d"), FourCC("wdef"), FourCC("Hkw1"),
                              FourCC("Hkw2"), FourCC("ht47"), FourCC("zm04"), FourCC("zm06")})) {
    return 100.0f;
  }
  if (inPortSubType == FourCC("zm07")) return 104.4f;
  if (inPortSubType == FourCC("zm08")) return 104.9f;
  return 105.0f;
}

float PlaybackDosimetry::GetHeadphoneSensitivity(const Port& inPort) {
  float sensitivity = kUnfetchedSensitivity;
  // Passes true, so a bad answer is reported on the way to the default: a 'zm08' port whose device
  // answers 160.0 sends the report and then gets 104.9. The rejected number in the local is not
  // used.
  if (ReportHeadphoneSensitivity(inPort, true, sensitivity)) return sensitivity;
  const float fallback = GetDefaultSensitivity(inPort.GetSubType());
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Using default sensitivity value for device [%u - %s]: %.2f",
              DeviceIDOf(inPort), FourCCToString(inPort.GetSubType()).c_str(), static_cast<double>(fallback));
  return fallback;
}

void PlaybackDosimetry::LogPortDescription(const Port& inPort) {
  OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry: Port type/subtype = %s/%s",
                 FourCCToString(inPort.GetPortType()).c_str(), FourCCToString(inPort.GetSubType()).c_str());
  // A flagged port is asked for its own identifier and is done; other ports are described by
  // display name and, when they have a device, by the host's identifier.
  if (PortUtilities::IsPortDeviceFlagSet(&inPort)) {
    OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry: Port Quarnell bluetooth product = %s",
                   FourCCToString(GetQuarnellBluetoothProductID(inPort)).c_str());
    return;
  }
  OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry: Port bluetooth product name = %s",
                 detail::PortText(inPort.GetDisplayName()).c_str());
  if (inPort.GetOwningDevice() != nullptr) {
    OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry: Port bluetooth product ID = %s",
                   FourCCToString(HostBluetoothProductID(*inPort.GetOwningDevice())).c_str());
  }
}

std::pair<std::string, TL::QB::ObjectRef> PlaybackDosimetry::MakeBluetoothProductIDEntry(
    const std::string& inProductID) {
  return {"bluetooth_product_id", TL::QB::MakeString(inProductID.c_str())};
}

// The identifier comes from the port itself when its flag is set, otherwise from the host by way
// of the device. A lookup that yields 0 still adds an entry with that value as text; only a port
// with neither flag nor device adds none.
void PlaybackDosimetry::AddBluetoothProductIDEntry(const Port& inPort,
                                                   std::map<std::string, TL::QB::ObjectRef>& ioEntries) {
  uint32_t productID = 0;
  if (PortUtilities::IsPortDeviceFlagSet(&inPort)) {
    productID = GetQuarnellBluetoothProductID(inPort);
  } else if (inPort.GetOwningDevice() != nullptr) {
    productID = HostBluetoothProductID(*inPort.GetOwningDevice());
  } else {
    return;
  }
  ioEntries.insert(MakeBluetoothProductIDEntry(FourCCToString(productID)));
}

// Reads one fixed property, 'usdv', despite the general name. There is no try block, so an
// exception from the device reaches the caller.
CorvailStatus GetDeviceUInt32Property(const PhysicalDevice* inDevice, uint32_t& outEndpointType) {
  if (inDevice == nullptr) return static_cast<CorvailStatus>(FourCC("!dev"));
  const CorvailPropertyAddress address = GlobalAddress("usdv");
  if (!inDevice->HasProperty(address)) return static_cast<CorvailStatus>(FourCC("!prp"));
  // A local receives the read, so outEndpointType changes only once the call has returned; if the
  // read writes nothing, the result is 'epun'.
  uint32_t endpoint = FourCC("epun");
  uint32_t size = sizeof(endpoint);
  inDevice->GetPropertyData(address, 0, nullptr, size, &endpoint);
  outEndpointType = endpoint;
  return 0;
}

// The port type, device, connection and property are checked in turn before the read, and each
// failure gives 0. The value is read from the port object, not from the host's device as in
// HostBluetoothProductID.
uint32_t GetQuarnellBluetoothProductID(const Port& inPort) {
  if (!IsOneOf(inPort.GetPortType(), {FourCC("phpB"), FourCC("pmbt"), FourCC("phpb")})) return 0;
  if (inPort.GetOwningDevice() == nullptr || !inPort.IsConnected()) return 0;
  const CorvailPropertyAddress address = GlobalAddress("baid");
  if (!inPort.HasProperty(address)) return 0;
  uint32_t productID = 0;
  uint32_t size = sizeof(productID);
  inPort.GetPropertyData(address, 0, nullptr, size, &productID);
  return productID;
}

boost::optional<uint32_t> GetBluetoothHeadsetType(const Port& inPort) {
  if (inPort.GetConnectionType() != FourCC("pc!w") || inPort.GetOwningDevice() == nullptr) return boost::none;
  const HALPropertyResult<uint32_t> result =
      HALGetPropertyValue<uint32_t>(inPort.GetOwningDevice()->GetObjectID(), GlobalAddress("baid"));
  if (result.status != 0 || !result.value) return boost::none;
  OX_LOG_NOTE(kLogArea_DSP, "Bluetooth Headset Type: %u", result.value.Value());
  return result.value.Value();
}

// Both braces bring their own space, which is why an empty vector shows two between them. The
// values -76 and 2 become "{ -76.000000, 2.000000 }".
std::string FloatVectorToString(const std::vector<float>& inValues) {
  std::string text = "{ ";
  for (size_t index = 0; index < inValues.size(); ++index) {
    if (index != 0) text += ", ";
    text += SixDigitText(inValues[index]);
  }
  return text + " }";
}

// Keeps order and length, which the curves depend on: entry i of the input map belongs to entry i
// of the output map.
TL::QB::ArrayRef FloatVectorToQBArray(const std::vector<float>& inValues) {
  std::vector<TL::QB::ObjectRef> numbers;
  numbers.reserve(inValues.size());
  for (const float value : inValues) numbers.emplace_back(TL::QB::MakeNumberFromFloat(value));
  return TL::QB::MakeArray(numbers);
}

}  // namespace ox
