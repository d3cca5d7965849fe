// The last route lists of the R47 and Q125 builders: 'cspr', 'ciso' and the two default routes.
// Built once inside the builder's run, on its thread.
#include "routing/settings/RoutingSettings_R47_SpeechRoutes.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/FamilySpeechRoutes.h"
#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"
#include "routing/settings/RoutingSettings_R47_StandardRoutes.h"

namespace ox {

namespace {

using corvail::FourCC;

void AppendR47SpeechAndIsolatedRows(R47Build& ioBuild, const RouteRowConditions& inConditions) {
  const R47PortRecords& ports = R47RoutePorts(ioBuild);
  FamilyRouteRow& row = *ioBuild.mRow;
  const FamilySpeechRowMaps speechMaps = {
      R47RouteMap(ports.sSharedSystemOutputPortConfiguration),
      R47RouteMap(ports.sSharedSystemAudioPortConfiguration),
      R47RouteMap(ports.sSharedSystemInputPortConfiguration),
      R47RouteMap(ports.sWiredHeadphonesExtendedVolumePortConfiguration.get()),
      R47RouteMap(ports.sWiredMicrophonePortConfiguration.get()),
      R47RouteMap(ports.sExternalOutputPortConfiguration.get()),
      R47RouteMap(ports.sWiredHeadphonesPortConfiguration.get()),
      R47RouteMap(ports.sBluetoothOutputPortConfiguration.get()),
      R47RouteMap(ports.sSpeakerPortConfiguration.get())};
  // Only R47 has the ducking row.
  const bool ducking = !ioBuild.mQ125 && ioBuild.mDuckingForSpeaker;
  AppendFamilySpeechRecognitionRows(row, speechMaps, inConditions, ducking, ioBuild.mTetheredMode);

  const uint32_t kAP = kOrvexPortTypeAP;
  row.BeginCategory(FourCC("ciso"), false);
  row.Connect(kAP, FourCC("psao"), R47RouteMap(ports.sSharedAuxOutputPortConfiguration)).Append();
  row.Connect(kAP, FourCC("phpB"), R47RouteMap(ports.sBluetoothA2DPPortConfiguration.get())).Append();
}

}  // namespace

void BuildR47SpeechRoutes(R47Build& ioBuild, const RouteRowConditions& inConditions) {
  if (ioBuild.mRow == nullptr) throw std::logic_error("R47 route rows need the route row");
  if (R47RouteMapsBuilt(ioBuild)) AppendR47SpeechAndIsolatedRows(ioBuild, inConditions);
  // The default routes need no port configuration of the family.
  ioBuild.mRouteLists[FourCC("cmus")] = AddDefaultAbstractRoutePapw();
  ioBuild.mRouteLists[FourCC("clrx")] = AddDefaultAbstractRoutePlma();
}

void BuildR47SpeechRoutes(R47Build& ioBuild) { BuildR47SpeechRoutes(ioBuild, RouteRowConditions::Product()); }

}  // namespace ox
