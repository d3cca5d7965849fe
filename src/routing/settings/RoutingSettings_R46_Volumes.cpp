#include "corvail/FourCC.h"
#include "routing/settings/FamilyDatabaseEntries.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "routing/settings/RoutingSettings_R46_Categories.h"

namespace ox {

namespace {

using corvail::FourCC;

// The wired microphone starts 23 dB above the relative volume reference.
const PortTypeToDecibelsMap& DefaultModeDefaultVolumes(float inRelativeVolumeReferenceDB) {
  static const auto* sDefaultModeDefaultVolumes =
      new PortTypeToDecibelsMap{{FourCC("pmwi"), inRelativeVolumeReferenceDB + 23.0f}};
  return *sDefaultModeDefaultVolumes;
}

}  // namespace

void BuildR46VolumeSettings(R46Build& ioBuild) {
  const R46DatabaseDiscardedOnThrow discard(ioBuild.mDatabase);
  const RoutingSettingsOptions& options = ioBuild.mOptions;
  const FamilyVolumeTables tables = {&DefaultModeHeadphoneVolumeTypes(),
                                     &VoiceProcessingHeadphoneVolumeTypes(),
                                     &DefaultModeDefaultVolumes(ioBuild.mRelativeVolumeReferenceDB),
                                     &MicrophoneMinimumVolumes(options.mMicInputVolumeMinimumDB),
                                     &MicrophoneMaximumVolumes(options.mMicInputVolumeMaximumDB),
                                     &MicrophoneCodecWindFilter()};
  InsertFamilyModeVolumeSettings(tables, ioBuild.mDatabase);
  FinishFamilyDatabase(ioBuild.mDatabase);
}

}  // namespace ox
