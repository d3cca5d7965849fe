/*
 * Answers for the microphone and speaker of a hands-free link, mostly by asking the Bluetooth
 * device each time. The shared base class translates the device's settings dictionary into neutral
 * keys, with IsUplink choosing the table, and picks the sub-type from the endpoint type. The
 * output adds the 'tbta' property, which its five property methods divert to the device while
 * other selectors go to the base class, and decides which modes it may serve. A written 'tbta'
 * feeds back into that decision, since 'vprm' depends on it.
 */
#include "ports/Port_BluetoothHFP_Kelvane.h"

#include <cstring>

#include "corvail/FourCC.h"
#include "physical/BluetoothAudioDevice.h"
#include "physical/HALPropertyReaders.h"
#include "ports/PortManager.h"
#include "ports/PortUtilities.h"
#include "utilities/Log.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using corvail::FourCC;

namespace {

CorvailPropertyAddress Global(const char (&inSelector)[5]) { return {FourCC(inSelector), FourCC("glob"), 0}; }

bool IsTbta(const CorvailPropertyAddress& inAddress) { return inAddress.mSelector == FourCC("tbta"); }

// A number of the kind; 0 when the value is not a number.
TL::QB::ObjectRef MakeNumber(bool inFloat, QBTypeRef inValue) {
  // The type is tested before converting, and a failed conversion also gives 0. The result thus
  // always has the number type asked for: an integer 7 wanted as a float becomes 7.0, a string
  // becomes 0.
  const bool isNumber = QBGetTypeID(inValue) == QBNumberGetTypeID();
  if (inFloat) {
    const float value = isNumber ? TL::QB::NumberToOptionalFloat32(inValue).value_or(0.0f) : 0.0f;
    return TL::QB::ObjectRef(QBNumberCreate(nullptr, kQBNumberFloat32Type, &value));
  }
  const int32_t value = isNumber ? TL::QB::NumberToOptionalInt32(inValue).value_or(0) : 0;
  return TL::QB::ObjectRef(QBNumberCreate(nullptr, kQBNumberSInt32Type, &value));
}

struct SettingsKey {
  const char* mFrom;
  const char* mTo;
  enum Kind { kFloat, kInteger, kArray } mKind;
};

// Each row names the device's key, the key handed out and the type the value is brought to. Both
// tables hand out the same "gain" and "eq", so a reader of the result needs no direction; only the
// uplink has "agc" and "noise suppression".
constexpr SettingsKey kUplinkKeys[] = {{"BT_GainUplink", "gain", SettingsKey::kFloat},
                                       {"BT_AGCUplink", "agc", SettingsKey::kInteger},
                                       {"BT_NSdBUplink", "noise suppression", SettingsKey::kFloat},
                                       {"BT_EQValuesUplink", "eq", SettingsKey::kArray}};
constexpr SettingsKey kDownlinkKeys[] = {{"BT_GainDownlink", "gain", SettingsKey::kFloat},
                                         {"BT_EQValuesDownlink", "eq", SettingsKey::kArray}};

}  // namespace

// --- Port_BluetoothHFP_Kelvane ------------------------------------------------------------------

Port_BluetoothHFP_Kelvane::~Port_BluetoothHFP_Kelvane() = default;

bool Port_BluetoothHFP_Kelvane::IsCompatibleWith(const Port* inOther) const {
  // The two hands-free and A2DP output types differ only in the case of the last letter: 'phpb' is
  // the hands-free speaker, 'phpB' the A2DP output refused here.
  return inOther != nullptr && !IsOneOf(inOther->GetPortType(), {FourCC("phpB"), FourCC("plei"), FourCC("pleo")});
}

bool Port_BluetoothHFP_Kelvane::IsVoiceProcessingPort() const { return DeviceHasECNR(); }

bool Port_BluetoothHFP_Kelvane::HasTransducerInfo() const {
  return GetBluetoothDevice().HasBluetoothProperty(Global("psdb"));
}

VLQBDictionary Port_BluetoothHFP_Kelvane::CopyTransducerInfo() const {
  VLQBDictionary settings = VLQBDictionary::CreateMutable();
  if (!HasTransducerInfo()) return settings;
  const HALPropertyResult<QBDictionaryHolder> read = HALGetPropertyObject(GetBluetoothDevice(), Global("psdb"));
  // A failed read gives the same empty dictionary as a device without the property, so callers
  // cannot tell the two apart.
  if (read.status != 0 || !read.value || read.value.Value().GetDictionary() == nullptr) return settings;
  const QBDictionaryRef source = read.value.Value().GetDictionary();
  // Made mutable above.
  const auto target = const_cast<QBMutableDictionaryRef>(settings.Get());
  // A key the device lacks is left out, while a number key with a value of the wrong type is still
  // written, as 0. An array key is copied unchanged and dropped if the value is not an array.
  const auto copy = [&](const SettingsKey& inKey) {
    const QBTypeRef value = TL::QB::FindValue(source, inKey.mFrom);
    if (value == nullptr) return;
    const TL::QB::StringRef key = TL::QB::MakeString(inKey.mTo);
    if (inKey.mKind == SettingsKey::kArray) {
      if (QBGetTypeID(value) == QBArrayGetTypeID()) QBDictionarySetValue(target, key.get(), value);
      return;
    }
    QBDictionarySetValue(target, key.get(), MakeNumber(inKey.mKind == SettingsKey::kFloat, value).get());
  };
  if (IsUplink()) {
    for (const SettingsKey& key : kUplinkKeys) copy(key);
  } else {
    for (const SettingsKey& key : kDownlinkKeys) copy(key);
  }
  return settings;
}

// A vehicle is recognised before any in-ear test. Headphones without in-ear detection fall through
// to the default, which is 0 for the input and 'wdef' for the output.
uint32_t Port_BluetoothHFP_Kelvane::SubTypeOr(uint32_t inDefault) const {
  const Option<uint32_t> endpoint = GetTypeAttribute();
  if (!endpoint) return inDefault;
  if (endpoint.Value() == FourCC("epvh")) return FourCC("ckfp");
  if (endpoint.Value() == FourCC("ephp") && SupportsInEarStatus()) return FourCC("ahfp");
  return inDefault;
}

// --- the input ----------------------------------------------------------------------------------

Port_BluetoothHFPInput_Kelvane::~Port_BluetoothHFPInput_Kelvane() = default;

// --- the output ---------------------------------------------------------------------------------

Port_BluetoothHFPOutput_Kelvane::~Port_BluetoothHFPOutput_Kelvane() = default;

bool Port_BluetoothHFPOutput_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsTbta(inAddress)) return GetBluetoothDevice().HasBluetoothProperty(inAddress);
  return Port_BluetoothHFP_Kelvane::HasProperty(inAddress);
}

bool Port_BluetoothHFPOutput_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsTbta(inAddress)) return GetBluetoothDevice().IsBluetoothPropertySettable(inAddress);
  return Port_BluetoothHFP_Kelvane::IsPropertySettable(inAddress);
}

uint32_t Port_BluetoothHFPOutput_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                              uint32_t inQualifierDataSize,
                                                              const void* inQualifierData) const {
  if (!IsTbta(inAddress)) {
    return Port_BluetoothHFP_Kelvane::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  // The base class is bypassed for 'tbta', so the request has to be checked here before it goes to
  // the device.
  CheckPropertyRequest(inAddress, inQualifierDataSize, inQualifierData);
  return GetBluetoothDevice().GetBluetoothPropertyDataSize(inAddress, inQualifierDataSize,
                                                                            inQualifierData);
}

void Port_BluetoothHFPOutput_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t& ioDataSize, void* outData) const {
  if (!IsTbta(inAddress)) {
    return Port_BluetoothHFP_Kelvane::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize,
                                                      outData);
  }
  GetDevicePropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Port_BluetoothHFPOutput_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t inDataSize, const void* inData) {
  if (!IsTbta(inAddress)) {
    return Port_BluetoothHFP_Kelvane::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                                                      inData);
  }
  // The checks run before the device is touched. The exact size matters for the copy below, which
  // reads four bytes from the caller's buffer and would run past a shorter one.
  CheckPropertyRequest(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  CheckPropertyDataSizeExact(inAddress, inDataSize, sizeof(uint32_t));
  BluetoothAudioDevice& device = GetBluetoothDevice();
  // A failing read of the old value ends the call with its status and nothing is written. A
  // successful read without a value counts as different, so the write goes ahead.
  const auto [status, current] = GetObjectPropertyUInt32(device, inAddress, 0, nullptr);
  if (status != 0) throw VLException(status);
  uint32_t value = 0;
  // Copied bytewise because an untyped pointer gives no promise of alignment for a 32-bit read.
  std::memcpy(&value, inData, sizeof(value));
  // Returning here skips both the device write and the port update, so repeating a value has no
  // effect on routing.
  if (current && current.Value() == value) return;
  OX_LOG_DETAILS(kLogArea_Bluetooth, "oldPropertyValue: %u; newValue: %u.", current ? current.Value() : 0u, value);
  device.SetBluetoothPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                                                   inData);
  // Comes after the write, so that whoever reads the property because of the update can find the
  // new value. If the write throws, no update is sent.
  PortManager::GetInstance().UpdatePorts(PortUpdateMap{{FourCC("fcru"), {shared_from_this()}}}, false);
}

bool Port_BluetoothHFPOutput_Kelvane::IsEligibleForValueHook(uint32_t inMode) const {
  const std::string uid = UIDText();
  const std::string mode = FourCCToString(inMode);
  if (inMode == FourCC("vrcg") || inMode == FourCC("vrom")) {
    // Speech modes are refused only when the link's partner has device identifiers; a port without
    // such a partner is allowed.
    if (!PortUtilities::HFPPortHasQualifyingPartner(this)) return true;
    OX_LOG_NOTE(kLogArea_Bluetooth, "Port %s is not allowed for mode %s.", uid.c_str(), mode.c_str());
    return false;
  }
  if (inMode == FourCC("hacc")) {
    const uint32_t position = PortUtilities::GetPositionInPartnerAssociatedPorts(this);
    const auto [status, lowLatency] = GetObjectPropertyUInt32(GetBluetoothDevice(), Global("llsp"), 0, nullptr);
    const unsigned long flag = status == 0 && lowLatency ? lowLatency.Value() : 0;
    // Position 2 stands for every later place in the partner's group, not just the second. With a
    // flag of 1 and a routable port, positions 0 (not in a group) and 1 (first) are allowed and 2
    // is not. A failed or empty read counts as flag 0 and refuses.
    const bool allowed = flag != 0 && IsRoutable() && position != 2;
    OX_LOG_DETAILS(kLogArea_Bluetooth, "Port %s %s allowed (%lu) for mode %s", uid.c_str(), allowed ? "is" : "is not",
                   flag, mode.c_str());
    return allowed;
  }
  if (inMode == FourCC("vprm")) {
    const Option<uint32_t> endpoint = GetTypeAttribute();
    // Asked of the port itself, whose overrides pass 'tbta' on to the device. A failed read counts
    // as 0, so the mode is refused and no error reaches the caller.
    const auto [status, tbta] = GetObjectPropertyUInt32(*this, Global("tbta"), 0, nullptr);
    const uint32_t value = status == 0 && tbta ? tbta.Value() : 0;
    const bool allowed = endpoint && endpoint.Value() == FourCC("epvh") && value != 0;
    OX_LOG_NOTE(kLogArea_Bluetooth, "Port %s (endpoint type %s) allowed for mode %s: %u", uid.c_str(),
                endpoint ? FourCCToString(endpoint.Value()).c_str() : "none", mode.c_str(), allowed ? 1u : 0u);
    return allowed;
  }
  // Modes not named above are unrestricted here.
  return true;
}

}  // namespace ox
