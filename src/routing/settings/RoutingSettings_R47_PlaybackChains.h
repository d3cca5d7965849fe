// The output side of the R47 and Q125 family builders: the DSP chains of the built-in speaker per
// mode, the external speaker, the headsets and the car, and the extended volume descriptions the
// port configurations point at. Filled on the thread that builds the routing database (never an IO
// thread), read by the later phases of the same build and afterwards, through the routes and
// maps, only read. No locks.
#pragma once

#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

// The one output record of a family. Everything in it exists, empty, from the builder's entry;
// the output phase fills the chains and the three playback descriptions, and with output
// processing disabled they stay empty. Members keep the names the later phases know them by.
struct R47PlaybackRecords {
  explicit R47PlaybackRecords(bool inQ125);
  // Only a test's own record ends; the process-wide ones live on, since routes point into them.
  ~R47PlaybackRecords();
  R47PlaybackRecords(const R47PlaybackRecords&) = delete;
  R47PlaybackRecords& operator=(const R47PlaybackRecords&) = delete;

  // --- Constant descriptions, set with the record. ---
  ExtendedVolumeDescription sEmptyVolumeDescription;              // nothing set
  ExtendedVolumeDescription sReadOnlyHardwareVolumeDescription;   // read-only, -96..0 dB
  ExtendedVolumeDescription sMixedVolumeDescription;              // software-hardware mix, 0..0 dB
  ExtendedVolumeDescription sReadOnlyHardwareModeDescription;     // read-only, no range

  // --- Heap descriptions, empty until the output phase fills them; the pointers never change. ---
  ExtendedVolumeDescription* sSpeakerVolumeDescription;           // mix, 0..0 dB
  ExtendedVolumeDescription* sHeadphonesVolumeDescription;        // mix, -30..+2 dB
  ExtendedVolumeDescription* sHeadphonesReadOnlyModeDescription;  // read-only, no range
  // Q125 only (null in R47): the speaker port's own empty description, never filled.
  ExtendedVolumeDescription* sSpeakerEmptyVolumeDescription;

  // --- Chains; each the lookup's whole record, or empty ('dflt', no name, no blocks). ---
  DSPChainConfig sSpeakerGeneralChain;
  DSPChainConfig sSpeakerLateNightGeneralChain;
  DSPChainConfig sSpeakerMovieChain;
  DSPChainConfig sSpeakerLateNightMovieChain;
  DSPChainConfig sSpeakerMeasurementChain;      // chain type 22
  DSPChainConfig sSpeakerRawChain;              // the measurement strip, chain type 30
  DSPChainConfig sSpeakerMeasurementCopyChain;  // the measurement chain as built
  DSPChainConfig sSpeakerRingtoneChain;
  DSPChainConfig sExternalSpeakerLateNightGeneralChain;
  DSPChainConfig sExternalSpeakerLateNightMovieChain;  // the general one when movie is remapped
  HeadsetChainSettings sWirelessHeadsetPlaybackChainSet;  // entries 0..27, then its three own chains
  DSPChainConfigSet sHeadsetVolumeLimitChainSet;
  DSPChainConfig sKestrinVoicemailChain;
  DSPChainConfig sKestrinSpokenAudioChain;
};

// The process's record of the family, made on first use.
R47PlaybackRecords& GetR47PlaybackRecords(bool inQ125);

}  // namespace ox
