/*
 * Supplies the shared constants and text forms used with routes: mode filters, requirements,
 * default routes and log strings. The constants sit in function-local statics, so each is built on
 * first use and can depend on another without relying on the start-up order of source files. The
 * string functions nest, with a route list formatting its routes and each route its connections.
 * Null ports are allowed there and print as empty text.
 */
#include "routing/model/RoutingTypes.h"

#include <cstdio>

#include "ports/PortUtilities.h"
#include "tellix/Tellix.h"

namespace ox {

namespace {

// The array reference accepts only a literal of four characters plus the terminator, so a code of
// the wrong length fails to compile.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

std::string PortTypeText(const std::shared_ptr<Port>& port) {
  return port != nullptr ? FourCCToString(GetPortType(*port)) : std::string();
}

FourCCFilter<uint32_t> ModeFilter(uint32_t kind, std::set<uint32_t> modes) {
  return FourCCFilter<uint32_t>(kind, std::move(modes));
}

// The full set of eight modes behind kAllModesExceptVoiceProcessing and kOnlyVoiceProcessingModes.
// A mode added here changes both of them, but not the lettered filters, which spell out their own
// lists.
const std::set<uint32_t>& VoiceProcessingModes() {
  static const std::set<uint32_t> sModes{FC("gmct"), FC("imvc"), FC("imoc"), FC("vpgc"),
                                         FC("vpvi"), FC("vpvo"), FC("rmvc"), FC("fdra")};
  return sModes;
}

// Gives one route with one connection from kOrvexPortTypeAP to the given port type. Neither the
// list nor the route is empty, two states that RoutingDatabase::Dump reports as errors.
PrioritizedRouteList SingleDefaultRoute(uint32_t destinationPortType) {
  AbstractRoute route;
  route.mConnections.emplace_back(kOrvexPortTypeAP, destinationPortType, false, kEmptyConnectionPropertiesMap());
  return PrioritizedRouteList{std::move(route)};
}

}  // namespace

// Brings a route object back to blank values so that it can be filled again; otherwise
// connections, filters or per-mode settings from an earlier use would carry over into the next
// one.
void AbstractRouteRow::Reset(AbstractRoute& route) {
  route.mConnections.clear();
  route.mModes = FourCCFilter<uint32_t>();
  route.mHearingAidRouteSettingFilter = FourCCFilter<int32_t>();
  route.mAlternateOXTSpecifications = nullptr;
  route.mPerModeSettings.clear();
}

// The properties pointer must not be null, so a connection without properties needs an empty map.
// The ports are not checked, and ConcreteConnectionToString copes with null ones.
ConcreteConnection::ConcreteConnection(std::shared_ptr<Port> sourcePort, std::shared_ptr<Port> destinationPort,
                                       std::shared_ptr<Port> associatedPort, bool optional,
                                       const ConnectionPropertiesMap* connectionProperties)
    : mSourcePort(std::move(sourcePort)),
      mDestinationPort(std::move(destinationPort)),
      mAssociatedPort(std::move(associatedPort)),
      mOptional(optional),
      mConnectionProperties(connectionProperties) {
  OX_PRECONDITION(kLogArea_Utilities, connectionProperties != nullptr);
}

std::string AbstractConnectionToString(const AbstractConnection& connection) {
  char text[1024];
  std::snprintf(text, sizeof(text), "[ %s / %s ]", FourCCToString(connection.mSourcePortType).c_str(),
                FourCCToString(connection.mDestinationPortType).c_str());
  return text;
}

// An empty list gives an empty string, without brackets, unlike the concrete list below.
std::string AbstractConnectionListToString(const AbstractConnectionList& connections) {
  std::string text;
  for (size_t index = 0; index < connections.size(); ++index) {
    if (index != 0) text += ", ";
    text += AbstractConnectionToString(connections[index]);
  }
  return text;
}

// Each side shows port type, display name and UID in that order. A null source prints as "source:
// ''; ; " with the separators kept, so the positions stay readable.
std::string ConcreteConnectionToString(const ConcreteConnection& connection) {
  const auto name = [](const std::shared_ptr<Port>& port) {
    return port != nullptr ? CopyPortDisplayName(*port) : std::string();
  };
  const auto uid = [](const std::shared_ptr<Port>& port) {
    return port != nullptr ? CopyPortUIDText(*port) : std::string();
  };
  char text[1024];
  // Output is cut at 1023 characters plus the terminator, so very long names can lose the end of
  // the text, including the closing bracket. The limit applies to each connection, as the callers
  // join the pieces in a std::string.
  std::snprintf(text, sizeof(text), "[ source: '%s'; %s; %s / destination: '%s'; %s; %s ]",
                PortTypeText(connection.mSourcePort).c_str(), name(connection.mSourcePort).c_str(),
                uid(connection.mSourcePort).c_str(), PortTypeText(connection.mDestinationPort).c_str(),
                name(connection.mDestinationPort).c_str(), uid(connection.mDestinationPort).c_str());
  return text;
}

// A route without connections still prints its identity, followed by empty braces.
std::string ConcreteRouteToString(const ConcreteRoute& route) {
  std::string text = "[ Device Type: " + FourCCToString(route.mIdentity.mDeviceType) +
                     "; Context ID: " + std::to_string(route.mIdentity.mContextID) + "; { ";
  for (size_t index = 0; index < route.mConnections.size(); ++index) {
    if (index != 0) text += ", ";
    text += ConcreteConnectionToString(route.mConnections[index]);
  }
  text += " } ]";
  return text;
}

// An empty list prints as "{ }", so it can still be seen in a log line.
std::string ConcreteRouteListToString(const ConcreteRouteList& routes) {
  std::string text = "{";
  for (size_t index = 0; index < routes.size(); ++index) {
    if (index != 0) text += ", ";
    text += ConcreteRouteToString(routes[index]);
  }
  text += " }";
  return text;
}

// Returns a fresh list on each call and adds nothing to an existing one; the caller has to store
// the result.
PrioritizedRouteList AddDefaultAbstractRoutePapw() { return SingleDefaultRoute(FC("papw")); }

PrioritizedRouteList AddDefaultAbstractRoutePlma() { return SingleDefaultRoute(FC("plma")); }

// Several types share a unit name: 'volu' and 'veqg' both give MRVariableEQV2, 'svol' and 'hwvo'
// both give MRSPLMeter. A name therefore cannot be turned back into a single type.
const std::map<uint32_t, std::string>& kHeaderVolumeTypeUnitNames() {
  static const std::map<uint32_t, std::string> sNames{
      {FC("volu"), "MRVariableEQV2"}, {FC("veqg"), "MRVariableEQV2"}, {FC("vugd"), "MRVolume"},
      {FC("svol"), "MRSPLMeter"},     {FC("lvol"), "MRPandrel"},      {FC("hwvo"), "MRSPLMeter"},
      {FC("cvol"), "MRYalvekVolumeV1"}, {FC("tvol"), "MRThermalVolume"},
  };
  return sNames;
}

const std::set<uint32_t>& kAllVirtualDeviceTypes() {
  static const std::set<uint32_t> sTypes{FC("vdwc")};
  return sTypes;
}

const OptionalDefaults& kEmptyOptionalDefaults() {
  static const OptionalDefaults sDefaults;
  return sDefaults;
}

// Defines an accessor whose filter is built once, on the first call, from the kind and the listed
// modes. C++ makes that initialisation thread-safe, and later calls return the same object.
#define OX_MODE_FILTER_(name, kind, ...)                                   \
  const FourCCFilter<uint32_t>& name() {                                   \
    static const FourCCFilter<uint32_t> sFilter = ModeFilter(kind, {__VA_ARGS__}); \
    return sFilter;                                                        \
  }

// Variants A and B split the eight voice processing modes into two halves of four. C leaves out
// 'gmct', 'imvc' and 'imoc', while D forbids all but 'imoc'. Where a kOnly and a kAllModesExcept
// filter name the same modes, as for 'imlp', 'hacc' and 'vhst', both lists must be changed
// together to stay opposites.
OX_MODE_FILTER_(kAllModesExceptVoiceProcessingA, kFourCCFilterKind_Forbid, FC("gmct"), FC("imvc"), FC("vpgc"),
                FC("vpvi"))
OX_MODE_FILTER_(kAllModesExceptVoiceProcessingB, kFourCCFilterKind_Forbid, FC("imoc"), FC("vpvo"), FC("rmvc"),
                FC("fdra"))
OX_MODE_FILTER_(kAllModesExceptVoiceProcessingC, kFourCCFilterKind_Forbid, FC("vpgc"), FC("vpvi"), FC("vpvo"),
                FC("rmvc"), FC("fdra"))
OX_MODE_FILTER_(kAllModesExceptVoiceProcessingD, kFourCCFilterKind_Forbid, FC("gmct"), FC("imvc"), FC("vpgc"),
                FC("vpvi"), FC("vpvo"), FC("rmvc"), FC("fdra"))
OX_MODE_FILTER_(kOnlyVoiceProcessingModesE, kFourCCFilterKind_Require, FC("vpgc"), FC("vpvi"), FC("vpvo"),
                FC("rmvc"))
OX_MODE_FILTER_(kOnlyModeMsmt, kFourCCFilterKind_Require, FC("msmt"))
OX_MODE_FILTER_(kOnlyVoiceProcessingModesF, kFourCCFilterKind_Require, FC("vpgc"), FC("vpvi"))
OX_MODE_FILTER_(kOnlyModeVprm, kFourCCFilterKind_Require, FC("vprm"))
OX_MODE_FILTER_(kOnlyModeVrcg, kFourCCFilterKind_Require, FC("vrcg"))
OX_MODE_FILTER_(kOnlyModeRmvc, kFourCCFilterKind_Require, FC("rmvc"))
OX_MODE_FILTER_(kOnlyModeImlp, kFourCCFilterKind_Require, FC("imlp"))
OX_MODE_FILTER_(kAllModesExceptImlp, kFourCCFilterKind_Forbid, FC("imlp"))
OX_MODE_FILTER_(kOnlyModeImdf, kFourCCFilterKind_Require, FC("imdf"))
OX_MODE_FILTER_(kOnlyModeSpre, kFourCCFilterKind_Require, FC("spre"))
OX_MODE_FILTER_(kOnlyModeHacc, kFourCCFilterKind_Require, FC("hacc"))
OX_MODE_FILTER_(kAllModesExceptHacc, kFourCCFilterKind_Forbid, FC("hacc"))
OX_MODE_FILTER_(kOnlyModeVhst, kFourCCFilterKind_Require, FC("vhst"))
OX_MODE_FILTER_(kAllModesExceptVhst, kFourCCFilterKind_Forbid, FC("vhst"))
OX_MODE_FILTER_(kOnlyModesVrcgVromVhstVrnb, kFourCCFilterKind_Require, FC("vrcg"), FC("vrom"), FC("vhst"),
                FC("vrnb"))
OX_MODE_FILTER_(kAllModesExceptVrcgVromVhstVrnb, kFourCCFilterKind_Forbid, FC("vrcg"), FC("vrom"), FC("vhst"),
                FC("vrnb"))

#undef OX_MODE_FILTER_

const FourCCFilter<uint32_t>& kAllModesExceptVoiceProcessing() {
  // Built from the same set as kOnlyVoiceProcessingModes, which keeps the two exact opposites.
  static const FourCCFilter<uint32_t> sFilter(kFourCCFilterKind_Forbid, VoiceProcessingModes());
  return sFilter;
}

const FourCCFilter<uint32_t>& kOnlyVoiceProcessingModes() {
  static const FourCCFilter<uint32_t> sFilter(kFourCCFilterKind_Require, VoiceProcessingModes());
  return sFilter;
}

// Requires the value 0, which kUnlessHearingAidRouteAlways forbids. The element type is signed
// here, unlike in the mode filters.
const FourCCFilter<int32_t>& kOnlyHearingAidRouteAlways() {
  static const FourCCFilter<int32_t> sFilter(kFourCCFilterKind_Require, {0});
  return sFilter;
}

const FourCCFilter<int32_t>& kUnlessHearingAidRouteAlways() {
  static const FourCCFilter<int32_t> sFilter(kFourCCFilterKind_Forbid, {0});
  return sFilter;
}

const PropertyPolicyCondition& kForbidHighQualityBiDirectionalAudio() {
  static const PropertyPolicyCondition sPolicy(kFourCCFilterKind_Forbid, 1,
                                               "kBluetoothAudioDeviceFeatureHighQualityBiDirectionalAudio", 0);
  return sPolicy;
}

// The test behind the description is simply whether the port has device identifiers.
const RoutingRequirement& kRequireOutOfBandSpeechInput() {
  static const RoutingRequirement sRequirement(
      [](const Port& port) { return port.HasDeviceIdentifiers(); },
      "Require out of band speech input support", 0);
  return sRequirement;
}

// The result is negated: a port whose device has multiple profiles fails the requirement.
const RoutingRequirement& kRequireWirelessSplitterNotInUse() {
  static const RoutingRequirement sRequirement([](const Port& port) { return !PortUtilities::PortDeviceHasMultipleProfiles(&port); },
                                               "Require wireless splitter not in use", 0);
  return sRequirement;
}

// Holds the addresses of the two requirements. They are function-local statics finished before
// this policy is, so they are destroyed after it and the pointers stay valid for its whole life.
const AggregateConnectionInclusionPolicy& kHeaderAggregateInclusionPolicy() {
  static const AggregateConnectionInclusionPolicy sPolicy(
      {&kRequireOutOfBandSpeechInput(), &kRequireWirelessSplitterNotInUse()});
  return sPolicy;
}

// The device class is asked for once and the result kept for the life of the process. Class 6
// gives 1; any other answer, including 0, gives 3.
uint32_t kDefaultAoemPropertyValue() {
  static const uint32_t sValue = tellix::GetIntAnswer("DeviceClassNumber", 0) == 6 ? 1 : 3;
  return sValue;
}

}  // namespace ox
