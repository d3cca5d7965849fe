#include "routing/settings/RoutingSettings_Q23_RowsLast.h"

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/FamilySpeechRoutes.h"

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
  const FamilySpeechRowMaps speechMaps = {m.Shared(3), m.Shared(4), m.Shared(2), m[15], m[7],
                                           m[12],       m[14],       m[16],       m[8]};
  AppendFamilySpeechRecognitionRows(ioRow, speechMaps, inConditions, ioBuild.mDuckingForSpeaker, ioBuild.mTetheredMode);
  ioRow.Connect(kAP, FourCC("prec"), m[22]).Connect(kAP, FourCC("phac"), m[24], true);
  ioRow.AlternateTypes({kPrimarySpeechDetection, kOptionalNembraOutput}).Append();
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
