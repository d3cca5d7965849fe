// The input side of the R47 and Q125 family builders: the DSP chains of the built-in microphones
// (single microphone and, in R47, the beamformed pair) and of the wired headset microphone, per
// kind of mode. Filled on the thread that builds the routing database (never an IO thread); the
// sub-port records point into the record afterwards, so it never moves and is never freed. No locks.
#pragma once

#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

// The one input record of a family. Every chain exists, empty ('dflt', no name, no blocks), from
// the builder's entry; the input phase fills those its family has, and with input processing
// disabled all of them stay empty. A chain the family has not stays empty too.
struct R47MicrophoneRecords {
  R47MicrophoneRecords() = default;
  R47MicrophoneRecords(const R47MicrophoneRecords&) = delete;
  R47MicrophoneRecords& operator=(const R47MicrophoneRecords&) = delete;

  DSPChainConfig sMicGeneralChain;
  DSPChainConfig sBeamMicGeneralChain;            // R47
  DSPChainConfig sMicMeasurementChain;
  DSPChainConfig sBeamMicMeasurementChain;        // R47
  DSPChainConfig sBeamMicVoiceRecognitionChain;   // R47
  DSPChainConfig sMicVoiceRecognitionChain;       // Q125
  DSPChainConfig sMicVideoRecordingChain;
  DSPChainConfig sBeamMicVideoRecordingChain;     // R47: a copy of the general beam
  DSPChainConfig sMicHearingAccessibilityChain;   // R47
  DSPChainConfig sBeamMicVoiceMessagesChain;      // R47
  DSPChainConfig sMicVoiceMessagesChain;          // Q125
  DSPChainConfig sHeadsetMicVoiceMessagesChain;   // the wired headset microphone's
};

// The process's record of the family, made on first use.
R47MicrophoneRecords& GetR47MicrophoneRecords(bool inQ125);

}  // namespace ox
