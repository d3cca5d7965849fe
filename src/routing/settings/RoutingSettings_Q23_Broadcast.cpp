// The Q23 broadcast rows: the shared alert outputs behind the Q23 leading outputs, with the
// speaker's own chain and channel count. Made inside the builder's run, on its thread.
#include "corvail/FourCC.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/FamilyBroadcastRoute.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/FamilyRouteRow.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/StandardUtilities.h"

namespace ox {

using corvail::FourCC;

AbstractRoute RoutingSettings_Q23::MakeBroadcastRoute(const BroadcastRouteRequest& inRequest, uint32_t inVariant,
                                                      const ConnectionPropertiesMap& inSpeakerMap,
                                                      const std::array<DSPChainConfig, 2>& inSpeakerChainPair) {
  AbstractRoute route;
  AbstractRouteRow::Reset(route);
  OX_PRECONDITION(kLogArea_RoutingUtilities, inRequest.mMaps != nullptr);
  const Q23ConnectionMaps& maps = *inRequest.mMaps;
  const BroadcastOutputMaps outputMaps{&inSpeakerMap, &maps[18], &maps[19], &maps[20], &maps.Shared(1)};
  route.mConnections = MakeBroadcastConnections({FourCC("plou"), FourCC("pspk"), FourCC("phdm"), FourCC("puso")},
                                                inVariant, outputMaps, inRequest.mTetheredMode);

  if (!inRequest.mTetheredMode) {
    const SpeakerPolicyDatabase& speakerPolicy = GetSpeakerPolicyDatabase();
    if (speakerPolicy.speakerLayout == 0) {
      DeviceModeSettings::InsertDSPChainConfigVectorCopy(route.mPerModeSettings,
                                                         MakeSpeakerChainList(inSpeakerChainPair));
    }
    // A single speaker plays the alert in one channel.
    if (speakerPolicy.defaultChannelConfiguration == 0) {
      DeviceModeSettings::InsertDefaultModeValue(route.mPerModeSettings);
    }
  }

  OX_PRECONDITION(kLogArea_RoutingUtilities, inRequest.mSupportedAlternateTypes != nullptr);
  route.mAlternateOXTSpecifications = &MakeBroadcastSpecifications(*inRequest.mSupportedAlternateTypes, inVariant);
  return route;
}

}  // namespace ox
