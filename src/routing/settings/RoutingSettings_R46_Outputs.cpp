/*
 * Fills the output record in up to three steps: volume settings, speaker chains, then accessory
 * chains. The volume step also writes the speaker protection type into the build, and the later
 * steps read it to decide whether a protection chain is made and copied into the speaker pairs.
 * With a graph configuration the speaker step covers the accessories too and the third step is
 * skipped; without one, the speaker graphs come from a table and the protection chain follows in
 * the third step. When output processing is disabled the volume step returns false and no chain is
 * built.
 */
#include "routing/settings/RoutingSettings_R46_Outputs.h"

#include <memory>
#include <string>
#include <utility>

#include <boost/optional.hpp>

#include "corvail/FourCC.h"
#include "dsp/TuningPListMgr.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "product/SpeakerPolicyDatabase.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;
using R = R46OutputRecords;

constexpr uint32_t kSoftwareHardwareMix = 1;   // ExtendedVolumeDescription::SWVolumeMode
constexpr uint32_t kHardwareOnlyReadOnly = 3;


// The pairs that take the protection stage, in this order; the VP pair never does.
constexpr R46SpeakerChainPair R::*kProtectedPairs[] = {
    &R::mSpeakerGeneralChainConfigs,     &R::mSpeakerLateNightGeneralChainConfigs,
    &R::mSpeakerMovieChainConfigs,       &R::mSpeakerLateNightMovieChainConfigs,
    &R::mSpeakerMeasurementChainConfigs, &R::mSpeakerRawChainConfigs,
    &R::mSpeakerMeasurementCopyChainConfigs, &R::mSpeakerRingtoneChainConfigs,
    &R::mSpeakerNembraChainConfigs,
};

// Writes element 1 of the listed pairs and leaves element 0 alone, so it can run after the speaker
// chains are in place. It must follow the assignment of mSpeakerProtectionChainConfig, or the
// pairs would receive the default chain.
void CopyProtectionIntoPairs(R46OutputRecords& ioRecords) {
  for (R46SpeakerChainPair R::*pair : kProtectedPairs) (ioRecords.*pair)[1] = ioRecords.mSpeakerProtectionChainConfig;
}

// The external speaker, headset and car graphs: the whole accessory side with a graph
// configuration, and the graph form without one.
void BuildAccessoryGraphs(const R46Build& inBuild, R46OutputRecords& ioRecords) {
  TuningPListMgr* tunings = inBuild.mTunings.get();
  GetExternalSpeakerLateNightDSPGraphs(ioRecords.mExternalSpeakerLateNightGeneralChainConfig,
                                       ioRecords.mExternalSpeakerLateNightMovieChainConfig, tunings);
  ioRecords.mHeadsetPlaybackChainConfigs = MakeHeadsetGraphSettings(tunings);
  GetKestrinDSPGraphs(ioRecords.mKestrinVoicemailChainConfig, ioRecords.mKestrinSpokenAudioChainConfig, tunings);
}

// The strip counterpart of BuildAccessoryGraphs. It writes the same five records, so a build runs
// one or the other and later stages find the result in the same place.
void BuildAccessoryStrips(const R46Build& inBuild, R46OutputRecords& ioRecords) {
  TuningPListMgr* tunings = inBuild.mTunings.get();
  GetExternalSpeakerLateNightDSPChains(ioRecords.mExternalSpeakerLateNightGeneralChainConfig,
                                       ioRecords.mExternalSpeakerLateNightMovieChainConfig, tunings);
  ioRecords.mHeadsetPlaybackChainConfigs = MakeHeadsetChainSettings(tunings);
  GetKestrinDSPChains(ioRecords.mKestrinVoicemailChainConfig, ioRecords.mKestrinSpokenAudioChainConfig, tunings);
}

// Looks up each speaker chain by name in the build's configuration map, then adds protection,
// accessory graphs and headset volume limits, because BuildR46OutputChains runs no accessory step
// on this path.
void BuildGraphConfigurationSpeakerChains(const R46Build& inBuild, R46OutputRecords& ioRecords) {
  const auto chain = [&](const char* name) {
    return DSPGraphConfigData::GetDSPChainConfig(inBuild.mGraphConfigurationMap, name, inBuild.mGraphConfigurationPaths);
  };
  ioRecords.mSpeakerGeneralChainConfigs[0] = chain("speaker_general");
  ioRecords.mSpeakerLateNightGeneralChainConfigs[0] = chain("speaker_latenight_general");
  ioRecords.mSpeakerMovieChainConfigs[0] = chain("speaker_movie");
  ioRecords.mSpeakerLateNightMovieChainConfigs[0] = chain("speaker_latenight_movie");
  ioRecords.mSpeakerMeasurementChainConfigs[0] = chain("speaker_measurement");
  ioRecords.mSpeakerRawChainConfigs[0] = chain("speaker_raw");
  // Copies the measurement chain looked up two lines earlier, so it has to stay below that line.
  ioRecords.mSpeakerMeasurementCopyChainConfigs[0] = ioRecords.mSpeakerMeasurementChainConfigs[0];
  ioRecords.mSpeakerRingtoneChainConfigs[0] = chain("speaker_ringtone");
  // Looked up whether or not mSpeakerVPAvailable is set; the built-in path skips this chain when
  // the flag is false.
  ioRecords.mSpeakerVPChainConfigs[0] = chain("speaker_vp");
  // With ducking off the general chain stands in, which requires that
  // mSpeakerGeneralChainConfigs[0] has been assigned already.
  ioRecords.mSpeakerNembraChainConfigs[0] =
      inBuild.mDuckingForSpeaker ? chain("speaker_nembra") : ioRecords.mSpeakerGeneralChainConfigs[0];

  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Speaker Protection type is %d",
              static_cast<int>(inBuild.mSpeakerProtectionType));
  // For other protection types element 1 of the pairs keeps its 'dflt' configuration. Both
  // optionals are dereferenced below, hence the two preconditions.
  if (inBuild.mSpeakerProtectionType == kSpeakerProtectionType_ClosedLoopHost) {
    OX_PRECONDITION(kLogArea_Utilities, inBuild.mSpeakerProtectionGraphConfigurationPaths.has_value());
    OX_PRECONDITION(kLogArea_Utilities, inBuild.mSpeakerProtectionGraphConfigurationMap.has_value());
    ioRecords.mSpeakerProtectionChainConfig = DSPGraphConfigData::GetDSPChainConfig(
        *inBuild.mSpeakerProtectionGraphConfigurationMap, "speaker_protection",
        *inBuild.mSpeakerProtectionGraphConfigurationPaths);
    CopyProtectionIntoPairs(ioRecords);
  }
  BuildAccessoryGraphs(inBuild, ioRecords);
  ioRecords.mHeadsetVolumeLimitChainConfigSet = MakeHeadsetVolumeLimitSettings(inBuild.mTunings.get());
}

// The options' chain types of the built-in speaker graphs.
struct SpeakerChainTypes {
  uint32_t mGeneral, mMeasurement, mRaw, mVP;
};

// One built-in speaker graph of the model. Its volume unit is the processing sub-type of the
// strip chains or 'mdp2'; its extra value the options' volume unit or 0.
struct BuiltInStrip {
  R46SpeakerChainPair R::*mPair;
  uint32_t SpeakerChainTypes::*mType;
  const char* mGraphSuffix;
  const char* mStripSuffix;
  bool mProtected;  // else protection type 0
  uint32_t mStrategy;
  bool mOptionsVolumeUnit;
  bool mOptionsExtraValue;
  bool mOptionsOrientation;  // else always on
};

// Walks the table once and builds element 0 of each pair. Element 1 is left to
// BuildR46AccessoryChains, which runs afterwards.
void BuildBuiltInSpeakerChains(const R46Build& inBuild, R46OutputRecords& ioRecords) {
  const RoutingSettingsOptions& options = inBuild.mOptions;
  const uint32_t volumeUnit = options.mSpeakerProcessingSubType.Value();
  const uint32_t inputs = options.mSpeakerGraphInputChannels.Value();
  const uint32_t outputs = options.mSpeakerGraphOutputChannels.Value();
  const uint32_t telemetry = options.mSpeakerGraphTelemetryChannels.Value();
  // Holds the model string for the whole loop, since each call receives only model.get().
  const TL::QB::StringRef model = TL::QB::MakeString(inBuild.mHardwareModelName.c_str());
  // All four types are read up front, the VP one included, even when the loop then skips the VP
  // row.
  const SpeakerChainTypes types{options.mSpeakerGeneralChainType.value(), options.mSpeakerMeasurementChainType.value(),
                                options.mSpeakerRawChainType.value(), options.mSpeakerVPChainType.value()};
  const uint32_t extraValue = options.mSpeakerVolumeUnit.value_or(0u);

  using T = SpeakerChainTypes;
  // Row order matters: general precedes Nembra, which may copy it, and measurement precedes raw,
  // whose turn triggers the measurement copy. Suffixes are appended to the model code, so with a
  // code of "X1" the late-night general row asks for graph "X1_speaker_general" and strip
  // "X1_speaker_latenight_general". The table holds only member pointers and constants, so one
  // static copy serves any build.
  static const BuiltInStrip kStrips[] = {
      {&R::mSpeakerGeneralChainConfigs, &T::mGeneral, "_speaker_general", "_speaker_general", true, 2, true, true,
       true},
      {&R::mSpeakerLateNightGeneralChainConfigs, &T::mGeneral, "_speaker_general", "_speaker_latenight_general", true,
       2, true, true, true},
      {&R::mSpeakerMovieChainConfigs, &T::mGeneral, "_speaker_general", "_speaker_movie", true, 2, true, true, true},
      {&R::mSpeakerLateNightMovieChainConfigs, &T::mGeneral, "_speaker_general", "_speaker_latenight_movie", true, 2,
       true, true, true},
      {&R::mSpeakerMeasurementChainConfigs, &T::mMeasurement, "_speaker_measurement", "_speaker_measurement", true, 1,
       false, true, true},
      // The raw graph runs over the measurement strip.
      {&R::mSpeakerRawChainConfigs, &T::mRaw, "_speaker_raw", "_speaker_measurement", true, 1, false, true, true},
      {&R::mSpeakerVPChainConfigs, &T::mVP, "_speaker_general", "_speaker_general", false, 2, false, true, false},
      {&R::mSpeakerRingtoneChainConfigs, &T::mGeneral, "_speaker_general", "_speaker_ringtone", true, 2, true, true,
       false},
      {&R::mSpeakerNembraChainConfigs, &T::mGeneral, "_speaker_general", "_speaker_nembra", true, 2, false, false,
       false},
  };
  const std::string& modelCode = inBuild.mModelCode;
  // Passed for every row built, protected or not; an unprotected row differs in its protection
  // type, which is 0.
  const std::string protectionUnit = modelCode + "-mrfx-spp3-qrnl";
  for (const BuiltInStrip& strip : kStrips) {
    // Skipping the row leaves mSpeakerVPChainConfigs[0] at its default.
    if (strip.mPair == &R::mSpeakerVPChainConfigs && !inBuild.mSpeakerVPAvailable) continue;
    // With ducking off no graph is built for this row; the general chain, built by the first row,
    // is reused.
    if (strip.mPair == &R::mSpeakerNembraChainConfigs && !inBuild.mDuckingForSpeaker) {
      ioRecords.mSpeakerNembraChainConfigs[0] = ioRecords.mSpeakerGeneralChainConfigs[0];
      continue;
    }
    GetBuiltInSpeakerDSPGraph((ioRecords.*strip.mPair)[0], types.*strip.mType, modelCode + strip.mGraphSuffix,
                              modelCode + strip.mStripSuffix, model.get(), inBuild.mTunings.get(),
                              strip.mProtected ? inBuild.mSpeakerProtectionType : 0, protectionUnit, inputs, outputs,
                              telemetry, strip.mStrategy, strip.mOptionsVolumeUnit ? volumeUnit : FourCC("mdp2"),
                              strip.mOptionsExtraValue ? extraValue : 0u,
                              strip.mOptionsOrientation ? options.mSpeakerGraphOrientation : true);
    // Tied to the raw row because the measurement row has run by then. Moving raw above
    // measurement in the table would copy a default chain.
    if (strip.mPair == &R::mSpeakerRawChainConfigs) {
      ioRecords.mSpeakerMeasurementCopyChainConfigs[0] = ioRecords.mSpeakerMeasurementChainConfigs[0];
    }
  }
}

}  // namespace

// The two settings given values here are valid even with output processing disabled. The heap
// records start empty and are filled by SetUpR46OutputVolumes.
R46OutputRecords::R46OutputRecords()
    : mSoftwareMixUnityVolumeSettings(MakeExtendedVolumeDescription(kSoftwareHardwareMix, 0.0f, 0.0f)),
      mHardwareReadOnlyModeVolumeSettings(
          MakeExtendedVolumeDescription(kHardwareOnlyReadOnly, boost::none, boost::none)),
      mSoftwareMixUnityVolumeSettingsRef(new ExtendedVolumeDescription()),
      mMixedVolumeSettingsRef(new ExtendedVolumeDescription()),
      mHardwareReadOnlyModeVolumeSettingsRef(new ExtendedVolumeDescription()) {
  AddStripProcessorBlock(mVariableEQVolumeChainConfig.mBlocks, nullptr, 0, 0, nullptr, FourCC("vrq2"), nullptr);
  // Static, so every record constructed shares the same volume property object rather than making
  // its own.
  static const std::shared_ptr<SoftwareVolumeProperty> sVariableEQVolumeControl =
      MakeVariableEQVolumeProperty(-6.0, 32.0);
  mVariableEQVolumeChainConfig.AppendSoftwareVolumeProperty(sVariableEQVolumeControl, 0);
}

// Owns all five heap descriptions, including the two that are assigned from outside this class.
// Those must therefore come from new; if they were never made they are null, and deleting null
// does nothing.
R46OutputRecords::~R46OutputRecords() {
  for (ExtendedVolumeDescription* description :
       {mSoftwareMixUnityVolumeSettingsRef, mMixedVolumeSettingsRef, mHardwareReadOnlyModeVolumeSettingsRef,
        mRelativeVolumeSettingsRef, mVariableEQVolumeSettingsRef}) {
    delete description;
  }
}

R46OutputRecords& GetR46OutputRecords() {
  static R46OutputRecords* records = new R46OutputRecords();  // never freed: routes point into it
  return *records;
}

// Writes the options' values first and the run-time overrides over them, so an override wins. On
// the disabled path the speaker maxima and the protection type in the build are not touched.
bool SetUpR46OutputVolumes(R46Build& ioBuild, R46OutputRecords& ioRecords) {
  if (RunTimeDefaults::DisableOutputProcessing()) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Output processing disabled");
    ioBuild.mWiredHeadphonesVoiceChatMaximumDB = 0.0f;
    ioBuild.mWiredHeadphonesVoiceChatMinimumDB = -58.0f;
    return false;
  }
  const RoutingSettingsOptions& options = ioBuild.mOptions;
  ioBuild.mMaxSpeakerVolumeA = Option<float>(options.mSpeakerMaximumVolumeDB.Value());
  ioBuild.mMaxSpeakerVolumeB = Option<float>(options.mSpeakerVPMaximumVolumeDB.Value());
  // Set here and not in the constructor, so this range stays empty with output processing
  // disabled. The heap records below are assigned through their pointers, because port
  // configurations keep those addresses.
  ioRecords.mHardwareReadOnlyVolumeSettings = MakeExtendedVolumeDescription(kHardwareOnlyReadOnly, -96.0f, 0.0f);
  *ioRecords.mSoftwareMixUnityVolumeSettingsRef = MakeExtendedVolumeDescription(kSoftwareHardwareMix, 0.0f, 0.0f);
  *ioRecords.mMixedVolumeSettingsRef = MakeExtendedVolumeDescription(
      kSoftwareHardwareMix, -30.0f,
      options.mMixedVolumeMaximumDB ? boost::optional<float>(options.mMixedVolumeMaximumDB.Value()) : boost::none);
  *ioRecords.mHardwareReadOnlyModeVolumeSettingsRef =
      MakeExtendedVolumeDescription(kHardwareOnlyReadOnly, boost::none, boost::none);
  // Must follow the assignment of *mMixedVolumeSettingsRef above, which replaces the whole record
  // and would drop the override.
  if (options.mMixedVolumeOverrideEnabled.Value()) {
    ioRecords.mMixedVolumeSettingsRef->override = std::make_pair(-76.0, 2.0);
  }

  // Shared output argument of the three queries below; it is read only after a query returned
  // true, so a leftover value has no effect.
  float decibels = 0.0f;
  if (RunTimeDefaults::GetMaxSpeakerVolumeDecibels(decibels)) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using maximum speaker volume of %f dB", static_cast<double>(decibels));
    // One run-time value replaces both maxima: with -10 dB, A and B both become -10 whatever the
    // options said.
    ioBuild.mMaxSpeakerVolumeA = Option<float>(decibels);
    ioBuild.mMaxSpeakerVolumeB = Option<float>(decibels);
  }
  // The default is written first and replaced only if a run-time value exists. An override of -6
  // dB here, with no minimum override, gives a range of -58 to -6 dB.
  ioBuild.mWiredHeadphonesVoiceChatMaximumDB = -2.0f;
  if (RunTimeDefaults::GetMaxWiredHeadphonesVoiceChatVolumeDecibels(decibels)) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using maximum wired headphones voice chat volume of %f dB",
                   static_cast<double>(decibels));
    ioBuild.mWiredHeadphonesVoiceChatMaximumDB = decibels;
  }
  ioBuild.mWiredHeadphonesVoiceChatMinimumDB = -58.0f;
  if (RunTimeDefaults::GetMinWiredHeadphonesVoiceChatVolumeDecibels(decibels)) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using minimum wired headphones voice chat volume of %f dB",
                   static_cast<double>(decibels));
    ioBuild.mWiredHeadphonesVoiceChatMinimumDB = decibels;
  }
  // Has to be set before the chain steps, which compare it with the closed-loop host type.
  ioBuild.mSpeakerProtectionType = GetSpeakerPolicyDatabase().speakerProtectionType;
  return true;
}

void BuildR46SpeakerChains(const R46Build& inBuild, R46OutputRecords& ioRecords) {
  if (inBuild.mGraphConfigurationPresent) {
    BuildGraphConfigurationSpeakerChains(inBuild, ioRecords);
  } else {
    BuildBuiltInSpeakerChains(inBuild, ioRecords);
  }
}

// Runs after the speaker chains and adds the protection stage to their pairs without changing
// element 0.
void BuildR46AccessoryChains(const R46Build& inBuild, R46OutputRecords& ioRecords) {
  if (inBuild.mSpeakerProtectionType == kSpeakerProtectionType_ClosedLoopHost) {
    // Host protection without a graph configuration requires speaker ducking or the feature
    // switch; either one is enough.
    OX_PRECONDITION(kLogArea_Utilities,
                    IsNembraDuckingForSpeakerEnabled() || tellix::IsFeatureEnabled("Orvex", "spp_hal_graph"));
    const RoutingSettingsOptions& options = inBuild.mOptions;
    const TL::QB::StringRef model = TL::QB::MakeString(inBuild.mHardwareModelName.c_str());
    // Takes the same channel counts as the built-in speaker graphs, but a fixed graph name with no
    // model code in front.
    GetSpeakerProtectionDSPGraphForHAL(ioRecords.mSpeakerProtectionChainConfig, "speaker_hal", model.get(),
                                       inBuild.mTunings.get(), options.mSpeakerGraphInputChannels.Value(),
                                       options.mSpeakerGraphOutputChannels.Value(),
                                       options.mSpeakerGraphTelemetryChannels.Value());
    CopyProtectionIntoPairs(ioRecords);
  }
  if (inBuild.mUseDSPGraphs) {
    BuildAccessoryGraphs(inBuild, ioRecords);
  } else {
    BuildAccessoryStrips(inBuild, ioRecords);
  }
  // Needed for graphs and strips alike, so it sits outside the choice above.
  ioRecords.mHeadsetVolumeLimitChainConfigSet = MakeHeadsetVolumeLimitSettings(inBuild.mTunings.get());
}

void BuildR46OutputChains(R46Build& ioBuild) { BuildR46OutputChains(ioBuild, GetR46OutputRecords()); }

void BuildR46OutputChains(R46Build& ioBuild, R46OutputRecords& ioRecords) {
  // Set before the early return, so that later stages find a record even when output processing is
  // disabled.
  ioBuild.mOutputs = &ioRecords;
  if (!SetUpR46OutputVolumes(ioBuild, ioRecords)) return;
  BuildR46SpeakerChains(ioBuild, ioRecords);
  // With a graph configuration the speaker step has already built the accessories and protection;
  // running this as well would overwrite them.
  if (!ioBuild.mGraphConfigurationPresent) BuildR46AccessoryChains(ioBuild, ioRecords);
}

}  // namespace ox
