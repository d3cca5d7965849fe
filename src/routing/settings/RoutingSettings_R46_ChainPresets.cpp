// The R46 tablets' chain presets: the family's channel-selector set, its form for the spatial
// recording tablets, the speaker preset without protection, and the options of the two graph
// tablets 64 and 65 with their own set. Built inside the routing database's one-time build;
// nothing here is kept.
#include <optional>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/ChainPresetBuilders.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettingsOptionValues.h"
#include "routing/settings/RoutingSettings_Kelvane.h"

namespace ox {

namespace {

using corvail::FourCC;
using Action = ChainPresetAction;
using Buses = ChainPresetBuses;
using Channels = std::vector<uint32_t>;

// Picks the list of volume commands a speaker preset gets; see VolumeKinds.
enum class SpeakerVolume { kPlayback, kMeasurement, kRingtone };

// The name is the key in the preset map, and the next three go to MakePreset in this order. For
// example "speaker_latenight_movie" runs the "speaker_general" graph and property strip with a
// strip of its own.
struct SpeakerRow {
  const char* name;
  const char* graph;
  const char* strip;
  const char* propertyStrip;
  SpeakerVolume volume;
};
// The playback modes share one graph and property strip; raw playback has its own graph over the
// measurement strip.
constexpr SpeakerRow kSpeakerRows[] = {
    {"speaker_general", "speaker_general", "speaker_general", "speaker_general", SpeakerVolume::kPlayback},
    {"speaker_latenight_general", "speaker_general", "speaker_latenight_general", "speaker_general",
     SpeakerVolume::kPlayback},
    {"speaker_movie", "speaker_general", "speaker_movie", "speaker_general", SpeakerVolume::kPlayback},
    {"speaker_latenight_movie", "speaker_general", "speaker_latenight_movie", "speaker_general",
     SpeakerVolume::kPlayback},
    {"speaker_measurement", "speaker_measurement", "speaker_measurement", "speaker_measurement",
     SpeakerVolume::kMeasurement},
    {"speaker_raw", "speaker_raw", "speaker_measurement", "speaker_raw", SpeakerVolume::kMeasurement},
    {"speaker_ringtone", "speaker_general", "speaker_ringtone", "speaker_general", SpeakerVolume::kRingtone},
};

// Measurement trades 'volu' and 'lvol' for 'vugd', and the ringtone goes without 'tvol'.
std::vector<uint32_t> VolumeKinds(SpeakerVolume inVolume) {
  switch (inVolume) {
    case SpeakerVolume::kPlayback: return {FourCC("volu"), FourCC("lvol"), FourCC("tvol")};
    case SpeakerVolume::kMeasurement: return {FourCC("vugd"), FourCC("tvol")};
    case SpeakerVolume::kRingtone: return {FourCC("volu"), FourCC("lvol")};
  }
  // Reached only by a value outside the enumerators; the switch has no default label, so compilers
  // can warn when a new enumerator is not handled.
  return {};
}

enum class MicrophoneKind { kOmni, kBeamformed };

// One file name serves as graph, strip and property strip, so two presets can share files:
// "omni_mic_video_recording" and "omni_mic_general" both use "top_mic_general".
struct MicrophoneRow {
  const char* name;
  const char* files;
  MicrophoneKind kind;
};
constexpr MicrophoneRow kMicrophoneRows[] = {
    {"omni_mic_general", "top_mic_general", MicrophoneKind::kOmni},
    {"omni_mic_hearing_accessibility", "top_mic_hearing_accessibility", MicrophoneKind::kOmni},
    {"omni_mic_video_recording", "top_mic_general", MicrophoneKind::kOmni},
    {"beamformed_mic_general", "beam_mic_general", MicrophoneKind::kBeamformed},
    {"beamformed_mic_video_recording", "beam_mic_general", MicrophoneKind::kBeamformed},
    {"omni_mic_measurement", "top_mic_measurement", MicrophoneKind::kOmni},
    {"beamformed_mic_measurement", "beam_mic_measurement", MicrophoneKind::kBeamformed},
    {"beamformed_mic_voice_messages", "beam_mic_voice_messages", MicrophoneKind::kBeamformed},
    {"beamformed_mic_voice_recognition", "beam_mic_voice_recognition", MicrophoneKind::kBeamformed},
};

// Where the two preset sets of the family differ.
struct PresetSetForm {
  // The kind handed to MakePreset for the speaker rows only; "speaker_vp" and the microphones use
  // 'dflt' in both sets.
  uint32_t speakerKind;
  bool speakerIODelegates;  // 'iods' after 'spts'
  // Pairs of channel counts, inputs before outputs: {{2, 4}} takes two channels to four outputs,
  // and a pair such as {4, 0} has inputs alone.
  Buses speakerBuses;
  bool speakerVP;  // "speaker_vp", a graph only
  Channels omniChannels;
  // No value is not the same as an empty list, which would still add a selector action.
  std::optional<Channels> beamChannels;  // none: the beams select no channels
  Channels multicamChannels;
  Buses bargeInBuses;
};

// Omni microphones get the filter configuration and a channel selector in both forms; beams get
// the beam index and data-source order, and a selector only when the form names channels. The {{2,
// 1}} layout is a starting value that the spatial recording set replaces.
DSPGraphConfigData MicrophonePreset(const MicrophoneRow& inRow, const PresetSetForm& inForm) {
  std::vector<Action> actions;
  if (inRow.kind == MicrophoneKind::kOmni) {
    actions.emplace_back(FourCC("firi"), TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
                                             TL::QB::make_KeyStringPair("ConfigName", "mrfx-firf-qrnl"),
                                             TL::QB::make_KeyNumberPair("VPMicIndex", 1)}));
    actions.push_back(MakeChannelSelectorAction(inForm.omniChannels));
  } else {
    actions.push_back(MakeBooleanAction(FourCC("bidx"), "BeamIndex", true));
    actions.emplace_back(FourCC("rvrs"), MakeOneEntryDictionary(TL::QB::make_KeyNumberPair("DataSourceOrder", 1)));
    if (inForm.beamChannels) actions.push_back(MakeChannelSelectorAction(*inForm.beamChannels));
  }
  DSPGraphConfigData preset = MakePreset(inRow.files, inRow.files, inRow.files, FourCC("dflt"), std::move(actions), {{2, 1}});
  preset.volumeInfo = MakeOneEntryDictionary(TL::QB::make_KeyNumberPair("PortType", FourCC("pmbi")));
  preset.volumeCommands = {FourCC("volu")};
  return preset;
}

// Makes both preset sets from the same two tables, so a row added to a table appears in each set
// and the form holds just the differences. The row names become the map keys, which the spatial
// recording code later uses to find the presets again.
ChainPresetMap BuildPresetSet(const PresetSetForm& inForm) {
  std::vector<ChainPresetEntry> entries;
  for (const SpeakerRow& row : kSpeakerRows) {
    std::vector<Action> actions;
    actions.emplace_back(FourCC("spts"), TL::QB::ObjectRef());
    if (inForm.speakerIODelegates) actions.push_back(MakeIODelegatesAction(1, FourCC("oren")));
    DSPGraphConfigData preset =
        MakePreset(row.graph, row.strip, row.propertyStrip, inForm.speakerKind, std::move(actions), inForm.speakerBuses);
    preset.volumeCommands = VolumeKinds(row.volume);
    entries.emplace_back(row.name, std::move(preset));
  }
  if (inForm.speakerVP) {
    // Shares the speakers' bus layout but is given no volume commands here. BeginR46Build looks
    // for this key when a preset location is set.
    entries.emplace_back("speaker_vp", MakePreset("speaker_vp", "", "", FourCC("dflt"), {}, inForm.speakerBuses));
  }
  for (const MicrophoneRow& row : kMicrophoneRows) entries.emplace_back(row.name, MicrophonePreset(row, inForm));
  entries.emplace_back("nembra_barge_in", MakePreset("mic_voice_recognition", "mic_voice_recognition",
                                                     "mic_voice_recognition", FourCC("dflt"), {}, inForm.bargeInBuses));
  // Three outputs, so the selector list has to name three channels, as both forms do.
  entries.emplace_back("multicam_recording",
                       MakePreset("multicam", "multicam", "multicam", FourCC("dflt"),
                                  {MakeChannelSelectorAction(inForm.multicamChannels)}, {{2, 3}}));
  return MakeChainPresetMap(entries);
}

}  // namespace

// Replaces the family's {{2, 2}, {4, 0}} on the speaker presets of the spatial recording set.
const std::vector<std::pair<uint32_t, uint32_t>> RoutingSettings_R46::sSpeakerBusChannelCounts_P90 = {{2, 8}, {16, 0}};

ChainPresetMap RoutingSettings_R46::BuildChainPresets(const std::vector<uint32_t>& inOmniChannels,
                                                      const std::vector<uint32_t>& inBeamChannels) {
  // The fields are filled by position, so a field added to or moved within PresetSetForm changes
  // what these values mean, here and in BuildRoutingSettingsOptions.
  PresetSetForm form{FourCC("clsp"), true, {{2, 2}, {4, 0}}, false, inOmniChannels, inBeamChannels, inBeamChannels,
                     {{2, 2}, {2, 0}}};
  // The multicam list starts as a copy of the beam channels and the omni channels go behind them:
  // omni {3} with beams {3, 4} gives {3, 4, 3}.
  form.multicamChannels.insert(form.multicamChannels.end(), inOmniChannels.begin(), inOmniChannels.end());
  return BuildPresetSet(form);
}

RoutingSettingsOptions RoutingSettings_R46::BuildRoutingSettingsOptions() {
  RoutingSettingsOptions options;
  // Goes first, so the location and presets assigned below stand whatever it sets.
  AssignGraphTabletValues(options);
  // With the location present, BeginR46Build ignores the speaker VP option and finds "speaker_vp"
  // in the map built below.
  options.mChainPresetLocation = MakeDefaultGraphConfigLocation();
  // The speakers unprotected over four outputs, "speaker_vp" a graph alone; the microphones on
  // fixed channels, the beams in the graph's own order.
  options.mChainPresets = BuildPresetSet(
      PresetSetForm{FourCC("dflt"), false, {{2, 4}}, true, {1}, std::nullopt, {1, 1, 2}, {{2, 2}, {4, 0}}});
  return options;
}

// Starts from the family's set and rewrites only the bus layouts, so graphs, strips, actions and
// volume commands stay the same; then adds two recording presets that the family's set does not
// have.
ChainPresetMap RoutingSettings_R46::BuildSpatialRecordingChainPresets() {
  ChainPresetMap presets = BuildChainPresets({3}, {3, 4});
  // The input width follows the device's transducer list: with five ordered data sources an omni
  // preset becomes {{5, 1}} and multicam {{5, 3}}.
  const auto inputs = static_cast<uint32_t>(DeviceSettingsFactory::GetTransducerDatabase().mOrderedDataSources.size());
  for (const SpeakerRow& row : kSpeakerRows) {
    // Looks up the same table that built the set, so these names are present.
    FindChainPreset(presets, row.name).busChannelCounts = sSpeakerBusChannelCounts_P90;
  }
  for (const MicrophoneRow& row : kMicrophoneRows) FindChainPreset(presets, row.name).busChannelCounts = {{inputs, 1}};
  FindChainPreset(presets, "nembra_barge_in").busChannelCounts = {{inputs, 2}, {8, 0}};
  FindChainPreset(presets, "multicam_recording").busChannelCounts = {{inputs, 3}};
  // insert would leave an existing key as it is; neither of the two names added here is in the
  // family's set.
  presets.insert({"spatial_video_recording",
                  MakePreset("spatial_video_recording", "mic_spatial", "mic_spatial", FourCC("dflt"),
                             {MakeTrimPropertiesAction(), MakeIODelegatesAction(0, FourCC("uior"))}, {{inputs, 2}})});
  // Uses the graph and strips of the spatial video preset, without its delegates action.
  presets.insert({"stereo_recording", MakePreset("spatial_video_recording", "mic_spatial", "mic_spatial",
                                                 FourCC("dflt"), {MakeTrimPropertiesAction()}, {{inputs, 2}})});
  return presets;
}

// The caller chooses only the strip; graph and property strip stay the unprotected ones. The
// volume commands are those of the playback modes, so 'tvol' is among them.
DSPGraphConfigData RoutingSettings_R46::MakeSpeakerPresetWithoutProtection(const char* inStripName) {
  DSPGraphConfigData preset = MakePreset("speaker_general_nospp", inStripName, "speaker_general_nospp", FourCC("clhs"),
                                  {MakeIODelegatesAction(1, FourCC("oren"))}, {{2, 8}});
  preset.volumeCommands = VolumeKinds(SpeakerVolume::kPlayback);
  return preset;
}

}  // namespace ox
