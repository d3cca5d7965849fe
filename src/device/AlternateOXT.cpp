/*
 * Turns lists of alternate type numbers into the records that describe alternate virtual devices,
 * and keeps finished lists for reuse. BuildSpecifications edits and sorts a copy of a base list,
 * then uses it as the key of a process-wide cache. On a miss, CreateSpecifications drops
 * unsupported types and makes records for the rest. A record is either copied from a
 * function-local static made on first use or built anew for the request. The actuator record
 * depends on a query held in an atomic pointer, so SetActuatorTelemetryQuery has to run before
 * that record is first requested.
 */
#include "device/AlternateOXT.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "corvail/FourCC.h"
#include "device/AlternateOXTFilters.h"
#include "device/AlternateOXTSupport.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;
namespace Filters = AlternateOXTFilters;

// --- the record ------------------------------------------------------------------------------

const AlternateOXTSpecification::PortFilterFunction& AlternateOXTSpecification::AnyPort() {
  // Created on the first call rather than at load time, so the default arguments of the short
  // constructor can use it at any point. The reference stays valid because the static outlives the
  // call; a record stores its own copy. The other three accept-all filters work the same way.
  static const PortFilterFunction sFilter = [](const Port&, const RouteInitiationInfo&, const ConcreteRouteRefList&) {
    return true;
  };
  return sFilter;
}

const AlternateOXTSpecification::ActivationFilterFunction& AlternateOXTSpecification::AnyActivation() {
  static const ActivationFilterFunction sFilter = [](const RouteInitiationInfo&) { return true; };
  return sFilter;
}

const AlternateOXTSpecification::CategoryModeFilterFunction& AlternateOXTSpecification::AnyCategoryMode() {
  static const CategoryModeFilterFunction sFilter = [](const CategoryMode&) { return true; };
  return sFilter;
}

const AlternateOXTSpecification::RouteFilterFunction& AlternateOXTSpecification::AnyRoutes() {
  static const RouteFilterFunction sFilter = [](const ConcreteRouteRefList&, const CategoryMode&,
                                                const RouteInitiationInfo&) { return true; };
  return sFilter;
}

AlternateOXTSpecification::AlternateOXTSpecification(
    uint32_t inContextID, uint32_t inType, std::vector<uint32_t> inPortTypes, std::set<uint32_t> inExcludedPortTypes,
    uint32_t inOptional, uint32_t inDeviceType, uint32_t inCategory, std::vector<uint32_t> inModes,
    bool inCoupleInputOutput, PortFilterFunction inPortFilter, ActivationFilterFunction inActivationFilter,
    CategoryModeFilterFunction inCategoryModeFilter, RouteFilterFunction inRouteFilter,
    AbstractRouteFilterFunction inAbstractRouteFilter)
    : mContextID(inContextID),
      mType(inType),
      mPortTypes(std::move(inPortTypes)),
      mExcludedPortTypes(std::move(inExcludedPortTypes)),
      mOptional(inOptional),
      mDeviceType(inDeviceType),
      mCategory(inCategory),
      mModes(std::move(inModes)),
      mCoupleInputOutput(inCoupleInputOutput),
      mPortFilter(std::move(inPortFilter)),
      mActivationFilter(std::move(inActivationFilter)),
      mCategoryModeFilter(std::move(inCategoryModeFilter)),
      mRouteFilter(std::move(inRouteFilter)),
      mAbstractRouteFilter(std::move(inAbstractRouteFilter)) {
  // Tests the member, not inModes, which has already been moved from by the time the body runs.
  OX_PRECONDITION(kLogArea_Utilities, !mModes.empty());
}

// Delegates to the full constructor. The braces around inMode make a list that holds that one
// mode, so the check for an empty mode list passes for records made this way.
AlternateOXTSpecification::AlternateOXTSpecification(uint32_t inType, std::vector<uint32_t> inPortTypes,
                                                     uint32_t inOptional, uint32_t inDeviceType, uint32_t inCategory,
                                                     uint32_t inMode, bool inCoupleInputOutput,
                                                     PortFilterFunction inPortFilter,
                                                     ActivationFilterFunction inActivationFilter,
                                                     CategoryModeFilterFunction inCategoryModeFilter,
                                                     RouteFilterFunction inRouteFilter,
                                                     AbstractRouteFilterFunction inAbstractRouteFilter)
    : AlternateOXTSpecification(0, inType, std::move(inPortTypes), {}, inOptional, inDeviceType, inCategory, {inMode},
                                inCoupleInputOutput, std::move(inPortFilter), std::move(inActivationFilter),
                                std::move(inCategoryModeFilter), std::move(inRouteFilter),
                                std::move(inAbstractRouteFilter)) {}

namespace AlternateOXT {

namespace {

constexpr uint32_t kMandatory = 0;
constexpr uint32_t kOptional = 1;

// Indexed directly by type number, so the order has to follow SpecificationType entry for entry. A
// type inserted in the enum without a name here would shift the later names, and they would be
// wrong in the logs. kTypeCount comes from the array and is the bound that
// GetSpecificationTypeName checks.
const char* const kTypeNames[] = {"Mandatory Remote",
                                  "Optional Remote",
                                  "Local",
                                  "Call Telmar",
                                  "Mandatory Speech Detection",
                                  "Primary Speech Detection",
                                  "Speech Detection",
                                  "Speech Detection Shared Input",
                                  "Speech Detection Hestrel Default",
                                  "Actuator",
                                  "SpeakerAlert",
                                  "Brovik",
                                  "Krenn",
                                  "Mandatory Nembra Output",
                                  "Optional Nembra Output",
                                  "Velmot",
                                  "Per App Lorimax",
                                  "Low Latency",
                                  "Local System Sound BluetoothSpeaker Primary Route",
                                  "Local System Sound For Ringtone Category",
                                  "Local System Sound For BTLE Hearing Aid Primary Route",
                                  "Nembra Output for Speaker",
                                  "DedicatedMeasurement",
                                  "DedicatedVideoRecording",
                                  "SpatialCapture",
                                  "OnDemand"};
constexpr uint32_t kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

// Types that the product's supported list may leave out; the others always stay.
bool IsRemovableWhenUnsupported(uint32_t type) {
  // Covers 0, 1, 3 to 17 and 21 to 24. That leaves 2, 18, 19, 20 and everything from 25 up, which
  // stay in a request even when the supported list lacks them. The range tests depend on the
  // numeric order of the enum, so renumbering a type can silently change its group.
  return type == kMandatoryRemote || type == kOptionalRemote || (type >= kCallTelmar && type <= kLowLatency) ||
         (type >= kNembraOutputForSpeaker && type <= kSpatialCapture);
}

void RemoveFirst(std::vector<uint32_t>& types, uint32_t type) {
  const auto found = std::find(types.begin(), types.end(), type);
  if (found == types.end()) return;
  // Logged before the erase, so the printed list still contains the type that is about to go.
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Removing Alternate OXT Type %s from %s",
                  GetSpecificationTypeName(type), SpecificationTypesToString(types).c_str());
  types.erase(found);
}

// --- the built-in records --------------------------------------------------------------

AlternateOXTSpecification MakeLocal() {
  // Device class 4 gets a single port type and an optional record; other classes get two port
  // types and a mandatory one. Device type, category and mode are the same in both.
  if (AlternateOXTSupport::GetDeviceClass() == 4) {
    return {kLocal, {FourCC("phdm")}, kOptional, FourCC("vsyl"), FourCC("csav"), FourCC("vlss"), false};
  }
  return {kLocal, {FourCC("phpw"), FourCC("pspk")}, kMandatory, FourCC("vsyl"), FourCC("csav"), FourCC("vlss"), false};
}

AlternateOXTSpecification MakePrimarySpeechDetection() {
  // Class 6 leaves out the fifth port type, pmsr, and accepts any concrete routes. Other classes
  // add that port and the route filter. The abstract route filter applies in both cases, so it
  // decides there instead of the plain port-type rule.
  if (AlternateOXTSupport::GetDeviceClass() == 6) {
    return {kPrimarySpeechDetection, {FourCC("pmwi"), FourCC("pmbi"), FourCC("pmbt"), FourCC("pusi")},
            kOptional, FourCC("vspd"), FourCC("crec"), FourCC("vrcg"), false,
            AlternateOXTSpecification::AnyPort(), AlternateOXTSpecification::AnyActivation(),
            AlternateOXTSpecification::AnyCategoryMode(), AlternateOXTSpecification::AnyRoutes(),
            Filters::PrimarySpeechDetectionAbstractRouteFilter};
  }
  return {kPrimarySpeechDetection,
          {FourCC("pmwi"), FourCC("pmbi"), FourCC("pmbt"), FourCC("pusi"), FourCC("pmsr")},
          kOptional, FourCC("vspd"), FourCC("crec"), FourCC("vrcg"), false,
          AlternateOXTSpecification::AnyPort(), AlternateOXTSpecification::AnyActivation(),
          AlternateOXTSpecification::AnyCategoryMode(), Filters::PrimarySpeechDetectionRouteFilter,
          Filters::PrimarySpeechDetectionAbstractRouteFilter};
}

AlternateOXTSpecification MakeSpeechDetection() {
  // The route filter is used only if the class is not 6 and the feature is off. On class 6 the &&
  // stops early and the feature flag is not read. The abstract route filter is set either way.
  const bool filtered = AlternateOXTSupport::GetDeviceClass() != 6 &&
                        !tellix::IsFeatureEnabled("Orvex", "nembra_recording_flexibility");
  return {kSpeechDetection, {FourCC("pmbi"), FourCC("pusi")}, kOptional, FourCC("vspd"), FourCC("crec"),
          FourCC("vrom"), false, AlternateOXTSpecification::AnyPort(), AlternateOXTSpecification::AnyActivation(),
          AlternateOXTSpecification::AnyCategoryMode(),
          filtered ? AlternateOXTSpecification::RouteFilterFunction(Filters::SpeechDetectionRouteFilter)
                   : AlternateOXTSpecification::AnyRoutes(),
          Filters::SpeechDetectionAbstractRouteFilter};
}

AlternateOXTSpecification MakeSpeechDetectionSharedInput() {
  // One answer picks the mode, the route filter and the abstract route filter together: vrcg with
  // the two flexible filters, or vrnb with the two plain ones. Reading it once keeps the three
  // choices consistent within the record.
  const bool flexible = PlatformUtilities_Kelvane::SupportsNembraRecordingFlexibility();
  return {kSpeechDetectionSharedInput, {FourCC("pmbt"), FourCC("pmbi")}, kOptional, FourCC("vspd"), FourCC("crec"),
          flexible ? FourCC("vrcg") : FourCC("vrnb"), false, AlternateOXTSpecification::AnyPort(),
          AlternateOXTSpecification::AnyActivation(), AlternateOXTSpecification::AnyCategoryMode(),
          flexible ? Filters::FlexibleSharedInputSpeechDetectionRouteFilter
                   : Filters::SharedInputSpeechDetectionRouteFilter,
          flexible ? Filters::FlexibleSharedInputSpeechDetectionAbstractRouteFilter
                   : Filters::SharedInputSpeechDetectionAbstractRouteFilter};
}

// Null until SetActuatorTelemetryQuery installs a function. MakeActuator treats null as a
// precondition failure.
std::atomic<ActuatorTelemetryQuery> sActuatorTelemetryQuery{nullptr};

AlternateOXTSpecification MakeActuator() {
  // Loaded once into a local so that the null check and the call below use the same pointer, even
  // if another query is installed in between.
  const ActuatorTelemetryQuery hasTelemetry = sActuatorTelemetryQuery.load(std::memory_order_acquire);
  OX_PRECONDITION(kLogArea_Utilities, hasTelemetry != nullptr);
  // Without telemetry the actuator gets pact and pnul; with it, paiv and pnli are added, giving
  // four port types. The query may throw. The static in BuiltOnce then stays uninitialised, the
  // exception travels up to the caller, and the next request asks again.
  std::vector<uint32_t> portTypes = !hasTelemetry()
                                        ? std::vector<uint32_t>{FourCC("pact"), FourCC("pnul")}
                                        : std::vector<uint32_t>{FourCC("paiv"), FourCC("pact"), FourCC("pnli"),
                                                                FourCC("pnul")};
  return {kActuator, std::move(portTypes), kMandatory, FourCC("vzzz"), FourCC("cbkg"), FourCC("imdf"), false};
}

// Uses the same device type, category and mode as MakeLocal, so these records differ from the
// local one in type number, ports and route filter, and they are always optional.
AlternateOXTSpecification MakeLocalSystemSound(uint32_t type, std::vector<uint32_t> portTypes,
                                               const AlternateOXTSpecification::RouteFilterFunction& routeFilter) {
  return {type, std::move(portTypes), kOptional, FourCC("vsyl"), FourCC("csav"), FourCC("vlss"), false,
          AlternateOXTSpecification::AnyPort(), AlternateOXTSpecification::AnyActivation(),
          AlternateOXTSpecification::AnyCategoryMode(), routeFilter};
}

// Built on first use; what the one-time answers chose then holds for the process.
const AlternateOXTSpecification& BuiltOnce(uint32_t type) {
  // Each case owns its static, so a record is made only when its type is first asked for, and its
  // product checks run at that moment. Concurrent first callers wait for one initialisation. An
  // initialiser that throws leaves the static unset, so the next call tries again.
  switch (type) {
    case kLocal: {
      static const AlternateOXTSpecification sSpecification = MakeLocal();
      return sSpecification;
    }
    case kCallTelmar: {
      static const AlternateOXTSpecification sSpecification{
          kCallTelmar, {FourCC("puln"), FourCC("pdln")}, kOptional, FourCC("vcal"), FourCC("cbkg"), FourCC("imdf"),
          false};
      return sSpecification;
    }
    case kMandatorySpeechDetection: {
      static const AlternateOXTSpecification sSpecification{
          kMandatorySpeechDetection, {FourCC("pmwi"), FourCC("pmbi"), FourCC("pusi")}, kMandatory, FourCC("vspd"),
          FourCC("crec"), FourCC("vrcg"), false, AlternateOXTSpecification::AnyPort(),
          AlternateOXTSpecification::AnyActivation(), AlternateOXTSpecification::AnyCategoryMode(),
          Filters::MandatorySpeechDetectionRouteFilter};
      return sSpecification;
    }
    case kPrimarySpeechDetection: {
      static const AlternateOXTSpecification sSpecification = MakePrimarySpeechDetection();
      return sSpecification;
    }
    case kSpeechDetection: {
      static const AlternateOXTSpecification sSpecification = MakeSpeechDetection();
      return sSpecification;
    }
    case kSpeechDetectionSharedInput: {
      static const AlternateOXTSpecification sSpecification = MakeSpeechDetectionSharedInput();
      return sSpecification;
    }
    case kSpeechDetectionHestrelDefault: {
      static const AlternateOXTSpecification sSpecification{
          kSpeechDetectionHestrelDefault, {FourCC("pmbi"), FourCC("pusi")}, kOptional, FourCC("vspd"),
          FourCC("crec"), FourCC("imdf"), false};
      return sSpecification;
    }
    case kActuator: {
      static const AlternateOXTSpecification sSpecification = MakeActuator();
      return sSpecification;
    }
    case kSpeakerAlert: {
      static const AlternateOXTSpecification sSpecification{
          kSpeakerAlert, {FourCC("pspk")}, kOptional, FourCC("vspa"), FourCC("cfmp"), FourCC("imdf"), false,
          AlternateOXTSpecification::AnyPort(), AlternateOXTSpecification::AnyActivation(),
          AlternateOXTSpecification::AnyCategoryMode(), Filters::SpeakerAlertRouteFilter};
      return sSpecification;
    }
    case kMandatoryNembraOutput: {
      static const AlternateOXTSpecification sSpecification = CreateNembraOutputSpecification(false);
      return sSpecification;
    }
    case kOptionalNembraOutput: {
      static const AlternateOXTSpecification sSpecification = CreateNembraOutputSpecification(true);
      return sSpecification;
    }
    case kLocalSystemSoundBluetoothSpeakerPrimaryRoute: {
      // The static captures type on the first pass only. That is sound because inside this case
      // type always equals the label; sharing one static between several labels would freeze
      // whichever type came first.
      static const AlternateOXTSpecification sSpecification = MakeLocalSystemSound(
          type, {FourCC("phpw"), FourCC("pspk")}, Filters::BluetoothSpeakerSystemSoundRouteFilter);
      return sSpecification;
    }
    case kLocalSystemSoundForRingtoneCategory: {
      static const AlternateOXTSpecification sSpecification =
          MakeLocalSystemSound(type, {FourCC("pspk")}, Filters::RingtoneSystemSoundRouteFilter);
      return sSpecification;
    }
    case kLocalSystemSoundForBTLEHearingAidPrimaryRoute: {
      static const AlternateOXTSpecification sSpecification = MakeLocalSystemSound(
          type, {FourCC("phpw"), FourCC("pspk")}, Filters::HearingAidSystemSoundRouteFilter);
      return sSpecification;
    }
    case kNembraOutputForSpeaker: {
      static const AlternateOXTSpecification sSpecification{
          kNembraOutputForSpeaker, {FourCC("pspk")}, kOptional, FourCC("vnbr"), FourCC("ciso"), FourCC("imdf"),
          false, AlternateOXTSpecification::AnyPort(), AlternateOXTSpecification::AnyActivation(),
          Filters::NembraSpeakerOutputCategoryModeFilter, Filters::NembraSpeakerOutputRouteFilter};
      return sSpecification;
    }
    default:
      break;
  }
  // Reached for a type that has no case here and none in BuildFresh, since the default there
  // forwards to this function. A new enum value below kOnDemand needs a case in one of the two.
  OX_PRECONDITION(kLogArea_Utilities, false);
  throw std::logic_error("Precondition failure.");  // not reached
}

bool IsBuiltOnce(uint32_t type) {
  // Selects 2 to 10, 13, 14 and 18 to 21, which have to match the cases of BuiltOnce. A type
  // listed here without a case there ends in the precondition failure. One that has a case but is
  // missing here still gets its record, through the default of BuildFresh.
  return (type >= kLocal && type <= kSpeakerAlert) || type == kMandatoryNembraOutput ||
         type == kOptionalNembraOutput || (type >= kLocalSystemSoundBluetoothSpeakerPrimaryRoute &&
                                           type <= kNembraOutputForSpeaker);
}

// The types built anew on every request, with the same content each time.
AlternateOXTSpecification BuildFresh(uint32_t type) {
  // Shared by the dedicated measurement and dedicated video recording records, which differ in
  // type number, device type and mode.
  const std::vector<uint32_t> measurementPorts{FourCC("pmbi"), FourCC("pstp"), FourCC("pspk"), FourCC("phpw")};
  switch (type) {
    case kMandatoryRemote:
    case kOptionalRemote:
      return CreateRemoteSpecification(type == kOptionalRemote);
    case kBrovik:
      return {kBrovik, {FourCC("phki"), FourCC("pnli")}, kMandatory, FourCC("vbrv"), FourCC("cbrv"), FourCC("imdf"),
              false};
    case kKrenn:
      return {kKrenn, {FourCC("plqi"), FourCC("plqo"), FourCC("pnli"), FourCC("pnul")}, kMandatory, FourCC("vlqd"),
              FourCC("clqd"), FourCC("imdf"), false};
    case kVelmot:
      return {kVelmot, {FourCC("papw")}, kOptional, FourCC("vmus"), FourCC("cmus"), FourCC("imdf"), false};
    case kPerAppLorimax:
      return {kPerAppLorimax, {FourCC("plma")}, kOptional, FourCC("vlrx"), FourCC("clrx"), FourCC("imdf"), false};
    case kLowLatency:
      // Needs the full constructor because it has two modes. The leading 0 and the empty excluded
      // set are what the short constructor would supply, and the final empty filter leaves the
      // decision to the port-type rule.
      return {0,
              kLowLatency,
              {FourCC("pspk")},
              {},
              kOptional,
              FourCC("vlow"),
              FourCC("clow"),
              {FourCC("imdf"), FourCC("mcdf")},
              false,
              AlternateOXTSpecification::AnyPort(),
              AlternateOXTSpecification::AnyActivation(),
              AlternateOXTSpecification::AnyCategoryMode(),
              AlternateOXTSpecification::AnyRoutes(),
              {}};
    case kDedicatedMeasurement:
      return {kDedicatedMeasurement, measurementPorts, kOptional, FourCC("vdmt"), FourCC("cpar"), FourCC("msmt"),
              false};
    case kDedicatedVideoRecording:
      return {kDedicatedVideoRecording, measurementPorts, kOptional, FourCC("vdcp"), FourCC("cpar"), FourCC("imvr"),
              false};
    case kSpatialCapture:
      return {kSpatialCapture, {FourCC("pmbi")}, kOptional, FourCC("vspc"), FourCC("crec"), FourCC("spre"), false};
    default:
      return BuiltOnce(type);
  }
}

struct TypeListHash {
  size_t operator()(const std::vector<uint32_t>& types) const {
    size_t hash = 0;
    // Mixes each type into the running value, so the order of the numbers matters;
    // BuildSpecifications sorts its key first, which makes equal sets of types hash alike. An
    // empty list gives 0, and the list {2} gives 0x9e3779b9 + 2 = 0x9e3779bb.
    for (const uint32_t type : types) hash ^= type + 0x9e3779b9 + (hash << 6) + (hash >> 2);
    return hash;
  }
};

}  // namespace

void SetActuatorTelemetryQuery(ActuatorTelemetryQuery inQuery) {
  // The release store pairs with the acquire load in MakeActuator, so whatever the installer wrote
  // beforehand is visible when the query runs. Once the actuator record exists, installing another
  // query no longer changes it.
  sActuatorTelemetryQuery.store(inQuery, std::memory_order_release);
}

const char* GetSpecificationTypeName(uint32_t inType) { return inType < kTypeCount ? kTypeNames[inType] : "????"; }

std::string SpecificationTypesToString(const std::vector<uint32_t>& inTypes) {
  std::string text = "[";
  for (size_t index = 0; index < inTypes.size(); ++index) {
    if (index != 0) text += ", ";
    text += GetSpecificationTypeName(inTypes[index]);
  }
  return text + "]";
}

const std::vector<uint32_t>& GetSpecificationTypesForCategory(uint32_t inCategory) {
  // The numbers are SpecificationType values. All six lists contain 9, 11, 12, 15 and 16; only
  // sCalls lacks 1 and 3. None contains 0 or 2, so a row built on one of these gets the mandatory
  // remote or local type only if its request adds it.
  static const std::vector<uint32_t> sSpeaker{1, 3, 9, 10, 11, 12, 15, 16};
  static const std::vector<uint32_t> sSystemSounds{1, 14, 6, 3, 9, 10, 11, 12, 15, 16};
  static const std::vector<uint32_t> sCalls{10, 7, 9, 11, 12, 15, 16};
  static const std::vector<uint32_t> sMedia{1, 14, 3, 9, 11, 12, 15, 16};
  static const std::vector<uint32_t> sPlayAndRecord{1, 14, 7, 3, 9, 10, 11, 12, 15, 16};
  static const std::vector<uint32_t> sRecording{1, 14, 3, 9, 10, 11, 12, 15, 16};
  if (inCategory == FourCC("cspr")) return sSpeaker;
  if (IsOneOf(inCategory, {FourCC("csav"), FourCC("cvmg"), FourCC("cvm ")})) return sSystemSounds;
  if (IsOneOf(inCategory, {FourCC("ctty"), FourCC("cvcl")})) return sCalls;
  if (IsOneOf(inCategory, {FourCC("cfma"), FourCC("cfmp")})) return sMedia;
  if (inCategory == FourCC("cpar")) return sPlayAndRecord;
  if (IsOneOf(inCategory, {FourCC("cmul"), FourCC("crec")})) return sRecording;
  OX_THROW(kLogArea_Utilities, std::logic_error, "Unhandled audio category %s", FourCCToString(inCategory).c_str());
}

const std::vector<uint32_t>& InitializeSpecificationTypeListA() {
  // Unlike list B, this one holds the mandatory remote type 0 and the local type 2, and it leaves
  // out 15 and 16.
  static const std::vector<uint32_t> sList{14, 0, 2, 6, 3, 9, 11, 12};
  return sList;
}

const std::vector<uint32_t>& InitializeSpecificationTypeListB() {
  // The same types as sSystemSounds above, without 10.
  static const std::vector<uint32_t> sList{1, 14, 6, 3, 9, 11, 12, 15, 16};
  return sList;
}

void RemoveSpecificationTypes(std::vector<uint32_t>& ioTypes, const uint32_t* inTypes, size_t inCount) {
  // A count of 0 never touches inTypes, so the null defaults of AlternateOXTTypeRequest are fine.
  // A number given twice removes two occurrences if the list has them.
  for (size_t index = 0; index < inCount; ++index) RemoveFirst(ioTypes, inTypes[index]);
}

void AddSpecificationTypes(std::vector<uint32_t>& ioTypes, const uint32_t* inTypes, size_t inCount) {
  for (size_t index = 0; index < inCount; ++index) {
    const uint32_t type = inTypes[index];
    // Searches the list as it grows, so a number repeated in inTypes is appended only once.
    if (std::find(ioTypes.begin(), ioTypes.end(), type) != ioTypes.end()) continue;
    OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Add Alternate OXT Type %s to %s",
                    GetSpecificationTypeName(type), SpecificationTypesToString(ioTypes).c_str());
    ioTypes.push_back(type);
  }
}

AlternateOXTSpecificationList CreateSpecifications(const std::vector<uint32_t>& inSupportedTypes,
                                                   const std::vector<uint32_t>& inRequestedTypes) {
  std::vector<uint32_t> types = inRequestedTypes;
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Removing Unsupported Alternate OXT types from %s",
                  SpecificationTypesToString(types).c_str());
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Supported Alternate OXT types are: %s",
                  SpecificationTypesToString(inSupportedTypes).c_str());
  const auto unsupported = [&inSupportedTypes](uint32_t type) {
    // Types that always stay are settled before the supported list is searched. For example, with
    // {2, 5, 9} requested and {9} supported, 5 is dropped, 2 stays although unsupported, and {2,
    // 9} remains.
    if (!IsRemovableWhenUnsupported(type)) return false;
    if (std::find(inSupportedTypes.begin(), inSupportedTypes.end(), type) != inSupportedTypes.end()) return false;
    OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Removing %s", GetSpecificationTypeName(type));
    return true;
  };
  // remove_if keeps the order of the survivors, which is what gives records in request order.
  // Filtering comes before any record is built, so a product that does not support the actuator
  // never runs its telemetry query, which may throw.
  types.erase(std::remove_if(types.begin(), types.end(), unsupported), types.end());
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Resulting Alternate OXT types: %s",
                  SpecificationTypesToString(types).c_str());
  OX_LOG_INFO(kLogArea_RoutingUtilities, "Creating alternate oxt records for %s",
              SpecificationTypesToString(types).c_str());

  AlternateOXTSpecificationList alternates;
  for (const uint32_t type : types) {
    // kOnDemand and higher numbers survive the filter above because they are not removable, but
    // they have no built-in record, so they are skipped here.
    if (type >= kOnDemand) continue;
    OX_PRECONDITION(kLogArea_Utilities, AlternateOXTSupport::IsSupportConditionMet(type));
    // Either branch puts a separate copy in the list, so the caller owns its records and the
    // built-once originals stay unchanged. A type that appears twice gives two records.
    alternates.push_back(IsBuiltOnce(type) ? BuiltOnce(type) : BuildFresh(type));
  }
  return alternates;
}

const AlternateOXTSpecificationList& BuildSpecifications(const std::vector<uint32_t>& inSupportedTypes,
                                                         const AlternateOXTTypeRequest& inRequest) {
  OX_PRECONDITION(kLogArea_Utilities, inRequest.mBaseList != nullptr);
  // Copies the base list, because the Get and Initialize functions return shared statics that
  // later requests read again.
  std::vector<uint32_t> types = *inRequest.mBaseList;
  // Removal runs before addition, so a type named in both ends up present. The demo-mode step
  // comes last, so it also takes out a local type that the request added.
  RemoveSpecificationTypes(types, inRequest.mTypesToRemove, inRequest.mTypesToRemoveCount);
  AddSpecificationTypes(types, inRequest.mTypesToAdd, inRequest.mTypesToAddCount);
  if (RunTimeDefaults::IsTetheredDemoModeEnabled()) RemoveFirst(types, kLocal);
  // Sorting makes the key independent of edit order and puts the records in ascending type order.
  // For example, list A without 6 and with 10 added becomes {0, 2, 3, 9, 10, 11, 12, 14}; in
  // tethered demo mode the 2 is gone as well.
  std::sort(types.begin(), types.end());
  OX_LOG_DETAILS(kLogArea_Device, "AltOXT types: %s", UInt32VectorToString(types).c_str());

  // Node-based: the routing database keeps references to the lists for the life of the process.
  static std::unordered_map<std::vector<uint32_t>, AlternateOXTSpecificationList, TypeListHash> sCache = [] {
    std::unordered_map<std::vector<uint32_t>, AlternateOXTSpecificationList, TypeListHash> cache;
    cache.max_load_factor(1.0f);
    return cache;
  }();
  // The key holds the sorted types but not inSupportedTypes, so callers have to pass the same
  // supported list whenever they ask for the same types.
  auto found = sCache.find(types);
  // The records are made before emplace runs, so if CreateSpecifications throws, nothing is cached
  // and the next call starts over.
  if (found == sCache.end()) found = sCache.emplace(types, CreateSpecifications(inSupportedTypes, types)).first;

  // Built again on every call, even straight after a miss, purely for comparison; the caller gets
  // the cached list. Each cached device type must turn up somewhere in the fresh list. Position,
  // count and the other fields are not compared, nor are extra fresh records.
  const AlternateOXTSpecificationList fresh = CreateSpecifications(inSupportedTypes, types);
  for (const AlternateOXTSpecification& cached : found->second) {
    OX_LOG_DETAILS(kLogArea_Device, "AltOXT: %s", FourCCToString(cached.mDeviceType).c_str());
    const bool matched = std::any_of(fresh.begin(), fresh.end(), [&cached](const AlternateOXTSpecification& made) {
      return made.mDeviceType == cached.mDeviceType;
    });
    OX_PRECONDITION(kLogArea_Utilities, matched);
  }
  return found->second;
}

AlternateOXTSpecification CreateRemoteSpecification(bool inOptional) {
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Creating Remote Alternate OXT record that is%s mandatory",
                  inOptional ? " not" : "");
  // The two forms differ only in type number and in the optional flag.
  return {inOptional ? kOptionalRemote : kMandatoryRemote, {FourCC("psta")}, inOptional ? kOptional : kMandatory,
          FourCC("vsyr"), FourCC("csav"), FourCC("imdf"), false};
}

AlternateOXTSpecification CreateNembraOutputSpecification(bool inOptional) {
  const uint32_t type = inOptional ? kOptionalNembraOutput : kMandatoryNembraOutput;
  // Only the mandatory form asks about the product family. On a capture family product it uses the
  // pspk and phdm ports, with no coupling and with the accept-all default filters.
  if (!inOptional && AlternateOXTSupport::IsCaptureFamilyProduct()) {
    return {type, {FourCC("pspk"), FourCC("phdm")}, kMandatory, FourCC("vnbr"), FourCC("ciso"), FourCC("imdf"), false};
  }
  // The optional form, and the mandatory one on other products, share these ports and all four
  // filters. The true couples input and output, which no other built-in record here does, so the
  // build must give exactly one concrete route.
  return {type,
          {FourCC("psao"), FourCC("phpB"), FourCC("phpw")},
          inOptional ? kOptional : kMandatory,
          FourCC("vnbr"),
          FourCC("ciso"),
          FourCC("imdf"),
          true,
          Filters::NembraOutputPortFilter,
          Filters::NembraOutputActivationFilter,
          Filters::NembraOutputCategoryModeFilter,
          Filters::NembraOutputRouteFilter};
}

}  // namespace AlternateOXT
}  // namespace ox
