// The external outputs' 'cpar' rows of the R47 and Q125 builders, which end the list: the
// wireless-streaming, USB, display and line outputs with the built-in and then the wired
// microphone, the Vemla input, and the speaker rows last. Runs once inside the builder's run, on its thread.
#include <stdexcept>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"
#include "routing/settings/RoutingSettings_R47_SpeechRoutes.h"
#include "routing/settings/RoutingSettings_R47_StandardRoutes.h"

namespace ox {

namespace {

using corvail::FourCC;
using namespace RowTerms;
using namespace AlternateOXT;
using namespace RowFilters;

// An external output with one microphone; 'plms', 'plma', 'puio' and 'phdm' also offer the local
// device.
void AppendR47ExternalOutputRow(FamilyRouteRow& ioRow, uint32_t inOutput, const ConnectionPropertiesMap& inExternal,
                                uint32_t inMicrophone, const ConnectionPropertiesMap& inMicrophoneMap,
                                const ModeFilter* inModes) {
  ioRow.Connect(kAP, inOutput, inExternal).Connect(inMicrophone, kAP, inMicrophoneMap);
  if (inModes != nullptr) ioRow.Modes(*inModes);
  if (inOutput != FourCC("puso") && inOutput != FourCC("plou")) ioRow.AlternateTypes({kLocal});
  ioRow.Append();
}

}  // namespace

void BuildR47PlayAndRecordExternal(R47Build& ioBuild, const RouteRowConditions& inConditions) {
  if (ioBuild.mRow == nullptr) throw std::logic_error("R47 route rows need the route row");
  if (!R47RouteMapsBuilt(ioBuild)) return;
  const R47PortRecords& ports = R47RoutePorts(ioBuild);
  const bool q125 = ioBuild.mQ125;
  FamilyRouteRow& row = *ioBuild.mRow;
  row.ContinueCategory(FourCC("cpar"));

  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  const ConnectionPropertiesMap& external = R47RouteMap(ports.sExternalOutputPortConfiguration.get());
  const ConnectionPropertiesMap& builtInMic = R47RouteMap(ports.sBuiltInMicrophonePortConfiguration.get());
  const ConnectionPropertiesMap& wiredMic = R47RouteMap(ports.sWiredMicrophonePortConfiguration.get());
  const uint32_t pmbi = FourCC("pmbi");
  const uint32_t pmwi = FourCC("pmwi");
  const ModeFilter noVoiceProcessing = AllBut(VP8());
  const ModeFilter noPhoneChat = AllBut(X4());

  // The wireless-streaming and USB outputs with the built-in microphone.
  AppendR47ExternalOutputRow(row, FourCC("plms"), external, pmbi, builtInMic, &noPhoneChat);
  AppendR47ExternalOutputRow(row, FourCC("plma"), external, pmbi, builtInMic, q125 ? &noVoiceProcessing : &noPhoneChat);
  AppendR47ExternalOutputRow(row, FourCC("puso"), external, pmbi, builtInMic, &noVoiceProcessing);

  // The USB Vemla input plays to wired headphones or the Vemla output. Q125's headphones take the
  // same port configuration as every other wired headphones output of the category.
  if (inConditions.mVemlaInput()) {
    const ConnectionPropertiesMap& headphones = R47RouteMap(ports.sWiredHeadphonesPortConfiguration.get());
    AppendR47ExternalOutputRow(row, FourCC("phpw"), headphones, FourCC("puii"), empty, &noVoiceProcessing);
    AppendR47ExternalOutputRow(row, FourCC("puio"), external, FourCC("puii"), empty, &noVoiceProcessing);
  }

  // Tethered, the display with the built-in microphone takes every mode.
  AppendR47ExternalOutputRow(row, FourCC("puio"), external, pmbi, builtInMic, &noVoiceProcessing);
  AppendR47ExternalOutputRow(row, FourCC("phdm"), external, pmbi, builtInMic,
                             ioBuild.mTetheredMode ? nullptr : &noVoiceProcessing);
  AppendR47ExternalOutputRow(row, FourCC("plou"), external, pmbi, builtInMic, &noVoiceProcessing);

  // The same outputs with the wired microphone; Q125 offers no Vemla output with it.
  for (const uint32_t output : {FourCC("plms"), FourCC("plma"), FourCC("puso"), FourCC("puio"), FourCC("phdm"),
                                FourCC("plou")}) {
    if (q125 && output == FourCC("puio")) continue;
    AppendR47ExternalOutputRow(row, output, external, pmwi, wiredMic, &noVoiceProcessing);
  }

  // The speaker: the voice assistant's speaker output in place of the speaker alert.
  const ConnectionPropertiesMap& speaker = R47RouteMap(ports.sSpeakerPortConfiguration.get());
  const ConnectionPropertiesMap& speakerMic =
      R47RouteMap(q125 ? ports.sBuiltInMicrophonePortConfiguration.get() : ports.sBuiltInMicrophoneAltPortConfiguration.get());
  const uint32_t imvr = FourCC("imvr");
  const uint32_t imlp = FourCC("imlp");
  const uint32_t spre = FourCC("spre");
  const uint32_t mcam = FourCC("mcam");

  row.Connect(kAP, FourCC("pspk"), speaker).Connect(pmbi, kAP, speakerMic);
  if (q125) {
    row.LowDriftQuality({imvr, imlp, spre, mcam});
  } else {
    row.LowDriftQuality({imvr, imlp, spre});
  }
  row.Modes(AllBut(X5())).AlternateTypes({kNembraOutputForSpeaker}, {kSpeakerAlert}).Append();

  // Every mode; the speaker's tap stream joins where the speaker policy allows it (R47 only with
  // the morvish feature).
  row.Connect(kAP, FourCC("pspk"), speaker);
  if ((q125 || inConditions.mMorvish()) && inConditions.mSpeakerTapDisabled() == 0) {
    row.Connect(FourCC("pstp"), kAP, empty);
  }
  row.Connect(pmbi, kAP, speakerMic).AlternateTypes({kNembraOutputForSpeaker}, {kSpeakerAlert}).Append();

  row.Connect(kAP, FourCC("pspk"), speaker).Connect(pmwi, kAP, wiredMic);
  if (q125) {
    row.LowDriftQuality({imvr, imlp, spre, mcam});
  } else {
    row.LowDriftQuality({imvr, spre, imlp});
  }
  row.Modes(noVoiceProcessing).AlternateTypes({kNembraOutputForSpeaker}, {kSpeakerAlert}).Append();
}

void BuildR47PlayAndRecordExternal(R47Build& ioBuild) { BuildR47PlayAndRecordExternal(ioBuild, RouteRowConditions::Product()); }

}  // namespace ox
