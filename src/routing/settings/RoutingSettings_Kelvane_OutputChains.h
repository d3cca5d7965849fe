// The chain settings' builders of the output devices other than the built-in speaker's strip
// chains: sidetone presets, the speaker DSP graphs, the external speaker, the headset chains and
// graphs with their sets per mode, and the host-side speaker protection graph. Called on the
// thread that builds the routing database (never an IO thread); the tuning manager is that
// thread's. The shared volume properties and tables are made once and only read afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "dsp/TuningPListMgr.h"
#include "fennick/QBBase.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/VariType.h"

namespace ox {

class SoftwareVolumeProperty;

// The preset dictionary of "<root>/<directory>/Sidetone/<file>", or none (the loader logs why).
boost::optional<VariType> GetSidetonePreset(const char* fileName, const std::string& directory,
                                            TuningPListMgr* manager);


// --- Speaker graphs -------------------------------------------------------------------------------

// SpeakerDSPChainType values of the graphs and the external speaker.
enum : uint32_t {
  kSpeakerChainType_DSPGraph = 36,
  kSpeakerChainType_ExternalLateNightGeneral = 37,
  kSpeakerChainType_ExternalLateNightMovie = 38,
};

// Type 36: the model's graph "<graph>.dspg" with the strip and "<graph>.propstrip", the factory
// Thiele-Small data for closed-loop protection and the orientation delegate when asked; any other
// type: GetBuiltInSpeakerDSPChain of the strip.
void GetBuiltInSpeakerDSPGraph(DSPChainConfig& record, uint32_t chainType, const std::string& graphName,
                               const std::string& stripName, QBStringRef modelFolder, TuningPListMgr* manager,
                               uint32_t protectionType, const std::string& protectionTuningName,
                               uint32_t inputChannels, uint32_t outputChannels, uint32_t telemetryChannels,
                               uint32_t strategy, uint32_t dynamicsSubType, uint32_t volumeUnit, bool orientation);
// The protection graph that the host runs: "<root>/<model>/HAL/<name>.dspg", device type 'clhs'.
void GetSpeakerProtectionDSPGraphForHAL(DSPChainConfig& record, const std::string& name, QBStringRef modelFolder,
                                        TuningPListMgr* manager, uint32_t inputChannels, uint32_t outputChannels,
                                        uint32_t telemetryChannels);
// {'grpr': {"ID": 'spts', "cfobject": the data}}
VariTypeMap MakeThieleSmallGraphProperty(QBTypeRef thieleSmall);

// --- External speaker ----------------------------------------------------------------------------

// Types 37 and 38: 'cfrk', 'mozs', the second 'cfrk' and 'nbeq' of the generic strip; any other
// type is logged and gives no blocks.
void GetExternalSpeakerDSPChain(DSPChainConfig& record, uint32_t chainType, const char* stripName,
                                TuningPListMgr* manager);
// The late-night general chain, then the late-night movie one (over the general strip when movie
// is remapped to general).
void GetExternalSpeakerLateNightDSPChains(DSPChainConfig& general, DSPChainConfig& movie, TuningPListMgr* manager);
// The car's voicemail and spoken-audio chains, type 37 over their own strips.
void GetKestrinDSPChains(DSPChainConfig& voicemail, DSPChainConfig& spokenAudio, TuningPListMgr* manager);
// The generic graph "<graph>.dspg" with the strip; the two counts, when both are given, its channels.
void GetExternalSpeakerDSPGraph(DSPChainConfig& record, uint32_t chainType, const char* graphName,
                                const char* stripName, TuningPListMgr* manager,
                                const boost::optional<uint32_t>& inputChannels,
                                const boost::optional<uint32_t>& outputChannels);
// The late-night movie graph, over the late-night general strip when movie is remapped to general.
void GetExternalSpeakerLateNightDSPGraph(DSPChainConfig& record, TuningPListMgr* manager);
// The late-night general graph over its strip, then the late-night movie graph as above.
void GetExternalSpeakerLateNightDSPGraphs(DSPChainConfig& general, DSPChainConfig& movie, TuningPListMgr* manager);
// The car's voicemail and spoken-audio graphs, two channels in and out.
void GetKestrinDSPGraphs(DSPChainConfig& voicemail, DSPChainConfig& spokenAudio, TuningPListMgr* manager);

// --- Headset chains -------------------------------------------------------------------------------

enum HeadsetPlaybackDSPChainType : int32_t {
  kHeadsetGeneral = 0,
  kHeadsetLateNightGeneral = 1,
  kHeadsetMovie = 2,
  kHeadsetLateNightMovie = 3,
};

// The headphone tuning preset of a headset sub-type, or null (logged).
const char* GetHeadsetTuningFileName(uint32_t subType);
// What dosimetry reports as the headset's maker.
const char* HeadphoneMakerClass(uint32_t subType);
// The strip chain of one headset kind and mode, filled from scratch.
void GetHeadsetPlaybackDSPChain(DSPChainConfig& record, int32_t chainType, const char* stripName,
                                TuningPListMgr* manager, uint32_t subType, uint32_t strategy, bool wireless);
// One -20 dB block for one channel.
void GetHeadsetFixedGainDSPChain(DSPChainConfig& record);
// The generic graph "<graph>.dspg" of one headset kind and mode, with the strip and property strip.
void GetHeadsetPlaybackDSPGraph(DSPChainConfig& record, int32_t chainType, const char* graphName,
                                const char* stripName, TuningPListMgr* manager, uint32_t subType, uint32_t strategy,
                                bool wireless, const char* propertyStripName);

// The headset playback chains: the set per headset kind and mode, then three chains of their own
// that the headset port records use after the set's entries (entries 28, 29 and 30).
struct HeadsetChainSettings {
  DSPChainConfigSet mChains;
  DSPChainConfig mVolumeOnly;
  DSPChainConfig mVoiceAssistantOutput;
  DSPChainConfig mFixedGain;
};
void FillHeadsetChainEntries(DSPChainConfigSet& set, TuningPListMgr* manager);
// Names of the general, late-night general and movie modes, the late-night movie graph and the
// late-night movie strip.
void FillHeadsetGraphEntries(DSPChainConfigSet& set, const char* general, const char* lateNight, const char* movie,
                             const char* lateNightMovieGraph, const char* lateNightMovie, TuningPListMgr* manager);
HeadsetChainSettings MakeHeadsetChainSettings(TuningPListMgr* manager);
HeadsetChainSettings MakeHeadsetGraphSettings(TuningPListMgr* manager);
DSPChainConfigSet MakeHeadsetVolumeLimitSettings(TuningPListMgr* manager);

}  // namespace ox
