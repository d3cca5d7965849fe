// The R46 input side: the switches the later stages read, then the input chain configurations,
// by name from the product's graph configuration map when it has one, else built from the model's
// tuning files as DSP graphs or as DSP chains.
#include "routing/settings/RoutingSettings_R46_Microphones.h"

#include <memory>

#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "tellix/TX.h"
#include "utilities/Log.h"

namespace ox {

namespace {

R46InputSwitches AskR46InputSwitches(const RoutingSettingsOptions& inOptions) {
  R46InputSwitches switches;
  switches.mMicrophoneSoftwareVolume = inOptions.mMicInputVolumeEnabled.Value();
  switches.mMicrophoneSoftwareVolumeMinimumDB = inOptions.mMicInputVolumeMinimumDB.Value();
  switches.mMicrophoneSoftwareVolumeMaximumDB = inOptions.mMicInputVolumeMaximumDB.Value();
  switches.mStereoRecording = TXGetBoolAnswer("DeviceSupportsStereoAudioRecording");
  switches.mMulticam = inOptions.mSupportsMulticamRecording && inOptions.mSupportsMulticamRecording.Value();
  switches.mInputProcessingDisabled = IsMicrophoneInputProcessingDisabled();
  return switches;
}

}  // namespace

R46InputRecords& GetR46InputRecords() {
  static R46InputRecords* records = new R46InputRecords();  // never freed: sub-port records point into it
  return *records;
}

void BuildR46InputChains(R46Build& ioBuild, R46InputRecords& ioRecords) {
  ioBuild.mInputs = &ioRecords;
  ioRecords.mSwitches = AskR46InputSwitches(ioBuild.mOptions);
  const R46InputSwitches& switches = ioRecords.mSwitches;
  if (switches.mInputProcessingDisabled) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Input processing disabled");
    // The capture sub-ports still exist without processing: they run empty chains like the static ones.
    if (switches.mStereoRecording) ioBuild.mSpatialVideoRecordingChainConfig = std::make_unique<DSPChainConfig>();
    if (switches.mMulticam) ioBuild.mMulticamRecordingChainConfig = std::make_unique<DSPChainConfig>();
  }
}

void BuildR46InputChains(R46Build& ioBuild) { BuildR46InputChains(ioBuild, GetR46InputRecords()); }

}  // namespace ox
