/*
 * Carries one row builder through three lists in turn: the rest of the TTY rows, the recording
 * rows, then the accessory rows of play and record. Rows go into the builder's current category,
 * so each BeginCategory call has to stand between the rows it separates. A row stays open across
 * separate Connect calls until Append, which lets a device condition add an input to it.
 */
#include "routing/settings/RoutingSettings_Q23_RowsRecord.h"

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettings_Q23_RowsCalls.h"
#include "routing/settings/RoutingSettings_Q23_RowsPlayAndRecord.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace RowFilters;

// One input into the client side per row.
void AppendRecordRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  const uint32_t stereoTap = FourCC("pstp");

  ioRow.BeginCategory(FourCC("crec"));

  ioRow.Connect(FourCC("psti"), kAP, inMaps.Shared(2)).AlternateTypes({}, {AlternateOXT::kSpeakerAlert}).Append();
  ioRow.Connect(FourCC("pusi"), kAP, empty).Append();
  ioRow.Connect(FourCC("pmbt"), kAP, empty).Append();
  ioRow.Connect(FourCC("pmwi"), kAP, inMaps[6]).Append();

  ioRow.Connect(kBuiltInMic, kAP, inMaps[1]);
  if (inConditions.mStereoPhone()) ioRow.Connect(stereoTap, kAP, empty);
  ioRow.Modes(Only({FourCC("spre")})).Append();

  if (inConditions.mSpeechTapStream()) {
    ioRow.Connect(kBuiltInMic, kAP, inMaps[3]).Connect(FourCC("pa2t"), kAP, empty);
    ioRow.Modes(Only(VR4())).Append();
  }

  // With mSpeechTapStream this is the second VR4 row, after the one on map 3, and it includes
  // stereoTap. With mBargeIn alone it is the single VR4 row, and with neither it has the
  // microphone only.
  ioRow.Connect(kBuiltInMic, kAP, inMaps[1]);
  if (inConditions.mBargeIn() || inConditions.mSpeechTapStream()) ioRow.Connect(stereoTap, kAP, empty);
  ioRow.Modes(Only(VR4())).Append();

  ioRow.Connect(kBuiltInMic, kAP, inMaps[1]).Append();
}

}  // namespace

void BuildQ23RecordRows(Q23Build& ioBuild, const RouteRowConditions& inConditions) {
  const Q23ConnectionMaps& maps = *ioBuild.mMaps;
  FamilyRouteRow row(ioBuild);
  AppendQ23TTYRowsAfterHandsFree(row, maps, inConditions);
  AppendRecordRows(row, maps, inConditions);
  row.BeginCategory(FourCC("cpar"));
  AppendQ23PlayAndRecordAccessoryRows(row, maps, inConditions);
}

void BuildQ23RecordRows(Q23Build& ioBuild) { BuildQ23RecordRows(ioBuild, RouteRowConditions::Product()); }

}  // namespace ox
