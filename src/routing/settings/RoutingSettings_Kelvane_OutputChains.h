// The chain settings' builders of the output devices other than the built-in speaker's strip
// chains: sidetone presets, the speaker DSP graphs, the external speaker, the headset chain sets
// and the host-side speaker protection graph. Called on the thread that builds the routing
// database (never an IO thread); the tuning manager is that thread's.
#pragma once

#include <cstdint>
#include <string>

#include <boost/optional.hpp>

#include "dsp/TuningPListMgr.h"
#include "routing/settings/DSPChainConfig.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/VariType.h"

namespace ox {

// The preset dictionary of "<root>/<directory>/Sidetone/<file>", or none (the loader logs why).
boost::optional<VariType> GetSidetonePreset(const char* fileName, const std::string& directory,
                                            TuningPListMgr* manager);

// The chain of a named graph configuration; a name the table lacks gives an empty 'dflt' chain.
DSPChainConfig GetGraphConfigurationChain(const ChainPresetMap& table, const std::string& name,
                                          const DSPGraphConfigCommonData& location, TuningPListMgr* manager);

// Chain type 36: the DSP graph "<graphName>.dspg" of the tuning directory with the strip as its
// unit strip and the graph parameters as its channel pairs; any other type: the strip-based
// built-in speaker chain of the strip.
struct SpeakerGraphParameters {
  uint32_t mFirst = 0;
  uint32_t mSecond = 0;
  uint32_t mThird = 0;
};
DSPChainConfig GetBuiltInSpeakerDSPGraph(uint32_t chainType, const std::string& graphName, const std::string& stripName,
                                         const std::string& directory, TuningPListMgr* manager,
                                         uint32_t protectionType, const std::string& protectionPresetName,
                                         const SpeakerGraphParameters& parameters, uint32_t strategy,
                                         uint32_t dynamicsSubType, uint32_t volumeUnit);
// The protection graph that the host runs: "<directory>/HAL/<name>.dspg", device type 'clhs'.
DSPChainConfig GetSpeakerProtectionDSPGraphForHAL(const std::string& name, const std::string& directory,
                                                  TuningPListMgr* manager);

// External speaker chain types.
enum : uint32_t {
  kSpeakerChainType_DSPGraph = 36,
  kSpeakerChainType_ExternalLateNightGeneral = 37,
  kSpeakerChainType_ExternalLateNightMovie = 38,
};
// The graph "<graphName>.dspg" of the model's tuning directory, else of "Generic"; the chain is
// named after the configuration; the two values, when both are present, are its channel pair.
DSPChainConfig GetExternalSpeakerDSPGraphPath(uint32_t chainType, const std::string& graphName,
                                              const std::string& configurationName, TuningPListMgr* manager,
                                              const boost::optional<uint32_t>& first,
                                              const boost::optional<uint32_t>& second);
// The late-night movie graph, or the late-night general one when movie is remapped to general.
DSPChainConfig GetExternalSpeakerStripName(TuningPListMgr* manager);
// The strip-based external speaker chain; types other than 37 and 38 are logged and give no blocks.
DSPChainConfig GetExternalSpeakerDSPChain(uint32_t chainType, const std::string& stripName, TuningPListMgr* manager);
// Its strip form: the late-night movie strip, or the late-night general one when movie is remapped.
DSPChainConfig GetExternalSpeakerLateNightMovieDSPChain(TuningPListMgr* manager);

// The headset chain sets, one entry per headset kind and mode in DSPChainConfigSet order.
DSPChainConfigSet AddHeadsetVolumeLimitChains(TuningPListMgr* manager);
DSPChainConfigSet AddWiredHeadsetPlaybackChains(TuningPListMgr* manager);     // graphs
DSPChainConfigSet AddWirelessHeadsetPlaybackChains(TuningPListMgr* manager);  // strips, bypassed volume
// The voice-assistant output chain of the headsets ("nembra_output").
DSPChainConfig GetHeadsetVoiceAssistantOutputChain(TuningPListMgr* manager, bool graph);
// One fixed 0 dB gain block.
DSPChainConfig GetHeadsetFixedGainDSPChain();

// The headset playback chains: the set per headset kind and mode, then three chains of their own
// that the headset port records use after the set's entries, in this order.
struct HeadsetChainSettings {
  DSPChainConfigSet mChains;
  DSPChainConfig mVolumeOnly;
  DSPChainConfig mVoiceAssistantOutput;
  DSPChainConfig mFixedGain;
};
// Strips with the bypassed volume unit, and the strip-based volume-only chain.
HeadsetChainSettings MakeHeadsetChainSettings(TuningPListMgr* manager);
// Graphs, and the volume-only graph.
HeadsetChainSettings MakeHeadsetGraphSettings(TuningPListMgr* manager);

}  // namespace ox
