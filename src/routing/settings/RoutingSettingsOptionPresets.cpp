/*
 * Builds option records in layers: a preset starts from a default record or from another preset's
 * result, applies shared value groups, then writes its own values over them. P14 is built on S31
 * and P27 on P28, so a change to the lower preset reaches the products of the upper one unless
 * that one overrides the field. MakeRoutingSettingsOptionsForProduct picks the preset by product
 * number and lets some products change values afterwards. Records are returned by value, so each
 * caller works on its own.
 */
#include "routing/settings/RoutingSettingsOptionPresets.h"

#include "routing/settings/ChainPresetBuilders.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettingsInPlaceOptions.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_Kelvane.h"

namespace ox {

namespace {

// The playback type goes into three fields: with 8, 26, 33 and 6, general, movie and ringtone
// become 8, measurement 26, raw 33 and the fifth type 6. The four numbers have the same type, so
// the compiler will not notice if two are swapped.
void AssignSpeakerChainTypes(RoutingSettingsOptions& ioOptions, uint32_t inPlayback, uint32_t inMeasurement,
                             uint32_t inRaw, uint32_t inChainType5) {
  ioOptions.mSpeakerGeneralChainType = inPlayback;
  ioOptions.mSpeakerMeasurementChainType = inMeasurement;
  ioOptions.mSpeakerRawChainType = inRaw;
  ioOptions.mSpeakerMovieChainType = inPlayback;
  ioOptions.mSpeakerChainType5 = inChainType5;
  ioOptions.mSpeakerRingtoneChainType = inPlayback;
}

// Products 25 to 31 and 36: the phones with a closed-loop speaker graph and a voice-recognition
// graph over four microphones and two references.
void AssignVoiceGraphPhoneValues(RoutingSettingsOptions& ioOptions) {
  AssignPhoneValues(ioOptions);
  AssignPhoneMicrophoneNumbers(ioOptions, 4);
  // Inserts into the set, so modes from the default record stay.
  AddPhoneModes(ioOptions);
  AssignOption(ioOptions.mSpeakerGraphInputChannels, 2u);
  AssignOption(ioOptions.mSpeakerGraphOutputChannels, 2u);
  AssignOption(ioOptions.mSpeakerGraphTelemetryChannels, 4u);
  ioOptions.mOmniMicGeneralChainType = 37;
  ioOptions.mBeamformedMicVoiceRecognitionChainType = 14;
  ioOptions.mBeamformedMicGeneralChainType = 37;
  // Both channel counts must be written before AssignVoiceRecognitionChannels, which reads them
  // back from the record.
  AssignOption(ioOptions.mVoiceRecognitionMicChannels, 4u);
  AssignOption(ioOptions.mVoiceRecognitionReferenceChannels, 2u);
  // With divisor 1 both references count in full: 4 + 2 / 1 + 2 = 8 channels when the
  // multi-channel feature is on, and 2 when it is off.
  AssignVoiceRecognitionChannels(ioOptions, 1);
}

// The graph folders of the acoustic-ID directory.
DSPGraphConfigCommonData MakeAcousticIDGraphLocation() {
  DSPGraphConfigCommonData location;
  // P27 and P32 both take their location from here, so a change to these arguments moves the graph
  // folders of 27, 32 and 33 together.
  MakeDSPGraphConfig(location, "", "", kTuningRootPath.c_str(), "MR", "OXT");
  return location;
}

}  // namespace

// Also the base of P14, so a value changed here reaches 14 to 16, 19 to 21, 24 and 166 wherever
// P14 or a later step does not write the same field.
RoutingSettingsOptions RoutingSettings_S31::BuildRoutingSettingsOptions() {
  RoutingSettingsOptions options;
  AssignOption(options.mEnableExtraRouteConfiguration, true);
  AssignOption(options.mUseMixedVolumeOverride, true);
  AssignOption(options.mInputSwitchA, true);
  AssignOption(options.mInputSwitchB, false);
  AssignOption(options.mMicGeneralGainDB, 8.0f);
  AssignOption(options.mMicVoiceMessagesGainDB, 6.0f);
  AssignOption(options.mMicVideoRecordingGainDB, -3.5f);
  AssignOption(options.mMicVoiceAssistantGainDB, 3.0f);
  AssignOption(options.mSpareOption4, 2u);
  AssignOption(options.mSpeakerGraphOutputChannels, 2u);
  options.mBeamformedMicGeneralChainType = 32;
  options.mOmniMicGeneralChainType = 32;
  options.mBeamformedMicVoiceRecognitionChainType = 11;
  AssignSpeakerChainTypes(options, 4, 25, 32, 4);
  // Stays in force for product 6 only as far as the factory goes: the table rows of 8 and 13 both
  // name 8, and that code replaces this one.
  options.mTuningModelCode = GetModelCodeForProductID(6);
  return options;
}

RoutingSettingsOptions MakeRoutingSettingsOptions_P14() {
  RoutingSettingsOptions options = RoutingSettings_S31::BuildRoutingSettingsOptions();
  AssignOption(options.mEnableExtraRouteConfiguration, true);
  AssignOption(options.mUseMixedVolumeOverride, true);
  // Flips the false that S31 wrote; 166 later turns it back.
  AssignOption(options.mInputSwitchB, true);
  // Adds one mode and keeps the default ones, unlike product 23, which assigns the whole set.
  options.mModes.insert(corvail::FourCC("imdf"));
  AssignOption(options.mOutputSwitchB, true);
  AssignOption(options.mMicChainGainDB, 8.0f);
  // Rewrites all six speaker types of S31, changing the playback and fifth types from 4 to 5;
  // measurement and raw keep 25 and 32.
  AssignSpeakerChainTypes(options, 5, 25, 32, 5);
  options.mOmniMicGeneralChainType = 36;
  options.mBeamformedMicVoiceRecognitionChainType = 14;
  options.mBeamformedMicGeneralChainType = 36;
  // The factory replaces this with the code named in the product's row: 15 and 16 get their own,
  // while 19, 20 and 21 get those of 14, 15 and 16.
  options.mTuningModelCode = GetModelCodeForProductID(14);
  return options;
}

RoutingSettingsOptions MakeRoutingSettingsOptions_P25() {
  RoutingSettingsOptions options;
  AssignVoiceGraphPhoneValues(options);
  AssignSpeakerChainTypes(options, 8, 26, 33, 6);
  AssignOption(options.mSuppressVoiceRecognitionSwitch, true);
  // The rows of 25 and 26 name their own codes, so in a factory build 36's code is kept by 36
  // alone.
  options.mTuningModelCode = GetModelCodeForProductID(36);
  return options;
}

RoutingSettingsOptions MakeRoutingSettingsOptions_P28() {
  RoutingSettingsOptions options;
  AssignVoiceGraphPhoneValues(options);
  AssignOption(options.mUseDSPGraphs, true);
  // Every one of the six speaker types becomes 36. No model code is set here; for 28 to 31 it
  // comes from the table row.
  AssignSpeakerChainTypes(options, 36, 36, 36, 36);
  return options;
}

// Any value added to P28 also reaches 27 unless it is undone here, as the next step does for one
// option.
RoutingSettingsOptions MakeRoutingSettingsOptions_P27() {
  RoutingSettingsOptions options = MakeRoutingSettingsOptions_P28();
  // An empty option is not the same as false: it takes away the value that AssignPhoneValues wrote
  // instead of switching it off.
  options.mUseMixedVolumeOverride = Option<bool>();  // the one value of 28's that 27 does not share
  options.mChainPresets = MakeChainPresets_P27();
  options.mReservedFlag = true;
  options.mChainPresetLocation = MakeAcousticIDGraphLocation();
  return options;
}

// Does not call AssignPhoneMicrophoneNumbers, so the microphone lists stay as the default record
// has them. Its chain presets come from code, whereas products 17, 18, 34 and 35 read theirs from
// the graph configuration file.
RoutingSettingsOptions MakeRoutingSettingsOptions_P32() {
  RoutingSettingsOptions options;
  AssignPhoneValues(options);
  AssignOption(options.mUseDSPGraphs, true);
  AddPhoneModes(options);
  options.mSampleRateConverterAlgorithm = 2;
  options.mSampleRateConverterQuality = 33;
  options.mChainPresets = MakeChainPresets_P32();
  SpeakerProtectionChainPresets protection = AddSpeakerProtectionChainPresets();
  // Moves only the presets out; the location is a separate member and is still intact for the next
  // line.
  options.mSpeakerProtectionPresets = std::move(protection.presets);
  options.mSpeakerProtectionPresetLocation = protection.location;
  options.mChainPresetLocation = MakeAcousticIDGraphLocation();
  return options;
}

RoutingSettingsOptions RoutingSettings_S32::BuildRoutingSettingsOptions() {
  RoutingSettingsOptions options;
  AssignPhoneValues(options);
  AssignPhoneMicrophoneNumbers(options, 4);
  AssignOption(options.mUseDSPGraphs, true);
  AddPhoneModes(options);
  // Unlike P32, this sets no chain preset location and no speaker-protection presets, so those
  // fields keep their defaults.
  options.mChainPresets = MakeChainPresets_S32(DeviceSettingsFactory::GetTransducerDatabase());
  return options;
}

// Used as it stands for 39 and 42, and as the base for 41 and 44, which replace the alert minimum,
// the protection switch and the model code among others.
RoutingSettingsOptions RoutingSettings_R47::BuildRoutingSettingsOptions() {
  RoutingSettingsOptions options;
  AssignOption(options.mOmniMicDataSource, corvail::FourCC("top1"));
  // Clears any value the default record may hold; 41 and 44 assign -58 dB afterwards.
  options.mSpeakerAlertMinimumVolumeDB = Option<float>();
  AssignOption(options.mHeadsetLimitedMaximumVolumeDB, -18.0f);
  AssignOption(options.mMicVoiceRecognitionGainDB, 24.0f);
  AssignOption(options.mMicHearingAccessibilityGainDB, 0.0f);
  AssignOption(options.mMicMeasurementGainDB, 0.0f);
  AssignOption(options.mMicUnprocessedGainDB, 0.0f);
  AssignOption(options.mSpeakerProcessingSubType, corvail::FourCC("mdp2"));
  options.mSpeakerGeneralChainType = 0;
  options.mSpeakerMeasurementChainType = 22;
  options.mOmniMicGeneralChainType = 0;
  options.mOmniMicVideoRecordingChainType = 8;
  options.mBeamformedMicVoiceRecognitionChainType = 9;
  options.mBeamformedMicGeneralChainType = 0;
  options.mBeamformedMicVoiceMessagesChainType = 20;
  // Product 42 runs under 39's code as well, because its build does not go through the step that
  // applies a row's code.
  options.mTuningModelCode = GetModelCodeForProductID(39);
  // These suffixes belong with the 'top1' data source above; a product that changes one has to
  // change the other, as 44 does.
  AssignTopMicrophoneStripSuffixes(options);
  AssignOption(options.mSecondTabletFamilySwitch, false);  // no extra speaker chain entries
  AssignOption(options.mUseSpeakerProtectionUnit2, true);  // open-loop speaker protection
  return options;
}

// Uses the same family builder as the other R47 products, but with the unchanged preset record.
void RoutingSettings_R47::BuildRoutingDatabaseForTopMicProducts(RoutingDatabase& outDatabase) {
  const RoutingSettingsOptions options = BuildRoutingSettingsOptions();
  BuildRoutingDatabase(options, outDatabase);
}

// Also answers for 39, 42, 54 to 57, 60 and 61, which the factory builds in branches of its own
// before it would call this.
RoutingSettingsOptions MakeRoutingSettingsOptionsForProduct(uint32_t inProduct) {
  switch (inProduct) {
    case 6:
    case 8:
    case 13:
      return RoutingSettings_S31::BuildRoutingSettingsOptions();
    case 9:
    case 10:
    case 155:
      return RoutingSettings_S32::BuildRoutingSettingsOptions();
    case 14:
    case 15:
    case 16:
    case 19:
    case 20:
    case 21:
    case 24:
    case 166: {
      RoutingSettingsOptions options = MakeRoutingSettingsOptions_P14();
      // Changes only 24 and 166. For the others it returns false and leaves the record alone,
      // which is why the result is not checked.
      AssignRoutingOptionsAfterPreset(inProduct, options);
      return options;
    }
    case 25:
    case 26:
    case 36:
      return MakeRoutingSettingsOptions_P25();
    case 27:
      return MakeRoutingSettingsOptions_P27();
    case 28:
    case 29:
    case 30:
    case 31:
      return MakeRoutingSettingsOptions_P28();
    case 32:
    case 33:
      return MakeRoutingSettingsOptions_P32();
    case 54:
    case 55:
    case 56:
    case 57:
      return MakeRoutingSettingsOptions_P54();
    case 60:
    case 61:
      return MakeRoutingSettingsOptions_P60();
    case 39:
    case 42:
      return RoutingSettings_R47::BuildRoutingSettingsOptions();
    case 64:
    case 65: {
      RoutingSettingsOptions options = RoutingSettings_R46::BuildRoutingSettingsOptions();
      // The two products share all other values of the R46 record and differ only in this code.
      options.mTuningModelCode = GetModelCodeForProductID(inProduct);
      return options;
    }
    case 41:
    case 44: {
      RoutingSettingsOptions options = RoutingSettings_R47::BuildRoutingSettingsOptions();
      AssignRoutingOptionsAfterPreset(inProduct, options);
      return options;
    }
    case 77:
    case 78:  // the same values as 77's preset under its own model code
    case 167: {
      RoutingSettingsOptions options = MakeRoutingSettingsOptions_P77();
      // Only 167 is changed here; 77 and 78 pass through untouched, and the factory then sets 78's
      // code from its row.
      AssignRoutingOptionsAfterPreset(inProduct, options);
      return options;
    }
    default: {
      RoutingSettingsOptions options;
      // If no case matches, the record stays as constructed, and that default record is the
      // answer.
      AssignInPlaceRoutingOptions(inProduct, options);
      return options;
    }
  }
}

}  // namespace ox
