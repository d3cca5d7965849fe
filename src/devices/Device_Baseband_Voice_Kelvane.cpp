/*
 * Serves the baseband's voice device: telephony properties are answered from the WendrixInterface,
 * and the rest goes to Device_HAL_Common. Writes of 'ctsr' and 'ttye' are passed to that
 * interface. Listeners on the three telephony addresses share one interface callback, registered
 * with the first listener and removed with the last; a change arrives as a kind, which is turned
 * back into its address before the listeners are triggered. A new sample rate goes to the host
 * first and is then confirmed to the interface. Initialize writes the start values and adds the
 * downlink and uplink ports.
 */
#include "devices/Device_Baseband_Voice_Kelvane.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/RelayedListeners.h"
#include "ports/BasicPort.h"
#include "utilities/PropertyChecks.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using corvail::FourCC;

namespace {

const PortTypeDescriptor kDownlinkPort{FourCC("pdln"), FourCC("pcwi"), {}, {FourCC("vdwc")}, 0x421};
const PortTypeDescriptor kUplinkPort{FourCC("puln"), FourCC("pcwi"), {}, {FourCC("vdwc")}, 0x420};
// The order is part of the contract: HandleTelephonyValueChange uses the numeric change type as an
// index, so 0 is 'vcdt', 1 is 'vcdr' and 2 is 'thsr'. A reordered or inserted row would notify the
// wrong listeners.
const CorvailPropertyAddress kTelephonyAddresses[] = {{FourCC("vcdt"), kCorvailObjectPropertyScopeGlobal, 0},
                                                      {FourCC("vcdr"), kCorvailObjectPropertyScopeGlobal, 0},
                                                      {FourCC("thsr"), kCorvailObjectPropertyScopeGlobal, 0}};
const CorvailStatus kBadSize = static_cast<CorvailStatus>(FourCC("!siz"));

// Selector, scope and element must all agree. A listener for 'vcdt' in another scope is therefore
// left to the base class.
bool IsTelephonyPropertyAddress(const CorvailPropertyAddress& inAddress) {
  for (const CorvailPropertyAddress& address : kTelephonyAddresses) {
    if (address.mSelector == inAddress.mSelector && address.mScope == inAddress.mScope &&
        address.mElement == inAddress.mElement) {
      return true;
    }
  }
  return false;
}

// The properties present only while the product has a baseband.
bool IsBasebandSelector(CorvailPropertySelector inSelector) {
  // Looks at the selector alone, so scope and element make no difference to the property calls,
  // unlike the listener test above.
  return inSelector == FourCC("vcdt") || inSelector == FourCC("vcdr") || inSelector == FourCC("thsr") ||
         inSelector == FourCC("ctsr");
}

// 'ttye' and 'nsr#' are handled by this class whether or not there is a baseband.
bool IsOwnSelector(CorvailPropertySelector inSelector) {
  return IsBasebandSelector(inSelector) || inSelector == FourCC("ttye") || inSelector == FourCC("nsr#");
}

template <class T>
void StoreExact(const T& inValue, uint32_t& ioDataSize, void* outData) {
  // Copied bytewise because the caller's buffer need not be aligned for the type. The room has to
  // be checked beforehand, as GetPropertyData does.
  std::memcpy(outData, &inValue, sizeof(inValue));
  ioDataSize = sizeof(inValue);
}

}  // namespace

Device_Baseband_Voice_Kelvane::Device_Baseband_Voice_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                             std::shared_ptr<WendrixInterface> inWendrixInterface)
    : Device_HAL_Common(inObjectID, inUID), mWendrixInterface(std::move(inWendrixInterface)) {}

Device_Baseband_Voice_Kelvane::~Device_Baseband_Voice_Kelvane() = default;

WendrixInterface& Device_Baseband_Voice_Kelvane::Interface() const {
  // The constructor accepts a null interface; the demand for one is made here, at each use.
  OX_PRECONDITION(kLogArea_Utilities, mWendrixInterface != nullptr);
  return *mWendrixInterface;
}

// --- Property protocol ----------------------------------------------------------------------

bool Device_Baseband_Voice_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  // Must come before the next test: the baseband selectors are own selectors too and would
  // otherwise be reported present on a product without a baseband.
  if (IsBasebandSelector(inAddress.mSelector)) return WendrixInterface::HasBaseband();
  if (IsOwnSelector(inAddress.mSelector)) return true;
  return Device_HAL_Common::HasProperty(inAddress);
}

bool Device_Baseband_Voice_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  switch (inAddress.mSelector) {
    case FourCC("ctsr"):
      // Called for its precondition alone: the rate can be confirmed only through an interface.
      Interface();
      return true;
    case FourCC("ttye"):
      return true;
    case FourCC("vcdt"):
    case FourCC("vcdr"):
    case FourCC("thsr"):
    // Refused without asking the base class, although the host device may have a rate list of its
    // own.
    case FourCC("nsr#"):
      return false;
    default:
      return Device_HAL_Common::IsPropertySettable(inAddress);
  }
}

uint32_t Device_Baseband_Voice_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                            uint32_t inQualifierDataSize,
                                                            const void* inQualifierData) const {
  // Validates against this class's HasProperty, so the baseband selectors depend on the baseband
  // here too.
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  switch (inAddress.mSelector) {
    case FourCC("vcdt"):
    case FourCC("ttye"):
      return sizeof(uint32_t);
    case FourCC("vcdr"):
    case FourCC("thsr"):
    case FourCC("ctsr"):
      return sizeof(double);
    case FourCC("nsr#"):
      // One range, however long the host's own list is; GetPropertyData stores exactly one as
      // well.
      return sizeof(CorvailValueRange);
    default:
      return Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
}

void Device_Baseband_Voice_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                                    uint32_t& ioDataSize, void* outData) const {
  const CorvailPropertySelector selector = inAddress.mSelector;
  // 'ctsr' has meaning as a write. A read of it is left to the base class, as are the selectors
  // this class does not own.
  if (!IsOwnSelector(selector) || selector == FourCC("ctsr")) {
    Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  WendrixInterface& telephony = Interface();
  // The expected size comes from GetPropertyDataSize, so the two methods cannot disagree. The
  // check has to precede the StoreExact calls, which do not look at the size they are given.
  CheckPropertyDataSizeExact(inAddress, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  switch (selector) {
    case FourCC("vcdt"): {
      const boost::optional<uint32_t> type = telephony.GetVocoderType();
      // A missing type is logged and answered as 0; the read itself still succeeds.
      if (!type) OX_LOG_ERROR(kLogArea_Device, "No Vocoder Format ID");
      StoreExact<uint32_t>(type.value_or(0), ioDataSize, outData);
      return;
    }
    case FourCC("vcdr"):
      StoreExact(telephony.GetVocoderSampleRate(), ioDataSize, outData);
      return;
    case FourCC("thsr"):
      StoreExact(telephony.GetVocoderHardwareRate(), ioDataSize, outData);
      return;
    case FourCC("ttye"):
      StoreExact<uint32_t>(telephony.GetTTYEnabled() ? 1 : 0, ioDataSize, outData);
      return;
    default: {  // 'nsr#': the vocoder's one rate while it is known
      if (!telephony.GetVocoderType()) {
        // The host's first range: its list may hold more than the one range answered here.
        const uint32_t hostSize = Device_HAL_Common::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
        // At least one element, even if the host reports a size of 0 or less than a whole range: 0
        // / sizeof gives 0, which is raised to 1. That keeps data() and front() valid.
        std::vector<CorvailValueRange> ranges(std::max<uint32_t>(hostSize / sizeof(CorvailValueRange), 1));
        uint32_t size = static_cast<uint32_t>(ranges.size() * sizeof(CorvailValueRange));
        Device_HAL_Common::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, size, ranges.data());
        // The host's read updates the size. If it delivered less than one range, front() would
        // still hold the zeros from the vector's construction, so this is refused with '!siz'.
        OX_THROW_STATUS_IF(kLogArea_Device, size < sizeof(CorvailValueRange), kBadSize,
                           "The host device answers no sample rate range");
        StoreExact(ranges.front(), ioDataSize, outData);
        return;
      }
      const double rate = telephony.GetVocoderSampleRate();
      // A single rate is expressed as a range with equal ends: 16000 becomes {16000, 16000}.
      StoreExact(CorvailValueRange{rate, rate}, ioDataSize, outData);
      return;
    }
  }
}

void Device_Baseband_Voice_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                                    uint32_t inDataSize, const void* inData) {
  const CorvailPropertySelector selector = inAddress.mSelector;
  // Just these two selectors are written through the interface; the rest, the read-only telephony
  // ones included, goes to the base class.
  if (selector != FourCC("ctsr") && selector != FourCC("ttye")) {
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  DeviceKindSupport::CheckPropertyRequest(HasProperty(inAddress), inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  if (selector == FourCC("ctsr")) {
    ConfirmSampleRate(inDataSize, inData);
  } else {
    SwitchTTY(inDataSize, inData);
  }
}

void Device_Baseband_Voice_Kelvane::ConfirmSampleRate(uint32_t inDataSize, const void* inData) {
  WendrixInterface& telephony = Interface();
  // The size must match exactly, and the exception leaves before any bytes are read from the
  // caller's buffer.
  if (inDataSize != sizeof(double)) {
    OX_ASSERT(kLogArea_Device, false, "Invalid data passed with kOrvexPlugInPropertyConfirmVocoderSampleRate property");
    throw VLException(kBadSize);  // a rate made of other bytes is no rate to confirm
  }
  double rate = 0.0;
  // The data pointer need not be aligned for a double, so the bytes are copied, not dereferenced.
  std::memcpy(&rate, inData, sizeof(rate));
  OX_LOG3(kLogLevel_Minutiae, kLogArea_Device, kLogArea_WendrixInterface, kLogArea_TelephonySampleRate,
          "Confirming Telephony Hardware Sample Rate %f", rate);
  telephony.confirmVocoderSampleRate(rate);
}

void Device_Baseband_Voice_Kelvane::SwitchTTY(uint32_t inDataSize, const void* inData) {
  WendrixInterface& telephony = Interface();
  if (inDataSize != sizeof(uint32_t)) {
    OX_ASSERT(kLogArea_Device, false, "Invalid data passed with kBasebandVoiceAudioDevicePropertyTTYEnabled property");
    throw VLException(kBadSize);
  }
  uint32_t value = 0;
  std::memcpy(&value, inData, sizeof(value));
  // Switching off what is already off is dropped without a log line or a call. Switching on is
  // passed along each time, even if TTY is enabled already.
  if (value == 0 && !telephony.GetTTYEnabled()) return;
  OX_LOG_DETAILS(kLogArea_Device, "Setting TTY %s on Device_Baseband_Voice_Kelvane's Wendrix Interface",
                 value != 0 ? "enabled" : "disabled");
  // Any value other than 0 enables: 1 and 5 have the same effect.
  telephony.SetTTYEnabled(value != 0);
}

// --- Listeners ------------------------------------------------------------------------------

bool Device_Baseband_Voice_Kelvane::IsListeningToTelephony() const {
  // One client on any of the three addresses is enough, which is why a single interface callback
  // can serve them all.
  for (const CorvailPropertyAddress& address : kTelephonyAddresses) {
    if (mPropertyListenerRelay.IsListening(address)) return true;
  }
  return false;
}

bool Device_Baseband_Voice_Kelvane::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                            CorvailObjectPropertyListenerProc inListener,
                                                            void* inClientData) {
  if (!IsTelephonyPropertyAddress(inAddress)) {
    return Device_HAL_Common::RegisterRelayedListener(inAddress, inListener, inClientData);
  }
  // Has to be read before the registration on the next line, after which the answer would be true
  // every time and the interface callback would never be set up.
  const bool alreadyListening = IsListeningToTelephony();
  mPropertyListenerRelay.RegisterClientCallback(inAddress, ClientCallbackInfo{inAddress, inListener, inClientData});
  // An earlier listener has already brought the callback, so a second one, even for another of the
  // three addresses, just joins the relay.
  if (alreadyListening) return true;
  // The interface keeps the callback past this device's life: it holds the device weakly.
  const std::weak_ptr<PhysicalDevice> device = weak_from_this();
  Interface().RegisterTelephonyCallback([device](TelephonyValueChangeType inType) {
    // The locked reference keeps the device alive until the handler returns. If the device is
    // already gone, the change is dropped.
    const std::shared_ptr<PhysicalDevice> alive = device.lock();
    // The downcast holds because the weak reference was taken from this very object.
    if (alive != nullptr) static_cast<Device_Baseband_Voice_Kelvane&>(*alive).HandleTelephonyValueChange(inType);
  });
  return true;
}

bool Device_Baseband_Voice_Kelvane::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                              CorvailObjectPropertyListenerProc inListener,
                                                              void* inClientData) {
  if (!IsTelephonyPropertyAddress(inAddress)) {
    return Device_HAL_Common::UnregisterRelayedListener(inAddress, inListener, inClientData);
  }
  // False tells the caller that nobody was listening at this address, and the interface is left as
  // it was.
  if (!mPropertyListenerRelay.IsListening(inAddress)) return false;
  mPropertyListenerRelay.UnregisterClientCallback(inAddress, ClientCallbackInfo{inAddress, inListener, inClientData});
  // The callback stays while one of the three addresses has a client. With one listener on 'vcdt'
  // and one on 'thsr', removing the first ends here and removing the second goes on to unregister.
  if (IsListeningToTelephony()) return true;
  Interface().UnregisterTelephonyCallback();
  return true;
}

void Device_Baseband_Voice_Kelvane::HandleTelephonyValueChange(TelephonyValueChangeType inType) {
  // Kept as a number so it can be checked: the log line may name just 0 to 2, and the same bound
  // protects the table below.
  const auto kind = static_cast<uint32_t>(inType);
  OX_LOG3(kLogLevel_Minutiae, kLogArea_Device, kLogArea_WendrixInterface, kLogArea_TelephonySampleRate,
          "Handling Telephony callback for %s",
          kind < 3 ? TelephonyValueChangeTypeToString(inType).c_str() : "Invalid TelephonyValueChangeType");
  // Must stand before the table access, since a kind of 3 would read past the three addresses. A
  // kind of 2 selects 'thsr'.
  OX_THROW_IF(kLogArea_Device, kind >= 3, std::runtime_error, "Unsupported telephony value change type");
  const CorvailPropertyAddress& address = kTelephonyAddresses[kind];
  TriggerRelayedListeners(*this, mPropertyListenerRelay, address);
}

// --- Rates, initialisation and ports --------------------------------------------------------

double Device_Baseband_Voice_Kelvane::FindMatchingSampleRate(double inSampleRate) const {
  // Fetched first, so a missing interface is caught even on a product without a baseband.
  WendrixInterface& telephony = Interface();
  if (!WendrixInterface::HasBaseband()) return PhysicalDevice::FindMatchingSampleRate(inSampleRate);
  // The requested rate is ignored, because the baseband dictates its own: a request for 48000
  // while the hardware rate is 16000 returns 16000.
  return telephony.GetVocoderHardwareRate();
}

CorvailStatus Device_Baseband_Voice_Kelvane::SetSampleRateSynchronously(double inSampleRate) {
  WendrixInterface& telephony = Interface();
  double current = 0.0;
  uint32_t size = sizeof(current);
  // Asks the host for its present rate, since 'nsrt' is not among this class's own selectors. A
  // failing read leaves by exception and not by status.
  GetPropertyData({FourCC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0}, 0, nullptr, size, &current);
  // An exact comparison. On a match neither the host nor the interface is called again, so no
  // confirmation goes out for an unchanged rate.
  if (current == inSampleRate) {
    OX_LOG3(kLogLevel_Info, kLogArea_Device, kLogArea_WendrixInterface, kLogArea_TelephonySampleRate,
            "Current sample rate %f is same as target rate to set to, nothing to do here!", inSampleRate);
    return 0;
  }
  const CorvailStatus status = Device_HAL_Common::SetSampleRateSynchronously(inSampleRate);
  if (status != 0) {
    OX_LOG3(kLogLevel_Error, kLogArea_Device, kLogArea_WendrixInterface, kLogArea_TelephonySampleRate,
            "Error from SetSampleRateSynchronously: %d", static_cast<int>(status));
    // A rate the host refused is not confirmed, so the interface does not hear of a rate that is
    // not in effect.
    return status;
  }
  // With no vocoder type known there is nothing to confirm; the host's change stands and counts as
  // success.
  if (!telephony.GetVocoderType()) return 0;
  OX_LOG3(kLogLevel_Minutiae, kLogArea_Device, kLogArea_WendrixInterface, kLogArea_TelephonySampleRate,
          "Successfully set baseband hardware sample rate to %f", inSampleRate);
  // Follows the host's success and carries the requested rate, not one read back from the device.
  telephony.confirmVocoderSampleRate(inSampleRate);
  return 0;
}

bool Device_Baseband_Voice_Kelvane::Initialize() {
  Device_HAL_Common::Initialize();
  const std::pair<CorvailPropertyAddress, uint32_t> initialValues[] = {
      {{FourCC("mdds"), FourCC("ptru"), 0}, FourCC("ap2d")},
      {{FourCC("csrc"), kCorvailObjectPropertyScopeGlobal, 0}, FourCC("bb2w")}};
  for (const auto& [address, value] : initialValues) {
    // A property the host lacks is skipped. There is no barrier around the write, so an exception
    // from it ends Initialize before any port is added.
    if (HasProperty(address)) SetPropertyData(address, 0, nullptr, sizeof(value), &value);
  }

  // Both ports get the device's own UID, so the port type and the name are what tell them apart.
  const VLQBString uid = CopyUID();
  const std::string uidText = TL::QB::ConvertToStdString(uid.Get());
  // One row per port. The direction follows the host device and not the call: the downlink is an
  // input here and the uplink an output.
  const struct {
    const PortTypeDescriptor& descriptor;
    const char* name;
    const char* message;
    bool isOutput;
  } ports[] = {
      {kDownlinkPort, "Baseband Downlink", "creating a baseband downlink port with name \"%s\" and UID \"%s\"", false},
      {kUplinkPort, "Baseband Uplink", "creating a baseband uplink port with name \"%s\" and UID \"%s\"", true}};
  for (const auto& port : ports) {
    OX_LOG_DETAILS(kLogArea_Device, port.message, port.name, uidText.c_str());
    AddPort(std::make_unique<BasicPort>(port.descriptor, this, std::vector<uint32_t>{},
                                        DeviceKindSupport::FixedName(port.name), uid, SubPortList{}, ""));
    // The port type comes from the same descriptor as the port, which keeps the null controls and
    // the port matched.
    DeviceKindSupport::AddNullControlPair(*this, port.isOutput, port.descriptor.mPortType);
  }
  return true;
}

CorvailPropertyElement Device_Baseband_Voice_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType == FourCC("pdln") || inPortType == FourCC("puln")) return 0;
  // Needs no return after it, because the helper is declared [[noreturn]].
  DeviceKindSupport::ThrowUnsupportedPortType(inPortType);
}

}  // namespace ox
