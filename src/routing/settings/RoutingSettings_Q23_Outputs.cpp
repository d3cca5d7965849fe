/*
 * Fills the process-wide output record that later build phases read through ioBuild.mOutputs. A
 * pass of BuildQ23OutputSide loads sidetone presets, copies the option limits and graph
 * configurations, and builds the actuator chain once. It then sets the volume descriptions and
 * overrides before handing over to the speaker and accessory chain builders. The order matters:
 * the option limits are written first so that run-time defaults can replace them, and disabling
 * output processing ends the pass between those two steps.
 */
#include "routing/settings/RoutingSettings_Q23_Outputs.h"

#include <string>

#include "dsp/TuningPListMgr.h"
#include "routing/settings/ActuatorSettingsFactory_Kelvane.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

constexpr uint32_t kHardwareAndSoftwareVolume = 1;  // ExtendedVolumeDescription::SWVolumeMode
constexpr uint32_t kHardwareReadOnlyVolume = 3;

// The heap descriptions are allocated up front so that their addresses can be handed out before,
// or even without, SetQ23VolumeLimits writing values through them. The descriptions held by value
// get their modes here, and nothing later in this code rewrites them.
Q23OutputRecords* MakeZeroOutputRecords() {
  auto* records = new Q23OutputRecords();
  records->mMixedUnityVolumeDescription.SWVolumeMode = kHardwareAndSoftwareVolume;
  records->mMixedUnityVolumeDescription.minVolume = 0.0f;
  records->mMixedUnityVolumeDescription.maxVolume = 0.0f;
  records->mReadOnlyVolumeDescription.SWVolumeMode = kHardwareReadOnlyVolume;
  records->mReadOnlyFullRangeVolume = new ExtendedVolumeDescription();
  records->mSpeakerMixedVolume = new ExtendedVolumeDescription();
  records->mHeadsetVoiceChatVolume = new ExtendedVolumeDescription();
  records->mHeadsetReadOnlyVolume = new ExtendedVolumeDescription();
  records->mStereoRecordingReceiverVolume = new ExtendedVolumeDescription();
  return records;
}

// Replaces the mode and both bounds, where boost::none clears a bound. The override field is left
// alone, so a caller that needs one sets it separately.
void SetDescription(ExtendedVolumeDescription& ioDescription, uint32_t inMode, boost::optional<float> inMinimum,
                    boost::optional<float> inMaximum) {
  ioDescription.SWVolumeMode = inMode;
  ioDescription.minVolume = inMinimum;
  ioDescription.maxVolume = inMaximum;
}

void SetAll(std::array<float, 3>& ioValues, float inValue) { ioValues.fill(inValue); }

// An integer (or boolean) default replaces a whole group of maxima "for all routes".
void OverrideFromIntegerDefault(const char* inKey, const char* inMessage, std::array<float, 3>& ioValues) {
  int32_t value = 0;
  // Without a stored default the group keeps the maxima that came from the options.
  if (!RunTimeDefaults::GetAppIntegerOrBoolean(inKey, RunTimeDefaults::kOrvexDomain, value)) return;
  OX_LOG_NOTE(kLogArea_Utilities, "Default %s: %d.", inKey, static_cast<int>(value));
  // A default of -6, for example, turns the group into {-6, -6, -6}, whatever the three options
  // were.
  SetAll(ioValues, static_cast<float>(value));
  // inMessage is used as the format string, so it has to contain exactly one floating-point
  // conversion. Entry 0 can stand for the group because all three are equal by now.
  OX_LOG_WARNING(kLogArea_RoutingUtilities, inMessage, static_cast<double>(ioValues[0]));
}

// One row of the preset table. The target map is a pointer to member, so the table can be static
// and still be applied to whichever record the loader is given.
struct SidetonePresetFile {
  Q23SidetonePresetMap Q23OutputRecords::*mMap;
  uint32_t mRate;
  const char* mFileName;
  bool mInModelDirectory;  // else "Generic"
};

}  // namespace

Q23OutputRecords& GetQ23OutputRecords() {
  static Q23OutputRecords* records = MakeZeroOutputRecords();  // never freed: routes point into it
  return *records;
}

// Empties just the five preset maps; the volume limits stay until the next pass overwrites them.
// Call it after the port phase has gathered its inputs, because that phase builds its sidetone
// settings from these maps and would otherwise find them empty.
void ReleaseQ23OutputBuildValues() {
  Q23OutputRecords& records = GetQ23OutputRecords();
  for (Q23SidetonePresetMap* map : {&records.mReceiverSidetonePresets, &records.mHeadsetSidetonePresets,
                                    &records.mZm01SidetonePresets, &records.mZm06SidetonePresets,
                                    &records.mZm05SidetonePresets}) {
    map->clear();
  }
}

void LoadQ23SidetonePresets(Q23Build& ioBuild, Q23OutputRecords& ioRecords) {
  using R = Q23OutputRecords;
  static const SidetonePresetFile kFiles[] = {
      {&R::mReceiverSidetonePresets, 8000, "sidetone_receiver_8000Hz.mrpreset", true},
      {&R::mReceiverSidetonePresets, 16000, "sidetone_receiver_16000Hz.mrpreset", true},
      {&R::mHeadsetSidetonePresets, 8000, "sidetone_headset_8000Hz.mrpreset", false},
      {&R::mHeadsetSidetonePresets, 16000, "sidetone_headset_16000Hz.mrpreset", false},
      {&R::mZm01SidetonePresets, 8000, "sidetone_zm01_8000Hz.mrpreset", false},
      {&R::mZm01SidetonePresets, 16000, "sidetone_zm01_16000Hz.mrpreset", false},
      {&R::mZm06SidetonePresets, 8000, "sidetone_zm06_8000Hz.mrpreset", false},
      {&R::mZm06SidetonePresets, 16000, "sidetone_zm06_16000Hz.mrpreset", false},
      {&R::mZm05SidetonePresets, 8000, "sidetone_zm05_8000Hz.mrpreset", false},
      {&R::mZm05SidetonePresets, 16000, "sidetone_zm05_16000Hz.mrpreset", false},
  };
  // A manager already held by the build is reused, and one made here stays with the build after
  // the load.
  if (!ioBuild.mTunings) ioBuild.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
  for (const SidetonePresetFile& file : kFiles) {
    const std::string directory = file.mInModelDirectory ? ioBuild.mTuningDirectory : std::string("Generic");
    boost::optional<VariType> preset = GetSidetonePreset(file.mFileName, directory, ioBuild.mTunings.get());
    // A preset that cannot be obtained is skipped, and a repeated load replaces the entry for the
    // same rate. A skipped file does not remove an entry from an earlier load; clearing the maps
    // between builds does that.
    if (preset) (ioRecords.*file.mMap).insert_or_assign(file.mRate, std::move(*preset));
  }
}

// Rewrites all limits from the options on each pass, so an override from an earlier build does not
// linger. It must therefore run before SetQ23VolumeLimits, or it would undo the overrides.
void SetUpQ23OutputConfiguration(Q23Build& ioBuild, Q23OutputRecords& ioRecords) {
  const RoutingSettingsOptions& options = ioBuild.mOptions;
  // Entry 1 is the VP limit and entry 2 the unprocessed one. The receiver and hearing aid groups
  // below are ordered differently: unprocessed in entry 1, secondary in entry 2. Code that indexes
  // these arrays depends on that difference.
  ioRecords.mSpeakerMaximumVolumeDB = {options.mSpeakerMaximumVolumeDB.Value(),
                                       options.mSpeakerVPMaximumVolumeDB.Value(),
                                       options.mSpeakerUnprocessedMaximumVolumeDB.Value()};
  ioRecords.mReceiverMaximumVolumeDB = {options.mReceiverMaximumVolumeDB.Value(),
                                        options.mReceiverUnprocessedMaximumVolumeDB.Value(),
                                        options.mReceiverSecondaryMaximumVolumeDB.Value()};
  ioRecords.mHearingAidMaximumVolumeDB = {options.mHearingAidMaximumVolumeDB.Value(),
                                          options.mHearingAidUnprocessedMaximumVolumeDB.Value(),
                                          options.mHearingAidSecondaryMaximumVolumeDB.Value()};
  ioRecords.mVoiceChatMaximumVolumeDB = -2.0f;
  ioRecords.mVoiceChatMinimumVolumeDB = -58.0f;
  ioBuild.mGraphBasedAccessories = options.mUseDSPGraphs.Value();

  ioBuild.mGraphConfiguration =
      options.mChainPresetLocation ? *options.mChainPresetLocation : MakeDefaultGraphConfigLocation();
  ioBuild.mGraphConfigurationTable = options.mChainPresets.value_or(ChainPresetMap());
  // Both are cleared first because ioBuild may hold earlier values; they stay empty unless the
  // options supply them. Location and table are independent, so one can be set without the other.
  ioBuild.mProtectionGraphConfiguration.reset();
  ioBuild.mProtectionGraphConfigurationTable.reset();
  if (options.mSpeakerProtectionPresetLocation) {
    ioBuild.mProtectionGraphConfiguration = *options.mSpeakerProtectionPresetLocation;
  }
  if (options.mSpeakerProtectionPresets) {
    ioBuild.mProtectionGraphConfigurationTable = *options.mSpeakerProtectionPresets;
  }
}

void BuildQ23ActuatorChain(const Q23Build& inBuild, Q23OutputRecords& ioRecords) {
  // In graph mode the chain is looked up by name in the table and location that
  // SetUpQ23OutputConfiguration stored, so that step has to come first.
  if (inBuild.mGraphMode) {
    ioRecords.mActuator = DSPGraphConfigData::GetDSPChainConfig(inBuild.mGraphConfigurationTable, "actuator_general",
                                                     inBuild.mGraphConfiguration);
    return;
  }
  GetActuatorDSPGraph();
  ioRecords.mActuator = GetActuatorDSPSettings().mChain;
}

void SetQ23VolumeLimits(Q23OutputRecords& ioRecords) {
  SetDescription(*ioRecords.mReadOnlyFullRangeVolume, kHardwareReadOnlyVolume, -96.0f, 0.0f);
  SetDescription(*ioRecords.mSpeakerMixedVolume, kHardwareAndSoftwareVolume, 0.0f, 0.0f);
  SetDescription(*ioRecords.mHeadsetVoiceChatVolume, kHardwareAndSoftwareVolume, -30.0f, 2.0f);
  // The override range is wider than the description's own: it starts at -76 dB instead of -30,
  // and both end at 2.
  ioRecords.mHeadsetVoiceChatVolume->override = std::make_pair(-76.0, 2.0);
  SetDescription(*ioRecords.mHeadsetReadOnlyVolume, kHardwareReadOnlyVolume, boost::none, boost::none);

  float speakerMaximum = 0.0f;
  // A speaker default of -12 makes all three speaker maxima -12. Without one, the option values
  // stand.
  if (RunTimeDefaults::GetMaxSpeakerVolumeDecibels(speakerMaximum)) {
    SetAll(ioRecords.mSpeakerMaximumVolumeDB, speakerMaximum);
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using maximum speaker volume of %f dB",
                   static_cast<double>(speakerMaximum));
  }
  OverrideFromIntegerDefault("MaxReceiverVolumeDecibels", "Using maximum receiver volume of %f dB for all routes",
                             ioRecords.mReceiverMaximumVolumeDB);
  OverrideFromIntegerDefault("MaxHearingAidComplianceVolumeDecibels",
                             "Using maximum hearing aid compliance volume of %f dB for all routes",
                             ioRecords.mHearingAidMaximumVolumeDB);
  float voiceChat = 0.0f;
  if (RunTimeDefaults::GetMaxWiredHeadphonesVoiceChatVolumeDecibels(voiceChat)) {
    ioRecords.mVoiceChatMaximumVolumeDB = voiceChat;
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using maximum wired headphones voice chat volume of %f dB",
                   static_cast<double>(voiceChat));
  }
  // The variable is shared with the maximum above, but it is read only when this call reports a
  // value, so a maximum cannot end up as the minimum.
  if (RunTimeDefaults::GetMinWiredHeadphonesVoiceChatVolumeDecibels(voiceChat)) {
    ioRecords.mVoiceChatMinimumVolumeDB = voiceChat;
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using minimum wired headphones voice chat volume of %f dB",
                   static_cast<double>(voiceChat));
  }
}

void BuildQ23OutputSide(Q23Build& ioBuild) {
  Q23OutputRecords& records = GetQ23OutputRecords();
  // Published before any step that can return early, because the port phase requires the pointer
  // even when output processing is disabled.
  ioBuild.mOutputs = &records;
  // The initializer runs once per process, so later builds keep the flag of the first one even if
  // their own differs.
  static const bool sDuckingStored = [&] {
    records.mDuckingForSpeakerValue = ioBuild.mDuckingForSpeaker ? 1u : 0u;
    return true;
  }();
  (void)sDuckingStored;

  LoadQ23SidetonePresets(ioBuild, records);
  SetUpQ23OutputConfiguration(ioBuild, records);
  // The comma expression turns a void call into a one-time initializer. If the call throws, the
  // static stays uninitialized and the next pass tries again.
  static const bool sActuatorBuilt = (BuildQ23ActuatorChain(ioBuild, records), true);
  (void)sActuatorBuilt;

  // Returning here leaves the heap descriptions in their initial state and the limits at the
  // option values, with no run-time override applied.
  if (RunTimeDefaults::DisableOutputProcessing()) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Output processing disabled");
    return;
  }
  SetQ23VolumeLimits(records);
  BuildQ23SpeakerChains(ioBuild, GetSpeakerPolicyDatabase(), records);
  BuildQ23AccessoryChains(ioBuild, records);
}

}  // namespace ox
