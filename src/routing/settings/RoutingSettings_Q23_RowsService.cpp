/*
 * Finishes the play-and-record list and then fills the service lists, passing one row builder
 * through a chain of append functions. Rows land in whatever category is current, so the calls
 * have to keep their order. The connection maps come from the build and are read by index, and the
 * device conditions decide which optional inputs join a row before Append closes it.
 */
#include "routing/settings/RoutingSettings_Q23_RowsService.h"

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/FamilySpeechRoutes.h"
#include "routing/settings/RoutingSettings_Q23_RowsPlayAndRecord.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowFilters;
using namespace AlternateOXT;

const uint32_t kAP = FourCC("pap ");
const ConnectionPropertiesMap& kEmpty() { return kEmptyConnectionPropertiesMap(); }

using Maps = Q23ConnectionMaps;  // the rows keep only references to its maps

void AppendBackgroundRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions) {
  ioRow.BeginCategory(FourCC("cbkg"), false);
  ioRow.Connect(FourCC("pdln"), kAP, kEmpty()).Connect(kAP, FourCC("puln"), kEmpty()).Append();
  // Both output rows stay open until their condition is asked. With mActuatorTelemetry, 'pact' is
  // paired with the input 'paiv' and 'pnul' with 'pnli'; without it, both rows are output only.
  ioRow.Connect(kAP, FourCC("pact"), m[13]);
  if (inConditions.mActuatorTelemetry()) ioRow.Connect(FourCC("paiv"), kAP, kEmpty());
  ioRow.Append();
  ioRow.Connect(kAP, FourCC("pnul"), kEmpty());
  if (inConditions.mActuatorTelemetry()) ioRow.Connect(FourCC("pnli"), kAP, kEmpty());
  ioRow.Append();
}

void AppendSpeakerRows(Q23Build& ioBuild, FamilyRouteRow& ioRow, const Maps& m,
                       const RouteRowConditions& inConditions) {
  // The maps are matched to fields by position, so their order here must follow the order in
  // FamilySpeechRowMaps.
  const FamilySpeechRowMaps speechMaps = {m.Shared(3), m.Shared(4), m.Shared(2), m[15], m[7],
                                           m[12],       m[14],       m[16],       m[8]};
  AppendFamilySpeechRecognitionRows(ioRow, speechMaps, inConditions, ioBuild.mDuckingForSpeaker, ioBuild.mTetheredMode);
  // No category is begun in this function, so this row joins the one that
  // AppendFamilySpeechRecognitionRows leaves current.
  ioRow.Connect(kAP, FourCC("prec"), m[22]).Connect(kAP, FourCC("phac"), m[24], true);
  ioRow.AlternateTypes({kPrimarySpeechDetection, kOptionalNembraOutput}).Append();
}

void AppendClosingRows(FamilyRouteRow& ioRow, const Maps& m) {
  ioRow.BeginCategory(FourCC("cbrv"), false);
  ioRow.Connect(FourCC("phki"), kAP, kEmpty()).Append();

  ioRow.BeginCategory(FourCC("clqd"), false);
  ioRow.Connect(FourCC("plqi"), kAP, kEmpty()).Connect(kAP, FourCC("plqo"), kEmpty()).Append();
  ioRow.Connect(FourCC("pnli"), kAP, kEmpty()).Connect(kAP, FourCC("pnul"), kEmpty()).Append();

  ioRow.BeginCategory(FourCC("ciso"), false);
  ioRow.Connect(kAP, FourCC("psao"), m.Shared(8)).Append();
  ioRow.Connect(kAP, FourCC("phpB"), m[17]).Append();
  ioRow.Connect(kAP, FourCC("pspk"), m[11]).Append();
}

}  // namespace

void BuildQ23ServiceRows(Q23Build& ioBuild, const RouteRowConditions& inConditions) {
  const Maps& maps = *ioBuild.mMaps;
  FamilyRouteRow row(ioBuild);
  // The record run has already begun 'cpar', so its rows are continued here instead of beginning
  // the category again.
  row.ContinueCategory(FourCC("cpar"));
  AppendQ23PlayAndRecordBuiltInMicrophoneRows(ioBuild, row, maps, inConditions);
  AppendBackgroundRows(row, maps, inConditions);
  AppendSpeakerRows(ioBuild, row, maps, inConditions);
  AppendClosingRows(row, maps);
}

void BuildQ23ServiceRows(Q23Build& ioBuild) { BuildQ23ServiceRows(ioBuild, RouteRowConditions::Product()); }

}  // namespace ox
