// The first route rows of the Q23 family: system sounds, the alert broadcasts, the FM categories,
// multi-route, the two voice-memo categories, calls and the first TTY rows. Runs once inside the
// builder's run, on its thread.
#include "routing/settings/RoutingSettings_Q23.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "routing/settings/RoutingSettings_Q23_Outputs.h"
#include "routing/settings/RoutingSettings_Q23_PortProperties.h"
#include "routing/settings/FamilyRouteRow.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace AlternateOXT;

constexpr uint32_t kAP = kOrvexPortTypeAP;
constexpr uint32_t kDownlink = FourCC("pdln");
constexpr uint32_t kUplink = FourCC("puln");
constexpr uint32_t kDefaultMode = FourCC("imdf");
constexpr bool kOptional = true;

const ConnectionPropertiesMap& Empty() { return kEmptyConnectionPropertiesMap(); }

// The handset's noise-cancellation input joins a route unless eANC is switched off.
void ConnectHandsetNoiseCancellation(FamilyRouteRow& ioRow, const ConnectionPropertiesMap& inMap) {
  // With eANC off the row keeps its other connections and the caller still appends it, so the
  // receiver route itself does not disappear.
  if (RunTimeDefaults::DisableEANC()) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Handset eANC is disabled");
    return;
  }
  ioRow.Connect(FourCC("panc"), kAP, inMap, kOptional);
}

// Each row here has a single connection from kAP to one output, so the order of the Append calls
// is the order of the outputs in 'csav'.
void BuildSystemSoundRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("csav"));
  const std::vector<uint32_t>& listA = InitializeSpecificationTypeListA();

  // Starts from list A unchanged; the rows below name no base of their own.
  row.Connect(kAP, FourCC("psto"), b.mMaps->Shared(3)).AlternateTypes({}, {}, &listA).Append();
  row.Connect(kAP, FourCC("plms"), maps[12]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("plma"), maps[12]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("phdm"), maps[12]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("puso"), maps[12]).Append();
  row.Connect(kAP, FourCC("puio"), maps[12]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("plou"), maps[12]).Append();
  row.Connect(kAP, FourCC("phpw"), maps[14]).Append();
  row.Connect(kAP, FourCC("pscp"), maps[14]).Append();
  // 'pleo' appears twice with opposite setting filters. With the setting at 0 its row stands
  // before 'phpb' and 'phpB'; with any other value the later row applies, behind both. The two
  // rows must keep complementary filters, or a setting value would match both or neither.
  row.Connect(kAP, FourCC("pleo"), maps[16])
      .Settings(RowFilters::SettingsOnlyZero())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  // The mode filter limits this output to the modes kOnlyModeVprm admits; the other rows of this
  // category set no mode filter.
  row.Connect(kAP, FourCC("phpb"), Empty()).Modes(kOnlyModeVprm()).Append();
  row.Connect(kAP, FourCC("phpB"), maps[16]).AlternateTypes({kLocalSystemSoundBluetoothSpeakerPrimaryRoute}).Append();
  row.Connect(kAP, FourCC("pleo"), maps[16])
      .Settings(RowFilters::SettingsAllButZero())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  row.Connect(kAP, FourCC("pspk"), maps[8]).AlternateTypes({kNembraOutputForSpeaker}).Append();
  row.Connect(kAP, FourCC("psta"), Empty()).AlternateTypes({}, {kSpeakerAlert}).Append();

  // The row is connected here and finished only after its specifications are known, since they are
  // set directly and not derived from a type list.
  row.Connect(kAP, FourCC("pnul"), Empty());
  // Made once per process: later builds reuse the first build's answer.
  static const AlternateOXTSpecificationList* const sActuatorSpecifications =
      new AlternateOXTSpecificationList(CreateSpecifications(b.mAlternateOXTTypes, {kActuator}));
  // An empty answer is passed as null, so the row never points at a list with nothing in it.
  row.Specifications(sActuatorSpecifications->empty() ? nullptr : sActuatorSpecifications).Append();
}

// Each alert plays on every output present at once.
void BuildAlertRoutes(Q23Build& b) {
  // This check also covers BuildFMRows, which reads mOutputs without a test of its own and runs
  // after this function.
  if (b.mOutputs == nullptr) throw std::logic_error("Q23 alert routes need the output side's chains");
  const Q23OutputRecords& outputs = *b.mOutputs;
  const Q23ConnectionMaps& maps = *b.mMaps;
  const RoutingSettings_Q23::BroadcastRouteRequest request{&b.mAlternateOXTTypes, b.mTetheredMode, b.mMaps};
  // The table lives only for this call and holds references to the maps and chains. 'calm' is the
  // odd one out with map 10 and the alarm chains; the other three share map 9 and the ringtone
  // chains and differ in the variant number.
  const struct {
    uint32_t category;
    uint32_t variant;
    const ConnectionPropertiesMap& speakerMap;
    const Q23SpeakerChainPair& speakerChains;
  } alerts[] = {
      {FourCC("crng"), 0, maps[9], outputs.mSpeakerRingtone},
      {FourCC("crnp"), 1, maps[9], outputs.mSpeakerRingtone},
      {FourCC("calm"), 2, maps[10], outputs.mSpeakerAlarm},
      // 'cemm' takes this list too.
      {FourCC("cema"), 3, maps[9], outputs.mSpeakerRingtone},
  };
  for (const auto& alert : alerts) {
    PrioritizedRouteList& list = b.mRouteLists[alert.category];
    // Clearing first leaves exactly one route in each alert list, even when the build runs again.
    // These lists are written directly, without the shared row.
    list.clear();
    list.push_back(
        RoutingSettings_Q23::MakeBroadcastRoute(request, alert.variant, alert.speakerMap, alert.speakerChains));
  }
}

void BuildFMRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("cfmp"));
  row.Connect(kAP, FourCC("pspk"), maps[8]);
  // The speaker's ringtone chains are attached through the row's mode settings, so this must
  // happen before the row is appended.
  DeviceModeSettings::InsertDSPChainConfigVectorCopy(row.ModeSettings(),
                                                     MakeSpeakerChainList(b.mOutputs->mSpeakerRingtone));
  // The default-mode value is added only when the policy's default channel configuration is 0;
  // otherwise the row carries the chain list alone.
  if (GetSpeakerPolicyDatabase().defaultChannelConfiguration == 0) {
    DeviceModeSettings::InsertDefaultModeValue(row.ModeSettings());
  }
  row.Append();

  row.BeginCategory(FourCC("cfma"));
  row.Connect(kAP, FourCC("phpB"), maps[16]).AlternateTypes({kLocal}).Append();
  // The closing row leads to 'pnul' and is the one row in these lists that switches alternate
  // types off altogether.
  row.Connect(kAP, FourCC("pnul"), Empty()).NoAlternateTypes().Append();
}

// One input with every output it can be heard on; the outputs are optional.
void BuildMultiRouteRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("cmul"));
  // With the test default on, this row comes first. None of its four connections is marked
  // optional, in contrast to the external outputs further down.
  if (RunTimeDefaults::EnableKestrinTesting()) {
    row.Connect(FourCC("psti"), kAP, b.mMaps->Shared(4))
        .Connect(kAP, FourCC("psto"), b.mMaps->Shared(4))
        .Connect(FourCC("pmwi"), kAP, maps[7])
        .Connect(kAP, FourCC("phpw"), maps[14])
        .Append();
  }
  // Here 'pact' and 'pspk' are required next to the microphone, and only 'phpw' is optional.
  if (RunTimeDefaults::AllowVibeInMultiRoute()) {
    row.Connect(FourCC("pmbi"), kAP, maps[2])
        .Connect(kAP, FourCC("pact"), maps[13])
        .Connect(kAP, FourCC("pspk"), maps[8])
        .Connect(kAP, FourCC("phpw"), maps[14], kOptional)
        .Append();
  }
  // Adds outputs to the row in progress without appending it, so the caller connects the input
  // first and calls Append afterwards. With false it adds five optional outputs; with true 'puio'
  // makes six.
  const auto externalOutputs = [&](bool inVemlaOutput) {
    row.Connect(kAP, FourCC("puso"), maps[12], kOptional);
    if (inVemlaOutput) row.Connect(kAP, FourCC("puio"), maps[12], kOptional);
    row.Connect(kAP, FourCC("phdm"), maps[12], kOptional)
        .Connect(kAP, FourCC("plou"), maps[12], kOptional)
        .Connect(kAP, FourCC("phpw"), maps[14], kOptional)
        .Connect(kAP, FourCC("pscp"), Empty(), kOptional);
  };
  // The 'pusi' row is the one that leaves out 'puio'; the rows for the other inputs include it.
  row.Connect(FourCC("pusi"), kAP, Empty());
  externalOutputs(false);
  row.Append();
  // The 'puii' row exists only while this default is on, and its place is between the 'pusi' and
  // 'pmwi' rows.
  if (RunTimeDefaults::EnableVemlaInput()) {
    row.Connect(FourCC("puii"), kAP, Empty());
    externalOutputs(true);
    row.Append();
  }
  row.Connect(FourCC("pmwi"), kAP, maps[7]);
  externalOutputs(true);
  row.Append();
  row.Connect(FourCC("pmbi"), kAP, maps[2]);
  externalOutputs(true);
  row.Append();

  // The speaker gets rows of its own, one for each of three inputs, because here it is a required
  // output and not an optional one.
  row.Connect(FourCC("pusi"), kAP, Empty()).Connect(kAP, FourCC("pspk"), maps[8]).Append();
  row.Connect(FourCC("pmwi"), kAP, maps[7]).Connect(kAP, FourCC("pspk"), maps[8]).Append();
  // Together with the speaker 'pmbi' uses map 4, where the row with the external outputs uses map
  // 2.
  row.Connect(FourCC("pmbi"), kAP, maps[4])
      .Connect(kAP, FourCC("pspk"), maps[8])
      .AlternateTypes({}, {kSpeakerAlert})
      .Append();
}

// 'cvm ' and 'cvmg' differ only in the HFP row's map and the handset rows 'cvm ' has.
void BuildVoiceMemoRows(FamilyRouteRow& row, Q23Build& b, uint32_t inCategory) {
  Q23ConnectionMaps& maps = *b.mMaps;
  // The code has a trailing space that belongs to it. With it the list gets nine rows; 'cvmg' gets
  // seven, without the two receiver rows.
  const bool withHandset = inCategory == FourCC("cvm ");
  row.BeginCategory(inCategory);
  row.Connect(kAP, FourCC("psto"), b.mMaps->Shared(7))
      .AlternateTypes({}, {}, &InitializeSpecificationTypeListA())
      .Append();
  row.Connect(kAP, FourCC("pleo"), maps[16])
      .Settings(RowFilters::SettingsOnlyZero())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  // 'cvm ' gives this output map 16, 'cvmg' the shared empty map.
  row.Connect(kAP, FourCC("phpb"), withHandset ? maps[16] : Empty()).Append();
  row.Connect(kAP, FourCC("phpB"), maps[16]).Append();
  row.Connect(kAP, FourCC("pleo"), maps[16])
      .Settings(RowFilters::SettingsAllButZero())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  row.Connect(kAP, FourCC("phpw"), maps[14]).Append();
  if (withHandset) {
    // The first receiver row also plays to 'phac'. The second leaves it out and may add the
    // noise-cancellation input, and both drop kSpeechDetection.
    row.Connect(kAP, FourCC("prec"), maps[21])
        .Connect(kAP, FourCC("phac"), maps[23])
        .AlternateTypes({}, {kSpeechDetection})
        .Append();
    row.Connect(kAP, FourCC("prec"), maps[21]);
    // Has to come before the Append on the next line, since it adds its connection to the row
    // still being filled.
    ConnectHandsetNoiseCancellation(row, maps[28]);
    row.AlternateTypes({}, {kSpeechDetection}).Append();
  }
  // Adds one type and removes another in a single call, because a second AlternateTypes call is
  // not meant to extend the first.
  row.Connect(kAP, FourCC("pspk"), maps[8]).AlternateTypes({kNembraOutputForSpeaker}, {kSpeakerAlert}).Append();
}

// Fills a map so that an output without a model entry has the default key's voice-chat record,
// while the ten listed sub-types have keys of their own.
void InsertDefaultOutputAndModels(ConnectionPropertiesMap& ioMap, const Q23PortRecords& inPorts) {
  const SubPortConfiguration* voiceChat = inPorts.mHeadphonesVoiceChat;
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), voiceChat);
  ioMap.InsertOptionalPortSetting(0);
  // Three entries repeat the voice-chat record on purpose of the port records, where these models
  // share one headset slot; the other seven have separate records.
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
  // Runs once per process through the static's initializer. An exception leaves the static unset,
  // so a later call repeats the check, and nothing has been inserted by then.
  static const bool sMade = [&b] {
    if (b.mPorts == nullptr || b.mMicrophones == nullptr) {
      throw std::logic_error("Q23 call rows need the port records and the microphone groups");
    }
    Q23ConnectionMaps& maps = *b.mMaps;
    // Map 33 is for the output 'phpw', map 34 for its own microphone 'pmwi', and map 35 for 'pmbi'
    // used together with it.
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
    // The record holds the maximum volume from the first build's options and no other part. It
    // stays allocated because the map keeps referring to it.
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
  // Both call categories begin with this row. It replaces the category's base types by list A and
  // removes kSpeechDetection from that.
  row.Connect(kDownlink, FourCC("psto"), b.mMaps->Shared(6))
      .Connect(FourCC("psti"), kUplink, b.mMaps->Shared(5))
      .AlternateTypes({}, {kSpeechDetection}, &InitializeSpecificationTypeListA());
  DeviceModeSettings::InsertDefaultModeQueryFlag(row.ModeSettings());
  row.Append();
}

void BuildCallRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("cvcl"));
  // The maps are made before any row that uses them is connected; missing port records or
  // microphone groups stop the build here, with 'cvcl' begun but still without rows.
  MakeCallMaps(b);
  AppendCallFirstRow(row, b);

  // The captured filter is the only difference between the two calls. Quality 64 goes to these
  // rows and to 'phpb'; the wired, receiver and speaker rows use 32.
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
  row.Connect(kDownlink, FourCC("phpw"), maps[33])
      .Connect(FourCC("pmbi"), kUplink, maps[35])
      .TelephonyDrift(32)
      .Append();
  // Placed after the wired rows, so with a setting other than 0 the 'phpw' rows come ahead of
  // 'pleo'.
  bluetoothLE(RowFilters::SettingsAllButZero());
  row.Connect(kDownlink, FourCC("prec"), maps[25])
      .Connect(kDownlink, FourCC("phac"), maps[26])
      .Connect(FourCC("pmbi"), kUplink, maps[30])
      .TelephonyDrift(32)
      .Append();
  row.Connect(kDownlink, FourCC("prec"), maps[25]).Connect(FourCC("pmbi"), kUplink, maps[30]);
  ConnectHandsetNoiseCancellation(row, maps[28]);
  row.TelephonyDrift(32).Append();
  row.Connect(kDownlink, FourCC("pspk"), maps[27]).Connect(FourCC("pmbi"), kUplink, maps[32]);
  // The speaker row stays valid without 'pspr'; the input is added only for a telemetry port of 1,
  // and before the Append that closes the row.
  if (GetSpeakerPolicyDatabase().speakerTelemetryPort == 1) row.Connect(FourCC("pspr"), kAP, Empty());
  row.TelephonyDrift(32).AlternateTypes({}, {kSpeakerAlert}).Append();
}

// The first TTY rows; the later phase goes on with the list.
void BuildFirstTTYRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("ctty"));
  // Needed before the 'ptto' row, which takes its output record from map 36 and its input record
  // from map 37.
  MakeTTYMaps(b);
  AppendCallFirstRow(row, b);

  row.Connect(kDownlink, FourCC("ptto"), maps[36]).Connect(FourCC("ptti"), kUplink, maps[37]);
  // Sets the volume as the first value of the default mode; the InsertValue call after it adds
  // quality 32 for the same mode.
  row.ModeSettings()[kDefaultMode].mFirstValue.SetValue(b.mOptions.mDefaultModeDeviceVolumeDB.Value());
  DeviceModeSettings::InsertValue(row.ModeSettings(), kDefaultMode, 32);
  row.Append();

  // Closes the row connected just before it with quality 64. Filters and connections must already
  // be in place, because the lambda also appends.
  const auto withQuality64 = [&row] {
    DeviceModeSettings::InsertValue(row.ModeSettings(), kDefaultMode, 64);
    row.Append();
  };
  // This run appends five rows in all: the plain one, 'ptto', two for 'pleo' at setting 0, and
  // 'phpb'. The 'pleo' rows for other settings are left to the later phase.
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

// The order matters in two places: the alert routes check mOutputs before the FM rows read it, and
// the TTY list comes last because a later phase goes on with it. The same row object passes
// through all the builders, so each must append what it has filled before it returns.
void BuildFamilyRouteRowsFirst(Q23Build& ioBuild) {
  FamilyRouteRow row(ioBuild);
  BuildSystemSoundRows(row, ioBuild);
  BuildAlertRoutes(ioBuild);
  BuildFMRows(row, ioBuild);
  BuildMultiRouteRows(row, ioBuild);
  BuildVoiceMemoRows(row, ioBuild, FourCC("cvm "));
  BuildVoiceMemoRows(row, ioBuild, FourCC("cvmg"));
  BuildCallRows(row, ioBuild);
  BuildFirstTTYRows(row, ioBuild);
}

}  // namespace ox
