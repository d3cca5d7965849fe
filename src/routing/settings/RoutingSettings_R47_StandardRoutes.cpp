// The first route lists of the R47 and Q125 builders: 'csav', the four alert broadcasts, the FM
// categories, multi-route, 'cvm ' and 'crec'. Runs once inside the builder's run, on its thread.
#include "routing/settings/RoutingSettings_R47_StandardRoutes.h"

#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace AlternateOXT;

// Q125's null output offers the actuator alone, when the product has one; R47's offers nothing.
const AlternateOXTSpecificationList* NullOutputSpecifications(const R47Build& inBuild) {
  if (!inBuild.mQ125) return nullptr;
  // Made once per process: later builds reuse the first build's answer.
  static const AlternateOXTSpecificationList* const sActuatorOnlySpecifications =
      new AlternateOXTSpecificationList(CreateSpecifications(inBuild.mAlternateOXTTypes, {kActuator}));
  return sActuatorOnlySpecifications->empty() ? nullptr : sActuatorOnlySpecifications;
}

// A Bluetooth LE output with its hearing-aid route setting; null admits every setting.
void AppendR47BluetoothLE(FamilyRouteRow& ioRow, const R47PortRecords& inPorts,
                          const RowFilters::SettingsFilter* inHearingAidSetting) {
  ioRow.Connect(kAP, FourCC("pleo"), R47RouteMap(inPorts.sBluetoothOutputPortConfiguration.get()));
  if (inHearingAidSetting != nullptr) ioRow.Settings(*inHearingAidSetting);
  ioRow.AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute}).Append();
}

void BuildR47StandardAVRows(FamilyRouteRow& row, const R47Build& b, const R47PortRecords& ports) {
  const std::vector<uint32_t>& listA = InitializeSpecificationTypeListA();
  row.BeginCategory(FourCC("csav"));
  const ConnectionPropertiesMap& external = R47RouteMap(ports.sExternalOutputPortConfiguration.get());
  const ConnectionPropertiesMap& bluetooth = R47RouteMap(ports.sBluetoothOutputPortConfiguration.get());
  row.Connect(kAP, FourCC("psto"), R47RouteMap(ports.sSharedSystemOutputPortConfiguration))
      .AlternateTypes({}, {}, &listA)
      .Append();
  for (const uint32_t output : {FourCC("plms"), FourCC("plma"), FourCC("phdm")}) {
    row.Connect(kAP, output, external).AlternateTypes({kLocal}).Append();
  }
  row.Connect(kAP, FourCC("puso"), external).Append();
  row.Connect(kAP, FourCC("puio"), external).AlternateTypes({kLocal}).Append();
  row.Connect(kAP, FourCC("plou"), external).Append();
  row.Connect(kAP, FourCC("phpw"), R47RouteMap(ports.sWiredHeadphonesPortConfiguration.get())).Append();
  row.Connect(kAP, FourCC("pscp"), Empty()).NoAlternateTypes().Append();
  const RowFilters::SettingsFilter onlyAlways = RowFilters::SettingsOnlyZero();
  AppendR47BluetoothLE(row, ports, &onlyAlways);
  row.Connect(kAP, FourCC("phpb"), Empty()).Modes(kOnlyModeVprm()).Append();
  row.Connect(kAP, FourCC("phpB"), bluetooth).AlternateTypes({kLocalSystemSoundBluetoothSpeakerPrimaryRoute}).Append();
  // Q125 keeps the LE output after A2DP whatever the hearing-aid setting.
  const RowFilters::SettingsFilter unlessAlways = RowFilters::SettingsAllButZero();
  AppendR47BluetoothLE(row, ports, b.mQ125 ? nullptr : &unlessAlways);
  row.Connect(kAP, FourCC("pspk"), R47RouteMap(ports.sSpeakerPortConfiguration.get()));
  if (!b.mQ125) row.AlternateTypes({kNembraOutputForSpeaker}, {kSpeakerAlert});
  row.Append();
  row.Connect(kAP, FourCC("psta"), Empty())
      .AlternateTypes({}, {kOptionalRemote, kCallTelmar, kSpeakerAlert, kOptionalNembraOutput})
      .Append();
  row.Connect(kAP, FourCC("pnul"), Empty()).Specifications(NullOutputSpecifications(b)).Append();
}

void BuildR47FMRows(FamilyRouteRow& row, const R47Build& b, const R47PortRecords& ports) {
  row.BeginCategory(FourCC("cfmp"));
  row.Connect(kAP, FourCC("pspk"), R47RouteMap(ports.sSpeakerPortConfiguration.get()));
  DeviceModeSettings::InsertDSPChainConfigVectorCopy(row.ModeSettings(), {&b.mPlayback->sSpeakerRingtoneChain});
  // Q125's speaker plays FM in one channel.
  if (b.mQ125) DeviceModeSettings::InsertDefaultModeValue(row.ModeSettings());
  row.AlternateTypes({kSpeechDetection}, {kOptionalRemote, kCallTelmar, kOptionalNembraOutput}).Append();

  row.BeginCategory(FourCC("cfma"));
  row.Connect(kAP, FourCC("phpB"), R47RouteMap(ports.sBluetoothOutputPortConfiguration.get()))
      .AlternateTypes({kLocal})
      .Append();
  row.Connect(kAP, FourCC("pnul"), Empty()).Specifications(NullOutputSpecifications(b)).Append();
}

// The inputs of these categories offer no remote, call or Nembra-output alternate; those that
// reach the speaker or the car none for the speaker alert either.
FamilyRouteRow& R47InputAlternates(FamilyRouteRow& ioRow, bool inWithoutSpeakerAlert = false) {
  if (inWithoutSpeakerAlert) {
    return ioRow.AlternateTypes({}, {kOptionalRemote, kCallTelmar, kSpeakerAlert, kOptionalNembraOutput});
  }
  return ioRow.AlternateTypes({}, {kOptionalRemote, kCallTelmar, kOptionalNembraOutput});
}

// One input with every output it can be heard on at once, then each input with the speaker.
void BuildR47MultiRouteRows(FamilyRouteRow& row, const R47Build& b, const R47PortRecords& ports,
                            const RouteRowConditions& inConditions) {
  row.BeginCategory(FourCC("cmul"));
  const ConnectionPropertiesMap& external = R47RouteMap(ports.sExternalOutputPortConfiguration.get());
  const ConnectionPropertiesMap& headphones = R47RouteMap(ports.sWiredHeadphonesPortConfiguration.get());
  const ConnectionPropertiesMap& wiredMic = R47RouteMap(ports.sWiredMicrophonePortConfiguration.get());
  const ConnectionPropertiesMap& speaker = R47RouteMap(ports.sSpeakerPortConfiguration.get());
  const auto withOutputs = [&](bool inVemlaOutput) {
    row.Connect(kAP, FourCC("puso"), external, kOptional);
    if (inVemlaOutput) row.Connect(kAP, FourCC("puio"), external, kOptional);
    row.Connect(kAP, FourCC("phdm"), external, kOptional)
        .Connect(kAP, FourCC("plou"), external, kOptional)
        .Connect(kAP, FourCC("phpw"), headphones, kOptional)
        .Connect(kAP, FourCC("pscp"), Empty(), kOptional);
    R47InputAlternates(row).Append();
  };
  if (inConditions.mCarTestRoutes()) {
    const ConnectionPropertiesMap& car = R47RouteMap(ports.sSharedSystemAudioPortConfiguration);
    row.Connect(FourCC("psti"), kAP, car)
        .Connect(kAP, FourCC("psto"), car)
        .Connect(FourCC("pmwi"), kAP, wiredMic)
        .Connect(kAP, FourCC("phpw"), headphones);
    R47InputAlternates(row, true).Append();
  }
  row.Connect(FourCC("pusi"), kAP, Empty());
  withOutputs(false);
  if (inConditions.mVemlaInput()) {
    row.Connect(FourCC("puii"), kAP, Empty());
    withOutputs(true);
  }
  row.Connect(FourCC("pmwi"), kAP, wiredMic);
  withOutputs(true);
  row.Connect(FourCC("pmbi"), kAP, R47RouteMap(ports.sBuiltInMicrophonePortConfiguration.get()));
  withOutputs(true);

  const ConnectionPropertiesMap* builtInWithSpeaker =
      b.mQ125 ? ports.sBuiltInMicrophonePortConfiguration.get() : ports.sBuiltInMicrophoneAltPortConfiguration.get();
  const struct {
    uint32_t input;
    const ConnectionPropertiesMap& map;
  } withSpeaker[] = {
      {FourCC("pusi"), Empty()},
      {FourCC("pmwi"), wiredMic},
      {FourCC("pmbi"), R47RouteMap(builtInWithSpeaker)},
  };
  for (const auto& input : withSpeaker) {
    row.Connect(input.input, kAP, input.map).Connect(kAP, FourCC("pspk"), speaker);
    R47InputAlternates(row, true).Append();
  }
}

void BuildR47VoiceMemoRows(FamilyRouteRow& row, const R47PortRecords& ports) {
  row.BeginCategory(FourCC("cvm "));
  const ConnectionPropertiesMap& bluetooth = R47RouteMap(ports.sBluetoothOutputPortConfiguration.get());
  row.Connect(kAP, FourCC("psto"), R47RouteMap(ports.sSharedVoiceOutputPortConfiguration))
      .AlternateTypes({}, {}, &InitializeSpecificationTypeListA())
      .Append();
  const RowFilters::SettingsFilter onlyAlways = RowFilters::SettingsOnlyZero();
  const RowFilters::SettingsFilter unlessAlways = RowFilters::SettingsAllButZero();
  AppendR47BluetoothLE(row, ports, &onlyAlways);
  row.Connect(kAP, FourCC("phpb"), Empty()).Append();
  row.Connect(kAP, FourCC("phpB"), bluetooth).Append();
  AppendR47BluetoothLE(row, ports, &unlessAlways);
  row.Connect(kAP, FourCC("phpw"), R47RouteMap(ports.sWiredHeadphonesPortConfiguration.get())).Append();
  row.Connect(kAP, FourCC("pspk"), R47RouteMap(ports.sSpeakerPortConfiguration.get()))
      .AlternateTypes({kNembraOutputForSpeaker}, {kSpeakerAlert})
      .Append();
}

void BuildR47RecordingRows(FamilyRouteRow& row, const R47PortRecords& ports) {
  row.BeginCategory(FourCC("crec"));
  R47InputAlternates(row.Connect(FourCC("psti"), kAP, R47RouteMap(ports.sSharedSystemInputPortConfiguration)), true)
      .Append();
  for (const uint32_t input : {FourCC("pusi"), FourCC("pmbt")}) {
    R47InputAlternates(row.Connect(input, kAP, Empty())).Append();
  }
  row.Connect(FourCC("pmwi"), kAP, R47RouteMap(ports.sWiredMicrophoneRecordingPortConfiguration.get()));
  R47InputAlternates(row).Append();
  row.Connect(FourCC("pmbi"), kAP, R47RouteMap(ports.sBuiltInMicrophoneRecordingPortConfiguration.get()));
  R47InputAlternates(row).Append();
}

}  // namespace

bool R47RouteMapsBuilt(const R47Build& inBuild) {
  return R47RoutePorts(inBuild).sSpeakerPortConfiguration != nullptr;
}

const R47PortRecords& R47RoutePorts(const R47Build& inBuild) {
  if (inBuild.mPorts == nullptr) throw std::logic_error("R47 route rows need the port configurations");
  return *inBuild.mPorts;
}

const ConnectionPropertiesMap& R47RouteMap(const ConnectionPropertiesMap* inMap) {
  if (inMap == nullptr) throw std::logic_error("R47 route row refers to a port configuration that is not built");
  return *inMap;
}

void BuildR47StandardRoutes(R47Build& ioBuild, const RouteRowConditions& inConditions) {
  if (ioBuild.mRow == nullptr || ioBuild.mPlayback == nullptr) {
    throw std::logic_error("R47 route rows need the route row and the playback chains");
  }
  FamilyRouteRow& row = *ioBuild.mRow;
  const R47PortRecords& ports = R47RoutePorts(ioBuild);
  BuildR47StandardAVRows(row, ioBuild, ports);
  BuildR47BroadcastLists(ioBuild);
  BuildR47FMRows(row, ioBuild, ports);
  BuildR47MultiRouteRows(row, ioBuild, ports, inConditions);
  BuildR47VoiceMemoRows(row, ports);
  BuildR47RecordingRows(row, ports);
}

void BuildR47StandardRoutes(R47Build& ioBuild) { BuildR47StandardRoutes(ioBuild, RouteRowConditions::Product()); }

}  // namespace ox
