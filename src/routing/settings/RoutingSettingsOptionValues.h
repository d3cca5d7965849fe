// Value groups that several products' routing options share, written by the option presets and
// the product switch's in-place branches. Run inside the routing database's one-time build.
#pragma once

#include <cstdint>

#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

// Engages the option with the value, replacing what it held.
template <class T, class V>
void AssignOption(Option<T>& ioOption, V inValue) {
  ioOption = Option<T>(static_cast<T>(inValue));
}

// The switches and microphone gains the four-microphone phones share; the microphone lists are
// each product's own.
void AssignPhoneValues(RoutingSettingsOptions& ioOptions);
// One omni microphone and the beamformer pair 2 and 3.
void AssignPhoneMicrophoneNumbers(RoutingSettingsOptions& ioOptions, uint32_t inOmniMicrophone);
// Adds the default, hearing-accessibility, measurement and voice-message modes.
void AddPhoneModes(RoutingSettingsOptions& ioOptions);

// The graph configuration file of the acoustic-ID folder (the one without speaker protection
// while the voice assistant ducks the speaker) and the separate speaker-protection preset.
// Throws what loading throws.
void AssignGraphConfigurationPresets(RoutingSettingsOptions& ioOptions);

// The voice-recognition graph's channels from its microphone and reference channels, which must
// be set: two plus both when the multi-channel feature is on, else 2. Some products count every
// reference channel, others one in inReferenceDivisor.
void AssignVoiceRecognitionChannels(RoutingSettingsOptions& ioOptions, uint32_t inReferenceDivisor);

void AssignTopMicrophoneStripSuffixes(RoutingSettingsOptions& ioOptions);
void AssignSideMicrophoneStripSuffixes(RoutingSettingsOptions& ioOptions);

// Products 63, 64 and 65: the graph tablet with two microphones, every speaker chain a graph.
void AssignGraphTabletValues(RoutingSettingsOptions& ioOptions);

// The tablet products whose options are assigned in place; false, with the record untouched, for
// any other product.
bool AssignTabletRoutingOptions(uint32_t inProduct, RoutingSettingsOptions& ioOptions);

}  // namespace ox
