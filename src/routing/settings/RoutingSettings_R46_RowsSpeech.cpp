// The speech-recognition rows, in priority order: the car, USB and Thunderbolt for the assistant,
// the headphones and Bluetooth outputs, then the display outputs or the speaker.
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "routing/settings/RoutingSettings_R46_RowsPlayAndRecord.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace RowFilters;
using namespace AlternateOXT;
using Maps = R46ConnectionMaps;  // the rows keep only references to its maps

const uint32_t kHeadsetSpeech = FourCC("vhst");

// The speech routes of the car start from list A without its speech detection types.
void AppendCarRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions) {
  const std::vector<uint32_t>* listA = &InitializeSpecificationTypeListA();
  const auto append = [&ioRow, listA](std::initializer_list<uint32_t> inAdd) {
    ioRow.AlternateTypes(inAdd, {kSpeechDetection, kOptionalNembraOutput}, listA).Append();
  };
  const uint32_t psto = FourCC("psto");
  const uint32_t psti = FourCC("psti");
  const ConnectionPropertiesMap& carInput = R46SharedMap(m.mSharedConnectionProperties1Ref);
  const ConnectionPropertiesMap& carOutput = R46SharedMap(m.mSharedConnectionProperties2Ref);
  const ConnectionPropertiesMap& carDuplex = R46SharedMap(m.mSharedConnectionProperties3Ref);

  ioRow.Connect(kAP, psto, carOutput);
  append({kMandatoryNembraOutput});
  ioRow.Connect(kAP, psto, carOutput);
  append({kMandatorySpeechDetection});
  ioRow.Connect(kAP, psto, carDuplex).Connect(psti, kAP, carDuplex);
  append({});
  if (inConditions.mCarTestRoutes()) {
    ioRow.Connect(kAP, FourCC("phpw"), m.mWiredHeadphonesMixedVolumeConnectionProperties);
    ioRow.Connect(psti, kAP, carInput);
    append({});
    ioRow.Connect(kAP, psto, carOutput).Connect(FourCC("pmwi"), kAP, m.mWiredMicConnectionProperties);
    append({});
  }
}

// An output for every mode but 'vhst' with the primary speech detection, then for 'vhst' alone
// with plain speech detection.
void AppendSpeechPair(FamilyRouteRow& ioRow, uint32_t inOutput, const ConnectionPropertiesMap& inMap,
                      const SettingsFilter* inSetting = nullptr) {
  ioRow.Connect(kAP, inOutput, inMap).Modes(AllBut({kHeadsetSpeech}));
  if (inSetting != nullptr) ioRow.Settings(*inSetting);
  ioRow.AlternateTypes({kPrimarySpeechDetection, kOptionalNembraOutput}).Append();
  ioRow.Connect(kAP, inOutput, inMap).Modes(Only({kHeadsetSpeech}));
  if (inSetting != nullptr) ioRow.Settings(*inSetting);
  ioRow.AlternateTypes({kSpeechDetection}).Append();
}

void AppendA2DPRows(const R46Build& inBuild, FamilyRouteRow& ioRow, const Maps& m) {
  const ConnectionPropertiesMap& bluetooth = m.mBluetoothOutputConnectionProperties;

  ioRow.Connect(kAP, kA2DPOutput, bluetooth).Modes(AllBut({kHeadsetSpeech}));
  ioRow.AlternateTypes({kMandatoryNembraOutput}).Append();
  ioRow.Connect(kAP, kA2DPOutput, bluetooth, false, &kHeaderAggregateInclusionPolicy());
  ioRow.Modes(AllBut({kHeadsetSpeech})).AlternateTypes({kOptionalNembraOutput}).Append();
  ioRow.Connect(kAP, kA2DPOutput, bluetooth).Modes(Only({kHeadsetSpeech})).AlternateTypes({kSpeechDetection}).Append();
  ioRow.Connect(kAP, kA2DPOutput, bluetooth).AlternateTypes({kMandatorySpeechDetection}).Append();
  AppendSpeechPair(ioRow, FourCC("phpb"), Empty());
  if (inBuild.mDuckingForSpeaker) {
    ioRow.Connect(kAP, kA2DPOutput, bluetooth).Modes(AllBut({kHeadsetSpeech}));
    ioRow.AlternateTypes({kPrimarySpeechDetection, kNembraOutputForSpeaker}).Append();
  }
}

}  // namespace

void AppendR46SpeechRows(const R46Build& inBuild, FamilyRouteRow& ioRow, const R46ConnectionMaps& inMaps,
                         const RouteRowConditions& inConditions) {
  const ConnectionPropertiesMap& external = inMaps.mExternalOutputConnectionProperties;
  const SettingsFilter onlyAlways = SettingsOnlyZero();
  const std::initializer_list<uint32_t> speech{kPrimarySpeechDetection, kOptionalNembraOutput};

  ioRow.BeginCategory(FourCC("cspr"));
  AppendCarRows(ioRow, inMaps, inConditions);
  if (inConditions.mAssistantOverUSB()) {
    ioRow.Connect(kAP, FourCC("puso"), external).AlternateTypes(speech).Append();
    ioRow.Connect(kAP, FourCC("ptbo"), external).AlternateTypes(speech).Append();
  }
  AppendSpeechPair(ioRow, FourCC("phpw"), inMaps.mWiredHeadphonesConnectionProperties);
  AppendSpeechPair(ioRow, FourCC("pleo"), inMaps.mBluetoothOutputConnectionProperties, &onlyAlways);
  AppendA2DPRows(inBuild, ioRow, inMaps);
  AppendSpeechPair(ioRow, FourCC("pleo"), inMaps.mBluetoothOutputConnectionProperties);

  // Tethered, the display outputs take the speaker's place.
  if (inBuild.mTetheredMode) {
    ioRow.Connect(kAP, FourCC("phdm"), external).AlternateTypes(speech).Append();
    ioRow.Connect(kAP, FourCC("pdsp"), external).AlternateTypes(speech).Append();
  } else {
    ioRow.Connect(kAP, FourCC("pspk"), inMaps.mSpeakerConnectionProperties);
    ioRow.AlternateTypes({kPrimarySpeechDetection, kOptionalNembraOutput, kNembraOutputForSpeaker}).Append();
  }
}

}  // namespace ox
