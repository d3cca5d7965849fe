/*
 * Holds the groups of option values that several presets and in-place products share. Each
 * function writes into the caller's record and keeps nothing itself. Callers apply a group first
 * and their own values after it, since a group overwrites whatever its fields held.
 */
#include "routing/settings/RoutingSettingsOptionValues.h"

#include <utility>

#include "corvail/FourCC.h"
#include "routing/settings/DSPGraphConfig_Utilities.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "tellix/Tellix.h"

namespace ox {

using corvail::FourCC;

// A change here reaches every product whose record starts from this group, including those built
// through P25, P28, P32 and S32. A product that must differ writes its own value afterwards.
void AssignPhoneValues(RoutingSettingsOptions& ioOptions) {
  AssignOption(ioOptions.mMicrophoneCount, 4u);
  AssignOption(ioOptions.mEnableExtraRouteConfiguration, true);
  AssignOption(ioOptions.mUseMixedVolumeOverride, true);
  AssignOption(ioOptions.mPhonePresetSwitchC, true);
  AssignOption(ioOptions.mInputSwitchA, true);
  AssignOption(ioOptions.mInputSwitchB, true);
  AssignOption(ioOptions.mSupportsMulticamRecording, true);
  AssignOption(ioOptions.mOutputSwitchB, true);
  AssignOption(ioOptions.mMicGeneralGainDB, 8.0f);
  AssignOption(ioOptions.mMicVoiceMessagesGainDB, 6.0f);
  AssignOption(ioOptions.mMicVideoRecordingGainDB, -3.5f);
  AssignOption(ioOptions.mMicVoiceAssistantGainDB, 3.0f);
  AssignOption(ioOptions.mMicChainGainDB, 8.0f);
  AssignOption(ioOptions.mSpareOption4, 2u);
}

// Replaces both lists, so a second call leaves only its own numbers. An omni microphone of 4 lies
// outside the beamformer pair, while 3 is shared with it.
void AssignPhoneMicrophoneNumbers(RoutingSettingsOptions& ioOptions, uint32_t inOmniMicrophone) {
  ioOptions.mOmniMicNumbers = {inOmniMicrophone};
  ioOptions.mBeamformerMicNumbers = {2, 3};
}

void AddPhoneModes(RoutingSettingsOptions& ioOptions) {
  ioOptions.mModes.insert({FourCC("imdf"), FourCC("hacc"), FourCC("msmt"), FourCC("vmsg")});
}

void AssignGraphConfigurationPresets(RoutingSettingsOptions& ioOptions) {
  // If loading throws, no field of the record has been changed yet. A throw from the
  // speaker-protection step further down comes after the chain presets are already in place.
  GraphConfigMap graphConfigurations = LoadGraphConfigMap(GetGraphConfigMapPath());
  ioOptions.mChainPresetLocation = std::move(graphConfigurations.commonData);
  ioOptions.mChainPresets = std::move(graphConfigurations.configurations);

  SpeakerProtectionChainPresets protection = AddSpeakerProtectionChainPresets();
  ioOptions.mSpeakerProtectionPresetLocation = protection.location;
  ioOptions.mSpeakerProtectionPresets = std::move(protection.presets);
}

// Both channel counts must already be set, as they are read even when the feature is off. The
// divisor must not be 0, and the division drops any remainder: 4 microphones and 2 references with
// divisor 2 give 4 + 1 + 2 = 7.
void AssignVoiceRecognitionChannels(RoutingSettingsOptions& ioOptions, uint32_t inReferenceDivisor) {
  const uint32_t microphones = ioOptions.mVoiceRecognitionMicChannels.Value();
  const uint32_t references = ioOptions.mVoiceRecognitionReferenceChannels.Value();
  // The feature is read while the record is made, so switching it later does not change a database
  // that is already built.
  const bool multiChannel = tellix::IsFeatureEnabled("Orvex", "multi_channel_audio_for_talvon");
  const uint32_t channels = multiChannel ? microphones + references / inReferenceDivisor + 2 : 2;
  AssignOption(ioOptions.mVoiceRecognitionChannels, channels);
}

void AssignTopMicrophoneStripSuffixes(RoutingSettingsOptions& ioOptions) {
  ioOptions.mOmniMicGeneralStripSuffix = std::string("_top_mic_general");
  ioOptions.mOmniMicMeasurementStripSuffix = std::string("_top_mic_measurement");
  ioOptions.mOmniMicHearingAccessibilityStripSuffix = std::string("_top_mic_hearing_accessibility");
}

// Writes the same three fields as the top-microphone variant, so calling it afterwards leaves none
// of the old names.
void AssignSideMicrophoneStripSuffixes(RoutingSettingsOptions& ioOptions) {
  ioOptions.mOmniMicGeneralStripSuffix = std::string("_side_mic_general");
  ioOptions.mOmniMicMeasurementStripSuffix = std::string("_side_mic_measurement");
  ioOptions.mOmniMicHearingAccessibilityStripSuffix = std::string("_side_mic_hearing_accessibility");
}

}  // namespace ox
