#include "routing/settings/RoutingSettingsInPlaceOptions.h"

#include <set>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "dsp/DSPGraphConfig_Utilities.h"
#include "routing/settings/RoutingSettings_Kelvane.h"

namespace ox {

namespace {

using corvail::FourCC;

template <class T, class V>
void Assign(Option<T>& ioOption, V inValue) {
  ioOption = Option<T>(static_cast<T>(inValue));
}

// The values every in-place phone but 106 and 111 shares.
void AssignPhoneValues(RoutingSettingsOptions& ioOptions, uint32_t inOmniMicrophone) {
  Assign(ioOptions.mMicrophoneCount, 4u);
  ioOptions.mOmniMicNumbers = {inOmniMicrophone};
  ioOptions.mBeamformerMicNumbers = {2, 3};
  Assign(ioOptions.mEnableExtraRouteConfiguration, true);
  Assign(ioOptions.mUseMixedVolumeOverride, true);
  Assign(ioOptions.mPhonePresetSwitchC, true);
  Assign(ioOptions.mInputSwitchA, true);
  Assign(ioOptions.mInputSwitchB, true);
  Assign(ioOptions.mSupportsMulticamRecording, true);
  Assign(ioOptions.mOutputSwitchB, true);
  Assign(ioOptions.mMicGeneralGainDB, 8.0f);
  Assign(ioOptions.mMicVoiceMessagesGainDB, 6.0f);
  Assign(ioOptions.mMicVideoRecordingGainDB, -3.5f);
  Assign(ioOptions.mMicVoiceAssistantGainDB, 3.0f);
  Assign(ioOptions.mMicChainGainDB, 8.0f);
  Assign(ioOptions.mSpareOption4, 2u);
}

// Products 22, 23 and 109: the speaker and microphone chain types of their strip tunings.
void AssignStripPhoneChainTypes(RoutingSettingsOptions& ioOptions) {
  Assign(ioOptions.mSpeakerGraphOutputChannels, 2u);
  ioOptions.mSpeakerGeneralChainType = 7;
  ioOptions.mSpeakerMeasurementChainType = 25;
  ioOptions.mSpeakerRawChainType = 32;
  ioOptions.mSpeakerMovieChainType = 7;
  ioOptions.mSpeakerChainType5 = 5;
  ioOptions.mSpeakerRingtoneChainType = 5;
  ioOptions.mOmniMicGeneralChainType = 36;
  ioOptions.mBeamformedMicVoiceRecognitionChainType = 14;
  ioOptions.mBeamformedMicGeneralChainType = 39;
}

// Products 17, 18, 34 and 35: graph-based, with their chain presets from the graph configuration
// file and the separate speaker-protection preset.
void AssignGraphPhoneValues(RoutingSettingsOptions& ioOptions) {
  AssignPhoneValues(ioOptions, 4);
  Assign(ioOptions.mUseDSPGraphs, true);
  ioOptions.mModes = {FourCC("imdf"), FourCC("hacc"), FourCC("msmt"), FourCC("vmsg")};
  ioOptions.mReservedFlag = true;
  ioOptions.mSampleRateConverterAlgorithm = 2;
  ioOptions.mSampleRateConverterQuality = 33;

  GraphConfigMap graphConfigurations = LoadGraphConfigMap(GetGraphConfigMapPath());
  ioOptions.mChainPresetLocation = std::move(graphConfigurations.commonData);
  ioOptions.mChainPresets = std::move(graphConfigurations.configurations);

  SpeakerProtectionChainPresets protection = AddSpeakerProtectionChainPresets();
  ioOptions.mSpeakerProtectionPresetLocation = MakeGraphConfigLocation(protection.location);
  ioOptions.mSpeakerProtectionPresets = std::move(protection.presets);
}

}  // namespace

bool AssignInPlaceRoutingOptions(uint32_t inProduct, RoutingSettingsOptions& ioOptions) {
  switch (inProduct) {
    case 17:
    case 18:
    case 34:
    case 35:
      AssignGraphPhoneValues(ioOptions);
      return true;
    case 22:
    case 23:
    case 109:
      AssignPhoneValues(ioOptions, inProduct == 109 ? 4 : 3);
      if (inProduct == 23) ioOptions.mModes = {FourCC("imdf")};
      AssignStripPhoneChainTypes(ioOptions);
      return true;
    case 106:
      Assign(ioOptions.mInputSwitchA, true);
      Assign(ioOptions.mInputSwitchB, false);
      ioOptions.mSpeakerGeneralChainType = 3;
      ioOptions.mSpeakerMeasurementChainType = 23;
      ioOptions.mSpeakerRawChainType = 31;
      ioOptions.mSpeakerMovieChainType = 3;
      ioOptions.mSpeakerRingtoneChainType = 3;
      ioOptions.mOmniMicGeneralChainType = 32;
      ioOptions.mBeamformedMicVoiceRecognitionChainType = 11;
      ioOptions.mBeamformedMicGeneralChainType = 32;
      return true;
    case 111:
      Assign(ioOptions.mMicGeneralGainDB, 12.0f);
      Assign(ioOptions.mMicVoiceMessagesGainDB, 6.0f);
      Assign(ioOptions.mMicVoiceRecognitionGainDB, 28.0f);
      Assign(ioOptions.mMicVideoRecordingGainDB, 12.0f);
      Assign(ioOptions.mMicMeasurementGainDB, 14.0f);
      Assign(ioOptions.mMicUnprocessedGainDB, 14.0f);
      Assign(ioOptions.mMicInputVolumeMinimumDB, 4.0f);
      Assign(ioOptions.mMicOcnsDbocValue, 1u);
      ioOptions.mOmniMicVideoRecordingChainType = 18;
      ioOptions.mBeamformedMicVoiceRecognitionChainType = 10;
      ioOptions.mBeamformedMicGeneralChainType = 31;
      ioOptions.mBeamformedMicVoiceMessagesChainType = 21;
      ioOptions.mBeamformedMicMeasurementChainType = 4;
      return true;
    default:
      return false;
  }
}

}  // namespace ox
