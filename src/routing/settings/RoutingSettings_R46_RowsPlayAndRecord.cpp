// The play-and-record rows, in priority order: car, USB, line out and Thunderbolt, the wired
// microphone, Bluetooth LE while the hearing-aid setting is "Always", hands-free, A2DP, Bluetooth
// LE for the other settings, then the wired and built-in outputs with each input and the speaker
// last.
#include <stdexcept>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "routing/settings/RoutingSettings_R46_RowsPlayAndRecord.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace RowFilters;
using Maps = R46ConnectionMaps;  // the rows keep only references to its maps

const uint32_t kThunderboltInput = FourCC("ptbi");
const uint32_t kStreamingAudio = FourCC("plma");
const uint32_t kSpeaker = FourCC("pspk");
const uint32_t kHearingAid = AlternateOXT::kLocalSystemSoundForBTLEHearingAidPrimaryRoute;

// The car rows take list A without speech detection.
void AppendCarRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions) {
  const std::vector<uint32_t>* listA = &AlternateOXT::InitializeSpecificationTypeListA();
  const auto append = [&ioRow, listA] { ioRow.AlternateTypes({}, {AlternateOXT::kSpeechDetection}, listA).Append(); };
  const ConnectionPropertiesMap& carInput = R46SharedMap(m.mSharedConnectionProperties1Ref);
  const ConnectionPropertiesMap& carOutput = R46SharedMap(m.mSharedConnectionProperties2Ref);
  const ConnectionPropertiesMap& carDuplex = R46SharedMap(m.mSharedConnectionProperties3Ref);

  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kCarOutput, carDuplex).Connect(kCarInput, kAP, carDuplex);
    ioRow.Connect(FourCC("pcpt"), kAP, Empty()).Modes(Only(VP4()));
    append();
  }
  ioRow.Connect(kAP, kCarOutput, carDuplex).Connect(kCarInput, kAP, carInput);
  append();
  ioRow.Connect(kAP, kCarOutput, carOutput).Connect(kBuiltInMic, kAP, m.mBuiltInMicExternalOutputConnectionProperties);
  ioRow.Modes(Only({FourCC("imlp")}));
  append();
  if (inConditions.mCarTestRoutes()) {
    ioRow.Connect(kAP, kHeadphones, m.mWiredHeadphonesMixedVolumeConnectionProperties);
    ioRow.Connect(kCarInput, kAP, carInput);
    append();
    ioRow.Connect(kAP, kCarOutput, carOutput).Connect(kWiredMic, kAP, m.mWiredMicConnectionProperties);
    append();
  }
}

// USB and Thunderbolt each with their own output, then with line out. They keep out of voice
// chat unless the defaults let them in; the test routes let in only the own outputs.
void AppendExternalRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& external = m.mExternalOutputConnectionProperties;
  const struct {
    uint32_t mOutput;
    uint32_t mInput;
  } pairs[] = {{FourCC("puso"), kUSBInput}, {FourCC("ptbo"), kThunderboltInput}};
  for (const auto& pair : pairs) {
    ioRow.Connect(kAP, pair.mOutput, external).Connect(pair.mInput, kAP, Empty());
    if (!inConditions.mUSBInVoiceChat() && !inConditions.mCarTestRoutes()) ioRow.Modes(AllBut(VP8()));
    ioRow.Append();
    ioRow.Connect(kAP, FourCC("plou"), external).Connect(pair.mInput, kAP, Empty());
    if (!inConditions.mUSBInVoiceChat()) ioRow.Modes(AllBut(VP8()));
    ioRow.Append();
  }
}

void AppendWiredMicRows(FamilyRouteRow& ioRow, const Maps& m) {
  const ConnectionPropertiesMap& headphones = m.mWiredHeadphonesConnectionProperties;
  const ConnectionPropertiesMap& mic = m.mWiredMicConnectionProperties;

  // With the headset's tap the default device culls by rate and width in every mode it serves.
  ioRow.Connect(kAP, kHeadphones, headphones).Connect(kWiredMic, kAP, mic).Connect(FourCC("phwt"), kAP, Empty());
  ioRow.Modes(Only(VP4()));
  DeviceModeSettings::InsertDefaultDeviceDefaultModeValue(ioRow.ModeSettings());
  DeviceModeSettings::InsertDefaultDeviceValue(ioRow.ModeSettings(), kRoutingDefaultMode);
  ioRow.Append();
  ioRow.Connect(kAP, kHeadphones, headphones).Connect(kWiredMic, kAP, mic);
  ioRow.Modes(AllBut({FourCC("imlp")})).DefaultDeviceInChatModes().Append();
  ioRow.Connect(kAP, FourCC("pscp"), Empty()).Connect(kWiredMic, kAP, mic).Append();
}

// Bluetooth LE with the USB input. The list holds the LE rows twice, the same but for the
// hearing-aid setting: above the hands-free and A2DP rows for "Always", below them otherwise.
void AppendBluetoothLEUSBRow(FamilyRouteRow& ioRow, const Maps& m, const SettingsFilter& inSetting) {
  ioRow.Connect(kAP, kLEOutput, m.mBluetoothOutputConnectionProperties).Connect(kUSBInput, kAP, Empty());
  ioRow.Modes(AllBut(VP8())).Settings(inSetting).AlternateTypes({kHearingAid}).Append();
}

// Bluetooth LE with the Thunderbolt input, its own input and the built-in microphone; the
// device's tap joins in the telephony modes where the feature is on.
void AppendBluetoothLEOtherRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions,
                                const SettingsFilter& inSetting) {
  const ConnectionPropertiesMap& bluetooth = m.mBluetoothOutputConnectionProperties;
  const ConnectionPropertiesMap& mic = m.mBuiltInMicConnectionProperties;
  const uint32_t leInput = FourCC("plei");
  const auto append = [&ioRow, &inSetting] { ioRow.Settings(inSetting).AlternateTypes({kHearingAid}).Append(); };

  ioRow.Connect(kAP, kLEOutput, bluetooth).Connect(kThunderboltInput, kAP, Empty()).Modes(AllBut(VP8()));
  append();
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kLEOutput, Empty()).Connect(leInput, kAP, Empty()).Connect(kLETap, kAP, Empty());
    ioRow.Modes(Only(VP4()));
    append();
  }
  ioRow.Connect(kAP, kLEOutput, Empty()).Connect(leInput, kAP, Empty()).Modes(Only(VP8()));
  append();
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kLEOutput, bluetooth).Connect(kBuiltInMic, kAP, mic).Connect(kLETap, kAP, Empty());
    ioRow.Modes(Only(VP4()));
    append();
  }
  ioRow.Connect(kAP, kLEOutput, bluetooth).Connect(kBuiltInMic, kAP, mic);
  append();
}

// Hearing accessibility takes a Bluetooth output with any other input; hands-free otherwise uses
// its own microphone.
void AppendHandsFreeRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& bluetooth = m.mBluetoothOutputConnectionProperties;
  const ConnectionPropertiesMap& wiredMic = m.mWiredMicConnectionProperties;
  const uint32_t handsFreeInput = FourCC("pmbt");
  const ModeFilter hearingAccessibility = Only({kHearingAccessibility});

  ioRow.Connect(kAP, kLEOutput, bluetooth).Connect(kWiredMic, kAP, wiredMic).Modes(hearingAccessibility);
  ioRow.AlternateTypes({kHearingAid}).Append();
  const struct {
    uint32_t mInput;
    const ConnectionPropertiesMap& mMap;
  } inputs[] = {{kWiredMic, wiredMic},
                {kUSBInput, Empty()},
                {kThunderboltInput, Empty()},
                {kBuiltInMic, m.mBuiltInMicConnectionProperties}};
  for (const auto& input : inputs) {
    ioRow.Connect(kAP, kHandsFreeOutput, bluetooth).Connect(input.mInput, kAP, input.mMap);
    ioRow.Modes(hearingAccessibility).Append();
  }
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kHandsFreeOutput, bluetooth).Connect(handsFreeInput, kAP, Empty());
    ioRow.Connect(FourCC("phft"), kAP, Empty(), true).Modes(Only(VP4())).Append();
  }
  ioRow.Connect(kAP, kHandsFreeOutput, Empty()).Connect(handsFreeInput, kAP, Empty());
  ioRow.Modes(AllBut({kHearingAccessibility})).Append();
}

void AppendA2DPRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& bluetooth = m.mBluetoothOutputConnectionProperties;
  const ConnectionPropertiesMap& mic = m.mBuiltInMicConnectionProperties;

  // A headset that carries high-quality audio both ways uses its own microphone in the telephony
  // modes.
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kA2DPOutput, bluetooth, false, &kForbidHighQualityBiDirectionalAudio());
    ioRow.Connect(kBuiltInMic, kAP, mic).Connect(FourCC("pa2t"), kAP, Empty()).Modes(Only(VP4())).Append();
  }
  ioRow.Connect(kAP, kA2DPOutput, bluetooth).Connect(kBuiltInMic, kAP, mic).Modes(AllBut(VP8())).Append();
  ioRow.Connect(kAP, kA2DPOutput, bluetooth).Connect(kWiredMic, kAP, m.mWiredMicConnectionProperties).Append();
  ioRow.Connect(kAP, kA2DPOutput, bluetooth).Connect(kUSBInput, kAP, Empty()).Append();
}

// Wired headphones and the system capture with USB, Thunderbolt or the built-in microphone.
void AppendHeadphonesAndCaptureRows(FamilyRouteRow& ioRow, const Maps& m) {
  const ConnectionPropertiesMap& headphones = m.mWiredHeadphonesConnectionProperties;
  const ConnectionPropertiesMap& mic = m.mBuiltInMicConnectionProperties;
  const uint32_t systemCapture = FourCC("pscp");

  for (const uint32_t input : {kUSBInput, kThunderboltInput}) {
    ioRow.Connect(kAP, kHeadphones, headphones).Connect(input, kAP, Empty()).Modes(AllBut(VP8())).Append();
    ioRow.Connect(kAP, systemCapture, Empty()).Connect(input, kAP, Empty()).Modes(AllBut(VP8())).Append();
  }
  ioRow.Connect(kAP, kHeadphones, headphones).Connect(kBuiltInMic, kAP, mic).DefaultDeviceInChatModes().Append();
  ioRow.Connect(kAP, systemCapture, Empty()).Connect(kBuiltInMic, kAP, mic).Append();
}

// The wireless-streaming outputs and the speaker with the USB or Thunderbolt input.
void AppendStreamingAndSpeakerWithExternalInputRows(FamilyRouteRow& ioRow, const Maps& m) {
  for (const uint32_t input : {kUSBInput, kThunderboltInput}) {
    for (const uint32_t output : {kScreen, kStreamingAudio}) {
      ioRow.Connect(kAP, output, m.mExternalOutputConnectionProperties).Connect(input, kAP, Empty());
      ioRow.Modes(AllBut(VP8())).AlternateTypes({AlternateOXT::kLocal}).Append();
    }
    ioRow.Connect(kAP, kSpeaker, m.mSpeakerConnectionProperties).Connect(input, kAP, Empty());
    ioRow.Modes(AllBut(VP8())).AlternateTypes({AlternateOXT::kNembraOutputForSpeaker}).Append();
  }
}

// The external outputs with one microphone, in priority order; the local alternate device where
// the output can carry it. Tethered, the display outputs with the built-in microphone serve every
// mode.
void AppendExternalOutputRows(FamilyRouteRow& ioRow, const Maps& m, uint32_t inInput,
                              const ConnectionPropertiesMap& inInputMap, bool inDisplaysInEveryMode) {
  const struct {
    uint32_t mOutput;
    bool mLocal;
    bool mDisplay;
  } outputs[] = {{FourCC("puso"), false, false}, {FourCC("puio"), true, false}, {FourCC("ptbo"), false, false},
                 {FourCC("ptbo"), true, false},  {FourCC("phdm"), true, true},  {FourCC("pdsp"), true, true},
                 {FourCC("plou"), false, false}};
  for (const auto& output : outputs) {
    ioRow.Connect(kAP, output.mOutput, m.mExternalOutputConnectionProperties).Connect(inInput, kAP, inInputMap);
    if (!(output.mDisplay && inDisplaysInEveryMode)) ioRow.Modes(AllBut(VP8()));
    if (output.mLocal) ioRow.AlternateTypes({AlternateOXT::kLocal});
    ioRow.Append();
  }
}

void AppendBuiltInMicWithExternalOutputRows(const R46Build& inBuild, FamilyRouteRow& ioRow, const Maps& m,
                                            const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& external = m.mExternalOutputConnectionProperties;
  const ConnectionPropertiesMap& mic = m.mBuiltInMicExternalOutputConnectionProperties;
  const uint32_t vemlaInput = FourCC("puii");
  const std::initializer_list<uint32_t> local{AlternateOXT::kLocal};

  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kScreen, external).Connect(kBuiltInMic, kAP, mic).Connect(FourCC("past"), kAP, Empty());
    ioRow.Modes(Only({FourCC("vpgc"), FourCC("vpvi")})).AlternateTypes(local).Append();
  }
  ioRow.Connect(kAP, kScreen, external).Connect(kBuiltInMic, kAP, mic).Modes(AllBut(X4()));
  ioRow.AlternateTypes(local).Append();
  ioRow.Connect(kAP, kStreamingAudio, external).Connect(kBuiltInMic, kAP, mic).Modes(AllBut(VP8()));
  ioRow.AlternateTypes(local).Append();

  // The Vemla input needs no headphones.
  if (inConditions.mVemlaInput()) {
    ioRow.Connect(kAP, kHeadphones, Empty(), true).Connect(vemlaInput, kAP, Empty()).Modes(AllBut(VP8())).Append();
    ioRow.Connect(kAP, FourCC("puso"), external).Connect(vemlaInput, kAP, Empty()).Modes(AllBut(VP8())).Append();
  }
  AppendExternalOutputRows(ioRow, m, kBuiltInMic, mic, inBuild.mTetheredMode);
}

void AppendWiredMicWithExternalOutputRows(FamilyRouteRow& ioRow, const Maps& m) {
  const ConnectionPropertiesMap& mic = m.mWiredMicConnectionProperties;
  for (const uint32_t output : {kScreen, kStreamingAudio}) {
    ioRow.Connect(kAP, output, m.mExternalOutputConnectionProperties).Connect(kWiredMic, kAP, mic);
    ioRow.Modes(AllBut(VP8())).AlternateTypes({AlternateOXT::kLocal}).Append();
  }
  AppendExternalOutputRows(ioRow, m, kWiredMic, mic, false);
}

// The speaker with a microphone. Recording modes accept low-quality drift compensation; the
// speaker's telemetry and tap inputs join where the device has them.
void AppendSpeakerRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& speaker = m.mSpeakerConnectionProperties;
  const ConnectionPropertiesMap& builtInMic = m.mBuiltInMicConnectionProperties;
  const uint32_t nembraForSpeaker = AlternateOXT::kNembraOutputForSpeaker;

  ioRow.Connect(kAP, kSpeaker, speaker).Connect(kBuiltInMic, kAP, builtInMic).Modes(AllBut(X5()));
  ioRow.LowDriftQuality({FourCC("imlp"), FourCC("imvr"), FourCC("spre"), FourCC("mcam")});
  ioRow.AlternateTypes({nembraForSpeaker}).Append();

  ioRow.Connect(kAP, kSpeaker, speaker);
  if (inConditions.mSpeakerTelemetry() == 1) ioRow.Connect(FourCC("pspr"), kAP, Empty());
  if (inConditions.mSpeakerTapDisabled() == 0 || inConditions.mMorvish()) ioRow.Connect(FourCC("pstp"), kAP, Empty());
  ioRow.Connect(kBuiltInMic, kAP, builtInMic);
  ioRow.AlternateTypes({nembraForSpeaker}, {AlternateOXT::kSpeakerAlert}).Append();

  ioRow.Connect(kAP, kSpeaker, speaker).Connect(kWiredMic, kAP, m.mWiredMicConnectionProperties).Modes(AllBut(VP8()));
  ioRow.LowDriftQuality({FourCC("imvr"), FourCC("imlp"), FourCC("spre"), FourCC("mcam")});
  ioRow.AlternateTypes({nembraForSpeaker}).Append();
}

}  // namespace

const ConnectionPropertiesMap& R46SharedMap(const ConnectionPropertiesMap* inMap) {
  if (inMap == nullptr) throw std::logic_error("R46 route row refers to a shared default map that is not built");
  return *inMap;
}

void BuildR46PlayAndRecord(R46Build& ioBuild, const RouteRowConditions& inConditions) {
  if (ioBuild.mMaps == nullptr) throw std::logic_error("R46 route rows built before their connection maps");
  const R46ConnectionMaps& maps = *ioBuild.mMaps;
  FamilyRouteRow row(ioBuild);
  row.BeginCategory(FourCC("cpar"));
  AppendCarRows(row, maps, inConditions);
  AppendExternalRows(row, maps, inConditions);
  AppendWiredMicRows(row, maps);
  AppendBluetoothLEUSBRow(row, maps, SettingsOnlyZero());
  AppendBluetoothLEOtherRows(row, maps, inConditions, SettingsOnlyZero());
  AppendHandsFreeRows(row, maps, inConditions);
  AppendA2DPRows(row, maps, inConditions);
  AppendBluetoothLEUSBRow(row, maps, SettingsAllButZero());
  row.Connect(kAP, kA2DPOutput, maps.mBluetoothOutputConnectionProperties).Connect(kThunderboltInput, kAP, Empty());
  row.Append();
  AppendBluetoothLEOtherRows(row, maps, inConditions, SettingsAllButZero());
  AppendHeadphonesAndCaptureRows(row, maps);
  AppendStreamingAndSpeakerWithExternalInputRows(row, maps);
  AppendBuiltInMicWithExternalOutputRows(ioBuild, row, maps, inConditions);
  AppendWiredMicWithExternalOutputRows(row, maps);
  AppendSpeakerRows(row, maps, inConditions);

  AppendR46SpeechRows(ioBuild, row, maps, inConditions);
}

void BuildR46PlayAndRecord(R46Build& ioBuild) { BuildR46PlayAndRecord(ioBuild, RouteRowConditions::Product()); }

}  // namespace ox
