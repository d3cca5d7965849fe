/*
 * Builds the R46 routing database by filling one working state from the options and passing it
 * through eight stages in a fixed order. The frame step turns options into plain values, makes the
 * volume records that are asked for and points the state at the output records. Later stages pick
 * up what earlier ones left through pointers in that state, so a stage moved forward would find
 * them null. The working state ends with the build, while the volume records live on the heap and
 * outlast it.
 */
#include "routing/settings/RoutingSettings_R46.h"

#include <memory>
#include <string>
#include <utility>

#include "dsp/TuningPListMgr.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "product/HardwareModelName.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_R46_Outputs.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

constexpr uint32_t kSoftwareHardwareMix = 1;  // ExtendedVolumeDescription::SWVolumeMode

uint32_t ValueOrZero(const Option<uint32_t>& inValue) { return inValue ? inValue.Value() : 0u; }

// The record is made on the heap once and kept for the process: maps point at it.
void SetMixedVolume(ExtendedVolumeDescription*& ioRecord, float inMinimum, float inMaximum, double inOverrideMinimum,
                    double inOverrideMaximum) {
  // A later call rewrites the same object in place, so a map that already points at the record
  // sees the new values and its pointer stays valid.
  if (ioRecord == nullptr) ioRecord = new ExtendedVolumeDescription();
  ioRecord->SWVolumeMode = kSoftwareHardwareMix;
  ioRecord->minVolume = inMinimum;
  ioRecord->maxVolume = inMaximum;
  ioRecord->override = std::make_pair(inOverrideMinimum, inOverrideMaximum);
}

// The speaker maps file their mix settings under the ducking answer of the first build.
void StoreFirstDuckingAnswer(R46OutputRecords& ioRecords, bool inDucking) {
  // The first answer wins: a later build with another answer keeps its own in mDuckingForSpeaker,
  // while the connection maps read the one stored here.
  if (ioRecords.mNembraDuckingForSpeakerStored) return;
  ioRecords.mNembraDuckingForSpeakerEnabled = inDucking;
  ioRecords.mNembraDuckingForSpeakerStored = true;
}

// The variable-EQ and the relative (input mix) volume settings the options ask for.
void MakeRequestedVolumeSettings(R46Build& ioBuild, R46OutputRecords& ioRecords) {
  const RoutingSettingsOptions& options = ioBuild.mOptions;
  // The plain range is 0 to 0 here; only the override pair is open, from -6 to 32.
  if (ioBuild.mUseVariableEQVolume) SetMixedVolume(ioRecords.mVariableEQVolumeSettingsRef, 0.0f, 0.0f, -6.0, 32.0);
  const float reference = options.mInputMixedVolumeOffsetDB.Value();
  ioBuild.mRelativeVolumeReferenceDB = reference;
  ioBuild.mUseRelativeVolumeSettings = options.mInputMixedVolumeEnabled.Value();
  if (!ioBuild.mUseRelativeVolumeSettings) return;
  const double base = static_cast<double>(reference);
  // With a reference of -10 the minimum is -16 and the override runs from -16 to 22; the maximum
  // comes straight from its option, not from the reference.
  SetMixedVolume(ioRecords.mRelativeVolumeSettingsRef, reference - 6.0f, options.mInputMixedVolumeMaximumDB.Value(),
                 base - 6.0, base + 32.0);
}

}  // namespace

R46Build::R46Build(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase)
    : FamilyBuild(inOptions, ioDatabase) {}

// Defined here because the header only forward-declares TuningPListMgr, and unique_ptr needs the
// full type to delete it.
R46Build::~R46Build() = default;

void BeginR46Build(R46Build& ioBuild) { BeginR46Build(ioBuild, GetR46OutputRecords()); }

void BeginR46Build(R46Build& ioBuild, R46OutputRecords& ioRecords) {
  ioBuild.mOutputs = &ioRecords;
  const RoutingSettingsOptions& options = ioBuild.mOptions;
  ioBuild.mUseDSPGraphs = options.mUseDSPGraphs.Value();
  ioBuild.mUseVariableEQVolume = options.mUseMixedVolumeOverride.Value();
  ioBuild.mTetheredMode = RunTimeDefaults::IsTetheredDemoModeEnabled();

  // Presence is kept apart from the paths, since the default location fills them in when the
  // option is absent.
  ioBuild.mGraphConfigurationPresent = options.mChainPresetLocation.has_value();
  ioBuild.mGraphConfigurationPaths =
      options.mChainPresetLocation ? *options.mChainPresetLocation : MakeDefaultGraphConfigLocation();
  ioBuild.mGraphConfigurationMap = options.mChainPresets.value_or(ChainPresetMap());
  if (options.mSpeakerProtectionPresetLocation) {
    ioBuild.mSpeakerProtectionGraphConfigurationPaths = *options.mSpeakerProtectionPresetLocation;
  }
  if (options.mSpeakerProtectionPresets) {
    ioBuild.mSpeakerProtectionGraphConfigurationMap = *options.mSpeakerProtectionPresets;
  }

  ioBuild.mDuckingForSpeaker = IsNembraDuckingForSpeakerEnabled();
  StoreFirstDuckingAnswer(ioRecords, ioBuild.mDuckingForSpeaker);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Nembra ducking for speaker : %s",
              ioBuild.mDuckingForSpeaker ? "enabled" : "disabled");
  // Once a preset location is given the map alone decides: a map without "speaker_vp" means
  // unavailable even if the chain option is true.
  ioBuild.mSpeakerVPAvailable = ioBuild.mGraphConfigurationPresent
                                    ? ioBuild.mGraphConfigurationMap.count("speaker_vp") != 0
                                    : options.mUseSpeakerVPChain.Value();

  // The voice-recognition switch's presence and its value are the two microphone graph flags.
  ioBuild.mMicGraphFlag1Off = !options.mSuppressVoiceRecognitionSwitch.HasValue();
  // The value is read only when the option is present. Absent gives true for both flags, present
  // but false gives false and true, present and true gives false for both.
  ioBuild.mMicGraphFlag2Off = ioBuild.mMicGraphFlag1Off || !options.mSuppressVoiceRecognitionSwitch.Value();
  ioBuild.mMicGraphValue = ValueOrZero(options.mVoiceRecognitionMicChannels);
  ioBuild.mVoiceRecognitionGraphValue1 = ValueOrZero(options.mVoiceRecognitionChannels);
  ioBuild.mVoiceRecognitionGraphValue2 = ValueOrZero(options.mVoiceRecognitionReferenceChannels);
  ioBuild.mBargeInSupported = TXGetBoolAnswer("DeviceSupportsNembraBargeIn");

  // Has to follow the assignment of mUseVariableEQVolume above, which it reads.
  MakeRequestedVolumeSettings(ioBuild, ioRecords);

  ioBuild.mHardwareModelName = GetHardwareModelName();
  ioBuild.mModelCode = options.mTuningModelCode.value_or(std::string());
  ioBuild.mMaxSpeakerVolumeA = Option<float>(0.0f);
  ioBuild.mMaxSpeakerVolumeB = Option<float>(0.0f);
  ioBuild.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
}

void RoutingSettings_R46::BuildRoutingDatabase(const RoutingSettingsOptions& inOptions,
                                               RoutingDatabase& outDatabase) {
  R46Build build(inOptions, outDatabase);
  BeginR46Build(build);
  // The connection-property stage requires the output, input and sub-port records, and the
  // category stage throws without the connection maps.
  BuildR46OutputChains(build);
  BuildR46InputChains(build);
  BuildR46SubPortGroups(build);
  BuildR46ConnectionProperties(build);
  BuildR46MediaAndRecordRows(build);
  BuildR46PlayAndRecord(build);
  BuildR46CategoryEntries(build);
  BuildR46VolumeSettings(build);
}

}  // namespace ox
