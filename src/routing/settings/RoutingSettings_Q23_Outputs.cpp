#include "routing/settings/RoutingSettings_Q23_Outputs.h"

namespace ox {

namespace {

Q23OutputRecords* MakeZeroOutputRecords() {
  auto* records = new Q23OutputRecords();
  records->mMixedUnityVolumeDescription.SWVolumeMode = 1u;
  records->mMixedUnityVolumeDescription.minVolume = 0.0f;
  records->mMixedUnityVolumeDescription.maxVolume = 0.0f;
  records->mReadOnlyVolumeDescription.SWVolumeMode = 3u;
  records->mReadOnlyFullRangeVolume = new ExtendedVolumeDescription();
  records->mSpeakerMixedVolume = new ExtendedVolumeDescription();
  records->mHeadsetVoiceChatVolume = new ExtendedVolumeDescription();
  records->mHeadsetReadOnlyVolume = new ExtendedVolumeDescription();
  records->mStereoRecordingReceiverVolume = new ExtendedVolumeDescription();
  return records;
}

}  // namespace

Q23OutputRecords& GetQ23OutputRecords() {
  static Q23OutputRecords* records = MakeZeroOutputRecords();  // never freed: routes point into it
  return *records;
}

void ReleaseQ23OutputBuildValues() {
  Q23OutputRecords& records = GetQ23OutputRecords();
  for (Q23SidetonePresetMap* map : {&records.mReceiverSidetonePresets, &records.mHeadsetSidetonePresets,
                                    &records.mZm01SidetonePresets, &records.mZm06SidetonePresets,
                                    &records.mZm05SidetonePresets}) {
    map->clear();
  }
}

void BuildQ23OutputSide(Q23Build& ioBuild) { ioBuild.mOutputs = &GetQ23OutputRecords(); }

}  // namespace ox
