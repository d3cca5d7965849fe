/*
 * Writes option values product by product, either straight over a default record or over one that
 * a preset has already filled. Shared value groups go in first and a product's own values follow,
 * because the last write to a field wins. Fields that a case does not mention keep what the
 * constructor or the preset gave them. Both entry points return whether the product had a case,
 * and neither keeps any state between calls.
 */
#include "routing/settings/RoutingSettingsInPlaceOptions.h"

#include "corvail/FourCC.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettingsOptionValues.h"

namespace ox {

namespace {

using corvail::FourCC;

// Products 22, 23 and 109: the speaker and microphone chain types of their strip tunings.
void AssignStripPhoneChainTypes(RoutingSettingsOptions& ioOptions) {
  // None of the fields written here is touched by the phone values or microphone numbers that the
  // caller assigns before, so nothing is overwritten. The general types of the omni and beamformed
  // microphones differ (36 and 39), so one cannot stand in for the other.
  AssignOption(ioOptions.mSpeakerGraphOutputChannels, 2u);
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
  AssignPhoneValues(ioOptions);
  AssignPhoneMicrophoneNumbers(ioOptions, 4);
  AssignOption(ioOptions.mUseDSPGraphs, true);
  AddPhoneModes(ioOptions);
  ioOptions.mReservedFlag = true;
  ioOptions.mSampleRateConverterAlgorithm = 2;
  ioOptions.mSampleRateConverterQuality = 33;
  // This step reads a file and can throw after the values above are written. The record is then
  // half filled and has to be dropped, as happens to the local one in
  // MakeRoutingSettingsOptionsForProduct.
  AssignGraphConfigurationPresets(ioOptions);
}

// The two variants of the top-microphone preset: 41 with the 'mstk' speaker processing, 44 with
// the side microphone and the second tablet family's speaker entries; both under their own code.
void AssignTopMicrophoneProductOverrides(uint32_t inProduct, RoutingSettingsOptions& ioOptions) {
  // The preset leaves this option empty on purpose for 39 and 42; 41 and 44 give it a value.
  AssignOption(ioOptions.mSpeakerAlertMinimumVolumeDB, -58.0f);
  // Reverses the true that the preset has just written, so this has to run after it.
  AssignOption(ioOptions.mUseSpeakerProtectionUnit2, false);
  if (inProduct == 41) {
    AssignOption(ioOptions.mMicInputVolumeEnabled, true);
    // Replaces the preset's 'mdp2'; product 44 keeps that value.
    AssignOption(ioOptions.mSpeakerProcessingSubType, FourCC("mstk"));
    ioOptions.mSpeakerGeneralChainType = 2;
    ioOptions.mOmniMicGeneralChainType = 33;
    ioOptions.mOmniMicVideoRecordingChainType = 33;
    ioOptions.mBeamformedMicVoiceRecognitionChainType = 12;
    ioOptions.mBeamformedMicGeneralChainType = 33;
    ioOptions.mBeamformedMicVoiceMessagesChainType = 22;
  } else {
    // Replaces the preset's 'top1'. This branch does not write the beamformed voice-recognition
    // and voice-message types, so 44 keeps the preset's 9 and 20.
    AssignOption(ioOptions.mOmniMicDataSource, FourCC("sid1"));
    ioOptions.mOmniMicGeneralChainType = 28;
    ioOptions.mOmniMicVideoRecordingChainType = 28;
    ioOptions.mBeamformedMicGeneralChainType = 17;
    // Overwrites all three top-microphone suffixes of the preset, keeping the strip names in step
    // with the 'sid1' data source above.
    AssignSideMicrophoneStripSuffixes(ioOptions);
    AssignOption(ioOptions.mSecondTabletFamilySwitch, true);
  }
  // The preset carries 39's code. The factory later writes the same code from the table row, but a
  // caller that takes the record directly depends on this line.
  ioOptions.mTuningModelCode = GetModelCodeForProductID(inProduct);
}

}  // namespace

// A false result is not an error: MakeRoutingSettingsOptionsForProduct ignores it and uses the
// default record as it stands.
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
      AssignPhoneValues(ioOptions);
      // Microphones 2 and 3 form the beamformer list for all three products. For 22 and 23
      // microphone 3 is therefore in both lists, while 109 has 4 as a separate omni microphone.
      AssignPhoneMicrophoneNumbers(ioOptions, inProduct == 109 ? 4 : 3);
      // Assigns the whole set, so modes from the default record are dropped for 23. Products 22
      // and 109 keep theirs.
      if (inProduct == 23) ioOptions.mModes = {FourCC("imdf")};
      AssignStripPhoneChainTypes(ioOptions);
      return true;
    case 106:
      // Product 106 takes none of the shared phone values, so any option not listed in this case
      // stays at its default.
      AssignOption(ioOptions.mInputSwitchA, true);
      AssignOption(ioOptions.mInputSwitchB, false);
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
      AssignOption(ioOptions.mMicGeneralGainDB, 12.0f);
      AssignOption(ioOptions.mMicVoiceMessagesGainDB, 6.0f);
      AssignOption(ioOptions.mMicVoiceRecognitionGainDB, 28.0f);
      AssignOption(ioOptions.mMicVideoRecordingGainDB, 12.0f);
      AssignOption(ioOptions.mMicMeasurementGainDB, 14.0f);
      AssignOption(ioOptions.mMicUnprocessedGainDB, 14.0f);
      AssignOption(ioOptions.mMicInputVolumeMinimumDB, 4.0f);
      AssignOption(ioOptions.mMicOcnsDbocValue, 1u);
      ioOptions.mOmniMicVideoRecordingChainType = 18;
      ioOptions.mBeamformedMicVoiceRecognitionChainType = 10;
      ioOptions.mBeamformedMicGeneralChainType = 31;
      ioOptions.mBeamformedMicVoiceMessagesChainType = 21;
      ioOptions.mBeamformedMicMeasurementChainType = 4;
      return true;
    default:
      return AssignTabletRoutingOptions(inProduct, ioOptions);
  }
}

bool AssignRoutingOptionsAfterPreset(uint32_t inProduct, RoutingSettingsOptions& ioOptions) {
  switch (inProduct) {
    // The helper tests for 41 alone, so any further product added to these labels would silently
    // get 44's values.
    case 41:
    case 44:
      AssignTopMicrophoneProductOverrides(inProduct, ioOptions);
      return true;
    case 24:
      // Neither P14 nor the S31 record under it assigns a microphone count, so 24 states its own.
      AssignOption(ioOptions.mMicrophoneCount, 4u);
      AssignPhoneMicrophoneNumbers(ioOptions, 3);
      AssignOption(ioOptions.mPhonePresetSwitchC, true);
      AssignOption(ioOptions.mSupportsMulticamRecording, true);
      // Removes the 'imdf' that P14 inserted along with any default modes, leaving 24 with an
      // empty set.
      ioOptions.mModes.clear();
      ioOptions.mOmniMicGeneralChainType = 38;
      ioOptions.mBeamformedMicGeneralChainType = 38;
      return true;
    case 166:
      AssignOption(ioOptions.mEnableExtraRouteConfiguration, false);
      AssignOption(ioOptions.mPhonePresetSwitchC, false);
      // P14 turns this switch and the extra route configuration on; 166 turns both off again but
      // keeps P14's 'imdf' mode.
      AssignOption(ioOptions.mInputSwitchB, false);
      return true;
    case 167:
      // Two microphones without omni or beamformer lists, and a stereo speaker graph without
      // telemetry.
      AssignOption(ioOptions.mMicFIRFilterElement, 1u);
      AssignOption(ioOptions.mMicrophoneCount, 2u);
      // The lists are emptied along with the lower count, so no microphone number from the preset
      // stays behind.
      ioOptions.mOmniMicNumbers.clear();
      ioOptions.mBeamformerMicNumbers.clear();
      AssignOption(ioOptions.mEnableExtraRouteConfiguration, false);
      AssignOption(ioOptions.mSupportsMulticamRecording, false);
      AssignOption(ioOptions.mUseSpeakerVPChain, false);
      AssignOption(ioOptions.mSpeakerGraphInputChannels, 0u);
      AssignOption(ioOptions.mSpeakerGraphOutputChannels, 2u);
      // Writes an explicit 0, which is not the same as leaving the option empty.
      AssignOption(ioOptions.mSpeakerGraphTelemetryChannels, 0u);
      return true;
    default:
      // The normal answer for products such as 14 or 77 that use their preset unchanged.
      return false;
  }
}

}  // namespace ox
