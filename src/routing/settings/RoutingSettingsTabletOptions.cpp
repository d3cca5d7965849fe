// The routing options of the tablets built by the R46 family: the presets of products 77, 60 and
// 54 and the values the product switch assigns in place for the other tablets.
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/ChainPresetBuilders.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettingsOptionPresets.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

using corvail::FourCC;

// The volume ranges and microphone gains every tablet shares.
void AssignTabletVolumes(RoutingSettingsOptions& ioOptions) {
  // Raises the limit from the record's default of -26 dB to -18 dB.
  AssignOption(ioOptions.mHeadsetLimitedMaximumVolumeDB, -18.0f);
  AssignOption(ioOptions.mMixedVolumeMaximumDB, 0.0f);
  AssignOption(ioOptions.mMicVoiceRecognitionGainDB, 24.0f);
  AssignOption(ioOptions.mMicHearingAccessibilityGainDB, 0.0f);
  AssignOption(ioOptions.mMicMeasurementGainDB, 0.0f);
  AssignOption(ioOptions.mMicUnprocessedGainDB, 0.0f);
  // Replaces the default maximum of 32 dB and offset of 0 dB. The switch below starts as false, so
  // the range and the switch are set together.
  AssignOption(ioOptions.mInputMixedVolumeMaximumDB, 12.0f);
  AssignOption(ioOptions.mInputMixedVolumeOffsetDB, 6.0f);
  AssignOption(ioOptions.mInputMixedVolumeEnabled, true);
}

// The tablets whose omni microphone is the top one, with an input volume on their microphone
// chains.
void AssignTopMicrophoneTabletValues(RoutingSettingsOptions& ioOptions) {
  // The shared volumes go in first, so that the assignments after this call, here and in the
  // callers, can replace them.
  AssignTabletVolumes(ioOptions);
  AssignOption(ioOptions.mOmniMicDataSource, FourCC("top1"));
  AssignOption(ioOptions.mUseAlternateSubPortConfiguration, true);
  // The maximum isn't touched, so with its default the range becomes -32 to 32 dB.
  AssignOption(ioOptions.mMicInputVolumeMinimumDB, -32.0f);
  AssignOption(ioOptions.mMicInputVolumeEnabled, true);
}

// Replaces both lists whole and overrides the microphone count the record was constructed with.
// The count isn't derived from the lists: product 82 passes 5 with the lists {3} and {3, 4}, and
// product 40 passes 0 with two empty ones.
void AssignMicrophones(RoutingSettingsOptions& ioOptions, uint32_t inFIRFilterElement, uint32_t inCount,
                       std::vector<uint32_t> inOmniNumbers, std::vector<uint32_t> inBeamformerNumbers) {
  AssignOption(ioOptions.mMicFIRFilterElement, inFIRFilterElement);
  AssignOption(ioOptions.mMicrophoneCount, inCount);
  ioOptions.mOmniMicNumbers = std::move(inOmniNumbers);
  ioOptions.mBeamformerMicNumbers = std::move(inBeamformerNumbers);
}

// Neither switch has a default in the record, so callers state both and an explicit false is
// stored as a choice.
void AssignRouteSwitches(RoutingSettingsOptions& ioOptions, bool inExtraRouteConfiguration,
                         bool inMixedVolumeOverride) {
  AssignOption(ioOptions.mEnableExtraRouteConfiguration, inExtraRouteConfiguration);
  AssignOption(ioOptions.mUseMixedVolumeOverride, inMixedVolumeOverride);
}

// Writes the three counts together. Products 75, 76, 90 and 91 don't come through here: they
// assign the output count alone and leave the inputs and telemetry as they were.
void AssignSpeakerGraph(RoutingSettingsOptions& ioOptions, uint32_t inInputs, uint32_t inOutputs,
                        uint32_t inTelemetry) {
  AssignOption(ioOptions.mSpeakerGraphInputChannels, inInputs);
  AssignOption(ioOptions.mSpeakerGraphOutputChannels, inOutputs);
  AssignOption(ioOptions.mSpeakerGraphTelemetryChannels, inTelemetry);
}

// Filled by position from bare numbers, so the order of the members is part of the contract: all
// are of one type and a swapped pair would still compile, while a list cut short would leave zeros
// at the end. {9, 28, 34, 10, 33, 33, 2, 24, 12, 22, 6} reads as speaker 9, 28, 34 and 10, general
// microphones 33, omni 33, 2 and 24, then beamformed 12, 22 and 6.
struct TabletChainTypes {
  uint32_t speakerGeneral, speakerMeasurement, speakerRaw, speakerVoiceProcessing;
  uint32_t micGeneral;  // omni and beamformed
  uint32_t omniVideoRecording, omniMeasurement, omniHearingAccessibility;
  uint32_t beamformedVoiceRecognition, beamformedVoiceMessages, beamformedMeasurement;
};

// The graph tablets: every speaker chain a graph, the microphones on the graph microphone types.
constexpr TabletChainTypes GraphTabletChainTypes(uint32_t inMicGeneral, uint32_t inVoiceRecognition) {
  // The general type also serves omni video recording. With (41, 13) both of those are 41, voice
  // recognition is 13, and the measurement types stay 3 for the omni microphone and 7 for the
  // beamformed one.
  return {36, 36, 36, 36, inMicGeneral, inMicGeneral, 3, 25, inVoiceRecognition, 23, 7};
}

// Kept apart from the speaker types so that products 80 and 81 can take the microphone half of a
// list without storing its speaker numbers.
void AssignMicrophoneChainTypes(RoutingSettingsOptions& ioOptions, const TabletChainTypes& inTypes) {
  ioOptions.mOmniMicGeneralChainType = inTypes.micGeneral;
  ioOptions.mOmniMicMeasurementChainType = inTypes.omniMeasurement;
  ioOptions.mOmniMicHearingAccessibilityChainType = inTypes.omniHearingAccessibility;
  ioOptions.mOmniMicVideoRecordingChainType = inTypes.omniVideoRecording;
  ioOptions.mBeamformedMicVoiceRecognitionChainType = inTypes.beamformedVoiceRecognition;
  ioOptions.mBeamformedMicGeneralChainType = inTypes.micGeneral;
  ioOptions.mBeamformedMicVoiceMessagesChainType = inTypes.beamformedVoiceMessages;
  ioOptions.mBeamformedMicMeasurementChainType = inTypes.beamformedMeasurement;
}

// Writes four speaker types and leaves the others, such as movie and ringtone, as they were. The
// microphone types are overwritten as well, so a product that differs in one of them has to assign
// it after this call.
void AssignChainTypes(RoutingSettingsOptions& ioOptions, const TabletChainTypes& inTypes) {
  ioOptions.mSpeakerGeneralChainType = inTypes.speakerGeneral;
  ioOptions.mSpeakerMeasurementChainType = inTypes.speakerMeasurement;
  ioOptions.mSpeakerRawChainType = inTypes.speakerRaw;
  ioOptions.mSpeakerVPChainType = inTypes.speakerVoiceProcessing;
  AssignMicrophoneChainTypes(ioOptions, inTypes);
}

// Products 40, 59, 62, 66, 67 and 68: their chain types, strips and speaker processing.
void AssignFirstTabletValues(uint32_t inProduct, RoutingSettingsOptions& ioOptions) {
  AssignTopMicrophoneTabletValues(ioOptions);
  AssignOption(ioOptions.mSpeakerProcessingSubType, FourCC("mstk"));
  AssignTopMicrophoneStripSuffixes(ioOptions);
  // The last branch takes any number not listed, so the function relies on its caller to pass one
  // of its six products.
  switch (inProduct) {
    case 40:
    case 59:
    case 62:
      // Without microphone lists whatever the device has.
      AssignMicrophones(ioOptions, 1, 0, {}, {});
      // Product 59 turns both switches on, products 40 and 62 turn both off.
      AssignRouteSwitches(ioOptions, inProduct == 59, inProduct == 59);
      AssignOption(ioOptions.mMixedVolumeOverrideEnabled, true);
      AssignSpeakerGraph(ioOptions, 2, 4, 0);
      if (inProduct == 40) AssignChainTypes(ioOptions, {11, 29, 35, 12, 33, 33, 2, 24, 12, 22, 6});
      if (inProduct == 59) AssignChainTypes(ioOptions, {9, 28, 34, 10, 33, 33, 2, 24, 12, 22, 6});
      if (inProduct == 62) {
        // Within this function, product 62 is the one whose general microphone type (35) differs
        // from its omni video type (33).
        AssignChainTypes(ioOptions, {13, 29, 35, 12, 35, 33, 2, 24, 12, 22, 6});
        // The other products here leave the unit empty, which counts as 0.
        // GetBuiltInSpeakerDSPChain throws for a unit of 2 or more.
        ioOptions.mSpeakerVolumeUnit = 1;
      }
      // Product 59 gets 8 dB of chain gain and no external microphone type; 40 and 62 get the type
      // and keep the default gain of 0 dB.
      if (inProduct == 59) {
        AssignOption(ioOptions.mMicChainGainDB, 8.0f);
      } else {
        ioOptions.mExternalMicGeneralChainType = 1;
      }
      return;
    case 66:
      // The beamformer pair is in the reverse order of products 67 and 68.
      AssignMicrophones(ioOptions, 1, 2, {1}, {2, 1});
      AssignRouteSwitches(ioOptions, true, true);
      AssignOption(ioOptions.mSupportsMulticamRecording, false);
      AssignOption(ioOptions.mMixedVolumeOverrideEnabled, true);
      AssignOption(ioOptions.mMicChainGainDB, 8.0f);
      AssignSpeakerGraph(ioOptions, 2, 4, 0);
      AssignChainTypes(ioOptions, {9, 28, 34, 10, 33, 33, 2, 24, 12, 22, 6});
      return;
    default:  // 67 and 68
      AssignMicrophones(ioOptions, 1, 2, {1}, {1, 2});
      AssignRouteSwitches(ioOptions, false, false);
      AssignOption(ioOptions.mSupportsMulticamRecording, true);
      // GraphTabletChainTypes below still stores 36 as the voice-processing type; this switch is
      // what records that the chain is off.
      AssignOption(ioOptions.mUseSpeakerVPChain, false);
      AssignOption(ioOptions.mMicChainGainDB, 8.0f);
      AssignSpeakerGraph(ioOptions, 2, 2, 4);
      AssignChainTypes(ioOptions, GraphTabletChainTypes(41, 13));
      AssignOption(ioOptions.mSuppressVoiceRecognitionSwitch, false);
      ioOptions.mExternalMicGeneralChainType = 1;
      return;
  }
}

// Products 70 and 71: graph tablets whose chains all come from the graph configuration file.
void AssignGraphConfigurationTabletValues(RoutingSettingsOptions& ioOptions) {
  // Assigns no chain types, strip suffixes or processing sub-type itself; the presets at the end
  // describe the chains.
  AssignTopMicrophoneTabletValues(ioOptions);
  AssignMicrophones(ioOptions, 1, 2, {1}, {1, 2});
  AssignRouteSwitches(ioOptions, true, false);
  AssignOption(ioOptions.mPhonePresetSwitchC, true);
  AssignOption(ioOptions.mSupportsMulticamRecording, true);
  AssignOption(ioOptions.mUseDSPGraphs, true);
  ioOptions.mReservedFlag = true;
  AssignSpeakerGraph(ioOptions, 2, 2, 0);
  // May throw while loading. The record then already holds the assignments above, so a caller that
  // catches the error must not go on with it as if it were untouched.
  AssignGraphConfigurationPresets(ioOptions);
}

// The later graph tablets (and 77's preset): graph speakers without the voice-processing chain,
// a multicamera chain and a voice-recognition switch; most name their top microphone's strips.
void AssignLaterTabletValues(RoutingSettingsOptions& ioOptions) {
  // Gives a base and not a complete product: callers still add the microphones, the route
  // switches, the speaker graph channels and the chain types. The strip suffixes are left to them
  // too, as products 80 and 81 don't assign any.
  AssignTopMicrophoneTabletValues(ioOptions);
  AssignOption(ioOptions.mSupportsMulticamRecording, true);
  AssignOption(ioOptions.mUseSpeakerVPChain, false);
  AssignOption(ioOptions.mMicChainGainDB, 8.0f);
  AssignOption(ioOptions.mSpeakerProcessingSubType, FourCC("mstk"));
  AssignOption(ioOptions.mSuppressVoiceRecognitionSwitch, true);
}

// Products 73, 74, 82, 83, 86 and 87.
void AssignVoiceRecognitionTabletValues(uint32_t inProduct, RoutingSettingsOptions& ioOptions) {
  AssignLaterTabletValues(ioOptions);
  AssignTopMicrophoneStripSuffixes(ioOptions);
  // This pair is finished inside the branch and returns, so nothing below applies to it.
  if (inProduct == 73 || inProduct == 74) {
    AssignMicrophones(ioOptions, 1, 2, {1}, {1, 2});
    AssignRouteSwitches(ioOptions, false, false);
    AssignOption(ioOptions.mPhonePresetSwitchC, true);
    AssignOption(ioOptions.mUseDSPGraphs, true);
    ioOptions.mUseMicNumberLists = true;
    AssignSpeakerGraph(ioOptions, 2, 2, 4);
    AssignChainTypes(ioOptions, GraphTabletChainTypes(41, 41));
    AssignOption(ioOptions.mVoiceRecognitionMicChannels, 2u);
    AssignOption(ioOptions.mVoiceRecognitionReferenceChannels, 2u);
    // Has to follow the two counts above, which it reads. With a divisor of 1 the result is 2 + 2
    // + 2 = 6 channels when the multi-channel feature is on, else 2.
    AssignVoiceRecognitionChannels(ioOptions, 1);
    return;
  }
  // 82, 83, 86 and 87: five microphones, half of the eight references counted.
  const bool fiveVoiceMicrophones = inProduct == 86 || inProduct == 87;
  // Five microphones are counted but three and four are the ones listed; the omni microphone is
  // also the first of the beamformer pair.
  AssignMicrophones(ioOptions, 2, 5, {3}, {3, 4});
  AssignRouteSwitches(ioOptions, true, true);
  AssignOption(ioOptions.mMixedVolumeOverrideEnabled, true);
  AssignSpeakerGraph(ioOptions, 2, 8, 16);
  AssignChainTypes(ioOptions, GraphTabletChainTypes(42, 13));
  AssignOption(ioOptions.mVoiceRecognitionMicChannels, fiveVoiceMicrophones ? 5u : 4u);
  AssignOption(ioOptions.mVoiceRecognitionReferenceChannels, 8u);
  // Products 82 and 83 skip this and keep the graph switch and the list flag as they came, which
  // is off in a new record.
  if (fiveVoiceMicrophones) {
    AssignOption(ioOptions.mPhonePresetSwitchC, true);
    AssignOption(ioOptions.mUseDSPGraphs, true);
    ioOptions.mUseMicNumberLists = true;
  }
  // The divisor of 2 turns 8 references into 4. With the multi-channel feature on, products 82 and
  // 83 get 2 + 4 + 4 = 10 channels and products 86 and 87 get 2 + 5 + 4 = 11; with it off, each
  // gets 2.
  AssignVoiceRecognitionChannels(ioOptions, 2);
}

// Products 75 and 76: two microphones on the family's channel-selector presets, the graphs in the
// acoustic-ID folder.
void AssignChannelSelectorTabletValues(RoutingSettingsOptions& ioOptions) {
  AssignTopMicrophoneTabletValues(ioOptions);
  AssignMicrophones(ioOptions, 1, 2, {1}, {1, 2});
  AssignRouteSwitches(ioOptions, true, false);
  AssignOption(ioOptions.mPhonePresetSwitchC, true);
  AssignOption(ioOptions.mSupportsMulticamRecording, true);
  AssignOption(ioOptions.mUseSpeakerVPChain, false);
  AssignOption(ioOptions.mUseDSPGraphs, true);
  // Stores the record's default explicitly, where several other tablets use 8 dB.
  AssignOption(ioOptions.mMicChainGainDB, 0.0f);
  AssignOption(ioOptions.mSpeakerGraphOutputChannels, 2u);
  // The same numbers as in the AssignMicrophones call above. The two have to change together, or
  // the presets would select other microphones than the record lists.
  ioOptions.mChainPresets = RoutingSettings_R46::BuildChainPresets({1}, {1, 2});
  ioOptions.mChainPresetLocation = MakeDefaultGraphConfigLocation();
}

// Products 80 and 81: the voice-recognition graph tablets on the channel-selector presets; the
// speaker chains come from the presets, the microphones keep their own chain types.
void AssignVoiceRecognitionSelectorTabletValues(uint32_t inProduct, RoutingSettingsOptions& ioOptions) {
  AssignLaterTabletValues(ioOptions);
  AssignMicrophones(ioOptions, 1, 2, {1}, {1, 2});
  AssignRouteSwitches(ioOptions, false, false);
  AssignOption(ioOptions.mPhonePresetSwitchC, true);
  AssignOption(ioOptions.mUseDSPGraphs, true);
  ioOptions.mUseMicNumberLists = true;
  ioOptions.mReservedFlag = true;
  AssignSpeakerGraph(ioOptions, 2, 2, 4);
  // The speaker half of the list, four times 36, is dropped here, so the speaker type fields stay
  // as they came.
  AssignMicrophoneChainTypes(ioOptions, GraphTabletChainTypes(41, 41));
  AssignOption(ioOptions.mVoiceRecognitionMicChannels, 2u);
  AssignOption(ioOptions.mVoiceRecognitionReferenceChannels, 2u);
  // Reads the two counts assigned just above; 2 and 2 with every reference counted give 6
  // channels, or 2 without the multi-channel feature.
  AssignVoiceRecognitionChannels(ioOptions, 1);
  ioOptions.mTuningModelCode = GetModelCodeForProductID(inProduct);
  ioOptions.mChainPresetLocation = MakeDefaultGraphConfigLocation();
  ioOptions.mChainPresets = RoutingSettings_R46::BuildChainPresets({1}, {1, 2});
}

// A speaker preset of the unprotected graphs for measurement and raw playback.
DSPGraphConfigData UnprotectedMeasurementPreset(const char* inGraph) {
  // The measurement preset is the base for raw playback too: the graph, the strip and the volume
  // commands are replaced, and whatever else the preset holds stays that of measurement.
  DSPGraphConfigData preset = RoutingSettings_R46::MakeSpeakerPresetWithoutProtection("speaker_measurement");
  preset.graph = inGraph;
  // Graph and strip share one name, so a new graph needs a strip of the same name.
  preset.propstrip = inGraph;
  preset.volumeCommands = {FourCC("vugd"), FourCC("tvol")};
  return preset;
}

// Products 90 and 91: the spatial recording presets; while the voice assistant ducks the speaker,
// every speaker preset moves to the graphs without speaker protection. The host-side protection
// graph is their own preset either way.
void AssignSpatialRecordingTabletValues(RoutingSettingsOptions& ioOptions) {
  // Doesn't call AssignMicrophones, so the microphone count and both number lists stay as the
  // caller passed them.
  AssignTopMicrophoneTabletValues(ioOptions);
  AssignRouteSwitches(ioOptions, true, true);
  AssignOption(ioOptions.mPhonePresetSwitchC, true);
  AssignOption(ioOptions.mSupportsMulticamRecording, true);
  AssignOption(ioOptions.mUseSpeakerVPChain, false);
  ioOptions.mReservedFlag = true;
  AssignOption(ioOptions.mMixedVolumeOverrideEnabled, true);
  AssignOption(ioOptions.mMicChainGainDB, 8.0f);
  AssignOption(ioOptions.mSpeakerGraphOutputChannels, 8u);

  ioOptions.mChainPresetLocation = MakeDefaultGraphConfigLocation();
  // Edited as a local map and moved into the record once complete, so an error on the way leaves
  // the record's presets as they were.
  ChainPresetMap presets = RoutingSettings_R46::BuildSpatialRecordingChainPresets();
  // Read once, while the record is filled. The choice is then fixed in the presets, and a later
  // change of the setting doesn't alter them.
  if (IsNembraDuckingForSpeakerEnabled()) {
    for (const char* name : {"speaker_general", "speaker_latenight_general", "speaker_movie", "speaker_latenight_movie",
                             "speaker_ringtone"}) {
      FindChainPreset(presets, name) = RoutingSettings_R46::MakeSpeakerPresetWithoutProtection(name);
    }
    // Written through the index operator, which makes the entry when the map has none; the
    // neighbouring presets are looked up by name and replaced.
    presets["speaker_nembra"] = RoutingSettings_R46::MakeSpeakerPresetWithoutProtection("speaker_nembra");
    FindChainPreset(presets, "speaker_measurement") = UnprotectedMeasurementPreset("speaker_measurement_nospp");
    // Raw playback gets its own graph and strip name on top of the same measurement base as the
    // line above.
    FindChainPreset(presets, "speaker_raw") = UnprotectedMeasurementPreset("speaker_raw_nospp");
  }
  ioOptions.mChainPresets = std::move(presets);

  SpeakerProtectionChainPresets protection = AddSpeakerProtectionChainPresets();
  // The protection record is made anew on each call, so these channel counts change this product's
  // copy and no one else's.
  FindChainPreset(protection.presets, "speaker_protection").busChannelCounts =
      RoutingSettings_R46::sSpeakerBusChannelCounts_P90;
  // Moves the presets out of the local record. The location is a separate member and can still be
  // read on the next line.
  ioOptions.mSpeakerProtectionPresets = std::move(protection.presets);
  ioOptions.mSpeakerProtectionPresetLocation = protection.location;
}

}  // namespace

void AssignGraphTabletValues(RoutingSettingsOptions& ioOptions) {
  AssignTopMicrophoneTabletValues(ioOptions);
  AssignOption(ioOptions.mSpeakerProcessingSubType, FourCC("mstk"));
  AssignTopMicrophoneStripSuffixes(ioOptions);
  AssignMicrophones(ioOptions, 1, 2, {1}, {1, 2});
  AssignRouteSwitches(ioOptions, false, false);
  AssignOption(ioOptions.mSupportsMulticamRecording, true);
  AssignOption(ioOptions.mUseDSPGraphs, true);
  ioOptions.mUseMicNumberLists = true;
  AssignSpeakerGraph(ioOptions, 2, 4, 0);
  // The same numbers as GraphTabletChainTypes(41, 41) except the voice-processing speaker type, 12
  // in place of 36, which is why the list is written out.
  AssignChainTypes(ioOptions, {36, 36, 36, 12, 41, 41, 3, 25, 41, 23, 7});
  // The record starts with true, so the graph tablets have to clear it.
  ioOptions.mSpeakerGraphOrientation = false;
  AssignOption(ioOptions.mSuppressVoiceRecognitionSwitch, false);
  ioOptions.mExternalMicGeneralChainType = 1;
}

// Assigns its volumes one by one instead of calling AssignTabletVolumes, because it shares just
// some of them. The mixed volume maximum stays at the default 2 dB, and the input mixed volume
// stays off with its defaults of 32 dB and 0 dB.
RoutingSettingsOptions MakeRoutingSettingsOptions_P54() {
  RoutingSettingsOptions options;
  AssignOption(options.mOmniMicDataSource, FourCC("sid1"));
  AssignMicrophones(options, 1, 0, {}, {});
  AssignRouteSwitches(options, false, false);
  AssignOption(options.mUseAlternateSubPortConfiguration, false);
  AssignOption(options.mHeadsetLimitedMaximumVolumeDB, -18.0f);
  AssignOption(options.mMicVoiceRecognitionGainDB, 24.0f);
  AssignOption(options.mMicHearingAccessibilityGainDB, 0.0f);
  AssignOption(options.mMicMeasurementGainDB, 0.0f);
  AssignOption(options.mMicUnprocessedGainDB, 0.0f);
  AssignOption(options.mMicInputVolumeMinimumDB, -96.0f);
  AssignOption(options.mSpeakerProcessingSubType, FourCC("mdp2"));
  AssignSpeakerGraph(options, 2, 4, 0);
  AssignChainTypes(options, {9, 27, 34, 10, 28, 8, 2, 24, 9, 20, 2});
  // Must follow AssignChainTypes, which has just written 28 to both general microphone types; the
  // omni microphone keeps 28.
  options.mBeamformedMicGeneralChainType = 17;
  options.mTuningModelCode = GetModelCodeForProductID(54);
  AssignSideMicrophoneStripSuffixes(options);
  return options;
}

// The options are complete before the builder runs, so a microphone count that can't be read
// throws before the database is changed.
void RoutingSettings_R46::BuildRoutingDatabaseForSideMicProducts(RoutingDatabase& outDatabase) {
  const RoutingSettingsOptions options = MakeRoutingSettingsOptions_P54();
  BuildRoutingDatabase(options, outDatabase);
}

RoutingSettingsOptions MakeRoutingSettingsOptions_P77() {
  RoutingSettingsOptions options;
  AssignLaterTabletValues(options);
  AssignTopMicrophoneStripSuffixes(options);
  // Shares the count of 5 and the pair {3, 4} with products 82, 83, 86 and 87, but its omni
  // microphone is 1 and not 3.
  AssignMicrophones(options, 2, 5, {1}, {3, 4});
  AssignRouteSwitches(options, true, true);
  AssignOption(options.mMixedVolumeOverrideEnabled, true);
  AssignSpeakerGraph(options, 2, 8, 8);
  AssignChainTypes(options, GraphTabletChainTypes(40, 13));
  options.mTuningModelCode = GetModelCodeForProductID(77);
  return options;
}

RoutingSettingsOptions MakeRoutingSettingsOptions_P60() {
  RoutingSettingsOptions options;
  // Takes the shared volumes directly and not through AssignTopMicrophoneTabletValues, which would
  // also set the top microphone as source, the alternate sub-port configuration and the input
  // volume.
  AssignTabletVolumes(options);
  AssignOption(options.mOmniMicDataSource, FourCC("sid1"));
  AssignMicrophones(options, 1, 0, {}, {});
  AssignRouteSwitches(options, false, false);
  AssignOption(options.mUseAlternateSubPortConfiguration, false);
  AssignOption(options.mMixedVolumeOverrideEnabled, true);
  AssignOption(options.mSpeakerProcessingSubType, FourCC("mstk"));
  AssignSpeakerGraph(options, 2, 4, 0);
  // Product 59's list with one change: the last number, the beamformed measurement type, is 2 and
  // not 6.
  AssignChainTypes(options, {9, 28, 34, 10, 33, 33, 2, 24, 12, 22, 2});
  options.mExternalMicGeneralChainType = 1;
  options.mTuningModelCode = GetModelCodeForProductID(60);
  AssignSideMicrophoneStripSuffixes(options);
  return options;
}

void BuildRoutingDatabase_P60(RoutingDatabase& outDatabase) {
  const RoutingSettingsOptions options = MakeRoutingSettingsOptions_P60();
  RoutingSettings_R46::BuildRoutingDatabase(options, outDatabase);
}

// Sends each product to the helper of its group and passes the number on where values differ
// within the group. The helpers overwrite fields and don't reset the record, so it should arrive
// with its defaults. Products 54, 60 and 77 have option makers of their own and get false here.
bool AssignTabletRoutingOptions(uint32_t inProduct, RoutingSettingsOptions& ioOptions) {
  switch (inProduct) {
    case 40:
    case 59:
    case 62:
    case 66:
    case 67:
    case 68:
      AssignFirstTabletValues(inProduct, ioOptions);
      return true;
    case 63:
      AssignGraphTabletValues(ioOptions);
      return true;
    case 70:
    case 71:
      AssignGraphConfigurationTabletValues(ioOptions);
      return true;
    case 75:
    case 76:
      AssignChannelSelectorTabletValues(ioOptions);
      return true;
    case 80:
    case 81:
      AssignVoiceRecognitionSelectorTabletValues(inProduct, ioOptions);
      return true;
    case 90:
    case 91:
      AssignSpatialRecordingTabletValues(ioOptions);
      return true;
    case 73:
    case 74:
    case 82:
    case 83:
    case 86:
    case 87:
      AssignVoiceRecognitionTabletValues(inProduct, ioOptions);
      return true;
    default:
      // Reached before any helper has run, so the caller can offer the same record to another
      // group of products.
      return false;
  }
}

}  // namespace ox
