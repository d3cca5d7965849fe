// The R46 broadcast rows: the shared alert outputs behind the R46 leading outputs. The speaker's
// own map carries its chain and channels, so the row has no per-mode settings. Made inside the
// builder's run, on its thread.
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/FamilyBroadcastRoute.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "utilities/StandardUtilities.h"

namespace ox {

AbstractRoute RoutingSettings_R46::MakeBroadcastRoute(const BroadcastRouteRequest& inRequest, uint32_t inVariant,
                                                      const ConnectionPropertiesMap& inSpeakerMap) {
  using corvail::FourCC;
  OX_PRECONDITION(kLogArea_RoutingUtilities, inRequest.mMaps != nullptr);
  OX_PRECONDITION(kLogArea_RoutingUtilities, inRequest.mSupportedAlternateTypes != nullptr);
  const R46ConnectionMaps& maps = *inRequest.mMaps;
  AbstractRoute route;
  AbstractRouteRow::Reset(route);
  const BroadcastOutputMaps outputMaps{&inSpeakerMap, &maps.mBroadcastHeadphonesConnectionProperties,
                                       &maps.mEmergencyHeadphonesConnectionProperties,
                                       &maps.mEmergencyBluetoothHFPConnectionProperties,
                                       maps.mSharedConnectionProperties0Ref};
  route.mConnections = MakeBroadcastConnections(
      {FourCC("plou"), FourCC("pspk"), FourCC("phdm"), FourCC("pdsp"), FourCC("puso"), FourCC("ptbo")}, inVariant,
      outputMaps, inRequest.mTetheredMode);
  using namespace AlternateOXT;
  route.mAlternateOXTSpecifications = &MakeBroadcastSpecifications(
      *inRequest.mSupportedAlternateTypes, inVariant, {kOptionalRemote, kOptionalNembraOutput, kCallTelmar});
  return route;
}

}  // namespace ox
