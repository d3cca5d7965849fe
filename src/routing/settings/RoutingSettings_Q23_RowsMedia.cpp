// The Q23 family's media lists: system sounds, the alert broadcasts, the FM categories,
// multi-route and the two voice-memo categories. Runs once inside the builder's run, on its thread.
#include "routing/settings/RoutingSettings_Q23.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Q23_Outputs.h"
#include "routing/settings/RoutingSettings_Q23_RowsCalls.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace AlternateOXT;

void BuildSystemSoundRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("csav"));
  const std::vector<uint32_t>& listA = InitializeSpecificationTypeListA();

  row.Connect(kAP, FourCC("psto"), b.mMaps->Shared(3)).AlternateTypes({}, {}, &listA).Append();
  row.Connect(kAP, FourCC("plms"), maps[12]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("plma"), maps[12]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("phdm"), maps[12]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("puso"), maps[12]).Append();
  row.Connect(kAP, FourCC("puio"), maps[12]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("plou"), maps[12]).Append();
  row.Connect(kAP, FourCC("phpw"), maps[14]).Append();
  row.Connect(kAP, FourCC("pscp"), maps[14]).Append();
  row.Connect(kAP, FourCC("pleo"), maps[16])
      .Settings(RowFilters::SettingsOnlyZero())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  row.Connect(kAP, FourCC("phpb"), Empty()).Modes(kOnlyModeVprm()).Append();
  row.Connect(kAP, FourCC("phpB"), maps[16]).AlternateTypes({kLocalSystemSoundBluetoothSpeakerPrimaryRoute}).Append();
  row.Connect(kAP, FourCC("pleo"), maps[16])
      .Settings(RowFilters::SettingsAllButZero())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  row.Connect(kAP, FourCC("pspk"), maps[8]).AlternateTypes({kNembraOutputForSpeaker}).Append();
  row.Connect(kAP, FourCC("psta"), Empty()).AlternateTypes({}, {kSpeakerAlert}).Append();

  row.Connect(kAP, FourCC("pnul"), Empty());
  // Made once per process: later builds reuse the first build's answer.
  static const AlternateOXTSpecificationList* const sActuatorSpecifications =
      new AlternateOXTSpecificationList(CreateSpecifications(b.mAlternateOXTTypes, {kActuator}));
  row.Specifications(sActuatorSpecifications->empty() ? nullptr : sActuatorSpecifications).Append();
}

// Each alert plays on every output present at once.
void BuildAlertRoutes(Q23Build& b) {
  if (b.mOutputs == nullptr) throw std::logic_error("Q23 alert routes need the output side's chains");
  const Q23OutputRecords& outputs = *b.mOutputs;
  const Q23ConnectionMaps& maps = *b.mMaps;
  const RoutingSettings_Q23::BroadcastRouteRequest request{&b.mAlternateOXTTypes, b.mTetheredMode, b.mMaps};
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
    list.clear();
    list.push_back(
        RoutingSettings_Q23::MakeBroadcastRoute(request, alert.variant, alert.speakerMap, alert.speakerChains));
  }
}

void BuildFMRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("cfmp"));
  row.Connect(kAP, FourCC("pspk"), maps[8]);
  DeviceModeSettings::InsertDSPChainConfigVectorCopy(row.ModeSettings(),
                                                     MakeSpeakerChainList(b.mOutputs->mSpeakerRingtone));
  if (GetSpeakerPolicyDatabase().defaultChannelConfiguration == 0) {
    DeviceModeSettings::InsertDefaultModeValue(row.ModeSettings());
  }
  row.Append();

  row.BeginCategory(FourCC("cfma"));
  row.Connect(kAP, FourCC("phpB"), maps[16]).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("pnul"), Empty()).NoAlternateTypes().Append();
}

// One input with every output it can be heard on; the outputs are optional.
void BuildMultiRouteRows(FamilyRouteRow& row, Q23Build& b) {
  Q23ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("cmul"));
  if (RunTimeDefaults::EnableKestrinTesting()) {
    row.Connect(FourCC("psti"), kAP, b.mMaps->Shared(4))
        .Connect(kAP, FourCC("psto"), b.mMaps->Shared(4))
        .Connect(FourCC("pmwi"), kAP, maps[7])
        .Connect(kAP, FourCC("phpw"), maps[14])
        .Append();
  }
  if (RunTimeDefaults::AllowVibeInMultiRoute()) {
    row.Connect(FourCC("pmbi"), kAP, maps[2])
        .Connect(kAP, FourCC("pact"), maps[13])
        .Connect(kAP, FourCC("pspk"), maps[8])
        .Connect(kAP, FourCC("phpw"), maps[14], kOptional)
        .Append();
  }
  const auto externalOutputs = [&](bool inVemlaOutput) {
    row.Connect(kAP, FourCC("puso"), maps[12], kOptional);
    if (inVemlaOutput) row.Connect(kAP, FourCC("puio"), maps[12], kOptional);
    row.Connect(kAP, FourCC("phdm"), maps[12], kOptional)
        .Connect(kAP, FourCC("plou"), maps[12], kOptional)
        .Connect(kAP, FourCC("phpw"), maps[14], kOptional)
        .Connect(kAP, FourCC("pscp"), Empty(), kOptional);
  };
  row.Connect(FourCC("pusi"), kAP, Empty());
  externalOutputs(false);
  row.Append();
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

  row.Connect(FourCC("pusi"), kAP, Empty()).Connect(kAP, FourCC("pspk"), maps[8]).Append();
  row.Connect(FourCC("pmwi"), kAP, maps[7]).Connect(kAP, FourCC("pspk"), maps[8]).Append();
  row.Connect(FourCC("pmbi"), kAP, maps[4])
      .Connect(kAP, FourCC("pspk"), maps[8])
      .AlternateTypes({}, {kSpeakerAlert})
      .Append();
}

// 'cvm ' and 'cvmg' differ only in the HFP row's map and the handset rows 'cvm ' has.
void BuildVoiceMemoRows(FamilyRouteRow& row, Q23Build& b, uint32_t inCategory) {
  Q23ConnectionMaps& maps = *b.mMaps;
  const bool withHandset = inCategory == FourCC("cvm ");
  row.BeginCategory(inCategory);
  row.Connect(kAP, FourCC("psto"), b.mMaps->Shared(7))
      .AlternateTypes({}, {}, &InitializeSpecificationTypeListA())
      .Append();
  row.Connect(kAP, FourCC("pleo"), maps[16])
      .Settings(RowFilters::SettingsOnlyZero())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  row.Connect(kAP, FourCC("phpb"), withHandset ? maps[16] : Empty()).Append();
  row.Connect(kAP, FourCC("phpB"), maps[16]).Append();
  row.Connect(kAP, FourCC("pleo"), maps[16])
      .Settings(RowFilters::SettingsAllButZero())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  row.Connect(kAP, FourCC("phpw"), maps[14]).Append();
  if (withHandset) {
    row.Connect(kAP, FourCC("prec"), maps[21])
        .Connect(kAP, FourCC("phac"), maps[23])
        .AlternateTypes({}, {kSpeechDetection})
        .Append();
    row.Connect(kAP, FourCC("prec"), maps[21]);
    ConnectQ23HandsetNoiseCancellation(row, maps[28]);
    row.AlternateTypes({}, {kSpeechDetection}).Append();
  }
  row.Connect(kAP, FourCC("pspk"), maps[8]).AlternateTypes({kNembraOutputForSpeaker}, {kSpeakerAlert}).Append();
}

}  // namespace

void BuildQ23MediaRows(Q23Build& ioBuild) {
  FamilyRouteRow row(ioBuild);
  BuildSystemSoundRows(row, ioBuild);
  BuildAlertRoutes(ioBuild);
  BuildFMRows(row, ioBuild);
  BuildMultiRouteRows(row, ioBuild);
  BuildVoiceMemoRows(row, ioBuild, FourCC("cvm "));
  BuildVoiceMemoRows(row, ioBuild, FourCC("cvmg"));
}

}  // namespace ox
