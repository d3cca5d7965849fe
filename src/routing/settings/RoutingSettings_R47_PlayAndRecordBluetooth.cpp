// The Bluetooth 'cpar' rows of the R47 and Q125 builders, after the wired ones: hands-free and
// A2DP, the other Bluetooth LE rows, then the wired headphones and capture with a non-headset
// input, the streaming outputs and the speaker with the USB input. Runs once inside the builder's run, on its thread.
#include <stdexcept>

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

void AppendR47HandsFreeAndA2DPRows(FamilyRouteRow& row, const R47Build& b, const R47PortRecords& ports,
                                   const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& bluetooth = R47RouteMap(ports.sBluetoothOutputPortConfiguration.get());
  const ConnectionPropertiesMap& builtInMic = R47PairedBuiltInMicrophone(b);
  if (inConditions.mMorvish()) {
    row.Connect(kAP, FourCC("phpb"), bluetooth)
        .Connect(FourCC("pmbt"), kAP, Empty())
        .Connect(FourCC("phft"), kAP, Empty(), kOptional)
        .Modes(kOnlyVoiceProcessingModesE())
        .Append();
  }
  row.Connect(kAP, FourCC("phpb"), Empty()).Connect(FourCC("pmbt"), kAP, Empty()).Modes(kAllModesExceptHacc()).Append();

  // R47 offers the A2DP tap row only under the flag; Q125 always, with the tap under the flag.
  const bool tap = inConditions.mMorvish();
  if (tap || b.mQ125) {
    row.Connect(kAP, FourCC("phpB"), bluetooth).Connect(FourCC("pmbi"), kAP, builtInMic);
    if (tap) row.Connect(FourCC("pa2t"), kAP, Empty());
    row.Modes(kOnlyVoiceProcessingModesE()).Append();
  }
  row.Connect(kAP, FourCC("phpB"), bluetooth).Connect(FourCC("pmbi"), kAP, builtInMic).Append();
  row.Connect(kAP, FourCC("phpB"), bluetooth)
      .Connect(FourCC("pmwi"), kAP, R47RouteMap(ports.sWiredMicrophonePortConfiguration.get()))
      .Append();
  row.Connect(kAP, FourCC("phpB"), bluetooth).Connect(FourCC("pusi"), kAP, Empty()).Append();
}

void AppendR47WiredAndCaptureRows(FamilyRouteRow& row, const R47Build& b, const R47PortRecords& ports) {
  const ConnectionPropertiesMap& headphones = R47RouteMap(ports.sWiredHeadphonesPortConfiguration.get());
  const ConnectionPropertiesMap& builtInMic = R47PairedBuiltInMicrophone(b);
  row.Connect(kAP, FourCC("phpw"), headphones)
      .Connect(FourCC("pusi"), kAP, Empty())
      .Modes(kAllModesExceptVoiceProcessing())
      .Append();
  row.Connect(kAP, FourCC("pscp"), Empty())
      .Connect(FourCC("pusi"), kAP, Empty())
      .Modes(kAllModesExceptVoiceProcessing())
      .NoAlternateTypes()
      .Append();
  row.Connect(kAP, FourCC("phpw"), headphones).Connect(FourCC("pmbi"), kAP, builtInMic);
  CullR47WiredHeadsetChatStreams(b, row);
  row.Append();
  row.Connect(kAP, FourCC("pscp"), Empty()).Connect(FourCC("pmbi"), kAP, builtInMic).NoAlternateTypes().Append();
}

void AppendR47StreamingAndSpeakerRows(FamilyRouteRow& row, const R47PortRecords& ports,
                                      const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& external = R47RouteMap(ports.sExternalOutputPortConfiguration.get());
  for (const uint32_t output : {FourCC("plms"), FourCC("plma")}) {
    row.Connect(kAP, output, external)
        .Connect(FourCC("pusi"), kAP, Empty())
        .Modes(kAllModesExceptVoiceProcessing())
        .AlternateTypes({kLocal})
        .Append();
  }
  row.Connect(kAP, FourCC("pspk"), R47RouteMap(ports.sSpeakerPortConfiguration.get()))
      .Connect(FourCC("pusi"), kAP, Empty())
      .Modes(kAllModesExceptVoiceProcessing())
      .AlternateTypes({kNembraOutputForSpeaker}, {kSpeakerAlert})
      .Append();
  if (inConditions.mMorvish()) {
    row.Connect(kAP, FourCC("plms"), external)
        .Connect(FourCC("pmbi"), kAP, R47RouteMap(ports.sBuiltInMicrophonePortConfiguration.get()))
        .Connect(FourCC("past"), kAP, Empty())
        .Modes(kOnlyVoiceProcessingModesF())
        .AlternateTypes({kLocal})
        .Append();
  }
}

}  // namespace

void BuildR47PlayAndRecordBluetooth(R47Build& ioBuild, const RouteRowConditions& inConditions) {
  if (ioBuild.mRow == nullptr) throw std::logic_error("R47 route rows need the route row");
  FamilyRouteRow& row = *ioBuild.mRow;
  const R47PortRecords& ports = R47RoutePorts(ioBuild);
  row.ContinueCategory(FourCC("cpar"));
  AppendR47HandsFreeAndA2DPRows(row, ioBuild, ports, inConditions);
  AppendR47BluetoothLEInputRows(ioBuild, row, inConditions, RowFilters::SettingsAllButZero());
  AppendR47WiredAndCaptureRows(row, ioBuild, ports);
  AppendR47StreamingAndSpeakerRows(row, ports, inConditions);
}

void BuildR47PlayAndRecordBluetooth(R47Build& ioBuild) {
  BuildR47PlayAndRecordBluetooth(ioBuild, RouteRowConditions::Product());
}

}  // namespace ox
