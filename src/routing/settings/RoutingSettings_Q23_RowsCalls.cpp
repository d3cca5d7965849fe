// The Q23 family's call lists: 'cvcl' and 'ctty'. The TTY list is built in two runs: its first
// rows with the calls, the rows after the hands-free one when the record list is built
// (RoutingSettings_Q23_RowsRecord.cpp). Runs once inside the builder's run, on its thread.
#include "routing/settings/RoutingSettings_Q23_RowsCalls.h"

#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "routing/settings/RoutingSettings_Q23_PortProperties.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace AlternateOXT;

// In these rows kDownlink is only a source and kUplink only a destination: call audio runs from
// kDownlink to an output port, and from an input port to kUplink.
constexpr uint32_t kDownlink = FourCC("pdln");
constexpr uint32_t kUplink = FourCC("puln");
constexpr uint32_t kDefaultMode = FourCC("imdf");

// Gives the default output key the voice-chat record, then adds one key per headphone model.
// 'Hkw1', for example, gets mHeadphonesHkw1, while 'hdft', 'Hdft' and 'zm04' get the same record
// as the default key. Codes are case-sensitive, so 'hdft' and 'Hdft' need an entry each.
void InsertDefaultOutputAndModels(ConnectionPropertiesMap& ioMap, const Q23PortRecords& inPorts) {
  const SubPortConfiguration* voiceChat = inPorts.mHeadphonesVoiceChat;
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), voiceChat);
  ioMap.InsertOptionalPortSetting(0);
  const std::pair<uint32_t, const SubPortConfiguration*> models[] = {
      {FourCC("hdft"), voiceChat},
      {FourCC("Hdft"), voiceChat},
      {FourCC("zm04"), voiceChat},
      {FourCC("Hkw1"), inPorts.mHeadphonesHkw1},
      {FourCC("Hkw2"), inPorts.mHeadphonesHkw2},
      {FourCC("zm07"), inPorts.mHeadphonesZm07},
      {FourCC("zm08"), inPorts.mHeadphonesZm08},
      {FourCC("zm06"), inPorts.mHeadphonesZm06},
      {FourCC("zm05"), inPorts.mHeadphonesZm05},
      {FourCC("ht47"), inPorts.mHeadphonesHt47},
  };
  for (const auto& [subType, record] : models) {
    ioMap.InsertPortProperty(PortConfigurationKey(kPortConfigurationSide_Destination, kDefaultMode, subType), record);
  }
}

// The wired-headset maps of the call rows, made on the first build only.
void MakeCallMaps(Q23Build& b) {
  // The initializer of a function-local static runs once. If it throws, the static stays unset and
  // the next call tries again; the check stands before the first insert, so a failed try leaves
  // the maps untouched.
  static const bool sMade = [&b] {
    if (b.mPorts == nullptr || b.mMicrophones == nullptr) {
      throw std::logic_error("Q23 call rows need the port records and the microphone groups");
    }
    Q23ConnectionMaps& maps = *b.mMaps;
    InsertDefaultOutputAndModels(maps[33], *b.mPorts);
    maps[34].InsertPortProperty(kDefaultModeInputKey(), b.mPorts->mExternalMic);
    maps[35].AssignSubPortConfigurationGroups(&b.mMicrophones->mWiredHeadsetUplinkGroups);
    return true;
  }();
  (void)sMade;
}

// The TTY device's maps and sub-port record, made on the first build only.
void MakeTTYMaps(Q23Build& b) {
  static const bool sMade = [&b] {
    if (b.mPorts == nullptr) throw std::logic_error("Q23 TTY rows need the port records");
    // Only the maximum volume is given, taken from the options of the first build; the other parts
    // stay absent. The record is never freed because the map entry refers to it from then on.
    static const SubPortConfiguration* const sTTYOutput =
        new SubPortConfiguration(Option<uint32_t>(), Option<float>(), b.mOptions.mUnprocessedMaximumVolumeDB,
                                 Option<float>(), Option<DSPChainConfigVector>(),
                                 Option<const DevicePropertySettingList*>(), VolumeControlSettings());
    Q23ConnectionMaps& maps = *b.mMaps;
    maps[36].InsertPortProperty(kDefaultModeOutputKey(), sTTYOutput);
    maps[37].InsertPortProperty(kDefaultModeInputKey(), b.mPorts->mExternalMicDefaultVolume);
    return true;
  }();
  (void)sMade;
}

// A call category's first row: the plain output and input, the default-mode flag, no speech detection.
void AppendCallFirstRow(FamilyRouteRow& row, Q23Build& b) {
  // The base here is list A and not the category's own types, with kSpeechDetection taken out of
  // it.
  row.Connect(kDownlink, FourCC("psto"), b.mMaps->Shared(6))
      .Connect(FourCC("psti"), kUplink, b.mMaps->Shared(5))
      .AlternateTypes({}, {kSpeechDetection}, &InitializeSpecificationTypeListA());
  DeviceModeSettings::InsertDefaultModeQueryFlag(row.ModeSettings());
  row.Append();
}

// Appends eleven rows to 'cvcl' in a fixed order. MakeCallMaps has to come before the 'phpw' rows,
// which use maps 33 to 35.
void BuildCallRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("cvcl"));
  MakeCallMaps(b);
  AppendCallFirstRow(row, b);

  // Appends two rows for 'pleo', first with its own input 'plei' and then with 'pmbi'. It is
  // called twice with opposite filters: with the setting at 0 the pair stands ahead of the 'phpb'
  // and 'phpw' rows, with any other value it stands behind them.
  const auto bluetoothLE = [&](const RowFilters::SettingsFilter& inSettings) {
    row.Connect(kDownlink, FourCC("pleo"), Empty())
        .Connect(FourCC("plei"), kUplink, Empty())
        .Settings(inSettings)
        .TelephonyDrift(64)
        .Append();
    row.Connect(kDownlink, FourCC("pleo"), Empty())
        .Connect(FourCC("pmbi"), kUplink, maps[31])
        .Settings(inSettings)
        .TelephonyDrift(64)
        .Append();
  };
  bluetoothLE(RowFilters::SettingsOnlyZero());
  row.Connect(kDownlink, FourCC("phpb"), Empty()).Connect(FourCC("pmbt"), kUplink, Empty()).TelephonyDrift(64).Append();
  row.Connect(kDownlink, FourCC("phpw"), maps[33])
      .Connect(FourCC("pmwi"), kUplink, maps[34])
      .TelephonyDrift(32)
      .Append();
  // Same output as the row before, but the uplink comes from 'pmbi' through the microphone groups
  // that MakeCallMaps put in map 35.
  row.Connect(kDownlink, FourCC("phpw"), maps[33])
      .Connect(FourCC("pmbi"), kUplink, maps[35])
      .TelephonyDrift(32)
      .Append();
  bluetoothLE(RowFilters::SettingsAllButZero());
  // The receiver gets two rows: this one also drives 'phac', the next one leaves that out and may
  // take the noise-cancellation input instead.
  row.Connect(kDownlink, FourCC("prec"), maps[25])
      .Connect(kDownlink, FourCC("phac"), maps[26])
      .Connect(FourCC("pmbi"), kUplink, maps[30])
      .TelephonyDrift(32)
      .Append();
  row.Connect(kDownlink, FourCC("prec"), maps[25]).Connect(FourCC("pmbi"), kUplink, maps[30]);
  // Adds to the row still being filled, so it must stand between the Connect calls and Append.
  ConnectQ23HandsetNoiseCancellation(row, maps[28]);
  row.TelephonyDrift(32).Append();
  row.Connect(kDownlink, FourCC("pspk"), maps[27]).Connect(FourCC("pmbi"), kUplink, maps[32]);
  // The extra 'pspr' input joins the speaker row only when the policy's telemetry port is exactly
  // 1.
  if (GetSpeakerPolicyDatabase().speakerTelemetryPort == 1) row.Connect(FourCC("pspr"), kAP, Empty());
  row.TelephonyDrift(32).AlternateTypes({}, {kSpeakerAlert}).Append();
}

// The first TTY rows; the later phase goes on with the list.
void BuildFirstTTYRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("ctty"));
  MakeTTYMaps(b);
  AppendCallFirstRow(row, b);

  row.Connect(kDownlink, FourCC("ptto"), maps[36]).Connect(FourCC("ptti"), kUplink, maps[37]);
  // The default mode carries two things in this row: the device volume from the options as its
  // first value, and the quality 32 inserted next.
  row.ModeSettings()[kDefaultMode].mFirstValue.SetValue(b.mOptions.mDefaultModeDeviceVolumeDB.Value());
  DeviceModeSettings::InsertValue(row.ModeSettings(), kDefaultMode, 32);
  row.Append();

  // Finishes the row that was just connected. The TTY rows put the quality under the default mode
  // here, where the 'cvcl' rows call TelephonyDrift.
  const auto withQuality64 = [&row] {
    DeviceModeSettings::InsertValue(row.ModeSettings(), kDefaultMode, 64);
    row.Append();
  };
  // Only the rows for setting 0 are appended in this run, ahead of 'phpb'. Their counterparts for
  // other values come first in AppendQ23TTYRowsAfterHandsFree, which gives the same order around
  // 'phpb' as in 'cvcl'.
  row.Connect(kDownlink, FourCC("pleo"), Empty())
      .Connect(FourCC("plei"), kUplink, Empty())
      .Settings(RowFilters::SettingsOnlyZero());
  withQuality64();
  row.Connect(kDownlink, FourCC("pleo"), Empty())
      .Connect(FourCC("pmbi"), kUplink, maps[31])
      .Settings(RowFilters::SettingsOnlyZero());
  withQuality64();
  row.Connect(kDownlink, FourCC("phpb"), Empty()).Connect(FourCC("pmbt"), kUplink, Empty());
  withQuality64();
}

}  // namespace

void ConnectQ23HandsetNoiseCancellation(FamilyRouteRow& ioRow, const ConnectionPropertiesMap& inMap) {
  // When switched off, the row simply lacks this input; the caller still appends it.
  if (RunTimeDefaults::DisableEANC()) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Handset eANC is disabled");
    return;
  }
  // The connection is marked optional, unlike the others in the handset row.
  ioRow.Connect(FourCC("panc"), kAP, inMap, true);
}

// One row object serves both lists, which works because each builder ends with an Append and
// leaves nothing half filled.
void BuildQ23CallRows(Q23Build& ioBuild) {
  FamilyRouteRow row(ioBuild);
  BuildCallRows(row, ioBuild);
  BuildFirstTTYRows(row, ioBuild);
}

// The call's far end to the output, the input to the uplink; the aggregate takes the drift
// quality from the default mode in every mode.
void AppendQ23TTYRowsAfterHandsFree(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps,
                                    const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  const uint32_t leOutput = FourCC("pleo");
  const uint32_t receiver = FourCC("prec");
  const auto driftQuality = [&ioRow](uint32_t inQuality) {
    DeviceModeSettings::InsertValue(ioRow.ModeSettings(), kRoutingDefaultMode, inQuality);
  };

  // Goes on with the list instead of beginning it, so the rows of the first run stay ahead of
  // these five. BuildFirstTTYRows must therefore have run before.
  ioRow.ContinueCategory(FourCC("ctty"));

  ioRow.Connect(kDownlink, leOutput, empty).Connect(FourCC("plei"), kUplink, empty);
  ioRow.Settings(RowFilters::SettingsAllButZero());
  driftQuality(64);
  ioRow.Append();

  ioRow.Connect(kDownlink, leOutput, empty).Connect(kBuiltInMic, kUplink, inMaps[31]);
  ioRow.Settings(RowFilters::SettingsAllButZero());
  driftQuality(64);
  ioRow.Append();

  ioRow.Connect(kDownlink, receiver, inMaps[25]).Connect(kDownlink, FourCC("phac"), inMaps[26]);
  ioRow.Connect(kBuiltInMic, kUplink, inMaps[30]);
  driftQuality(32);
  ioRow.Append();

  ioRow.Connect(kDownlink, receiver, inMaps[25]).Connect(kBuiltInMic, kUplink, inMaps[30]);
  // Takes the switch from inConditions where the call rows ask RunTimeDefaults; the outcome is the
  // same, an optional 'panc' input or a warning and a row without it.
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

}  // namespace ox
