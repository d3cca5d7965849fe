// The output chains beside the built-in speaker's strips: sidetone presets, speaker and external
// speaker graphs, the headset chain sets and the host-side protection graph.
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "dsp/DSPGraphConfig_Actions.h"
#include "routing/settings/HardwareModelName.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using corvail::FourCC;

namespace {

bool IsMovieRemappedToGeneral() { return tellix::IsFeatureEnabled("Orvex", "remap_movie_mode_to_general"); }

std::string FolderPath(const std::string& folder, const char* section) {
  return (std::filesystem::path(kTuningRootPath.c_str()) / folder / section).string() + "/";
}

uint32_t ProtectionDeviceType(uint32_t protectionType) {
  static const std::array<uint32_t, 4> kDeviceTypes{FourCC("dflt"), FourCC("sprt"), FourCC("clsp"), FourCC("clhs")};
  return protectionType < kDeviceTypes.size() ? kDeviceTypes[protectionType] : FourCC("dflt");
}

DSPChainConfig MakeGraphChain(const std::string& name, uint32_t deviceType, const std::string& graphPath,
                              TuningPListMgr* manager, const std::vector<ChannelPair>& channelPairs) {
  DSPChainConfig record;
  BuildDSPGraphChainConfig(record, name, deviceType, graphPath, boost::none, boost::none, manager, channelPairs,
                           nullptr, 0.0f);
  return record;
}

// The headset modes of a set's entries, and each entry's headset kind (0: none) and mode.
enum HeadsetMode : size_t { kGeneral, kLateNight, kMovie, kLateNightMovie };
using HeadsetModeNames = std::array<const char*, 4>;
struct HeadsetEntry {
  uint32_t mKind;
  HeadsetMode mMode;
};

const std::array<HeadsetEntry, DSPChainConfigSet::kCount>& HeadsetEntries() {
  static const std::array<HeadsetEntry, DSPChainConfigSet::kCount> kEntries = [] {
    std::array<HeadsetEntry, DSPChainConfigSet::kCount> entries{};
    size_t next = 0;
    entries[next++] = {FourCC("wdef"), kGeneral};
    for (HeadsetMode mode : {kGeneral, kLateNight, kLateNightMovie}) entries[next++] = {FourCC("aa2d"), mode};
    for (uint32_t kind : {FourCC("Hkw2"), FourCC("Hkw1"), FourCC("zm07"), FourCC("zm08"), 0u, FourCC("ht47")}) {
      for (HeadsetMode mode : {kGeneral, kLateNight, kMovie, kLateNightMovie}) entries[next++] = {kind, mode};
    }
    return entries;
  }();
  return kEntries;
}

// With movie remapped to general, the movie entries use the general tuning and the late-night
// movie ones the late-night tuning.
HeadsetMode TuningMode(HeadsetMode mode, bool remapped) {
  if (!remapped) return mode;
  if (mode == kMovie) return kGeneral;
  if (mode == kLateNightMovie) return kLateNight;
  return mode;
}

template <class MakeEntry>
DSPChainConfigSet MakeHeadsetSet(const HeadsetModeNames& names, MakeEntry makeEntry) {
  const bool remapped = IsMovieRemappedToGeneral();
  DSPChainConfigSet set;
  for (size_t index = 0; index < DSPChainConfigSet::kCount; ++index) {
    const HeadsetEntry& entry = HeadsetEntries()[index];
    const uint32_t deviceType = entry.mKind != 0 ? entry.mKind : FourCC("dflt");
    set.mConfigs[index] = makeEntry(names[TuningMode(entry.mMode, remapped)], deviceType);
  }
  return set;
}

DSPChainConfig MakeHeadsetGraph(const char* name, uint32_t deviceType, TuningPListMgr* manager) {
  const TL::QB::StringRef generic = TL::QB::MakeString("Generic");
  DSPChainConfig record =
      MakeGraphChain(name, deviceType, GetTuningDirectoryPath(generic.get()) + name + ".dspg", manager, {});
  record.AppendSoftwareVolumeProperty(GraphVolumeFactory(), 0);
  return record;
}

// A strip chain whose volume unit stays bypassed: the wireless headset sets its own volume.
DSPChainConfig MakeBypassedVolumeStrip(const char* name, uint32_t deviceType, TuningPListMgr* manager) {
  DSPChainConfig record;
  InitDSPChainConfig(record, name, deviceType);
  TuningPListMgr* strips = LoadGenericStripFile(manager, name);
  AddNbeqProcessorBlock(record.mBlocks, name, 0, strips, boost::none);
  AddStripProcessorBlock(record.mBlocks, name, 0, 1, strips, FourCC("voli"), nullptr);
  record.AppendSoftwareVolumeProperty(SoftwareVolumeFactory(), 0);
  return record;
}

}  // namespace

boost::optional<VariType> GetSidetonePreset(const char* fileName, const std::string& directory,
                                            TuningPListMgr* manager) {
  const TL::QB::StringRef folder = TL::QB::MakeString(directory.c_str());
  QBDictionaryRef dictionary = GetSidetoneDictionary(fileName, folder.get(), manager);
  if (dictionary == nullptr) return boost::none;
  return VariType(dictionary);
}

DSPChainConfig GetGraphConfigurationChain(const ChainPresetMap& table, const std::string& name,
                                          const DSPGraphConfigCommonData& location, TuningPListMgr* manager) {
  const auto found = table.find(name);
  if (found == table.end()) return DSPChainConfig();
  const DSPGraphConfigData& preset = found->second;
  const std::string graphPath =
      (std::filesystem::path(location.tuningPath) / (location.tuningFilePrefix + preset.graph + ".dspg"))
          .string();
  const std::string graphName = preset.name.empty() ? location.tuningFilePrefix + preset.mrstrip : preset.name;
  const auto optionalName = [](const std::string& text) {
    return text.empty() ? boost::optional<std::string>() : boost::optional<std::string>(text);
  };
  DSPChainConfig record;
  BuildDSPGraphChainConfig(record, graphName, preset.chainType, graphPath,
                           optionalName(preset.mrstrip), optionalName(preset.propstrip), manager,
                           preset.busChannelCounts, nullptr, 0.0f);
  DSPGraphConfig_Actions::AppendVolumeProperties(graphName.c_str(), preset.volumeCommands, record);
  return record;
}

DSPChainConfig GetBuiltInSpeakerDSPGraph(uint32_t chainType, const std::string& graphName, const std::string& stripName,
                                         const std::string& directory, TuningPListMgr* manager,
                                         uint32_t protectionType, const std::string& protectionPresetName,
                                         const SpeakerGraphParameters& parameters, uint32_t strategy,
                                         uint32_t dynamicsSubType, uint32_t volumeUnit) {
  if (chainType == kSpeakerChainType_DSPGraph) {
    return MakeGraphChain(stripName, ProtectionDeviceType(protectionType),
                          FolderPath(directory, "OXT") + graphName + ".dspg", manager,
                          {{parameters.mFirst, parameters.mSecond}, {parameters.mThird, 0}});
  }
  const TL::QB::StringRef folder = TL::QB::MakeString(directory.c_str());
  DSPChainConfig record;
  GetBuiltInSpeakerDSPChain(record, chainType, stripName.c_str(), folder.get(), manager, protectionType, strategy,
                            protectionPresetName.c_str(), dynamicsSubType, volumeUnit);
  return record;
}

DSPChainConfig GetSpeakerProtectionDSPGraphForHAL(const std::string& name, const std::string& directory,
                                                  TuningPListMgr* manager) {
  const std::string path = FolderPath(directory, kTuningHALFolderName) + name + ".dspg";
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "configuring SpeakerProtection DSPGraph For HAL from %s", path.c_str());
  if (!std::filesystem::exists(path)) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetSpeakerProtectionDSPGraphForHAL() - config didn't load properly");
  }
  return MakeGraphChain(name, FourCC("clhs"), path, manager, {});
}

DSPChainConfig GetExternalSpeakerDSPGraphPath(uint32_t, const std::string& graphName,
                                              const std::string& configurationName, TuningPListMgr* manager,
                                              const boost::optional<uint32_t>& first,
                                              const boost::optional<uint32_t>& second) {
  std::string path = FolderPath(GetHardwareModelName(), "OXT") + graphName + ".dspg";
  if (!std::filesystem::exists(path)) path = FolderPath("Generic", "OXT") + graphName + ".dspg";
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "DSP graph path for external speaker chain: %s", path.c_str());
  std::vector<ChannelPair> pairs;
  if (first && second) pairs.emplace_back(*first, *second);
  return MakeGraphChain(configurationName, FourCC("dflt"), path, manager, pairs);
}

DSPChainConfig GetExternalSpeakerStripName(TuningPListMgr* manager) {
  if (IsMovieRemappedToGeneral()) {
    return GetExternalSpeakerDSPGraphPath(kSpeakerChainType_ExternalLateNightGeneral, "external_speaker_latenight",
                                          "external_speaker_latenight_general", manager, boost::none, boost::none);
  }
  return GetExternalSpeakerDSPGraphPath(kSpeakerChainType_ExternalLateNightMovie, "external_speaker_latenight",
                                        "external_speaker_latenight_movie", manager, boost::none, boost::none);
}

DSPChainConfig GetExternalSpeakerDSPChain(uint32_t chainType, const std::string& stripName, TuningPListMgr* manager) {
  DSPChainConfig record;
  InitDSPChainConfig(record, stripName, FourCC("dflt"));
  if (chainType != kSpeakerChainType_ExternalLateNightGeneral && chainType != kSpeakerChainType_ExternalLateNightMovie) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetExternalSpeakerDSPChain: Ignoring invalid SpeakerDSPChainType: %d",
                 static_cast<int>(chainType));
    return record;
  }
  TuningPListMgr* strips = LoadGenericStripFile(manager, stripName.c_str());
  AddNbeqProcessorBlock(record.mBlocks, stripName.c_str(), 0, strips, boost::none);
  AddVolumeStrategyBlocks(record, stripName.c_str(), strips, kVolumeStrategy_VolumeUnit);
  return record;
}

DSPChainConfig GetExternalSpeakerLateNightMovieDSPChain(TuningPListMgr* manager) {
  if (IsMovieRemappedToGeneral()) {
    return GetExternalSpeakerDSPChain(kSpeakerChainType_ExternalLateNightGeneral, "external_speaker_latenight_general",
                                      manager);
  }
  return GetExternalSpeakerDSPChain(kSpeakerChainType_ExternalLateNightMovie, "external_speaker_latenight_movie",
                                    manager);
}

DSPChainConfigSet AddHeadsetVolumeLimitChains(TuningPListMgr* manager) {
  return MakeHeadsetSet({"headset_general_volumelimit", "headset_latenight_volumelimit", "headset_movie_volumelimit",
                         "headset_latenight_movie_volumelimit"},
                        [manager](const char* name, uint32_t deviceType) {
                          return MakeHeadsetGraph(name, deviceType, manager);
                        });
}

DSPChainConfigSet AddWiredHeadsetPlaybackChains(TuningPListMgr* manager) {
  return MakeHeadsetSet({"headset_general", "headset_latenight_general", "headset_movie", "headset_latenight_movie"},
                        [manager](const char* name, uint32_t deviceType) {
                          return MakeHeadsetGraph(name, deviceType, manager);
                        });
}

DSPChainConfigSet AddWirelessHeadsetPlaybackChains(TuningPListMgr* manager) {
  return MakeHeadsetSet({"headset_general", "headset_latenight_general", "headset_movie", "headset_latenight_movie"},
                        [manager](const char* name, uint32_t deviceType) {
                          return MakeBypassedVolumeStrip(name, deviceType, manager);
                        });
}

DSPChainConfig GetHeadsetVoiceAssistantOutputChain(TuningPListMgr* manager, bool graph) {
  if (graph) return MakeHeadsetGraph("nembra_output", FourCC("dflt"), manager);
  return MakeBypassedVolumeStrip("nembra_output", FourCC("dflt"), manager);
}

DSPChainConfig GetHeadsetFixedGainDSPChain() {
  DSPChainConfig record;
  InitDSPChainConfig(record, "fixed gain", FourCC("dflt"));
  AddFixedGainBlock(record.mBlocks, 2, 0.0f);
  return record;
}

HeadsetChainSettings MakeHeadsetChainSettings(TuningPListMgr* manager) {
  HeadsetChainSettings settings;
  settings.mChains = AddWirelessHeadsetPlaybackChains(manager);
  GetVolumeOnlyDSPChain(settings.mVolumeOnly);
  settings.mVoiceAssistantOutput = GetHeadsetVoiceAssistantOutputChain(manager, false);
  settings.mFixedGain = GetHeadsetFixedGainDSPChain();
  return settings;
}

HeadsetChainSettings MakeHeadsetGraphSettings(TuningPListMgr* manager) {
  HeadsetChainSettings settings;
  settings.mChains = AddWiredHeadsetPlaybackChains(manager);
  GetVolumeOnlyDSPGraph(settings.mVolumeOnly, (uint64_t{1} << 32) | 1u);
  settings.mVoiceAssistantOutput = GetHeadsetVoiceAssistantOutputChain(manager, true);
  settings.mFixedGain = GetHeadsetFixedGainDSPChain();
  return settings;
}

}  // namespace ox
