// The R47 and Q125 output sub-port records: the built-in speaker's per mode with the speaker
// range of the build, the ringtone's, the external outputs', Bluetooth voice processing's, and the
// two headset slot sets over the headset chains of the output side.
#include "routing/settings/RoutingSettings_R47_SubPorts.h"

#include <vector>

#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

// Stands for a missing bound as well as a missing default level; OutputRecord gives no output
// record a default.
const Option<float> kNoVolume;
const Option<uint32_t> kNoSubPort;

// In decibels. R47 takes the same bound from the headset-limited maximum in the options.
constexpr float kQ125HeadsetSlot39MaximumDecibels = -18.0f;

const SubPortConfiguration* OutputRecord(const Option<float>& inMinimum, const Option<float>& inMaximum,
                                         const DSPChainConfig* inChain) {
  return NewR47SubPortConfiguration(kNoSubPort, inMinimum, inMaximum, kNoVolume, inChain);
}

// Chat and voice processing take the alternate range, the other speaker uses the general one, and
// the ringtone records have alert bounds of their own. The minimums come from the options and the
// two speaker maximums from the build, so both must be settled before this runs.
void MakeSpeakerRecords(const R47Build& inBuild, R47SubPortRecords& ioRecords) {
  const RoutingSettingsOptions& o = inBuild.mOptions;
  const R47PlaybackRecords& c = *inBuild.mPlayback;
  R47SubPortRecords& r = ioRecords;
  const Option<float>& minimum = o.mSpeakerMinimumVolumeDB;
  const Option<float>& maximum = inBuild.mMaxSpeakerVolumeDecibels;
  const Option<float>& minimumAlt = o.mSpeakerVPMinimumVolumeDB;
  const Option<float>& maximumAlt = inBuild.mMaxSpeakerVolumeDecibelsAlt;

  r.sSpeakerGeneralSubPortConfiguration = OutputRecord(minimum, maximum, &c.sSpeakerGeneralChain);
  r.sSpeakerLateNightSubPortConfiguration = OutputRecord(minimum, maximum, &c.sSpeakerLateNightGeneralChain);
  r.sSpeakerMovieSubPortConfiguration = OutputRecord(minimum, maximum, &c.sSpeakerMovieChain);
  r.sSpeakerLateNightMovieSubPortConfiguration = OutputRecord(minimum, maximum, &c.sSpeakerLateNightMovieChain);
  r.sSpeakerMeasurementSubPortConfiguration = OutputRecord(minimum, maximum, &c.sSpeakerMeasurementChain);
  // The default is asked once, while the record is made; a later change has no effect on this
  // record.
  r.sSpeakerRawSubPortConfiguration = OutputRecord(
      minimum, maximum, RunTimeDefaults::RawModeDisablesSpeakerProcessing() ? nullptr : &c.sSpeakerRawChain);
  // Runs its own copy of the measurement chain, with the alternate range in place of the one the
  // measurement record has.
  r.sSpeakerChatSubPortConfiguration = OutputRecord(minimumAlt, maximumAlt, &c.sSpeakerMeasurementCopyChain);
  r.sSpeakerVoiceProcessingSubPortConfiguration = OutputRecord(minimumAlt, maximumAlt, nullptr);

  const Option<float>& ringtoneMaximum = o.mSpeakerAlertMaximumVolumeDB;
  // Q125 gives the ringtone an upper bound only, with no chain, and leaves the alternate ringtone
  // record null.
  if (inBuild.mQ125) {
    r.sRingtoneSpeakerSubPortConfiguration = OutputRecord(kNoVolume, ringtoneMaximum, nullptr);
  } else {
    const Option<float>& ringtoneMinimum = o.mSpeakerAlertMinimumVolumeDB;
    // When this is off, both R47 ringtone records have no chain and are equal in content. When it
    // is on, the first runs the ringtone chain and the alternate one the general speaker chain.
    const bool extra = inBuild.mExtraSpeakerChainEntries;
    r.sRingtoneSpeakerSubPortConfiguration =
        OutputRecord(ringtoneMinimum, ringtoneMaximum, extra ? &c.sSpeakerRingtoneChain : nullptr);
    r.sAlternateRingtoneSpeakerSubPortConfiguration =
        OutputRecord(ringtoneMinimum, ringtoneMaximum, extra ? &c.sSpeakerGeneralChain : nullptr);
  }
  // The external outputs get late-night chains but no bounds, so these records limit no volume.
  r.sExternalOutputLateNightSubPortConfiguration =
      OutputRecord(kNoVolume, kNoVolume, &c.sExternalSpeakerLateNightGeneralChain);
  r.sExternalOutputLateNightMovieSubPortConfiguration =
      OutputRecord(kNoVolume, kNoVolume, &c.sExternalSpeakerLateNightMovieChain);
}

void MakeHeadsetSets(const R47Build& inBuild, R47SubPortRecords& ioRecords) {
  const R47PlaybackRecords& c = *inBuild.mPlayback;
  const Option<float> voiceChatMaximum(inBuild.mMaxWiredHeadphonesVoiceChatVolumeDecibels);
  const Option<float> voiceChatMinimum(inBuild.mMinWiredHeadphonesVoiceChatVolumeDecibels);
  // Goes to the extended set only; the base set has no such bound.
  const Option<float> slot39Maximum = inBuild.mQ125 ? Option<float>(kQ125HeadsetSlot39MaximumDecibels)
                                                    : inBuild.mOptions.mHeadsetLimitedMaximumVolumeDB;
  // The array outlives a run, so it is emptied first and no slot can keep a pointer from an
  // earlier one.
  ioRecords.sHeadsetBaseConfigurationSet.fill(nullptr);
  MakeHeadsetPortProperties(ioRecords.sHeadsetBaseConfigurationSet, c.sHeadsetVolumeLimitChainSet, voiceChatMaximum,
                            voiceChatMinimum);
  const HeadsetChainSettings& wireless = c.sWirelessHeadsetPlaybackChainSet;
  // Filled by position, so the three chains must stay in the order of the struct's members.
  const HeadsetExtraChains extras{wireless.mVolumeOnly, wireless.mVoiceAssistantOutput, wireless.mFixedGain};
  MakeHeadsetPortPropertiesExtended(ioRecords.sHeadsetConfigurationSet, wireless.mChains, extras, voiceChatMaximum,
                                    voiceChatMinimum, slot39Maximum, VolumeControlSettings());
}

}  // namespace

const SubPortConfiguration* NewR47SubPortConfiguration(const Option<uint32_t>& inSubPort, const Option<float>& inMinimum,
                                                       const Option<float>& inMaximum, const Option<float>& inDefault,
                                                       const DSPChainConfig* inChain) {
  // A null chain becomes an empty option, not an option holding null, so code that tests only for
  // presence never goes on to use a null pointer.
  const Option<const DSPChainConfig*> chain =
      inChain != nullptr ? Option<const DSPChainConfig*>(inChain) : Option<const DSPChainConfig*>();
  // If the constructor throws, the new expression releases the storage itself, so nothing leaks
  // here.
  return new SubPortConfiguration(inSubPort, inMinimum, inMaximum, inDefault, chain,
                                  Option<const DevicePropertySettingList*>(), VolumeControlSettings());
}

// Each phase passes its own flag. The first run only sets it; from the second on, the whole record
// is copied before the phase overwrites its part. A second build that runs both phases therefore
// stores two copies.
void R47SubPortRecords::KeepEarlierRun(bool& ioPhaseRan) {
  // Allocated and never deleted, so the list is not destroyed at exit and the old records stay
  // reachable until the process ends.
  static std::vector<R47SubPortRecords>* const sEarlierRuns = new std::vector<R47SubPortRecords>();
  if (ioPhaseRan) sEarlierRuns->push_back(*this);
  ioPhaseRan = true;
}

R47SubPortRecords& GetR47SubPortRecords(bool inQ125) {
  // Never freed: group maps and port configurations point into them.
  static R47SubPortRecords* sR47 = new R47SubPortRecords();
  // The first call makes both families' records, whichever one is asked for. They are separate
  // objects, so building one family leaves the other's pointers alone.
  static R47SubPortRecords* sQ125 = new R47SubPortRecords();
  return inQ125 ? *sQ125 : *sR47;
}

// Fills the output side and can run without the microphone phase, since it finds the shared record
// itself. The playback chains must be in place before the makers run, and the earlier state is
// saved before they overwrite it.
void BuildR47SubPortConfigurations(R47Build& ioBuild) {
  if (ioBuild.mPlayback == nullptr) ioBuild.mPlayback = &GetR47PlaybackRecords(ioBuild.mQ125);
  if (ioBuild.mSubPorts == nullptr) ioBuild.mSubPorts = &GetR47SubPortRecords(ioBuild.mQ125);
  R47SubPortRecords& records = *ioBuild.mSubPorts;
  records.KeepEarlierRun(records.mConfigurationsRan);
  MakeSpeakerRecords(ioBuild, records);
  const auto bluetoothVoiceProcessing = [&records] {
    records.sBluetoothVoiceProcessingSubPortConfiguration = OutputRecord(kNoVolume, kNoVolume, nullptr);
  };
  // The families make the Bluetooth record on either side of the headset sets.
  if (ioBuild.mQ125) bluetoothVoiceProcessing();
  MakeHeadsetSets(ioBuild, records);
  if (!ioBuild.mQ125) bluetoothVoiceProcessing();
}

}  // namespace ox
