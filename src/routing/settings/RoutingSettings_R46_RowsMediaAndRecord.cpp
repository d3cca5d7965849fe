// The R46 media lists and the record list, built before play and record: 'csav', the four alert
// broadcasts, the FM categories, multi-route, 'cvm ' and 'crec'. Runs once inside the builder's run, on its thread.
#include "routing/settings/RoutingSettings_R46_RowsMediaAndRecord.h"

#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "device/AlternateDeviceOptions.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "routing/settings/RoutingSettings_R46_Outputs.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace AlternateOXT;

const ConnectionPropertiesMap& Shared(const ConnectionPropertiesMap* inMap) {
  if (inMap == nullptr) throw std::logic_error("R46 route row refers to a shared default map that is not built");
  return *inMap;
}

// The rows of these categories offer no remote, Nembra-output or call alternate.
FamilyRouteRow& WithoutRemoteNembraOrCall(FamilyRouteRow& ioRow) {
  return ioRow.AlternateTypes({}, {kOptionalRemote, kOptionalNembraOutput, kCallTelmar});
}

// A Bluetooth LE output: before the other Bluetooth outputs for a hearing aid always preferred,
// after them otherwise.
void AppendBluetoothLE(FamilyRouteRow& ioRow, const ConnectionPropertiesMap& inMap,
                       const RowFilters::SettingsFilter& inHearingAidSetting) {
  ioRow.Connect(kAP, FourCC("pleo"), inMap)
      .Settings(inHearingAidSetting)
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
}

void BuildStandardAVRows(FamilyRouteRow& row, const R46ConnectionMaps& maps) {
  const std::vector<uint32_t>& listA = InitializeSpecificationTypeListA();
  row.BeginCategory(FourCC("csav"));
  const ConnectionPropertiesMap& external = maps.mExternalOutputConnectionProperties;
  const ConnectionPropertiesMap& bluetooth = maps.mBluetoothOutputConnectionProperties;
  row.Connect(kAP, FourCC("psto"), Shared(maps.mSharedConnectionProperties2Ref)).AlternateTypes({}, {}, &listA).Append();
  for (const uint32_t output : {FourCC("plms"), FourCC("plma"), FourCC("phdm"), FourCC("pdsp")}) {
    row.Connect(kAP, output, external).AlternateTypes({kLocal}).Append();
  }
  row.Connect(kAP, FourCC("puso"), external).Append();
  row.Connect(kAP, FourCC("puio"), external).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("ptbo"), external).Append();
  row.Connect(kAP, FourCC("plou"), external).Append();
  row.Connect(kAP, FourCC("phpw"), maps.mWiredHeadphonesConnectionProperties).Append();
  row.Connect(kAP, FourCC("pscp"), Empty()).Append();
  AppendBluetoothLE(row, bluetooth, RowFilters::SettingsOnlyZero());
  row.Connect(kAP, FourCC("phpb"), Empty()).Modes(kOnlyModeVprm()).Append();
  row.Connect(kAP, FourCC("phpB"), bluetooth).AlternateTypes({kLocalSystemSoundBluetoothSpeakerPrimaryRoute}).Append();
  AppendBluetoothLE(row, bluetooth, RowFilters::SettingsAllButZero());
  row.Connect(kAP, FourCC("pspk"), maps.mSpeakerConnectionProperties).AlternateTypes({kNembraOutputForSpeaker}).Append();
  row.Connect(kAP, FourCC("psta"), Empty())
      .AlternateTypes({}, {kSpeakerAlert, kOptionalRemote, kOptionalNembraOutput, kCallTelmar})
      .Append();
  row.Connect(kAP, FourCC("pnul"), Empty()).NoAlternateTypes().Append();
}

// Each alert plays on every output present at once; 'cemm' takes the 'cema' list.
void BuildBroadcastLists(R46Build& b) {
  const R46ConnectionMaps& maps = *b.mMaps;
  const RoutingSettings_R46::BroadcastRouteRequest request{&b.mAlternateOXTTypes, b.mTetheredMode, &maps};
  const struct {
    uint32_t category;
    uint32_t variant;
    const ConnectionPropertiesMap& speakerMap;
  } alerts[] = {
      {FourCC("crng"), 0, maps.mRingtoneSpeakerConnectionProperties},
      {FourCC("crnp"), 1, maps.mRingtoneSpeakerConnectionProperties},
      {FourCC("calm"), 2, maps.mAlarmSpeakerConnectionProperties},
      {FourCC("cema"), 3, maps.mRingtoneSpeakerConnectionProperties},
  };
  for (const auto& alert : alerts) {
    PrioritizedRouteList& list = b.mRouteLists[alert.category];
    list.clear();
    list.push_back(RoutingSettings_R46::MakeBroadcastRoute(request, alert.variant, alert.speakerMap));
  }
}

void BuildFMRows(FamilyRouteRow& row, const R46Build& b) {
  const R46ConnectionMaps& maps = *b.mMaps;
  row.BeginCategory(FourCC("cfmp"));
  row.Connect(kAP, FourCC("pspk"), maps.mSpeakerConnectionProperties);
  DeviceModeSettings::InsertDSPChainConfigVectorCopy(row.ModeSettings(),
                                                     MakeSpeakerChainList(b.mOutputs->mSpeakerRingtoneChainConfigs));
  row.AlternateTypes({kSpeechDetection}, {kOptionalRemote, kOptionalNembraOutput, kCallTelmar}).Append();

  row.BeginCategory(FourCC("cfma"));
  row.Connect(kAP, FourCC("phpB"), maps.mBluetoothOutputConnectionProperties).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("pnul"), Empty()).NoAlternateTypes().Append();
}

// One required input with every output it can be heard on, then each input with the speaker.
void BuildMultiRouteRows(FamilyRouteRow& row, const R46ConnectionMaps& maps, const RouteRowConditions& inConditions) {
  row.BeginCategory(FourCC("cmul"));
  const ConnectionPropertiesMap& external = maps.mExternalOutputConnectionProperties;
  const auto withOutputs = [&](std::initializer_list<uint32_t> inUSBAndThunderbolt) {
    for (const uint32_t output : inUSBAndThunderbolt) row.Connect(kAP, output, external, kOptional);
    row.Connect(kAP, FourCC("phdm"), external, kOptional)
        .Connect(kAP, FourCC("pdsp"), external, kOptional)
        .Connect(kAP, FourCC("plou"), external, kOptional)
        .Connect(kAP, FourCC("phpw"), maps.mWiredHeadphonesConnectionProperties, kOptional)
        .Connect(kAP, FourCC("pscp"), Empty(), kOptional);
    WithoutRemoteNembraOrCall(row).Append();
  };
  const std::initializer_list<uint32_t> everyExternal = {FourCC("puso"), FourCC("puio"), FourCC("ptbo")};
  row.Connect(FourCC("pusi"), kAP, Empty());
  withOutputs({FourCC("puso")});
  if (inConditions.mVemlaInput()) {
    row.Connect(FourCC("puii"), kAP, Empty());
    withOutputs({FourCC("puso"), FourCC("puio")});
  }
  row.Connect(FourCC("pmwi"), kAP, maps.mWiredMicConnectionProperties);
  withOutputs(everyExternal);
  row.Connect(FourCC("pmbi"), kAP, maps.mBuiltInMicExternalOutputConnectionProperties);
  withOutputs(everyExternal);

  const struct {
    uint32_t input;
    const ConnectionPropertiesMap& map;
  } withSpeaker[] = {
      {FourCC("pusi"), Empty()},
      {FourCC("ptbi"), Empty()},
      {FourCC("pmwi"), maps.mWiredMicConnectionProperties},
      {FourCC("pmbi"), maps.mBuiltInMicConnectionProperties},
  };
  for (const auto& input : withSpeaker) {
    row.Connect(input.input, kAP, input.map).Connect(kAP, FourCC("pspk"), maps.mSpeakerConnectionProperties);
    WithoutRemoteNembraOrCall(row).Append();
  }
}

void BuildVoiceMemoRows(FamilyRouteRow& row, const R46ConnectionMaps& maps) {
  row.BeginCategory(FourCC("cvm "));
  const ConnectionPropertiesMap& bluetooth = maps.mBluetoothOutputConnectionProperties;
  row.Connect(kAP, FourCC("psto"), Shared(maps.mSharedConnectionProperties6Ref))
      .AlternateTypes({}, {}, &InitializeSpecificationTypeListA())
      .Append();
  AppendBluetoothLE(row, bluetooth, RowFilters::SettingsOnlyZero());
  row.Connect(kAP, FourCC("phpb"), Empty()).Append();
  row.Connect(kAP, FourCC("phpB"), bluetooth).Append();
  AppendBluetoothLE(row, bluetooth, RowFilters::SettingsAllButZero());
  row.Connect(kAP, FourCC("phpw"), maps.mWiredHeadphonesConnectionProperties).Append();
  row.Connect(kAP, FourCC("pspk"), maps.mSpeakerConnectionProperties).AlternateTypes({kNembraOutputForSpeaker}).Append();
}

void BuildRecordingRows(FamilyRouteRow& row, const R46ConnectionMaps& maps, const RouteRowConditions& inConditions) {
  row.BeginCategory(FourCC("crec"));
  row.Connect(FourCC("psti"), kAP, Shared(maps.mSharedConnectionProperties1Ref))
      .AlternateTypes({}, {kOptionalRemote, kOptionalNembraOutput, kCallTelmar, kSpeakerAlert})
      .Append();
  for (const uint32_t input : {FourCC("pusi"), FourCC("ptbi"), FourCC("pmbt")}) {
    WithoutRemoteNembraOrCall(row.Connect(input, kAP, Empty())).Append();
  }
  WithoutRemoteNembraOrCall(row.Connect(FourCC("pmwi"), kAP, maps.mWiredMicRecordConnectionProperties)).Append();
  // Voice recognition hears the speaker's tap stream too where the device can barge in.
  row.Connect(FourCC("pmbi"), kAP, maps.mBuiltInMicRecordConnectionProperties);
  if (inConditions.mBargeIn()) row.Connect(FourCC("pstp"), kAP, Empty());
  WithoutRemoteNembraOrCall(row.Modes(kOnlyModesVrcgVromVhstVrnb())).Append();
  WithoutRemoteNembraOrCall(row.Connect(FourCC("pmbi"), kAP, maps.mBuiltInMicRecordConnectionProperties)).Append();
}

}  // namespace

void BuildR46MediaAndRecordRows(R46Build& ioBuild, const RouteRowConditions& inConditions) {
  if (ioBuild.mMaps == nullptr || ioBuild.mOutputs == nullptr) {
    throw std::logic_error("R46 route rows need the connection maps and the output chains");
  }
  // The options carry no alternate-device choices of their own: the product's types alone count.
  ioBuild.mAlternateDeviceOptions = AlternateDeviceOptions{};
  FamilyRouteRow row(ioBuild);
  const R46ConnectionMaps& maps = *ioBuild.mMaps;
  BuildStandardAVRows(row, maps);
  BuildBroadcastLists(ioBuild);
  BuildFMRows(row, ioBuild);
  BuildMultiRouteRows(row, maps, inConditions);
  BuildVoiceMemoRows(row, maps);
  BuildRecordingRows(row, maps, inConditions);
}

void BuildR46MediaAndRecordRows(R46Build& ioBuild) { BuildR46MediaAndRecordRows(ioBuild, RouteRowConditions::Product()); }

}  // namespace ox
