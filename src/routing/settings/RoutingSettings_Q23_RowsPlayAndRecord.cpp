// The Q23 family's play-and-record list, in priority order. The accessory rows: car, USB and
// line out, wired headphones, Bluetooth LE while the hearing-aid setting is 0, hands-free, A2DP,
// Bluetooth LE otherwise, headphones and system capture, the USB input with the built-in outputs,
// then the screen. The built-in microphone rows after them: the digital and line outputs with the
// built-in and then the wired microphone, the receiver and the speaker.
#include "routing/settings/RoutingSettings_Q23_RowsPlayAndRecord.h"

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/settings/FamilyRouteRow.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace RowFilters;
using namespace AlternateOXT;

const uint32_t kLEInput = FourCC("plei");
const uint32_t kSystemCapture = FourCC("pscp");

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

// Play and record with an output and the built-in microphone; the phone's stereo tap follows in
// the spatial recording variant.
void OutputWithBuiltInMic(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps, const RouteRowConditions& inConditions,
                          uint32_t inOutput, size_t inOutputMap, size_t inMicMap, bool inSpatial) {
  ioRow.Connect(kAP, inOutput, inMaps[inOutputMap]).Connect(FourCC("pmbi"), kAP, inMaps[inMicMap]);
  if (inSpatial) SpatialRecording(ioRow, inConditions);
}

// The drift settings of the telephony modes: the forced converter's, else the product's.
void SetTelephonyDrift(Q23Build& ioBuild, DeviceModeSettingsMap& ioSettings,
                       const RouteRowConditions& inConditions) {
  for (const uint32_t mode : {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc")}) {
    if (inConditions.mForcedTelephonyConverter()) {
      DeviceModeSettings::InsertDriftCompensationAlgorithm(ioSettings, mode, 2);
    } else if (ioBuild.mOptions.mSampleRateConverterAlgorithm) {
      DeviceModeSettings::InsertDriftCompensationAlgorithm(ioSettings, mode,
                                                           *ioBuild.mOptions.mSampleRateConverterAlgorithm);
    }
    if (inConditions.mForcedTelephonyConverter()) {
      DeviceModeSettings::InsertValue(ioSettings, mode, 33);
    } else if (ioBuild.mOptions.mSampleRateConverterQuality) {
      DeviceModeSettings::InsertValue(ioSettings, mode, *ioBuild.mOptions.mSampleRateConverterQuality);
    }
  }
}

}  // namespace

void AppendQ23PlayAndRecordAccessoryRows(FamilyRouteRow& ioRow, const Q23ConnectionMaps& inMaps,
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

void AppendQ23PlayAndRecordBuiltInMicrophoneRows(Q23Build& ioBuild, FamilyRouteRow& ioRow,
                                                 const Q23ConnectionMaps& m,
                                                 const RouteRowConditions& inConditions) {
  const uint32_t pmbi = FourCC("pmbi");
  const uint32_t pmwi = FourCC("pmwi");
  const uint32_t puii = FourCC("puii");
  const uint32_t prec = FourCC("prec");
  const uint32_t pspk = FourCC("pspk");
  const std::initializer_list<uint32_t> local{kLocal};
  const std::initializer_list<uint32_t> none{};

  // Digital outputs with the built-in microphone: the spatial recording variant, then the rest.
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("plma"), 12, 2, true);
  ioRow.AlternateTypes(local).Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("plma"), 12, 2, false);
  ioRow.Modes(AllBut(X4())).AlternateTypes(local).Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("puso"), 12, 2, true);
  ioRow.Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("puso"), 12, 2, false);
  ioRow.Modes(AllBut(VP8())).Append();

  if (inConditions.mVemlaInput()) {
    ioRow.Connect(kAP, FourCC("phpw"), kEmptyConnectionPropertiesMap(), true).Connect(puii, kAP, kEmptyConnectionPropertiesMap());
    ioRow.Modes(AllBut(VP8())).AlternateTypes(local).Append();
    ioRow.Connect(kAP, FourCC("puio"), m[12]).Connect(puii, kAP, kEmptyConnectionPropertiesMap());
    ioRow.Modes(AllBut(VP8())).AlternateTypes(local).Append();
  }

  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("puio"), 12, 2, true);
  ioRow.AlternateTypes(local).Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("puio"), 12, 2, false);
  ioRow.Modes(AllBut(VP8())).AlternateTypes(local).Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("phdm"), 12, 2, true);
  ioRow.AlternateTypes(local).Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("phdm"), 12, 2, false);
  if (!ioBuild.mTetheredMode) ioRow.Modes(AllBut(VP8()));
  ioRow.AlternateTypes(local).Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("plou"), 12, 2, true);
  ioRow.Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, FourCC("plou"), 12, 2, false);
  ioRow.Modes(AllBut(VP8())).Append();

  // The same outputs with the wired microphone.
  const struct {
    uint32_t mOutput;
    bool mLocal;
  } wiredMicRows[] = {{FourCC("plms"), true}, {FourCC("plma"), true}, {FourCC("puso"), false},
                      {FourCC("puio"), true}, {FourCC("phdm"), true}, {FourCC("plou"), false}};
  for (const auto& row : wiredMicRows) {
    ioRow.Connect(kAP, row.mOutput, m[12]).Connect(pmwi, kAP, m[7]);
    ioRow.Modes(AllBut(VP8())).AlternateTypes(row.mLocal ? local : none).Append();
  }

  // The receiver, for video chat where the product allows it.
  ioRow.Connect(kAP, prec, m[22]).Connect(kAP, FourCC("phac"), m[24]).Connect(pmbi, kAP, m[5]);
  if (!inConditions.mReceiverInVideoChat()) ioRow.Modes(AllBut(VC4()));
  ioRow.Append();
  ioRow.Connect(kAP, prec, m[22]).Connect(pmbi, kAP, m[5]);
  ioRow.Modes(AllBut(inConditions.mReceiverInVideoChat() ? X5() : X7())).Append();
  ioRow.Connect(kAP, prec, m[22]).Connect(pmbi, kAP, m[5]);
  if (!inConditions.mNoiseCancellationOff()) ioRow.Connect(FourCC("panc"), kAP, m[29], true);
  if (!inConditions.mReceiverInVideoChat()) ioRow.Modes(AllBut(VC4()));
  ioRow.Append();

  // The speaker.
  const std::initializer_list<uint32_t> speaker{kNembraOutputForSpeaker};
  OutputWithBuiltInMic(ioRow, m, inConditions, pspk, 8, 4, true);
  ioRow.LowDriftQuality({FourCC("spre")});
  ioRow.AlternateTypes(speaker).Append();
  OutputWithBuiltInMic(ioRow, m, inConditions, pspk, 8, 4, false);
  ioRow.LowDriftQuality({FourCC("spre"), FourCC("imlp"), FourCC("imvr"), FourCC("mcam")});
  ioRow.Modes(AllBut(X5())).AlternateTypes(speaker).Append();

  ioRow.Connect(kAP, pspk, m[8]);
  if (inConditions.mSpeakerTelemetry() == 1) ioRow.Connect(FourCC("pspr"), kAP, kEmptyConnectionPropertiesMap());
  if (inConditions.mSpeakerTapDisabled() == 0) ioRow.Connect(FourCC("pstp"), kAP, kEmptyConnectionPropertiesMap());
  ioRow.Connect(pmbi, kAP, m[4]);
  SetTelephonyDrift(ioBuild, ioRow.ModeSettings(), inConditions);
  ioRow.AlternateTypes(speaker, {kSpeakerAlert}).Append();

  ioRow.Connect(kAP, pspk, m[8]).Connect(pmwi, kAP, m[7]);
  ioRow.LowDriftQuality({FourCC("imvr"), FourCC("imlp"), FourCC("spre"), FourCC("mcam")});
  ioRow.Modes(AllBut(VP8())).AlternateTypes(speaker).Append();
}

}  // namespace ox
