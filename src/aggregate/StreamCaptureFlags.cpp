#include "aggregate/StreamCaptureFlags.h"

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using namespace RunTimeDefaults;

namespace {
constexpr StreamCaptureFlags kHAL = 1, kPrimary = 2, kSecondary = 4, kTelephony = 8, kNoiseCancellation = 16;

const char* Allowed(bool inAllowed) { return inAllowed ? "is" : "is NOT"; }

// "CaptureGlimmel" of the plug-in's domain, read afresh each time.
bool CaptureGlimmel() {
  static const char* const kKey = "CaptureGlimmel";
  SynchronizeDomain(kOrvexDomain);
  int32_t value = 0;
  if (!GetAppIntegerOrBoolean(kKey, kOrvexDomain, value)) return false;
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Defaults key %s was defined to %d. %sabling OX Glimmel capture.", kKey, value,
              value != 0 ? "En" : "Dis");
  return value != 0;
}
}  // namespace

std::string StreamCaptureFlagsToString(StreamCaptureFlags inFlags) {
  static const char* const kNames[] = {"hal", "pri", "sec", "tel", "anc"};
  std::string text;
  for (int bit = 4; bit >= 0; --bit) {
    if ((inFlags & (StreamCaptureFlags{1} << bit)) == 0) continue;
    if (!text.empty()) text += "|";
    text += kNames[bit];
  }
  return text;
}

StreamCaptureFlags HostCaptureKindBit(int64_t inKind) {
  switch (inKind) {
    case 1: return kHAL;
    case 2: return 32;
    case 3: return 64;
    case 4: return 128;
    default: return 0;
  }
}

StreamCaptureFlags ConfigureCaptureSettings(const AggregateRouteRecord& inRecord) {
  StreamCaptureFlags flags = 0;
  if (IsCallLikeConfiguration(inRecord)) {
    const bool ox = IsTelephonyMonitorEnabled(kTelephonyMonitor_VirtualDevice);
    const bool hal = IsTelephonyMonitorEnabled(kTelephonyMonitor_Host);
    const bool anc = IsTelephonyMonitorEnabled(kTelephonyMonitor_NoiseCancellation);
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Configuring stream capture settings for call-like configuration");
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "in-call OX stream capture %s allowed", Allowed(ox));
    if (ox) flags = inRecord.mCreationFlag ? (kTelephony | kSecondary | kPrimary) : (kTelephony | kPrimary);
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "in-call HAL stream capture %s allowed", Allowed(hal));
    if (hal) flags |= kHAL;
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "ANC capture %s allowed", Allowed(anc));
    if (anc) flags |= kNoiseCancellation;
  } else if (inRecord.mDeviceIdentity.mDeviceType == corvail::FourCC("vspd")) {
    const bool alwaysOn = TXGetBoolAnswer("DeviceSupportsQuillon");
    const bool ox = (alwaysOn && CaptureIOData()) || CaptureGlimmel();
    if (ox) flags = kSecondary | kPrimary;
    int64_t kind = 0;
    if (alwaysOn && EnableHALMediaMonitor() >= 1) {
      kind = EnableHALMediaMonitor();
    } else if (EnableHALGlimmelMonitor()) {
      kind = 1;
    }
    flags |= HostCaptureKindBit(kind);
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "OX Glimmel capture %s allowed", Allowed(ox));
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "HAL Glimmel capture %s allowed", Allowed(kind != 0));
  } else if (!inRecord.mNoGeneralMediaCapture) {
    const bool ox = CaptureIOData();
    const int64_t kind = EnableHALMediaMonitor();
    if (ox) flags = kSecondary | kPrimary;
    flags |= HostCaptureKindBit(kind);
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "general OX media capture %s allowed", Allowed(ox));
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "general HAL media capture %s allowed", Allowed(kind >= 1));
  }
  if (inRecord.mCategory == corvail::FourCC("calm")) {
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Alarm OX media capture is allowed");
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Alarm HAL media capture is allowed");
    flags |= kSecondary | kPrimary | kHAL;
  }
  return flags;
}

void EnableHALDataTaps(CorvailObjectID inDeviceID, StreamCaptureFlags inFlags) {
  const CorvailPropertyAddress address{corvail::FourCC("datc"), kCorvailObjectPropertyScopeGlobal, 0};
  if (!CorvailObjectHasProperty(inDeviceID, &address)) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "HasProperty returned false for %s", PropertyAddressToString(address).c_str());
    return;
  }
  bool settable = false;
  if (CorvailObjectIsPropertySettable(inDeviceID, &address, &settable) != 0 || !settable) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "IsPropertySettable is false for %s",
                 PropertyAddressToString(address).c_str());
    return;
  }
  uint32_t value = 0;
  if ((inFlags & kHAL) != 0) {
    value = 1;
  } else if ((inFlags & 32) != 0) {
    value = 2;
  } else if ((inFlags & 64) != 0) {
    value = 3;
  } else if ((inFlags & 128) != 0) {
    value = 4;
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s HAL data taps, Setting kCorvailDevicePropertyEnableCaptureFile to %d",
              value != 0 ? "Enabling" : "Disabling", static_cast<int>(value));
  const CorvailStatus status = CorvailObjectSetPropertyData(inDeviceID, &address, 0, nullptr, sizeof(value), &value);
  if (status != 0) throw VLException(status);
}

}  // namespace ox
