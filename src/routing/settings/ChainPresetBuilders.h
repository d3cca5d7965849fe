// The chain presets that option presets put into the routing options record: which graph, unit
// strip and property strip each route loads and the actions run on the loaded graph. Built inside
// the routing database's one-time build, on its thread; framework objects are made there and
// each preset holds its own retains.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using ChainPresetEntry = std::pair<std::string, DSPGraphConfigData>;
using ChainPresetAction = DSPGraphConfigProperty;
using ChainPresetBuses = std::vector<std::pair<uint32_t, uint32_t>>;  // (inputs, outputs), bus 0 first

// The parts presets are made of; each call makes framework objects of its own, and a refused one
// throws std::runtime_error "Could not construct".
TL::QB::ObjectRef MakeOneEntryDictionary(TL::QB::KeyValuePair inPair);
// {inKey: true or false}.
ChainPresetAction MakeBooleanAction(uint32_t inAction, const char* inKey, bool inValue);
// 'iods' {"IODelegates": [[inIndex, 'dspg', inDelegateKind]]}.
ChainPresetAction MakeIODelegatesAction(uint32_t inIndex, uint32_t inDelegateKind);
// 'ddpr' {"DeviceSpecificProperties": [['pmbi', 'trim']]}: the built-in microphones' trims.
ChainPresetAction MakeTrimPropertiesAction();
// 'chsl' {"ChannelSelectorMap": one-based channels}.
ChainPresetAction MakeChannelSelectorAction(const std::vector<uint32_t>& inChannels);
// A preset without a name, volume information or commands, box presets or bus count.
DSPGraphConfigData MakePreset(const char* inGraph, const char* inStrip, const char* inPropertyStrip,
                              uint32_t inDeviceType, std::vector<ChainPresetAction> inActions,
                              ChainPresetBuses inBuses);

ChainPresetEntry MakeChainPresetEntry(const std::string& inName, const DSPGraphConfigData& inPreset);
ChainPresetEntry MakeChainPresetEntry_SpeakerGeneral(const DSPGraphConfigData& inPreset);
ChainPresetEntry MakeChainPresetEntry_SpeakerLatenightGeneral(const DSPGraphConfigData& inPreset);
ChainPresetEntry MakeChainPresetEntry_SpeakerLatenightMovie(const DSPGraphConfigData& inPreset);
ChainPresetEntry MakeChainPresetEntry_SpeakerRingtone(const DSPGraphConfigData& inPreset);

// Inserts the entries in order; a repeated name keeps its first preset.
ChainPresetMap MakeChainPresetMap(const std::vector<ChainPresetEntry>& inEntries);
// The preset of a name that must be there; std::out_of_range "unordered_map::at: key not found"
// when it is not.
DSPGraphConfigData& FindChainPreset(ChainPresetMap& ioPresets, const std::string& inName);

// The closed-loop protected speaker preset of one playback mode: the "speaker_general" graph and
// property strip with the given unit strip.
DSPGraphConfigData MakeProtectedSpeakerChainPreset(const std::string& inStripName);

struct TransducerDatabase;

// The thirty presets of the graph phones 32 and 33 (and, with their speaker actions in another
// order, of the phones 9, 10 and 155). Resolves the microphones' voice-processing
// indexes in the transducer database, the product's unless one is given (a microphone it lacks
// throws std::logic_error), and reads the spatial-capture demonstration flag once per process.
ChainPresetMap MakeChainPresets_P32();
ChainPresetMap MakeChainPresets_P32(const TransducerDatabase& inTransducers);
ChainPresetMap MakeChainPresets_S32(const TransducerDatabase& inTransducers);

// The thirty presets of product 27: its speaker graphs take the telemetry sources of the speaker
// policy's channel configuration 1 (std::out_of_range without one).
ChainPresetMap MakeChainPresets_P27();
ChainPresetMap MakeChainPresets_P27(const TransducerDatabase& inTransducers);

}  // namespace ox
