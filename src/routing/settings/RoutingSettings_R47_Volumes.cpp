// The per-mode volume tables of the R47 and Q125 builders. Runs once inside the builder's run, on
// its thread, right after the categories.
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/FamilyDatabaseEntries.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

namespace {

using corvail::FourCC;

// The tables the per-mode volume settings refer to for the life of the process.
const PortTypeToDecibelsMap& R47DefaultVolumes() {
  static const auto* sDefaultVolumes = new PortTypeToDecibelsMap{{FourCC("pmwi"), 23.0f}};
  return *sDefaultVolumes;
}

// R47 limits its built-in microphone through its volume override instead: only the wired one here.
const PortTypeToDecibelsMap& R47WiredMicrophoneMinimumVolumes() {
  static const auto* sMinimumVolumes = new PortTypeToDecibelsMap{{FourCC("pmwi"), -6.0f}};
  return *sMinimumVolumes;
}

const PortTypeToDecibelsMap& R47WiredMicrophoneMaximumVolumes() {
  static const auto* sMaximumVolumes = new PortTypeToDecibelsMap{{FourCC("pmwi"), 32.0f}};
  return *sMaximumVolumes;
}

}  // namespace

void BuildR47VolumeSettings(R47Build& ioBuild) {
  const RoutingSettingsOptions& options = ioBuild.mOptions;
  const bool q125 = ioBuild.mQ125;
  // Q125's built-in microphone range comes from the options, which must hold both limits.
  const FamilyVolumeTables tables = {
      &DefaultModeHeadphoneVolumeTypes(),
      &VoiceProcessingHeadphoneVolumeTypes(),
      &R47DefaultVolumes(),
      q125 ? &MicrophoneMinimumVolumes(options.mMicInputVolumeMinimumDB) : &R47WiredMicrophoneMinimumVolumes(),
      q125 ? &MicrophoneMaximumVolumes(options.mMicInputVolumeMaximumDB) : &R47WiredMicrophoneMaximumVolumes(),
      &MicrophoneCodecWindFilter()};
  const uint32_t msmt = FourCC("msmt");
  const uint32_t raw = FourCC("raw ");
  std::vector<uint32_t> voiceProcessingModes;
  std::vector<uint32_t> windFilterModes;
  if (q125) {
    voiceProcessingModes = VoiceProcessingChatModes();
    windFilterModes = {msmt, raw};
    windFilterModes.insert(windFilterModes.end(), voiceProcessingModes.begin(), voiceProcessingModes.end());
  } else {
    voiceProcessingModes = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc")};
    windFilterModes = {msmt, raw};
    windFilterModes.insert(windFilterModes.end(), voiceProcessingModes.begin(), voiceProcessingModes.end());
    for (const uint32_t mode : {FourCC("imvr"), FourCC("imlp"), FourCC("vmsg")}) windFilterModes.push_back(mode);
  }
  InsertFamilyModeVolumeSettings(tables, voiceProcessingModes, windFilterModes, ioBuild.mDatabase);
}

}  // namespace ox
