// The wired 'cpar' rows of the R47 and Q125 builders, which begin the list: the car, USB and line
// out, the wired headset, then the Bluetooth LE rows for a hearing aid always preferred and the
// hands-free output in hearing accessibility.
// Runs once inside the builder's run, on its thread.
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"
#include "routing/settings/RoutingSettings_R47_StandardRoutes.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace AlternateOXT;

// The car head unit's rows start from list A and offer no speech detection.
FamilyRouteRow& CarAlternates(FamilyRouteRow& ioRow) {
  return ioRow.AlternateTypes({}, {kSpeechDetection}, &InitializeSpecificationTypeListA());
}

void AppendR47CarRows(FamilyRouteRow& row, const R47PortRecords& ports, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& carAudio = R47RouteMap(ports.sSharedSystemAudioPortConfiguration);
  const ConnectionPropertiesMap& carOutput = R47RouteMap(ports.sSharedSystemOutputPortConfiguration);
  if (inConditions.mMorvish()) {
    row.Connect(kAP, FourCC("psto"), carAudio).Connect(FourCC("psti"), kAP, carAudio).Connect(FourCC("pcpt"), kAP, Empty());
    CarAlternates(row.Modes(kOnlyVoiceProcessingModesE())).Append();
  }
  row.Connect(kAP, FourCC("psto"), carAudio).Connect(FourCC("psti"), kAP, carAudio);
  CarAlternates(row).Append();
  row.Connect(kAP, FourCC("psto"), carOutput)
      .Connect(FourCC("pmbi"), kAP, R47RouteMap(ports.sBuiltInMicrophonePortConfiguration.get()));
  CarAlternates(row.Modes(kOnlyModeImlp())).Append();
  // The car test routes: both or neither.
  if (inConditions.mCarTestRoutes()) {
    row.Connect(kAP, FourCC("phpw"), R47RouteMap(ports.sWiredHeadphonesExtendedVolumePortConfiguration.get()))
        .Connect(FourCC("psti"), kAP, R47RouteMap(ports.sSharedSystemInputPortConfiguration));
    CarAlternates(row).Append();
    row.Connect(kAP, FourCC("psto"), carOutput)
        .Connect(FourCC("pmwi"), kAP, R47RouteMap(ports.sWiredMicrophonePortConfiguration.get()));
    CarAlternates(row).Append();
  }
}

void AppendR47WiredRows(FamilyRouteRow& row, const R47Build& b, const R47PortRecords& ports,
                        const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& external = R47RouteMap(ports.sExternalOutputPortConfiguration.get());
  const ConnectionPropertiesMap& headphones = R47RouteMap(ports.sWiredHeadphonesPortConfiguration.get());
  const ConnectionPropertiesMap& wiredMic = R47RouteMap(ports.sWiredMicrophonePortConfiguration.get());
  // USB and line out keep out of voice processing unless the defaults let them in.
  row.Connect(kAP, FourCC("puso"), external).Connect(FourCC("pusi"), kAP, Empty());
  if (!inConditions.mUSBInVoiceChat() && !inConditions.mCarTestRoutes()) row.Modes(kAllModesExceptVoiceProcessing());
  row.Append();
  row.Connect(kAP, FourCC("plou"), external).Connect(FourCC("pusi"), kAP, Empty());
  if (!inConditions.mUSBInVoiceChat()) row.Modes(kAllModesExceptVoiceProcessing());
  row.Append();

  if (inConditions.mMorvish()) {
    row.Connect(kAP, FourCC("phpw"), headphones).Connect(FourCC("pmwi"), kAP, wiredMic).Connect(FourCC("phwt"), kAP, Empty());
    row.Modes(kOnlyVoiceProcessingModesE());
    DeviceModeSettings::InsertDefaultDeviceValue(row.ModeSettings(), kRoutingDefaultMode);
    DeviceModeSettings::InsertDefaultDeviceDefaultModeValue(row.ModeSettings());
    row.Append();
  }
  row.Connect(kAP, FourCC("phpw"), headphones).Connect(FourCC("pmwi"), kAP, wiredMic);
  if (!b.mQ125) row.Modes(kAllModesExceptImlp());
  CullR47WiredHeadsetChatStreams(b, row);
  row.Append();
  row.Connect(kAP, FourCC("pscp"), Empty()).Connect(FourCC("pmwi"), kAP, wiredMic).NoAlternateTypes().Append();
}

// The hands-free output offers the other devices' microphones in hearing accessibility only.
void AppendR47HandsFreeAccessibilityRows(FamilyRouteRow& row, const R47Build& b, const R47PortRecords& ports) {
  const ConnectionPropertiesMap& bluetooth = R47RouteMap(ports.sBluetoothOutputPortConfiguration.get());
  row.Connect(kAP, FourCC("pleo"), bluetooth)
      .Connect(FourCC("pmwi"), kAP, R47RouteMap(ports.sWiredMicrophonePortConfiguration.get()))
      .Modes(kOnlyModeHacc())
      .AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute})
      .Append();
  const struct {
    uint32_t input;
    const ConnectionPropertiesMap& map;
  } inputs[] = {
      {FourCC("pmwi"), R47RouteMap(ports.sWiredMicrophonePortConfiguration.get())},
      {FourCC("pusi"), Empty()},
      {FourCC("pmbi"), R47PairedBuiltInMicrophone(b)},
  };
  for (const auto& input : inputs) {
    row.Connect(kAP, FourCC("phpb"), bluetooth).Connect(input.input, kAP, input.map).Modes(kOnlyModeHacc()).Append();
  }
}

}  // namespace

const ConnectionPropertiesMap& R47PairedBuiltInMicrophone(const R47Build& inBuild) {
  const R47PortRecords& ports = R47RoutePorts(inBuild);
  return R47RouteMap(inBuild.mQ125 ? ports.sBuiltInMicrophonePortConfiguration.get()
                                   : ports.sBuiltInMicrophoneAltPortConfiguration.get());
}

void CullR47WiredHeadsetChatStreams(const R47Build& inBuild, FamilyRouteRow& ioRow) {
  if (inBuild.mQ125) {
    ioRow.DefaultDeviceInChatModes();
    return;
  }
  for (const uint32_t mode : {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc")}) {
    DeviceModeSettings::InsertDefaultDeviceValue(ioRow.ModeSettings(), mode);
  }
}

void AppendR47BluetoothLEInputRows(const R47Build& inBuild, FamilyRouteRow& ioRow,
                                   const RouteRowConditions& inConditions,
                                   const RowFilters::SettingsFilter& inHearingAidSetting) {
  const R47PortRecords& ports = R47RoutePorts(inBuild);
  const ConnectionPropertiesMap& bluetooth = R47RouteMap(ports.sBluetoothOutputPortConfiguration.get());
  const ConnectionPropertiesMap& builtInMic = R47PairedBuiltInMicrophone(inBuild);
  const auto append = [&] {
    ioRow.Settings(inHearingAidSetting).AlternateTypes({kLocalSystemSoundForBTLEHearingAidPrimaryRoute}).Append();
  };
  // The LE input in voice processing, the USB input outside it: R47 puts the LE input first.
  const auto withOwnInput = [&] {
    ioRow.Connect(kAP, FourCC("pleo"), Empty()).Connect(FourCC("plei"), kAP, Empty()).Modes(kOnlyVoiceProcessingModes());
    append();
  };
  const auto withUSBInput = [&] {
    ioRow.Connect(kAP, FourCC("pleo"), bluetooth)
        .Connect(FourCC("pusi"), kAP, Empty())
        .Modes(kAllModesExceptVoiceProcessing());
    append();
  };
  if (inBuild.mQ125) {
    withUSBInput();
    withOwnInput();
  } else {
    withOwnInput();
    withUSBInput();
  }
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, FourCC("pleo"), bluetooth)
        .Connect(FourCC("pmbi"), kAP, builtInMic)
        .Connect(FourCC("plet"), kAP, Empty())
        .Modes(kOnlyVoiceProcessingModesE());
    append();
  }
  ioRow.Connect(kAP, FourCC("pleo"), bluetooth).Connect(FourCC("pmbi"), kAP, builtInMic);
  append();
}

void BuildR47PlayAndRecordWired(R47Build& ioBuild, const RouteRowConditions& inConditions) {
  if (ioBuild.mRow == nullptr) throw std::logic_error("R47 route rows need the route row");
  FamilyRouteRow& row = *ioBuild.mRow;
  const R47PortRecords& ports = R47RoutePorts(ioBuild);
  row.BeginCategory(FourCC("cpar"));
  AppendR47CarRows(row, ports, inConditions);
  AppendR47WiredRows(row, ioBuild, ports, inConditions);
  AppendR47BluetoothLEInputRows(ioBuild, row, inConditions, RowFilters::SettingsOnlyZero());
  AppendR47HandsFreeAccessibilityRows(row, ioBuild, ports);
}

void BuildR47PlayAndRecordWired(R47Build& ioBuild) {
  BuildR47PlayAndRecordWired(ioBuild, RouteRowConditions::Product());
}

}  // namespace ox
