/*
 * Yes-or-no tests that settle whether an alternate may accompany a set of concrete routes. The
 * route filters judge mainly the default route and the trigger; the abstract-route filters look at
 * the port types of a candidate's connections, some comparing them with the default route; the
 * remaining tests look at mode, trigger or a single port. The filters do not call one another and
 * meet only in the helpers of the unnamed namespace. Codes are case-sensitive: 'phpB' and 'phpb'
 * are two different port types.
 */
#include "device/AlternateOXTFilters.h"

#include <initializer_list>

#include "corvail/FourCC.h"
#include "device/AlternateOXTSupport.h"
#include "device/RouteActivationDescription.h"
#include "ports/Port.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace AlternateOXTFilters {

namespace {

using corvail::FourCC;

// What a match means depends on the caller: it can qualify a session for the shared input filter,
// it puts the flexible one under its stricter tests, and it makes NembraSpeakerOutputRouteFilter
// refuse. A code added here moves all three.
bool IsVoiceProcessingChatMode(uint32_t mode) {
  return IsOneOf(mode, {FourCC("fdra"), FourCC("rmvc"), FourCC("vpgc"), FourCC("vpvo"), FourCC("vpvi")});
}

// The abstract route has the code as the source or destination port type of a connection.
bool AbstractRouteUses(const AbstractConnectionList& connections, uint32_t portType) {
  for (const AbstractConnection& connection : connections) {
    if (connection.mSourcePortType == portType || connection.mDestinationPortType == portType) return true;
  }
  return false;
}

bool AbstractRouteUsesAny(const AbstractConnectionList& connections, std::initializer_list<uint32_t> portTypes) {
  for (const uint32_t portType : portTypes) {
    if (AbstractRouteUses(connections, portType)) return true;
  }
  return false;
}

bool UsesDeviceMicrophoneForNembra(const Port& port) {
  return port.GetOwningDevice() != nullptr && DeviceUsesOwnMicrophoneForNembra(*port.GetOwningDevice());
}

// Compares addresses, not types or identifiers: another Port object of the same type does not
// count as being in the route.
bool IsPortInDefaultRoute(const Port& port, const ConcreteRoute& route) {
  for (const ConcreteConnection& connection : route.mConnections) {
    if (connection.mSourcePort.get() == &port || connection.mDestinationPort.get() == &port) return true;
  }
  return false;
}

// The triggers that name the device they came from.
bool IsDeviceNamingTrigger(uint32_t trigger) {
  // A trigger accepted here makes PrimarySpeechDetectionAbstractRouteFilter refuse outright, and
  // makes NembraOutputPortFilter decide by the device's UID instead of by the default route.
  return IsOneOf(trigger, {FourCC("btdt"), FourCC("hdvc"), FourCC("davc")}) || IsDeviceTypeRoutable(trigger);
}

}  // namespace

// Three independent chances to pass, tried in order. A trigger of 'btbp' fails each of them: it is
// missing from the first list, differs from 'voic' in the second and is excluded by name in the
// third.
bool MandatorySpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                         const RouteInitiationInfo& inActivation) {
  OX_PRECONDITION(kLogArea_Utilities, inCategoryMode.mMode == FourCC("vrcg"));
  const uint32_t trigger = inActivation.mTrigger;
  if (RunTimeDefaults::EnableA2DPForNembra() && DefaultRouteUsesPortType(FourCC("phpB"), inRoutes) &&
      !DefaultRouteContainsPort(FourCC("epvh"), inRoutes) &&
      IsOneOf(trigger, {FourCC("dict"), FourCC("post"), FourCC("uibp"), FourCC("home"), FourCC("voic")})) {
    return true;
  }
  if (DefaultRouteUsesPortType(FourCC("psto"), inRoutes) && trigger == FourCC("voic")) return true;
  return DefaultRouteHasSeveralConnections(inRoutes) && trigger != FourCC("btbp");
}

bool PrimarySpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode&,
                                       const RouteInitiationInfo& inActivation) {
  // The trigger matters only when the default route lacks several connections and some port
  // matches. 'btbp' then passes, although the mandatory filter refuses it.
  if (DefaultRouteHasSeveralConnections(inRoutes) || !AnyPortMatches()) return true;
  return IsOneOf(inActivation.mTrigger, {FourCC("hstr"), FourCC("btbp")});
}

bool SpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode&,
                                const RouteInitiationInfo& inActivation) {
  // Looser than the primary filter in that 'phpb' in the default route is enough by itself,
  // stricter in that 'btbp' does not pass on its trigger alone.
  if (DefaultRouteUsesPortType(FourCC("phpb"), inRoutes) || DefaultRouteHasSeveralConnections(inRoutes)) return true;
  return !AnyPortMatches() || inActivation.mTrigger == FourCC("hstr");
}

// Two stages: category and mode say whether the session counts, then the default route must fit
// one of two arrangements. A failed 'pmbt' test is not final, since the 'pspk' and 'pmbi' pair is
// still tried.
bool SharedInputSpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                           const RouteInitiationInfo&) {
  const uint32_t category = inCategoryMode.mCategory;
  const uint32_t mode = inCategoryMode.mMode;
  // The flag swaps the rule rather than widening it. Mode 'vpvo' counts by itself with the flag
  // off, but with the flag on it needs a play-and-record category; 'imdf' counts by itself only
  // with the flag on.
  const bool considered = tellix::IsFeatureEnabled("Orvex", "vspd_in_play_and_record")
                              ? IsPlayAndRecordCategory(category) || mode == FourCC("imdf")
                              : IsCallCategory(category) || IsVoiceProcessingChatMode(mode);
  if (!considered) return false;
  if (DefaultRouteUsesPortType(FourCC("pmbt"), inRoutes) && DefaultRouteHasConnectionMatching(inRoutes, true) &&
      DefaultRouteSatisfies(inRoutes)) {
    return true;
  }
  return DefaultRouteUsesPortType(FourCC("pspk"), inRoutes) && DefaultRouteUsesPortType(FourCC("pmbi"), inRoutes) &&
         TXGetBoolAnswer("DeviceSupportsNembraBargeIn");
}

// Unlike the shared input filter, this one answers true outside calls and voice chat, and also for
// a default route without 'pmbt'. Just a 'pmbt' default route during a call or chat has to meet
// both connection tests.
bool FlexibleSharedInputSpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes,
                                                   const CategoryMode& inCategoryMode, const RouteInitiationInfo&) {
  if (!IsCallCategory(inCategoryMode.mCategory) && !IsVoiceProcessingChatMode(inCategoryMode.mMode)) return true;
  if (!DefaultRouteUsesPortType(FourCC("pmbt"), inRoutes)) return true;
  return DefaultRouteHasConnectionMatching(inRoutes, true) && DefaultRouteSatisfies(inRoutes);
}

bool SpeakerAlertRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode&, const RouteInitiationInfo&) {
  return IsNembraDuckingForSpeakerEnabled() || !DefaultRouteUsesPortType(FourCC("pspk"), inRoutes);
}

bool NembraOutputRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode&, const RouteInitiationInfo&) {
  if (DefaultRouteUsesPortType(FourCC("phpb"), inRoutes)) return false;
  return !DefaultRouteHasSeveralConnections(inRoutes);
}

bool BluetoothSpeakerSystemSoundRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode&,
                                            const RouteInitiationInfo&) {
  return DefaultRouteContainsPort(FourCC("epsp"), inRoutes);
}

bool RingtoneSystemSoundRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode&,
                                    const RouteInitiationInfo&) {
  const SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  return !settings.IsRingerActive() && settings.IsVentrixTouchEnabled() &&
         DefaultRouteUsesPortType(FourCC("pnul"), inRoutes);
}

bool HearingAidSystemSoundRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode&,
                                      const RouteInitiationInfo&) {
  if (SystemSettingsManager_Kelvane::GetInstance().GetBTLEHearingAidSystemSoundsPreference() == 1) return true;
  return !DefaultRouteUsesPortType(FourCC("pleo"), inRoutes);
}

bool NembraSpeakerOutputRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                    const RouteInitiationInfo&) {
  if (IsVoiceProcessingChatMode(inCategoryMode.mMode)) return false;
  // Looks through the whole list, not just the default route. A 'vnbr' route blocks only with
  // context 0, so one with context 5 does not stop the alternate, and an empty list passes.
  for (const ConcreteRoute& route : inRoutes) {
    if (route.mIdentity.mDeviceType == FourCC("vnbr") && route.mIdentity.mContextID == 0) return false;
  }
  return true;
}

// The trigger picks which microphones the candidate may use: none for a device-naming trigger, the
// short list for 'voic' and for an unusable headset microphone, the longer list otherwise. A
// naming trigger is refused before any connection is examined.
bool PrimarySpeechDetectionAbstractRouteFilter(const AbstractConnectionList& inConnections,
                                               const ConcreteRouteRefList& inRoutes, const CategoryMode&,
                                               const RouteInitiationInfo& inActivation) {
  const uint32_t trigger = inActivation.mTrigger;
  if (IsDeviceNamingTrigger(trigger)) return false;
  // Lacks the 'pmwi' and 'pmbt' of the longer list at the end, so a candidate whose one matching
  // port is 'pmbt' is refused under 'voic'.
  const std::initializer_list<uint32_t> kDeviceMicrophones = {FourCC("pmbi"), FourCC("pusi"), FourCC("pdgi"),
                                                             FourCC("pmsr")};
  if (trigger == FourCC("voic")) return AbstractRouteUsesAny(inConnections, kDeviceMicrophones);
  // Runs last in the condition below, after port type and trigger have matched. 'epvh' in the
  // default route outweighs a matching connection, and a missing default route counts as unusable.
  const auto headsetMicrophoneUnusable = [&inRoutes] {
    if (DefaultRouteContainsPort(FourCC("epvh"), inRoutes)) return true;
    if (DefaultRouteHasConnectionMatching(inRoutes, false)) return false;
    const ConcreteRoute* const route = FindDefaultRoute(inRoutes);
    return route == nullptr || CollectConnectionsMatching(route->mConnections, UsesDeviceMicrophoneForNembra).empty();
  };
  if ((DefaultRouteUsesPortType(FourCC("phpB"), inRoutes) || DefaultRouteUsesPortType(FourCC("phpb"), inRoutes)) &&
      IsOneOf(trigger, {FourCC("home"), FourCC("uibp"), FourCC("post")}) && headsetMicrophoneUnusable()) {
    return AbstractRouteUsesAny(inConnections, kDeviceMicrophones);
  }
  return AbstractRouteUsesAny(inConnections, {FourCC("pmwi"), FourCC("pmbi"), FourCC("pmbt"), FourCC("pusi"),
                                              FourCC("pdgi"), FourCC("pmsr")});
}

bool SpeechDetectionAbstractRouteFilter(const AbstractConnectionList& inConnections,
                                        const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                        const RouteInitiationInfo&) {
  // In this case the candidate must use 'pmbt': one that offers just 'pmbi' is refused here,
  // though the general rule below would take it.
  if (tellix::IsFeatureEnabled("BluetoothFeatures", "AnnounceTelephony") &&
      inCategoryMode.mCategory == FourCC("crng") && DefaultRouteUsesPortType(FourCC("phpb"), inRoutes) &&
      DefaultRouteHasConnectionMatching(inRoutes, true) && DefaultRouteSatisfies(inRoutes)) {
    return AbstractRouteUses(inConnections, FourCC("pmbt"));
  }
  return AbstractRouteUsesAny(inConnections, {FourCC("pmbi"), FourCC("pusi")});
}

// If the candidate uses both 'pmbt' and 'pmbi' while the default route uses just 'pmbi', the
// answer is false: 'pmbt' is looked at first and the loop returns without reaching 'pmbi'.
bool SharedInputSpeechDetectionAbstractRouteFilter(const AbstractConnectionList& inConnections,
                                                   const ConcreteRouteRefList& inRoutes, const CategoryMode&,
                                                   const RouteInitiationInfo&) {
  // The alternate shares the default route's microphone: the first of these it uses decides.
  for (const uint32_t microphone : {FourCC("pmbt"), FourCC("pmbi")}) {
    if (AbstractRouteUses(inConnections, microphone)) return DefaultRouteUsesPortType(microphone, inRoutes);
  }
  return false;
}

bool FlexibleSharedInputSpeechDetectionAbstractRouteFilter(const AbstractConnectionList& inConnections,
                                                           const ConcreteRouteRefList& inRoutes, const CategoryMode&,
                                                           const RouteInitiationInfo&) {
  // 'pmbt' must be shared with the default route, but 'pmbi' is accepted whichever microphone that
  // route uses.
  if (AbstractRouteUses(inConnections, FourCC("pmbt"))) return DefaultRouteUsesPortType(FourCC("pmbt"), inRoutes);
  return AbstractRouteUses(inConnections, FourCC("pmbi"));
}

bool NembraOutputCategoryModeFilter(const CategoryMode& inCategoryMode) {
  return AlternateOXTSupport::GetDeviceClass() == 6 || IsOneOf(inCategoryMode.mMode, {FourCC("vrom"), FourCC("vrcg")});
}

bool NembraSpeakerOutputCategoryModeFilter(const CategoryMode& inCategoryMode) {
  return IsOneOf(inCategoryMode.mMode, {FourCC("vrcg"), FourCC("vrom")});
}

bool NembraOutputActivationFilter(const RouteInitiationInfo& inActivation) {
  const uint32_t trigger = inActivation.mTrigger;
  if (trigger != FourCC("vehb") && trigger != FourCC("btbp")) return true;
  return IsDeviceTypeRoutable(trigger) || trigger == FourCC("davc");
}

bool NembraOutputPortFilter(const Port& inPort, const RouteInitiationInfo& inActivation,
                            const ConcreteRouteRefList& inRoutes) {
  if (inPort.GetPortType() == kOrvexPortTypeAP) return true;
  if (!IsOutOfBandSpeechInputAvailable(inPort)) return false;
  const ConcreteRoute* const defaultRoute = FindDefaultRoute(inRoutes);
  const bool inDefault = defaultRoute != nullptr && IsPortInDefaultRoute(inPort, *defaultRoute);
  // Comes before the trigger test, so even a trigger that names this very device cannot bring the
  // port back.
  if (inPort.GetPortType() == FourCC("phpB") && !DeviceChangesBasedOnTamber(inPort) && inDefault) return false;
  const uint32_t trigger = inActivation.mTrigger;
  if (IsDeviceNamingTrigger(trigger)) {
    return IsDeviceTypeAvailableForPort(trigger, inActivation.mDeviceUID) ||
           inPort.CopyDeviceIdentifiers() == inActivation.mDeviceUID;
  }
  if (inDefault || defaultRoute == nullptr) return true;
  // For a port outside the default route, one connection there with out-of-band speech input is
  // enough to be refused.
  return CollectConnectionsMatching(defaultRoute->mConnections, IsOutOfBandSpeechInputAvailable).empty();
}

}  // namespace AlternateOXTFilters
}  // namespace ox
