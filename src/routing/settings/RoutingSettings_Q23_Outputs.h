// The output side of the Q23 family builder: sidetone presets, volume limits, the extended volume
// descriptions and the DSP chains of every output device. Filled by BuildQ23OutputSide on the
// thread that builds the routing database (never an IO thread); read by the later phases of the
// same build, and afterwards, through the routes, only read. No locks.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/VariType.h"

namespace ox {

// Sample rate in Hz to sidetone preset (a dictionary); a rate whose preset file is missing is absent.
using Q23SidetonePresetMap = std::map<uint32_t, VariType>;

// Entry 0: the chain of the speaker use; entry 1: the speaker protection chain, left empty ('dflt')
// when the product's speaker has none. Port records take the pair as two consecutive configs.
using Q23SpeakerChainPair = std::array<DSPChainConfig, 2>;

// The one record of the output side; a function-local static that is never freed, because the
// routes and port records keep pointers into it.
struct Q23OutputRecords {
  // --- Kept for this build only; emptied when the build ends. ---
  Q23SidetonePresetMap mReceiverSidetonePresets;  // from the model's tuning directory
  Q23SidetonePresetMap mHeadsetSidetonePresets;   // the rest from "Generic"
  Q23SidetonePresetMap mZm01SidetonePresets;
  Q23SidetonePresetMap mZm06SidetonePresets;
  Q23SidetonePresetMap mZm05SidetonePresets;

  // Volume limits, dB: the options' values, replaced by run-time defaults where set.
  std::array<float, 3> mSpeakerMaximumVolumeDB{};    // speaker max 1, 2, 3
  std::array<float, 3> mReceiverMaximumVolumeDB{};   // receiver max 1, 2, 3
  std::array<float, 3> mHearingAidMaximumVolumeDB{}; // hac max 1, 2, 3
  float mVoiceChatMaximumVolumeDB = -2.0f;           // vc max, wired headphones
  float mVoiceChatMinimumVolumeDB = -58.0f;          // vc min

  // --- Kept for the life of the process (routes and maps point at them). ---
  // Values written once per process.
  ExtendedVolumeDescription mNoVolumeDescription;           // type 0, nothing set
  ExtendedVolumeDescription mMixedUnityVolumeDescription;   // type 1, 0..0 dB
  ExtendedVolumeDescription mReadOnlyVolumeDescription;     // type 3, no range
  // Heap records, all zero until the output side fills them (they stay zero when output processing
  // is disabled). The pointers never change; the pointees are written through them.
  ExtendedVolumeDescription* mReadOnlyFullRangeVolume = nullptr;  // type 3, -96..0 dB
  ExtendedVolumeDescription* mSpeakerMixedVolume = nullptr;       // type 1, 0..0 dB
  ExtendedVolumeDescription* mHeadsetVoiceChatVolume = nullptr;   // type 1, -30..2 dB, curve -76..2
  ExtendedVolumeDescription* mHeadsetReadOnlyVolume = nullptr;    // type 3, no range
  ExtendedVolumeDescription* mStereoRecordingReceiverVolume = nullptr;  // filled by the port phase
  // The ducking flag as the speaker maps read it beside mSpeakerMixedVolume; set on the first pass.
  uint32_t mDuckingForSpeakerValue = 0;

  // Built-in speaker, one pair per speaker use.
  Q23SpeakerChainPair mSpeakerGeneral;
  Q23SpeakerChainPair mSpeakerLateNightGeneral;
  Q23SpeakerChainPair mSpeakerMovie;
  Q23SpeakerChainPair mSpeakerLateNightMovie;
  Q23SpeakerChainPair mSpeakerAlarm;
  Q23SpeakerChainPair mSpeakerMeasurement;
  Q23SpeakerChainPair mSpeakerRaw;
  Q23SpeakerChainPair mSpeakerMeasurementCopy;
  Q23SpeakerChainPair mSpeakerRingtone;
  Q23SpeakerChainPair mSpeakerVoiceAssistant;
  // The host-side protection graph; copied into entry 1 of every pair for 'clhs' products.
  DSPChainConfig mSpeakerProtection;

  DSPChainConfig mActuator;  // set on the first pass only

  DSPChainConfig mExternalSpeakerGeneral;  // late-night general
  DSPChainConfig mExternalSpeakerMovie;    // late-night movie, or the general one when movie is remapped
  DSPChainConfigSet mHeadsetVolumeLimitChains;
  HeadsetChainSettings mHeadsetPlaybackChains;
  DSPChainConfig mCarVoicemail;
  DSPChainConfig mCarSpokenAudio;
  DSPChainConfig mVolumeOnly;
};

// The process's record; created on first use in its zero state.
Q23OutputRecords& GetQ23OutputRecords();
// Drops the values kept for one build only (sidetone presets); the builder calls it on its way out.
void ReleaseQ23OutputBuildValues();

// The output side's steps, in the order BuildQ23OutputSide runs them. Each writes the records it
// is given (the process's record in a build).
void LoadQ23SidetonePresets(Q23Build& ioBuild, Q23OutputRecords& ioRecords);
// The graph configurations, the graph-based accessory flag and the options' volume maxima; the
// voice-chat range back to -58..-2 dB.
void SetUpQ23OutputConfiguration(Q23Build& ioBuild, Q23OutputRecords& ioRecords);
void BuildQ23ActuatorChain(const Q23Build& inBuild, Q23OutputRecords& ioRecords);
// Skipped with output processing disabled: the descriptions, the run-time volume overrides and
// every speaker and accessory chain.
void SetQ23VolumeLimits(Q23OutputRecords& ioRecords);
// With the product's speaker policy: its protection type and alarm value.
void BuildQ23SpeakerChains(const Q23Build& inBuild, const SpeakerPolicyDatabase& inPolicy,
                           Q23OutputRecords& ioRecords);  // ..._OutputChains.cpp
void BuildQ23AccessoryChains(const Q23Build& inBuild, Q23OutputRecords& ioRecords);  // ..._OutputChains.cpp

}  // namespace ox
