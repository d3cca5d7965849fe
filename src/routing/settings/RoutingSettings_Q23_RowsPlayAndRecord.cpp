// The first 47 play-and-record rows, in priority order: car, USB and line out, wired headphones,
// Bluetooth LE while the hearing-aid setting is 0, hands-free, A2DP, Bluetooth LE otherwise,
// headphones and system capture, the USB input with the built-in outputs, then the screen.
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettings_Q23_RowsMiddle.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowFilters;

const uint32_t kAP = kOrvexPortTypeAP;
const uint32_t kBuiltInMic = FourCC("pmbi");
const uint32_t kWiredMic = FourCC("pmwi");
const uint32_t kUSBInput = FourCC("pusi");
const uint32_t kLEOutput = FourCC("pleo");
const uint32_t kLEInput = FourCC("plei");
const uint32_t kLETap = FourCC("plet");
const uint32_t kHandsFreeOutput = FourCC("phpb");
const uint32_t kA2DPOutput = FourCC("phpB");
const uint32_t kHeadphones = FourCC("phpw");
const uint32_t kSystemCapture = FourCC("pscp");
const uint32_t kCarOutput = FourCC("psto");
const uint32_t kCarInput = FourCC("psti");
const uint32_t kScreen = FourCC("plms");
const uint32_t kHearingAccessibility = FourCC("hacc");

// Spatial recording: the phone's stereo tap joins as the last input where the device has one.
void SpatialRecording(FamilyRouteRow& ioRow, const RouteRowConditions& inConditions) {
  if (inConditions.mStereoPhone()) ioRow.Connect(FourCC("pstp"), kAP, kEmptyConnectionPropertiesMap());
  ioRow.Modes(Only({FourCC("spre")}));
}

void AppendCarRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& m, const RouteRowConditions& inConditions) {
  const std::vector<uint32_t>* listA = &AlternateOXT::InitializeSpecificationTypeListA();
  const auto listAWithoutSpeechDetection = [&ioRow, listA] {
    ioRow.AlternateTypes({}, {AlternateOXT::kSpeechDetection}, listA).Append();
  };

  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kCarOutput, m.Shared(4)).Connect(kCarInput, kAP, m.Shared(4));
    ioRow.Connect(FourCC("pcpt"), kAP, kEmptyConnectionPropertiesMap()).Modes(Only(VP4()));
    listAWithoutSpeechDetection();
  }
  ioRow.Connect(kAP, kCarOutput, m.Shared(4)).Connect(kCarInput, kAP, m.Shared(4));
  listAWithoutSpeechDetection();
  ioRow.Connect(kAP, kCarOutput, m.Shared(3)).Connect(kBuiltInMic, kAP, m[2]).Modes(Only({FourCC("imlp")}));
  listAWithoutSpeechDetection();
  if (inConditions.mCarTestRoutes()) {
    ioRow.Connect(kAP, kHeadphones, m[15]).Connect(kCarInput, kAP, m.Shared(2));
    listAWithoutSpeechDetection();
    ioRow.Connect(kAP, kCarOutput, m.Shared(3)).Connect(kWiredMic, kAP, m[7]);
    listAWithoutSpeechDetection();
  }
}

void AppendWiredRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& m, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();

  // USB and line out keep out of voice chat unless the defaults let them in.
  ioRow.Connect(kAP, FourCC("puso"), m[12]).Connect(kUSBInput, kAP, empty);
  if (!inConditions.mUSBInVoiceChat() && !inConditions.mCarTestRoutes()) ioRow.Modes(AllBut(VP8()));
  ioRow.Append();
  ioRow.Connect(kAP, FourCC("plou"), m[12]).Connect(kUSBInput, kAP, empty);
  if (!inConditions.mUSBInVoiceChat()) ioRow.Modes(AllBut(VP8()));
  ioRow.Append();

  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kHeadphones, m[14]).Connect(kWiredMic, kAP, m[7]).Connect(FourCC("phwt"), kAP, empty);
    ioRow.Modes(Only(VP4()));
    DeviceModeSettings::InsertDefaultDeviceValue(ioRow.ModeSettings(), kRoutingDefaultMode);
    DeviceModeSettings::InsertDefaultDeviceDefaultModeValue(ioRow.ModeSettings());
    ioRow.Append();
  }
  ioRow.Connect(kAP, kHeadphones, m[14]).Connect(kWiredMic, kAP, m[7]).Modes(AllBut({FourCC("imlp")}));
  ioRow.DefaultDeviceInChatModes();
  ioRow.Append();
  ioRow.Connect(kAP, kSystemCapture, m[14]).Connect(kWiredMic, kAP, m[7]).Append();
}

// Bluetooth LE with each input. The list holds these rows twice, the same but for the hearing-aid
// setting: above the hands-free and A2DP rows while it is 0, below them otherwise.
void AppendBluetoothLERows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& m, const RouteRowConditions& inConditions,
                           const SettingsFilter& inSetting) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  const auto append = [&ioRow, &inSetting] {
    ioRow.Settings(inSetting).AlternateTypes({AlternateOXT::kLocalSystemSoundForBTLEHearingAidPrimaryRoute}).Append();
  };

  ioRow.Connect(kAP, kLEOutput, m[16]).Connect(kUSBInput, kAP, empty).Modes(AllBut(VP8()));
  append();
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kLEOutput, empty).Connect(kLEInput, kAP, empty).Connect(kLETap, kAP, empty);
    ioRow.Modes(Only(VP4()));
    append();
  }
  ioRow.Connect(kAP, kLEOutput, empty).Connect(kLEInput, kAP, empty).Modes(Only(VP8()));
  append();
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kLEOutput, m[16]).Connect(kBuiltInMic, kAP, m[3]).Connect(kLETap, kAP, empty);
    ioRow.Modes(Only(VP4()));
    append();
  }
  ioRow.Connect(kAP, kLEOutput, m[16]).Connect(kBuiltInMic, kAP, m[3]);
  SpatialRecording(ioRow, inConditions);
  append();
  ioRow.Connect(kAP, kLEOutput, m[16]).Connect(kBuiltInMic, kAP, m[3]);
  append();
}

void AppendHandsFreeRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& m, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  const uint32_t handsFreeInput = FourCC("pmbt");
  const ModeFilter hearingAccessibility = Only({kHearingAccessibility});
  const uint32_t hearingAid = AlternateOXT::kLocalSystemSoundForBTLEHearingAidPrimaryRoute;

  ioRow.Connect(kAP, kLEOutput, m[16]).Connect(kWiredMic, kAP, m[7]).Modes(hearingAccessibility);
  ioRow.AlternateTypes({hearingAid}).Append();
  ioRow.Connect(kAP, kHandsFreeOutput, m[16]).Connect(kWiredMic, kAP, m[7]).Modes(hearingAccessibility).Append();
  ioRow.Connect(kAP, kHandsFreeOutput, m[16]).Connect(kUSBInput, kAP, empty).Modes(hearingAccessibility).Append();
  ioRow.Connect(kAP, kHandsFreeOutput, m[16]).Connect(kBuiltInMic, kAP, m[3]).Modes(hearingAccessibility);
  ioRow.AlternateTypes({hearingAid}).Append();
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kHandsFreeOutput, m[16]).Connect(handsFreeInput, kAP, empty);
    ioRow.Connect(FourCC("phft"), kAP, empty, true).Modes(Only(VP4())).Append();
  }
  ioRow.Connect(kAP, kHandsFreeOutput, empty).Connect(handsFreeInput, kAP, empty);
  ioRow.Modes(AllBut({kHearingAccessibility})).Append();
}

void AppendA2DPRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& m, const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();

  // A headset that carries high-quality audio both ways uses its own microphone in voice chat.
  ioRow.Connect(kAP, kA2DPOutput, m[16], false, &kForbidHighQualityBiDirectionalAudio());
  ioRow.Connect(kBuiltInMic, kAP, m[3]);
  if (inConditions.mMorvish()) ioRow.Connect(FourCC("pa2t"), kAP, empty);
  ioRow.Modes(Only(VP4())).Append();

  ioRow.Connect(kAP, kA2DPOutput, m[16]).Connect(kBuiltInMic, kAP, m[3]);
  SpatialRecording(ioRow, inConditions);
  ioRow.Append();
  ioRow.Connect(kAP, kA2DPOutput, m[16]).Connect(kBuiltInMic, kAP, m[3]).Modes(AllBut(VP8())).Append();
  ioRow.Connect(kAP, kA2DPOutput, m[16]).Connect(kWiredMic, kAP, m[7]).Append();
  ioRow.Connect(kAP, kA2DPOutput, m[16]).Connect(kUSBInput, kAP, empty).Append();
}

void AppendHeadphonesAndCaptureRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& m,
                                    const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();

  ioRow.Connect(kAP, kHeadphones, m[14]).Connect(kUSBInput, kAP, empty).Modes(AllBut(VP8())).Append();
  ioRow.Connect(kAP, kSystemCapture, empty).Connect(kUSBInput, kAP, empty).Modes(AllBut(VP8())).Append();

  ioRow.Connect(kAP, kHeadphones, m[14]).Connect(kBuiltInMic, kAP, m[3]);
  SpatialRecording(ioRow, inConditions);
  ioRow.Append();
  ioRow.Connect(kAP, kHeadphones, m[14]).Connect(kBuiltInMic, kAP, m[3]);
  ioRow.DefaultDeviceInChatModes();
  ioRow.Append();

  ioRow.Connect(kAP, kSystemCapture, empty).Connect(kBuiltInMic, kAP, m[3]);
  SpatialRecording(ioRow, inConditions);
  ioRow.Append();
  ioRow.Connect(kAP, kSystemCapture, empty).Connect(kBuiltInMic, kAP, m[3]).Append();
}

void AppendBuiltInOutputRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& m,
                             const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  const uint32_t receiver = FourCC("prec");
  const std::initializer_list<uint32_t> local{AlternateOXT::kLocal};

  // The USB input with the screen, the receiver and the speaker.
  ioRow.Connect(kAP, kScreen, m[12]).Connect(kUSBInput, kAP, empty).Modes(AllBut(VP8()));
  ioRow.AlternateTypes(local).Append();
  ioRow.Connect(kAP, FourCC("plma"), m[12]).Connect(kUSBInput, kAP, empty).Modes(AllBut(VP8()));
  ioRow.AlternateTypes(local).Append();
  ioRow.Connect(kAP, receiver, m[22]).Connect(kAP, FourCC("phac"), m[24]).Connect(kUSBInput, kAP, empty);
  ioRow.Modes(AllBut(VP8())).Append();
  ioRow.Connect(kAP, receiver, m[22]).Connect(kUSBInput, kAP, empty).Modes(AllBut(VP8())).Append();
  ioRow.Connect(kAP, FourCC("pspk"), m[8]).Connect(kUSBInput, kAP, empty).Modes(AllBut(VP8()));
  ioRow.AlternateTypes({AlternateOXT::kNembraOutputForSpeaker}).Append();

  // The screen with the built-in microphone.
  ioRow.Connect(kAP, kScreen, m[12]).Connect(kBuiltInMic, kAP, m[2]);
  SpatialRecording(ioRow, inConditions);
  ioRow.AlternateTypes(local).Append();
  if (inConditions.mMorvish()) {
    ioRow.Connect(kAP, kScreen, m[12]).Connect(kBuiltInMic, kAP, m[2]).Connect(FourCC("past"), kAP, empty);
    ioRow.Modes(Only({FourCC("vpgc"), FourCC("vpvi")})).AlternateTypes(local).Append();
  }
  ioRow.Connect(kAP, kScreen, m[12]).Connect(kBuiltInMic, kAP, m[2]).Modes(AllBut(X4()));
  ioRow.AlternateTypes(local).Append();
}

}  // namespace

void AppendQ23PlayAndRecordRowsFirst(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps,
                                     const RouteRowConditions& inConditions) {
  AppendCarRows(ioRow, inMaps, inConditions);
  AppendWiredRows(ioRow, inMaps, inConditions);
  AppendBluetoothLERows(ioRow, inMaps, inConditions, SettingsOnlyZero());
  AppendHandsFreeRows(ioRow, inMaps, inConditions);
  AppendA2DPRows(ioRow, inMaps, inConditions);
  AppendBluetoothLERows(ioRow, inMaps, inConditions, SettingsAllButZero());
  AppendHeadphonesAndCaptureRows(ioRow, inMaps, inConditions);
  AppendBuiltInOutputRows(ioRow, inMaps, inConditions);
}

}  // namespace ox
