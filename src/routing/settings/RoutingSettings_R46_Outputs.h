// The output side of the R46 family builder: the volume settings the port configurations point
// at, the variable-EQ chain, and the DSP chains of the built-in speaker, its protection stage, the
// external speaker, the headsets and the car. Filled on the thread that builds the routing
// database (never an IO thread), read by the later stages of the same build and afterwards,
// through the routes and maps, only read. No locks.
#pragma once

#include <array>
#include <cstdint>

#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

// Element 0: the speaker use's own chain; element 1: the speaker protection stage, the default
// 'dflt' configuration unless the product's protection runs in the host. Sub-port records take the
// pair as two consecutive configurations.
using R46SpeakerChainPair = std::array<DSPChainConfig, 2>;

// The one record of the output side; a function-local static that is never freed, because the
// routes, sub-port records and maps keep pointers into it.
struct R46OutputRecords {
  R46OutputRecords();
  // Frees the heap records; the process's record is never destroyed.
  ~R46OutputRecords();
  R46OutputRecords(const R46OutputRecords&) = delete;
  R46OutputRecords& operator=(const R46OutputRecords&) = delete;

  // --- Made with the record. ---
  // One 'vrq2' block driven by the variable-EQ software volume over -6..32 dB.
  DSPChainConfig mVariableEQVolumeChainConfig;

  // --- The volume settings; the pointers never change, their records are written through them. ---
  ExtendedVolumeDescription mEmptyVolumeSettings;                 // nothing set
  ExtendedVolumeDescription mHardwareReadOnlyVolumeSettings;      // read-only, -96..0 dB (output side)
  ExtendedVolumeDescription mSoftwareMixUnityVolumeSettings;      // software-hardware mix, 0..0 dB
  ExtendedVolumeDescription mHardwareReadOnlyModeVolumeSettings;  // read-only, no range
  // Heap records, empty until the output side fills them; they stay empty with output processing
  // disabled.
  ExtendedVolumeDescription* mSoftwareMixUnityVolumeSettingsRef;       // mix, 0..0 dB
  ExtendedVolumeDescription* mMixedVolumeSettingsRef;                  // mix, -30 dB..options' maximum
  ExtendedVolumeDescription* mHardwareReadOnlyModeVolumeSettingsRef;   // read-only, no range
  // Made by the frame when the options ask for them; null otherwise.
  ExtendedVolumeDescription* mRelativeVolumeSettingsRef = nullptr;     // input mix around R
  ExtendedVolumeDescription* mVariableEQVolumeSettingsRef = nullptr;   // mix 0..0 dB, override -6..32
  // The speaker ducking answer of the first build; the speaker maps file their mix settings under it
  // as the extended volume description type (1 when set, else 0).
  bool mNembraDuckingForSpeakerEnabled = false;
  bool mNembraDuckingForSpeakerStored = false;  // later builds keep the first answer

  // --- Chains, written by the output side (all default with output processing disabled). ---
  DSPChainConfig mExternalSpeakerLateNightGeneralChainConfig;
  DSPChainConfig mExternalSpeakerLateNightMovieChainConfig;  // the general one when movie is remapped
  DSPChainConfig mSpeakerProtectionChainConfig;  // the protection stage copied into the pairs' element 1
  R46SpeakerChainPair mSpeakerGeneralChainConfigs;
  R46SpeakerChainPair mSpeakerLateNightGeneralChainConfigs;
  R46SpeakerChainPair mSpeakerMovieChainConfigs;
  R46SpeakerChainPair mSpeakerLateNightMovieChainConfigs;
  R46SpeakerChainPair mSpeakerMeasurementChainConfigs;
  R46SpeakerChainPair mSpeakerRawChainConfigs;
  R46SpeakerChainPair mSpeakerMeasurementCopyChainConfigs;  // the measurement chain as first built
  R46SpeakerChainPair mSpeakerVPChainConfigs;               // never gets the protection stage
  R46SpeakerChainPair mSpeakerRingtoneChainConfigs;
  R46SpeakerChainPair mSpeakerNembraChainConfigs;  // the general chain when speaker ducking is off
  DSPChainConfigSet mHeadsetVolumeLimitChainConfigSet;
  HeadsetChainSettings mHeadsetPlaybackChainConfigs;
  DSPChainConfig mKestrinVoicemailChainConfig;
  DSPChainConfig mKestrinSpokenAudioChainConfig;
};

// The process's record, made on first use.
R46OutputRecords& GetR46OutputRecords();

// BuildR46OutputChains over the given records.
void BuildR46OutputChains(R46Build& ioBuild, R46OutputRecords& ioRecords);

// The output side's steps, in the order BuildR46OutputChains runs them; each writes the records it
// is given (the process's record in a build).
// Output processing disabled: logs it and sets the voice-chat range to 0..-58 dB; false. Otherwise
// the speaker maxima, the volume settings, the run-time overrides and the protection type; true.
bool SetUpR46OutputVolumes(R46Build& ioBuild, R46OutputRecords& ioRecords);
// With a graph configuration: the speaker chains by name, their protection stage and the
// accessory graphs (the whole output side). Without: the built-in speaker graphs of the model.
void BuildR46SpeakerChains(const R46Build& inBuild, R46OutputRecords& ioRecords);
// Without a graph configuration only: the host-side protection stage, then the external speaker,
// headset and car chains (graphs or strips by the options) and the headset volume limits.
void BuildR46AccessoryChains(const R46Build& inBuild, R46OutputRecords& ioRecords);

}  // namespace ox
