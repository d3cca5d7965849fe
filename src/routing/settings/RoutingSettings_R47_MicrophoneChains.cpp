// The R47 and Q125 input chains. R47 pairs each single-microphone chain, over the product's
// internal microphone, with a beamformed one; Q125 has single-microphone chains only, which all
// carry the product's 'ocns' value. Both end with the wired headset microphone's voice messages.
#include "routing/settings/RoutingSettings_R47_MicrophoneChains.h"

#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/DeviceSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kMeasurementMicrophoneChainType = 2;
constexpr uint32_t kHearingAccessibilityMicrophoneChainType = 24;
constexpr uint32_t kQ125HeadsetVoiceMessagesChainType = 20;
constexpr const char* kHeadsetVoiceMessagesStrip = "headset_mic_voice_messages";  // the same in every model
constexpr const char* kDCRemovalPreset = "internal_mic_dc_removal_hpf";

// The built-in microphones' volume override, taken before anything else of the input side: an
// empty switch or limit stops the build even when input processing is disabled.
struct MicrophoneVolumeOverride {
  bool mEnabled = false;
  double mMinimumDecibels = 0.0;
  double mMaximumDecibels = 0.0;
};

MicrophoneVolumeOverride TakeMicrophoneVolumeOverride(const RoutingSettingsOptions& inOptions) {
  MicrophoneVolumeOverride volume;
  volume.mEnabled = inOptions.mMicInputVolumeEnabled.Value();
  volume.mMinimumDecibels = inOptions.mMicInputVolumeMinimumDB.Value();
  volume.mMaximumDecibels = inOptions.mMicInputVolumeMaximumDB.Value();
  return volume;
}

void BuildR47Chains(const R47Build& inBuild, const MicrophoneVolumeOverride& inVolume, R47MicrophoneRecords& ioRecords) {
  const RoutingSettingsOptions& options = inBuild.mOptions;
  // Everything is read before the first chain: an empty type or suffix stops the build here.
  const uint32_t singleGeneralType = options.mOmniMicGeneralChainType.value();
  const uint32_t generalType = options.mBeamformedMicGeneralChainType.value();
  const uint32_t videoRecordingType = options.mOmniMicVideoRecordingChainType.value();
  const uint32_t voiceRecognitionType = options.mBeamformedMicVoiceRecognitionChainType.value();
  const uint32_t voiceMessagesType = options.mBeamformedMicVoiceMessagesChainType.value();
  const std::string generalSuffix = options.mOmniMicGeneralStripSuffix.value();
  const std::string measurementSuffix = options.mOmniMicMeasurementStripSuffix.value();
  const std::string hearingAccessibilitySuffix = options.mOmniMicHearingAccessibilityStripSuffix.value();
  const uint32_t dataSourceOrder = DeviceSettings_Kelvane::GetDataSourceOrder();
  const uint32_t dataSource = DeviceSettingsFactory::ResolveInternalMicID(DeviceSettingsFactory::GetTransducerDatabase(),
                                                                          options.mOmniMicDataSource.Value());
  const TuningNameMap units = MakeMicrophoneTuningNames(inBuild.mModelCode);
  const TL::QB::StringRef model = TL::QB::MakeString(inBuild.mHardwareModelName.c_str());
  TuningPListMgr* tunings = inBuild.mTunings.get();

  const auto single = [&](uint32_t inType, const std::string& inSuffix) {
    const std::string strip = inBuild.mModelCode + inSuffix;
    return GetMicrophoneDSPChain(inType, strip.c_str(), model.get(), tunings, dataSource, units, kDCRemovalPreset,
                                 inVolume.mEnabled, {}, 0, boost::none, inVolume.mMinimumDecibels,
                                 inVolume.mMaximumDecibels, 0.0f);
  };
  const auto beam = [&](uint32_t inType, const char* inSuffix, uint32_t inBeam) {
    const std::string strip = inBuild.mModelCode + inSuffix;
    return GetMicrophoneBeamformedDSPChain(inType, strip.c_str(), model.get(), tunings, inBeam, units, dataSourceOrder,
                                           inVolume.mEnabled, {}, 0, inVolume.mMinimumDecibels,
                                           inVolume.mMaximumDecibels, 0.0f);
  };

  R47MicrophoneRecords& r = ioRecords;
  r.sMicGeneralChain = single(singleGeneralType, generalSuffix);
  r.sBeamMicGeneralChain = beam(generalType, "_beam_mic_general", 1);
  r.sMicMeasurementChain = single(kMeasurementMicrophoneChainType, measurementSuffix);
  r.sBeamMicMeasurementChain = beam(kMeasurementMicrophoneChainType, "_beam_mic_measurement", 1);
  r.sBeamMicVoiceRecognitionChain = beam(voiceRecognitionType, "_beam_mic_voice_recognition", 0);
  // Video recording runs the general strip with a type of its own, and the general beam as it stands.
  r.sMicVideoRecordingChain = single(videoRecordingType, generalSuffix);
  r.sBeamMicVideoRecordingChain = r.sBeamMicGeneralChain;
  r.sMicHearingAccessibilityChain = single(kHearingAccessibilityMicrophoneChainType, hearingAccessibilitySuffix);
  r.sBeamMicVoiceMessagesChain = beam(voiceMessagesType, "_beam_mic_voice_messages", 0);
  r.sHeadsetMicVoiceMessagesChain = GetMicrophoneDSPChainConfig(voiceMessagesType, kHeadsetVoiceMessagesStrip, tunings,
                                                                false, 0.0f);
}

// Q125 has no beamformer and its sensitivity unit is the plain one.
TuningNameMap MakeQ125MicrophoneTuningNames(const std::string& inModelCode) {
  TuningNameMap units = MakeMicrophoneTuningNames(inModelCode);
  units.erase(FourCC("bem2"));
  units[FourCC("sens")] = inModelCode + "-mrfx-sens-qrnl";
  return units;
}

void BuildQ125Chains(const R47Build& inBuild, R47MicrophoneRecords& ioRecords) {
  const RoutingSettingsOptions& options = inBuild.mOptions;
  const TuningNameMap units = MakeQ125MicrophoneTuningNames(inBuild.mModelCode);
  const boost::optional<uint32_t> ocns = options.mMicOcnsDbocValue.Value();
  const uint32_t generalType = options.mBeamformedMicGeneralChainType.value();
  const uint32_t measurementType = options.mBeamformedMicMeasurementChainType.value();
  const uint32_t videoRecordingType = options.mOmniMicVideoRecordingChainType.value();
  const uint32_t voiceRecognitionType = options.mBeamformedMicVoiceRecognitionChainType.value();
  const uint32_t voiceMessagesType = options.mBeamformedMicVoiceMessagesChainType.value();
  const TL::QB::StringRef model = TL::QB::MakeString(inBuild.mHardwareModelName.c_str());
  TuningPListMgr* tunings = inBuild.mTunings.get();

  const auto single = [&](uint32_t inType, const char* inSuffix) {
    const std::string strip = inBuild.mModelCode + inSuffix;
    return GetMicrophoneDSPChain(inType, strip.c_str(), model.get(), tunings, 0, units, nullptr, false, {}, 0, ocns,
                                 0.0, 0.0, 0.0f);
  };

  R47MicrophoneRecords& r = ioRecords;
  r.sMicGeneralChain = single(generalType, "_mic_general");
  r.sMicMeasurementChain = single(measurementType, "_mic_measurement");
  r.sMicVideoRecordingChain = single(videoRecordingType, "_mic_video_recording");
  r.sMicVoiceRecognitionChain = single(voiceRecognitionType, "_mic_voice_recognition");
  r.sMicVoiceMessagesChain = single(voiceMessagesType, "_mic_voice_messages");
  r.sHeadsetMicVoiceMessagesChain = GetMicrophoneDSPChainConfig(kQ125HeadsetVoiceMessagesChainType,
                                                                kHeadsetVoiceMessagesStrip, tunings, false, 0.0f);
}

}  // namespace

R47MicrophoneRecords& GetR47MicrophoneRecords(bool inQ125) {
  // Never freed: sub-port records point into them.
  static R47MicrophoneRecords* sR47 = new R47MicrophoneRecords();
  static R47MicrophoneRecords* sQ125 = new R47MicrophoneRecords();
  return inQ125 ? *sQ125 : *sR47;
}

void BuildR47MicrophoneChains(R47Build& ioBuild) {
  if (ioBuild.mMicrophones == nullptr) ioBuild.mMicrophones = &GetR47MicrophoneRecords(ioBuild.mQ125);
  MicrophoneVolumeOverride volume;
  if (!ioBuild.mQ125) volume = TakeMicrophoneVolumeOverride(ioBuild.mOptions);
  if (RunTimeDefaults::DisableInputProcessing()) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Input processing disabled");
    ioBuild.mInputProcessing = false;
    return;
  }
  if (ioBuild.mQ125) {
    BuildQ125Chains(ioBuild, *ioBuild.mMicrophones);
  } else {
    BuildR47Chains(ioBuild, volume, *ioBuild.mMicrophones);
  }
}

}  // namespace ox
