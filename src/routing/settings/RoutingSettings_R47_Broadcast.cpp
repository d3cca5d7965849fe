// The R47 and Q125 broadcast rows: the shared alert outputs behind the family's leading outputs.
// R47 keeps the speaker's chain in the row unless the speaker map carries it; Q125 always keeps
// it, in one channel. Made inside the builder's run, on its thread.
#include <stdexcept>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/FamilyBroadcastRoute.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"
#include "routing/settings/RoutingSettings_R47_StandardRoutes.h"

namespace ox {

namespace {

using corvail::FourCC;

// The connections and alternate devices both families' rows share.
AbstractRoute MakeR47FamilyBroadcastRow(const std::vector<uint32_t>& inSupportedTypes, bool inTethered,
                                        const R47PortRecords& inPorts, uint32_t inKind,
                                        const ConnectionPropertiesMap& inSpeakerMap) {
  AbstractRoute route;
  AbstractRouteRow::Reset(route);
  const BroadcastOutputMaps outputMaps{&inSpeakerMap, inPorts.sBluetoothProfilesPortConfiguration.get(),
                                       inPorts.sSingleEntryPortConfiguration.get(),
                                       inPorts.sHandsFreePortConfiguration.get(),
                                       inPorts.sSharedOutputPortConfiguration};
  route.mConnections = MakeBroadcastConnections({FourCC("plou"), FourCC("pspk"), FourCC("phdm"), FourCC("puso")},
                                                inKind, outputMaps, inTethered);
  using namespace AlternateOXT;
  route.mAlternateOXTSpecifications =
      &MakeBroadcastSpecifications(inSupportedTypes, inKind, {kOptionalRemote, kOptionalNembraOutput, kCallTelmar});
  return route;
}

// Q125's alert row: while the speaker takes part it plays the given chains in one channel.
AbstractRoute MakeRingtoneOverA2DPRoute(const R47Build& inBuild, uint32_t inVariant,
                                        const DSPChainConfigVector& inChains) {
  const R47PortRecords& ports = R47RoutePorts(inBuild);
  AbstractRoute route =
      MakeR47FamilyBroadcastRow(inBuild.mAlternateOXTTypes, inBuild.mTetheredMode, ports, inVariant,
                                R47RouteMap(ports.sRingtoneSpeakerPortConfiguration.get()));
  if (!inBuild.mTetheredMode) {
    DeviceModeSettings::InsertDSPChainConfigVectorCopy(route.mPerModeSettings, inChains);
    DeviceModeSettings::InsertDefaultModeValue(route.mPerModeSettings);
  }
  return route;
}

}  // namespace

AbstractRoute RoutingSettings_R47::BuildBroadcastAbstractRoute(const BroadcastRouteRowOptions& inOptions,
                                                               uint32_t inKind,
                                                               const ConnectionPropertiesMap& inSpeakerMap,
                                                               const DSPChainConfigVector& inSpeakerChains) {
  if (inOptions.mSupportedAlternateTypes == nullptr || inOptions.mPorts == nullptr) {
    throw std::logic_error("R47 broadcast row needs the alternate types and the port configurations");
  }
  AbstractRoute route = MakeR47FamilyBroadcastRow(*inOptions.mSupportedAlternateTypes, inOptions.mTetheredMode,
                                                  *inOptions.mPorts, inKind, inSpeakerMap);
  if (!inOptions.mExtraSpeakerChainEntries && !inOptions.mTetheredMode) {
    DeviceModeSettings::InsertDSPChainConfigVectorCopy(route.mPerModeSettings, inSpeakerChains);
  }
  return route;
}

void BuildR47BroadcastLists(R47Build& ioBuild) {
  if (ioBuild.mPlayback == nullptr) throw std::logic_error("R47 broadcast rows need the playback chains");
  const R47PlaybackRecords& playback = *ioBuild.mPlayback;
  const R47PortRecords& ports = R47RoutePorts(ioBuild);
  const RoutingSettings_R47::BroadcastRouteRowOptions options{ioBuild.mExtraSpeakerChainEntries,
                                                              &ioBuild.mAlternateOXTTypes, ioBuild.mTetheredMode,
                                                              &ports};
  // 'cemm' takes the 'cema' list too.
  const struct {
    uint32_t category;
    uint32_t kind;
  } alerts[] = {
      {FourCC("crng"), kBroadcastRingtone},
      {FourCC("crnp"), kBroadcastRingtonePreview},
      {FourCC("calm"), kBroadcastAlarm},
      {FourCC("cema"), kBroadcastEmergencyAlert},
  };
  for (const auto& alert : alerts) {
    const bool alarm = alert.kind == kBroadcastAlarm;
    const DSPChainConfigVector chains{alarm ? &playback.sSpeakerGeneralChain : &playback.sSpeakerRingtoneChain};
    AbstractRoute route;
    if (ioBuild.mQ125) {
      route = MakeRingtoneOverA2DPRoute(ioBuild, alert.kind, chains);
    } else {
      const ConnectionPropertiesMap* speaker = alarm ? ports.sAlternateRingtoneSpeakerPortConfiguration.get()
                                                     : ports.sRingtoneSpeakerPortConfiguration.get();
      route = RoutingSettings_R47::BuildBroadcastAbstractRoute(options, alert.kind, R47RouteMap(speaker), chains);
    }
    PrioritizedRouteList& list = ioBuild.mRouteLists[alert.category];
    list.clear();
    list.push_back(std::move(route));
  }
}

}  // namespace ox
