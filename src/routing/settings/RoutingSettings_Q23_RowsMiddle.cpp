#include "routing/settings/RoutingSettings_Q23_RowsMiddle.h"

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/settings/FamilyRouteRow.h"
#include "utilities/Log.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowFilters;

const uint32_t kAP = kOrvexPortTypeAP;
const uint32_t kDownlink = FourCC("pdln");
const uint32_t kUplink = FourCC("puln");
const uint32_t kBuiltInMic = FourCC("pmbi");

// The call's far end to the output, the input to the uplink; the aggregate takes the drift
// quality from the default mode in every mode.
void AppendCallRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  const uint32_t leOutput = FourCC("pleo");
  const uint32_t receiver = FourCC("prec");
  const auto driftQuality = [&ioRow](uint32_t inQuality) {
    DeviceModeSettings::InsertValue(ioRow.ModeSettings(), kRoutingDefaultMode, inQuality);
  };

  ioRow.ContinueCategory(FourCC("ctty"));

  ioRow.Connect(kDownlink, leOutput, empty).Connect(FourCC("plei"), kUplink, empty);
  ioRow.Settings(SettingsAllButZero());
  driftQuality(64);
  ioRow.Append();

  ioRow.Connect(kDownlink, leOutput, empty).Connect(kBuiltInMic, kUplink, inMaps[31]);
  ioRow.Settings(SettingsAllButZero());
  driftQuality(64);
  ioRow.Append();

  ioRow.Connect(kDownlink, receiver, inMaps[25]).Connect(kDownlink, FourCC("phac"), inMaps[26]);
  ioRow.Connect(kBuiltInMic, kUplink, inMaps[30]);
  driftQuality(32);
  ioRow.Append();

  ioRow.Connect(kDownlink, receiver, inMaps[25]).Connect(kBuiltInMic, kUplink, inMaps[30]);
  if (inConditions.mNoiseCancellationOff()) {
    OX_LOG(kLogLevel_Warning, kLogArea_RoutingUtilities, "Handset eANC is disabled");
  } else {
    ioRow.Connect(FourCC("panc"), kAP, inMaps[28], true);
  }
  driftQuality(32);
  ioRow.Append();

  ioRow.Connect(kDownlink, FourCC("pspk"), inMaps[27]).Connect(kBuiltInMic, kUplink, inMaps[32]);
  if (inConditions.mSpeakerTelemetry() == 1) ioRow.Connect(FourCC("pspr"), kAP, empty);
  driftQuality(32);
  ioRow.AlternateTypes({}, {AlternateOXT::kSpeakerAlert}).Append();
}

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

  ioRow.Connect(kBuiltInMic, kAP, inMaps[1]);
  if (inConditions.mBargeIn() || inConditions.mSpeechTapStream()) ioRow.Connect(stereoTap, kAP, empty);
  ioRow.Modes(Only(VR4())).Append();

  ioRow.Connect(kBuiltInMic, kAP, inMaps[1]).Append();
}

}  // namespace

void BuildFamilyRouteRowsMiddle(Q23Build& ioBuild, const RouteRowConditions& inConditions) {
  const Q23ConnectionMaps& maps = *ioBuild.mMaps;
  FamilyRouteRow row(ioBuild);
  AppendCallRows(row, maps, inConditions);
  AppendRecordRows(row, maps, inConditions);
  row.BeginCategory(FourCC("cpar"));
  AppendQ23PlayAndRecordRowsFirst(row, maps, inConditions);
}

void BuildFamilyRouteRowsMiddle(Q23Build& ioBuild) {
  BuildFamilyRouteRowsMiddle(ioBuild, RouteRowConditions::Product());
}

}  // namespace ox
