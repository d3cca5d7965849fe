/*
 * Reads from a route activation description what set off the request and which device did it.
 * GetActivationTrigger takes the trigger code from the dictionary and keeps it only if the
 * category and mode accept that kind of trigger. GetActivationDeviceUID uses the trigger its
 * caller passes to decide whether the named UID counts and whether it must be rewritten to a
 * hands-free port's UID. Missing or mistyped values turn into 'none' or an empty string.
 */
#include "device/RouteActivationDescription.h"

#include <cstdio>

#include "corvail/FourCC.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "routing/model/RouteQueries.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kTriggerNone = FourCC("none");
constexpr const char* kHandsFreeSuffix = "-tsco";
constexpr const char* kStereoSuffix = "-tacl";

bool IsMessageTrigger(uint32_t trigger) { return IsOneOf(trigger, {FourCC("im2e"), FourCC("imsg")}); }

// A value that is not a number leaves the trigger at 'none'.
uint32_t ReadTrigger(QBDictionaryRef description, const char* key) {
  const boost::optional<uint32_t> value = TL::QB::NumberToOptionalUInt32(GetDictionaryValueForKey(description, key));
  return value ? *value : kTriggerNone;
}

// The type is checked before the cast, which would otherwise treat any object as a string. A
// missing key, another type and an empty string look the same to the caller.
std::string ReadText(QBDictionaryRef description, const char* key) {
  const QBTypeRef value = GetDictionaryValueForKey(description, key);
  if (value == nullptr || QBGetTypeID(value) != QBStringGetTypeID()) return {};
  return QBStringToStdString(static_cast<QBStringRef>(value));
}

// Succeeds when six hex fields could be read from the start of the text. What follows them is not
// looked at, so an address that already carries a suffix, such as "00:11:22:33:44:55-tsco", passes
// too.
bool IsBluetoothAddress(const std::string& uid) {
  unsigned int fields[6];
  return std::sscanf(uid.c_str(), "%02X:%02X:%02X:%02X:%02X:%02X", &fields[0], &fields[1], &fields[2], &fields[3],
                     &fields[4], &fields[5]) == 6;
}

// The hands-free ports of the A2DP port whose out-of-band identity is the UID; empty for none.
std::string TranslateOutOfBandIdentity(const std::string& uid) {
  PortFilter filter;
  filter.mPortTypes = {FourCC("phpB")};
  for (const std::shared_ptr<Port>& port : PortManager::GetInstance().CopyConnectedPortsMatching(filter)) {
    // Ports without identifiers are skipped, and the first port whose identifiers equal the UID
    // decides the result.
    if (!port->HasDeviceIdentifiers() || port->CopyDeviceIdentifiers() != uid) continue;
    std::string result = detail::PortText(port->CopyUID());
    const size_t suffix = result.rfind(kStereoSuffix);
    // A port UID "00:11:22:33:44:55-tacl" becomes "00:11:22:33:44:55-tsco". One without the stereo
    // suffix is returned as it is.
    if (suffix != std::string::npos)
      result.replace(suffix, std::char_traits<char>::length(kStereoSuffix), kHandsFreeSuffix);
    OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Routing, "Translated %s to %s", uid.c_str(), result.c_str());
    return result;
  }
  return {};
}

}  // namespace

// Besides 'cpar' this takes the three obsolete codes that TranslateObsoleteCategory replaces with
// it, so a request can be tested before it is translated.
bool IsPlayAndRecordCategory(uint32_t inCategory) {
  return IsOneOf(inCategory, {FourCC("cpar"), FourCC("cprs"), FourCC("cprB"), FourCC("cpBs")});
}

bool IsCallCategory(uint32_t inCategory) { return IsOneOf(inCategory, {FourCC("cvcl"), FourCC("ctty")}); }

bool IsChatMode(uint32_t inMode) {
  return IsOneOf(inMode, {FourCC("rmvc"), FourCC("imvc"), FourCC("gmct"), FourCC("imoc")});
}

bool IsVoiceActivationTrigger(uint32_t inTrigger) {
  return IsOneOf(inTrigger,
                 {FourCC("2ear"), FourCC("auto"), FourCC("away"), FourCC("btbp"), FourCC("btdt"), FourCC("cpvc"),
                  FourCC("davc"), FourCC("dict"), FourCC("hdvc"), FourCC("home"), FourCC("hstr"), FourCC("post"),
                  FourCC("rais"), FourCC("uibp"), FourCC("vehb"), FourCC("voic"), FourCC("whbp")});
}

bool IsCallActivationTrigger(uint32_t inTrigger) {
  return IsOneOf(inTrigger, {FourCC("clbt"), FourCC("clcp"), FourCC("cldf"), FourCC("clho"), FourCC("clmk"),
                             FourCC("clsi"), FourCC("clsp")});
}

uint32_t GetActivationTrigger(const CategoryMode& inCategoryMode, QBDictionaryRef inDescription) {
  if (inDescription == nullptr || QBDictionaryGetCount(inDescription) == 0) return kTriggerNone;
  uint32_t trigger = kTriggerNone;
  // The presence of the key decides, not its value: an "initiation trigger" that is not a number
  // yields 'none', and "activation trigger" is not consulted.
  if (GetDictionaryValueForKey(inDescription, "initiation trigger") != nullptr) {
    trigger = ReadTrigger(inDescription, "initiation trigger");
  } else if (GetDictionaryValueForKey(inDescription, "activation trigger") != nullptr) {
    trigger = ReadTrigger(inDescription, "activation trigger");
  } else {
    OX_LOG_NOTE(kLogArea_OrvexPlugIn, "Route activation description does not contain a trigger value");
  }
  if (trigger == kTriggerNone) return kTriggerNone;

  const uint32_t category = inCategoryMode.mCategory;
  const uint32_t mode = inCategoryMode.mMode;
  const bool playAndRecord = IsPlayAndRecordCategory(category);
  // Each kind of trigger belongs to its own mode: 'voic' with 'cpar' and 'vrcg' is kept, while
  // 'voic' with 'cpar' and 'vmsg' falls through to the reset below.
  if (playAndRecord && mode == FourCC("vrcg") && IsVoiceActivationTrigger(trigger)) return trigger;
  if (playAndRecord && mode == FourCC("vmsg") && IsMessageTrigger(trigger)) return trigger;
  // A call category needs the mode 'imdf', a play-and-record category needs a chat mode; 'cvcl'
  // with 'imvc' meets neither. IsChatMode does not accept the 'vpvo', 'vpvi' and 'vpgc' codes that
  // the category translation produces, so the mode must be the requested one.
  const bool callMode = (IsCallCategory(category) && mode == FourCC("imdf")) || (playAndRecord && IsChatMode(mode));
  if (callMode && IsCallActivationTrigger(trigger)) return trigger;
  OX_LOG2(kLogLevel_Details, kLogArea_OrvexPlugIn, kLogArea_Routing,
          "Resetting the trigger (%s) to None because it is not valid for the specified category and mode: %s",
          FourCCToString(trigger).c_str(), CategoryModeToString(inCategoryMode).c_str());
  return kTriggerNone;
}

std::string GetActivationDeviceUID(QBDictionaryRef inDescription, uint32_t inTrigger) {
  std::string uid = ReadText(inDescription, "initiation device uid");
  // Unlike the trigger lookup, this falls back to the activation key also when the initiation
  // value is present but empty or not a string.
  if (uid.empty()) uid = ReadText(inDescription, "activation device uid");
  if (uid.empty()) return {};

  // For these two triggers the UID has to end up naming a hands-free port. A Bluetooth address
  // gets the suffix appended; anything else is taken as an out-of-band identity and looked up
  // among the connected ports, with an empty result when none matches.
  if (inTrigger == FourCC("btbp") || inTrigger == FourCC("clbt")) {
    if (!IsBluetoothAddress(uid)) return TranslateOutOfBandIdentity(uid);
    // Guards against a doubled suffix, since an address that already has it also passes the
    // address test.
    if (uid.find(kHandsFreeSuffix) == std::string::npos) {
      OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing, "Adding \"%s\" to device UID",
              kHandsFreeSuffix);
      uid += kHandsFreeSuffix;
    }
    return uid;
  }
  if (inTrigger == FourCC("hdvc") || inTrigger == FourCC("btdt")) return uid;
  // The trigger may itself be a device type code; if that type is routable, the UID is passed on
  // untouched.
  if (inTrigger == FourCC("davc") || IsDeviceTypeRoutable(inTrigger)) return uid;
  // Any other trigger, 'none' included, drops the UID although the description named one.
  OX_LOG2(kLogLevel_Error, kLogArea_OrvexPlugIn, kLogArea_Routing,
          "trigger device ID specified with an invalid trigger value");
  return {};
}

}  // namespace ox
