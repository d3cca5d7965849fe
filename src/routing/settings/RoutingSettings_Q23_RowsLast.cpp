#include "routing/settings/RoutingSettings_Q23_RowsLast.h"

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/DeviceModeSettings.h"
#include "routing/settings/FamilyRouteRow.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowFilters;
using namespace AlternateOXT;

const uint32_t kAP = FourCC("pap ");
const ConnectionPropertiesMap& kEmpty() { return kEmptyConnectionPropertiesMap(); }

using Maps = Q23ConnectionMaps;  // the rows keep only references to its maps

// Play and record with an output and the built-in microphone; the phone's stereo tap follows in
// the spatial recording variant.
void OutputWithBuiltInMic(FamilyRouteRow& ioRow, const Maps& inMaps, const RouteRowConditions& inConditions,
                          uint32_t inOutput, size_t inOutputMap, size_t inMicMap, bool inSpatial) {
  ioRow.Connect(kAP, inOutput, inMaps[inOutputMap]).Connect(FourCC("pmbi"), kAP, inMaps[inMicMap]);
  if (inSpatial) {
    if (inConditions.mStereoPhone()) ioRow.Connect(FourCC("pstp"), kAP, kEmpty());
    ioRow.Modes(Only({FourCC("spre")}));
  }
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

void AppendPlayAndRecordRows(Q23Build& ioBuild, FamilyRouteRow& ioRow, const Maps& m,
                             const RouteRowConditions& inConditions) {
  const uint32_t pmbi = FourCC("pmbi");
  const uint32_t pmwi = FourCC("pmwi");
  const uint32_t puii = FourCC("puii");
  const uint32_t prec = FourCC("prec");
  const uint32_t pspk = FourCC("pspk");
  const std::initializer_list<uint32_t> local{kLocal};
  const std::initializer_list<uint32_t> none{};

  ioRow.ContinueCategory(FourCC("cpar"));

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
    ioRow.Connect(kAP, FourCC("phpw"), kEmpty(), true).Connect(puii, kAP, kEmpty());
    ioRow.Modes(AllBut(VP8())).AlternateTypes(local).Append();
    ioRow.Connect(kAP, FourCC("puio"), m[12]).Connect(puii, kAP, kEmpty());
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
  if (inConditions.mSpeakerTelemetry() == 1) ioRow.Connect(FourCC("pspr"), kAP, kEmpty());
  if (inConditions.mSpeakerTapDisabled() == 0) ioRow.Connect(FourCC("pstp"), kAP, kEmpty());
  ioRow.Connect(pmbi, kAP, m[4]);
  SetTelephonyDrift(ioBuild, ioRow.ModeSettings(), inConditions);
  ioRow.AlternateTypes(speaker, {kSpeakerAlert}).Append();

  ioRow.Connect(kAP, pspk, m[8]).Connect(pmwi, kAP, m[7]);
  ioRow.LowDriftQuality({FourCC("imvr"), FourCC("imlp"), FourCC("spre"), FourCC("mcam")});
  ioRow.Modes(AllBut(VP8())).AlternateTypes(speaker).Append();
}

void AppendBackgroundRows(FamilyRouteRow& ioRow, const Maps& m, const RouteRowConditions& inConditions) {
  ioRow.BeginCategory(FourCC("cbkg"), false);
  ioRow.Connect(FourCC("pdln"), kAP, kEmpty()).Connect(kAP, FourCC("puln"), kEmpty()).Append();
  ioRow.Connect(kAP, FourCC("pact"), m[13]);
  if (inConditions.mActuatorTelemetry()) ioRow.Connect(FourCC("paiv"), kAP, kEmpty());
  ioRow.Append();
  ioRow.Connect(kAP, FourCC("pnul"), kEmpty());
  if (inConditions.mActuatorTelemetry()) ioRow.Connect(FourCC("pnli"), kAP, kEmpty());
  ioRow.Append();
}

void AppendSpeakerRows(Q23Build& ioBuild, FamilyRouteRow& ioRow, const Maps& m,
                       const RouteRowConditions& inConditions) {
  const uint32_t psto = FourCC("psto");
  const uint32_t psti = FourCC("psti");
  const uint32_t phpw = FourCC("phpw");
  const uint32_t pleo = FourCC("pleo");
  const uint32_t phpB = FourCC("phpB");
  const uint32_t phpb = FourCC("phpb");
  const uint32_t vhst = FourCC("vhst");
  const std::initializer_list<uint32_t> speech{kPrimarySpeechDetection, kOptionalNembraOutput};
  const std::initializer_list<uint32_t> speechDetection{kSpeechDetection};

  ioRow.BeginCategory(FourCC("cspr"));

  // The speech routes start from the shared list A without its speech detection types.
  const std::vector<uint32_t>* listA = &InitializeSpecificationTypeListA();
  const std::initializer_list<uint32_t> listARemovals{kSpeechDetection, kOptionalNembraOutput};
  ioRow.Connect(kAP, psto, m.Shared(3)).AlternateTypes({kMandatoryNembraOutput}, listARemovals, listA).Append();
  ioRow.Connect(kAP, psto, m.Shared(3)).AlternateTypes({kMandatorySpeechDetection}, listARemovals, listA).Append();
  ioRow.Connect(kAP, psto, m.Shared(4)).Connect(psti, kAP, m.Shared(4));
  ioRow.AlternateTypes({}, listARemovals, listA).Append();
  if (inConditions.mCarTestRoutes()) {
    ioRow.Connect(kAP, phpw, m[15]).Connect(psti, kAP, m.Shared(2));
    ioRow.AlternateTypes({}, listARemovals, listA).Append();
    ioRow.Connect(kAP, psto, m.Shared(3)).Connect(FourCC("pmwi"), kAP, m[7]);
    ioRow.AlternateTypes({}, listARemovals, listA).Append();
  }

  if (inConditions.mAssistantOverUSB()) ioRow.Connect(kAP, FourCC("puso"), m[12]).AlternateTypes(speech).Append();

  // Headphones and the Bluetooth outputs: every mode but 'vhst', then a 'vhst' variant.
  ioRow.Connect(kAP, phpw, m[14]).Modes(AllBut({vhst})).AlternateTypes(speech).Append();
  ioRow.Connect(kAP, phpw, m[14]).Modes(Only({vhst})).AlternateTypes(speechDetection).Append();
  ioRow.Connect(kAP, pleo, m[16]).Modes(AllBut({vhst})).Settings(SettingsOnlyZero()).AlternateTypes(speech).Append();
  ioRow.Connect(kAP, pleo, m[16]).Modes(Only({vhst})).Settings(SettingsOnlyZero());
  ioRow.AlternateTypes(speechDetection).Append();
  ioRow.Connect(kAP, phpB, m[16]).Modes(AllBut({vhst})).AlternateTypes({kMandatoryNembraOutput}).Append();
  ioRow.Connect(kAP, phpB, m[16], false, &kHeaderAggregateInclusionPolicy());
  ioRow.Modes(AllBut({vhst})).AlternateTypes({kOptionalNembraOutput}).Append();
  ioRow.Connect(kAP, phpB, m[16]).Modes(Only({vhst})).AlternateTypes(speechDetection).Append();
  ioRow.Connect(kAP, phpB, m[16]).AlternateTypes({kMandatorySpeechDetection}).Append();
  ioRow.Connect(kAP, phpb, kEmpty()).Modes(AllBut({vhst})).AlternateTypes(speech).Append();
  ioRow.Connect(kAP, phpb, kEmpty()).Modes(Only({vhst})).AlternateTypes(speechDetection).Append();
  if (ioBuild.mDuckingForSpeaker) {
    ioRow.Connect(kAP, phpB, m[16]).Modes(AllBut({vhst}));
    ioRow.AlternateTypes({kPrimarySpeechDetection, kNembraOutputForSpeaker}).Append();
  }
  ioRow.Connect(kAP, pleo, m[16]).Modes(AllBut({vhst})).Settings(SettingsAllButZero()).AlternateTypes(speech).Append();
  ioRow.Connect(kAP, pleo, m[16]).Modes(Only({vhst})).Settings(SettingsAllButZero());
  ioRow.AlternateTypes(speechDetection).Append();

  // Tethered, the display takes the speaker's place.
  if (ioBuild.mTetheredMode) {
    ioRow.Connect(kAP, FourCC("phdm"), m[12]).AlternateTypes(speech).Append();
  } else {
    ioRow.Connect(kAP, FourCC("pspk"), m[8]);
    ioRow.AlternateTypes({kPrimarySpeechDetection, kOptionalNembraOutput, kNembraOutputForSpeaker}).Append();
  }
  ioRow.Connect(kAP, FourCC("prec"), m[22]).Connect(kAP, FourCC("phac"), m[24], true);
  ioRow.AlternateTypes(speech).Append();
}

void AppendClosingRows(FamilyRouteRow& ioRow, const Maps& m) {
  ioRow.BeginCategory(FourCC("cbrv"), false);
  ioRow.Connect(FourCC("phki"), kAP, kEmpty()).Append();

  ioRow.BeginCategory(FourCC("clqd"), false);
  ioRow.Connect(FourCC("plqi"), kAP, kEmpty()).Connect(kAP, FourCC("plqo"), kEmpty()).Append();
  ioRow.Connect(FourCC("pnli"), kAP, kEmpty()).Connect(kAP, FourCC("pnul"), kEmpty()).Append();

  ioRow.BeginCategory(FourCC("ciso"), false);
  ioRow.Connect(kAP, FourCC("psao"), m.Shared(8)).Append();
  ioRow.Connect(kAP, FourCC("phpB"), m[17]).Append();
  ioRow.Connect(kAP, FourCC("pspk"), m[11]).Append();
}

}  // namespace

void BuildFamilyRouteRowsLast(Q23Build& ioBuild, const RouteRowConditions& inConditions) {
  const Maps& maps = *ioBuild.mMaps;
  FamilyRouteRow row(ioBuild);
  AppendPlayAndRecordRows(ioBuild, row, maps, inConditions);
  AppendBackgroundRows(row, maps, inConditions);
  AppendSpeakerRows(ioBuild, row, maps, inConditions);
  AppendClosingRows(row, maps);
}

void BuildFamilyRouteRowsLast(Q23Build& ioBuild) { BuildFamilyRouteRowsLast(ioBuild, RouteRowConditions::Product()); }

}  // namespace ox
