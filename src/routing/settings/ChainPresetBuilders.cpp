/*
 * Builds the tables that map a preset name to the graph, strips, actions and bus layout it loads.
 * Static rows describe the speaker, single-microphone and beamformed presets; the remaining ones
 * are spelled out in AppendMicrophonePresets. A product's entry point prepares its speaker
 * actions, the rows become entries through MakePreset, and MakeChainPresetMap gathers them.
 * Microphone indexes are resolved in the transducer database while the entries are built, so that
 * database must be ready first. The small action makers pair an identifier with the dictionary a
 * preset carries for it.
 */
#include "routing/settings/ChainPresetBuilders.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "product/SpeakerPolicyDatabase.h"
#include "tellix/Tellix.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;
using Action = ChainPresetAction;
using Buses = ChainPresetBuses;

// The process-wide bus layout of the protected speaker graphs: the stereo path, then telemetry in.
const Buses& ProtectedSpeakerBuses() {
  // Read as (inputs, outputs): bus 0 has 2 in and 2 out, bus 1 has 4 in and 0 out.
  static const Buses sBuses = {{2, 2}, {4, 0}};
  return sBuses;
}

// The eight speaker presets; the playback ones share one graph and property strip and differ in
// their unit strip, raw playback has its own graph over the measurement strip.
struct SpeakerPresetRow {
  const char* name;
  const char* graph;
  const char* strip;
  const char* propertyStrip;
  bool measurementVolume;  // 'vugd' rather than 'volu' and 'lvol'
};
constexpr SpeakerPresetRow kSpeakerPresets[] = {
    {"speaker_general", "speaker_general", "speaker_general", "speaker_general", false},
    {"speaker_latenight_general", "speaker_general", "speaker_latenight_general", "speaker_general", false},
    {"speaker_movie", "speaker_general", "speaker_movie", "speaker_general", false},
    {"speaker_latenight_movie", "speaker_general", "speaker_latenight_movie", "speaker_general", false},
    {"speaker_alarm", "speaker_general", "speaker_alarm", "speaker_general", false},
    {"speaker_ringtone", "speaker_general", "speaker_ringtone", "speaker_general", false},
    {"speaker_measurement", "speaker_measurement", "speaker_measurement", "speaker_measurement", true},
    {"speaker_raw", "speaker_raw", "speaker_measurement", "speaker_raw", true},
};

// Volume commands are set after MakePreset, which leaves them empty; the measurement rows get a
// single command and the playback rows two.
DSPGraphConfigData MakeSpeakerPreset(const SpeakerPresetRow& inRow, const std::vector<Action>& inActions,
                              const Buses& inBuses) {
  DSPGraphConfigData preset = MakePreset(inRow.graph, inRow.strip, inRow.propertyStrip, FourCC("clsp"), inActions, inBuses);
  if (inRow.measurementVolume) {
    preset.volumeCommands = {FourCC("vugd")};
  } else {
    preset.volumeCommands = {FourCC("volu"), FourCC("lvol")};
  }
  return preset;
}

// The two actions with an empty ObjectRef consist of their identifier alone, without a dictionary.
std::vector<Action> ProtectedSpeakerActions() {
  std::vector<Action> actions;
  actions.emplace_back(FourCC("spim"), TL::QB::ObjectRef());
  actions.push_back(MakeIODelegatesAction(1, FourCC("oren")));
  actions.emplace_back(FourCC("spts"), TL::QB::ObjectRef());
  return actions;
}

// Single-microphone presets: one FIR filter configuration for the microphone's voice-processing
// index. The second bottom microphone loads the first one's files.
struct MicrophonePresetRow {
  const char* name;
  const char* files;
  uint32_t internalMicrophone;
};
// The second bottom microphone's rows thus differ from the first one's in the resolved VPMicIndex
// alone, not in the files.
constexpr MicrophonePresetRow kMicrophonePresets[] = {
    {"front_mic_general", "front_mic_general", FourCC("fnt1")},
    {"bottom_mic_general", "bottom_mic_general", FourCC("btm1")},
    {"bottom_mic_hearing_accessibility", "bottom_mic_hearing_accessibility", FourCC("btm1")},
    {"bottom_mic2_general", "bottom_mic_general", FourCC("btm2")},
    {"back_mic_general", "back_mic_general", FourCC("bak1")},
    {"front_mic_measurement", "front_mic_measurement", FourCC("fnt1")},
    {"bottom_mic_measurement", "bottom_mic_measurement", FourCC("btm1")},
    {"bottom_mic2_measurement", "bottom_mic_measurement", FourCC("btm2")},
    {"back_mic_measurement", "back_mic_measurement", FourCC("bak1")},
    {"bottom_mic_voice_messages", "bottom_mic_voice_messages", FourCC("btm1")},
    {"bottom_mic_voice_recognition", "bottom_mic_voice_recognition", FourCC("btm1")},
};

constexpr std::pair<const char*, const char*> kBeamformedPresets[] = {
    {"beamformed_mic_general", "beam_mic_general"},
    {"beamformed_mic_measurement", "beam_mic_measurement"},
    {"beamformed_mic_voice_messages", "beam_mic_voice_messages"},
    {"beamformed_mic_voice_recognition", "beam_mic_voice_recognition"},
    {"beamformed_mic_video_recording", "beam_mic_video_recording"},
};

// BeamIndex is what varies: the beamformed presets pass false and mic_peripheral passes true,
// while DataSourceOrder is false for both.
std::vector<Action> BeamActions(bool inBeamIndex) {
  return {MakeBooleanAction(FourCC("bidx"), "BeamIndex", inBeamIndex),
          MakeBooleanAction(FourCC("rvrs"), "DataSourceOrder", false)};
}

// The microphone, voice-assistant, camera and actuator presets the graph phones share; they differ
// in the peripheral microphone's inputs and the spatial video's outputs.
void AppendMicrophonePresets(std::vector<ChainPresetEntry>& ioEntries, const TransducerDatabase& inTransducers,
                             uint32_t inPeripheralInputs, uint32_t inSpatialOutputs) {
  // Adds 22 entries: 11 single microphones, 5 beamformed and 6 written out below. The 8 speaker
  // rows bring the total to thirty.
  const uint32_t dflt = FourCC("dflt");
  for (const MicrophonePresetRow& row : kMicrophonePresets) {
    // The index is looked up for each row, so a microphone the database lacks throws here, and the
    // caller's partly filled vector is discarded with it.
    const uint32_t index = DeviceSettingsFactory::ResolveInternalMicID(inTransducers, row.internalMicrophone);
    Action filter{FourCC("firi"), TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
                                      TL::QB::make_KeyStringPair("ConfigName", "mrfx-firf-qrnl"),
                                      TL::QB::make_KeyNumberPair("VPMicIndex", index)})};
    ioEntries.emplace_back(row.name, MakePreset(row.files, row.files, row.files, dflt, {std::move(filter)}, {}));
  }
  for (const auto& [name, files] : kBeamformedPresets) {
    ioEntries.emplace_back(name, MakePreset(files, files, files, dflt, BeamActions(false), {{2, 1}}));
  }
  // One bus with one output; its inputs are 2 for the presets of MakeGraphPhoneChainPresets and 4
  // for product 27.
  ioEntries.emplace_back("mic_peripheral", MakePreset("mic_peripheral", "mic_peripheral", "mic_peripheral", dflt,
                                                      BeamActions(true), {{inPeripheralInputs, 1}}));
  ioEntries.emplace_back("nembra_barge_in", MakePreset("mic_voice_recognition", "mic_voice_recognition",
                                                       "mic_voice_recognition", dflt, {}, {{4, 2}, {2, 0}}));
  // The trims come first in the action list, then the delegate for index 0. Bus 1 takes two more
  // channels and gives none out.
  ioEntries.emplace_back("spatial_video_recording",
                         MakePreset("spatial_video_recording", "mic_spatial", "mic_spatial", dflt,
                                    {MakeTrimPropertiesAction(), MakeIODelegatesAction(0, FourCC("uior"))},
                                    {{4, inSpatialOutputs}, {2, 0}}));
  // Channels count from one, so {2, 3, 4} leaves out the first of the four inputs and matches the
  // three outputs.
  ioEntries.emplace_back("multicam_recording", MakePreset("multicam", "multicam", "multicam", dflt,
                                                         {MakeChannelSelectorAction({2, 3, 4})}, {{4, 3}}));
  ioEntries.emplace_back("stereo_recording", MakePreset("stereo_recording_no_tap", "mic_spatial", "mic_spatial",
                                                        dflt, {MakeTrimPropertiesAction()}, {{4, 2}}));
  ioEntries.emplace_back("actuator_general",
                         MakePreset("actuator_general", "actuator_general", "", dflt, {}, {{2, 1}}));
}

// The phones' thirty presets: the protected speakers with the given actions, the microphones,
// the camera and the actuator. The spatial-capture demonstration flag is read once per process.
ChainPresetMap MakeGraphPhoneChainPresets(const TransducerDatabase& inTransducers,
                                          const std::vector<Action>& inSpeakerActions) {
  // The static is shared by MakeChainPresets_P32 and MakeChainPresets_S32, so a flag changed after
  // the first build has no effect. Bus 0 of the spatial video preset gets 6 outputs with the flag
  // and 2 without it.
  static const uint32_t sSpatialOutputs = tellix::IsFeatureEnabled("Orvex", "spatial_capture_demo") ? 6 : 2;
  std::vector<ChainPresetEntry> entries;
  for (const SpeakerPresetRow& row : kSpeakerPresets) {
    entries.emplace_back(row.name, MakeSpeakerPreset(row, inSpeakerActions, ProtectedSpeakerBuses()));
  }
  AppendMicrophonePresets(entries, inTransducers, 2, sSpatialOutputs);
  return MakeChainPresetMap(entries);
}

}  // namespace

TL::QB::ObjectRef MakeOneEntryDictionary(TL::QB::KeyValuePair inPair) {
  return TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{std::move(inPair)});
}

Action MakeBooleanAction(uint32_t inAction, const char* inKey, bool inValue) {
  return {inAction, MakeOneEntryDictionary(TL::QB::KeyValuePair(inKey, inValue ? kQBBooleanTrue : kQBBooleanFalse))};
}

Action MakeIODelegatesAction(uint32_t inIndex, uint32_t inDelegateKind) {
  // One inner array stands for one delegate: the arguments 1 and 'oren' give [[1, 'dspg',
  // 'oren']].
  return {FourCC("iods"), MakeOneEntryDictionary(TL::QB::make_KeyUInt32ArrayArrayPair(
                              "IODelegates", {{inIndex, FourCC("dspg"), inDelegateKind}}))};
}

// The names are copied into the preset, so the pointers need to live only for the call; actions
// and buses arrive by value and are moved in.
DSPGraphConfigData MakePreset(const char* inGraph, const char* inStrip, const char* inPropertyStrip,
                              uint32_t inDeviceType, std::vector<Action> inActions, Buses inBuses) {
  DSPGraphConfigData preset;
  preset.graph = inGraph;
  preset.mrstrip = inStrip;
  preset.propstrip = inPropertyStrip;
  preset.chainType = inDeviceType;
  preset.properties = std::move(inActions);
  preset.busChannelCounts = std::move(inBuses);
  return preset;
}

Action MakeTrimPropertiesAction() {
  return {FourCC("ddpr"), MakeOneEntryDictionary(TL::QB::make_KeyUInt32ArrayArrayPair(
                              "DeviceSpecificProperties", {{FourCC("pmbi"), FourCC("trim")}}))};
}

Action MakeChannelSelectorAction(const std::vector<uint32_t>& inChannels) {
  return {FourCC("chsl"), MakeOneEntryDictionary(TL::QB::make_KeyUInt32ArrayPair("ChannelSelectorMap", inChannels))};
}

// The named variants below use keys spelled exactly as in kSpeakerPresets, so their entries carry
// the same names as the built-in rows.
ChainPresetEntry MakeChainPresetEntry(const std::string& inName, const DSPGraphConfigData& inPreset) {
  return {inName, inPreset};
}

ChainPresetEntry MakeChainPresetEntry_SpeakerGeneral(const DSPGraphConfigData& inPreset) {
  return MakeChainPresetEntry("speaker_general", inPreset);
}

ChainPresetEntry MakeChainPresetEntry_SpeakerLatenightGeneral(const DSPGraphConfigData& inPreset) {
  return MakeChainPresetEntry("speaker_latenight_general", inPreset);
}

ChainPresetEntry MakeChainPresetEntry_SpeakerLatenightMovie(const DSPGraphConfigData& inPreset) {
  return MakeChainPresetEntry("speaker_latenight_movie", inPreset);
}

ChainPresetEntry MakeChainPresetEntry_SpeakerRingtone(const DSPGraphConfigData& inPreset) {
  return MakeChainPresetEntry("speaker_ringtone", inPreset);
}

ChainPresetMap MakeChainPresetMap(const std::vector<ChainPresetEntry>& inEntries) {
  ChainPresetMap map;
  // insert leaves an existing key alone, so an entry meant to win must stand ahead of its namesake
  // in the vector.
  for (const ChainPresetEntry& entry : inEntries) map.insert(entry);
  return map;
}

// Hands out the preset inside the map, so changes made through the reference alter the map itself.
// An unknown name never adds a default preset, as operator[] would.
DSPGraphConfigData& FindChainPreset(ChainPresetMap& ioPresets, const std::string& inName) {
  const auto found = ioPresets.find(inName);
  if (found == ioPresets.end()) throw std::out_of_range("unordered_map::at: key not found");
  return found->second;
}

DSPGraphConfigData MakeProtectedSpeakerChainPreset(const std::string& inStripName) {
  // The name stays empty because MakeSpeakerPreset does not read it. The row borrows the buffer of
  // inStripName, which outlives the row, and the resulting preset owns a copy.
  const SpeakerPresetRow row{"", "speaker_general", inStripName.c_str(), "speaker_general", false};
  return MakeSpeakerPreset(row, ProtectedSpeakerActions(), ProtectedSpeakerBuses());
}

ChainPresetMap MakeChainPresets_P32() { return MakeChainPresets_P32(DeviceSettingsFactory::GetTransducerDatabase()); }

ChainPresetMap MakeChainPresets_P32(const TransducerDatabase& inTransducers) {
  return MakeGraphPhoneChainPresets(inTransducers, ProtectedSpeakerActions());
}

// Same presets as MakeChainPresets_P32, but with the speaker actions in the order 'spts', 'spim',
// 'iods' instead of 'spim', 'iods', 'spts'.
ChainPresetMap MakeChainPresets_S32(const TransducerDatabase& inTransducers) {
  std::vector<Action> actions;
  actions.emplace_back(FourCC("spts"), TL::QB::ObjectRef());
  actions.emplace_back(FourCC("spim"), TL::QB::ObjectRef());
  actions.push_back(MakeIODelegatesAction(1, FourCC("oren")));
  return MakeGraphPhoneChainPresets(inTransducers, actions);
}

ChainPresetMap MakeChainPresets_P27() { return MakeChainPresets_P27(DeviceSettingsFactory::GetTransducerDatabase()); }

ChainPresetMap MakeChainPresets_P27(const TransducerDatabase& inTransducers) {
  // The width of bus 1 follows the policy data: 4 sources give {{2, 2}, {4, 0}}, the layout that
  // is fixed in ProtectedSpeakerBuses. It is read on each call and before any entry is built, so a
  // missing configuration 1 fails early.
  const uint32_t telemetryChannels =
      static_cast<uint32_t>(GetSpeakerPolicyDatabase().channelConfigurations.at(1).mTelemetryDataSources.size());
  std::vector<Action> actions;
  // Here 'spts' carries a dictionary, SetTelemetryDataSources set to true, and there is no 'spim'
  // action.
  actions.push_back(MakeBooleanAction(FourCC("spts"), "SetTelemetryDataSources", true));
  actions.push_back(MakeIODelegatesAction(1, FourCC("oren")));
  const Buses buses = {{2, 2}, {telemetryChannels, 0}};
  std::vector<ChainPresetEntry> entries;
  for (const SpeakerPresetRow& row : kSpeakerPresets) {
    entries.emplace_back(row.name, MakeSpeakerPreset(row, actions, buses));
  }
  // The peripheral microphone has 4 inputs, and the spatial output count is fixed at 2, so the
  // demonstration flag is not consulted.
  AppendMicrophonePresets(entries, inTransducers, 4, 2);
  return MakeChainPresetMap(entries);
}

}  // namespace ox
