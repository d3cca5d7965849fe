// The headset playback chains and graphs of one headset kind and mode, and the sets that hold one
// of each per kind and mode.
#include <array>
#include <cstring>
#include <map>
#include <string>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {

namespace {

using corvail::FourCC;

// Maps a headset sub-type to the base name of its tuning. Names need not equal the code: aull
// shares the aa2d tuning, ht47 uses t47 and sub-type 0 uses generic.
const std::map<uint32_t, const char*>& HeadsetFilenames() {
  static const std::map<uint32_t, const char*> kDSPTuningHeadsetFilenames{
      {0, "generic"},         {FourCC("aa2d"), "aa2d"}, {FourCC("aull"), "aa2d"}, {FourCC("Hkw1"), "Hkw1"},
      {FourCC("Hkw2"), "Hkw2"}, {FourCC("zm07"), "zm07"}, {FourCC("zm08"), "zm08"}, {FourCC("ht47"), "t47"}};
  return kDSPTuningHeadsetFilenames;
}

const std::shared_ptr<SoftwareVolumeProperty>& SPLMeterVolumeFactory() {
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory = std::make_shared<DosimetryVolumeProperty>();
  return sFactory;
}

// Used in place of GraphVolumeFactory for volume-limit graphs, with a range of -46 to 0.
const std::shared_ptr<SoftwareVolumeProperty>& GraphVolumeLimitFactory() {
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory =
      std::make_shared<VariableEQVolumeProperty>(FourCC("dspg"), -46.0, 0.0);
  return sFactory;
}

// The sound-pressure meter box: plain, or the volume-limit kind with or without wired earphones.
const std::shared_ptr<SoftwareVolumeProperty>& GraphSPLVolumeFactory(bool volumeLimit, bool earphones) {
  // One shared object per variant, built on first use. The earphones flag has no effect unless
  // volumeLimit is set.
  static const std::shared_ptr<SoftwareVolumeProperty> sPlain =
      std::make_shared<HeadsetGraphVolumeProperty>(FourCC("hwvo"));
  static const std::shared_ptr<SoftwareVolumeProperty> sLimitEarphones =
      std::make_shared<HeadsetGraphVolumeProperty>(FourCC("hwvo"), true);
  static const std::shared_ptr<SoftwareVolumeProperty> sLimit =
      std::make_shared<HeadsetGraphVolumeProperty>(FourCC("hwvo"), false);
  if (!volumeLimit) return sPlain;
  return earphones ? sLimitEarphones : sLimit;
}

const VariTypeList& HeadphonePortTypes() {
  static const VariTypeList kTypes{VariType(FourCC("phpw")), VariType(FourCC("phpb")), VariType(FourCC("phpB"))};
  return kTypes;
}

// Pairs the whole list of port types with one property ID, so a single entry covers all three port
// types.
VariType PortPropertyPair(uint32_t propertyID) {
  return VariType(VariTypePair(VariType(HeadphonePortTypes()), VariType(propertyID)));
}

// What the sound-pressure meter collects from the headphone port.
const VariTypeList& SPLMeterPortProperties() {
  static const VariTypeList kProperties{PortPropertyPair(1), PortPropertyPair(64001), PortPropertyPair(64003)};
  return kProperties;
}

// Adds the meter block and records which device it measures. The compensation preset is optional:
// without it the block is still appended, just without property 64002.
void AddSPLMeterBlock(DSPChainConfig& record, const char* stripName, TuningPListMgr* strips, uint32_t subType) {
  DSPBlockConfig config = MakeDSPBlockConfig(stripName, 0, 0, strips, FourCC("splm"), nullptr);
  // Emplace does not overwrite, so this takes effect only if MakeDSPBlockConfig has not already
  // set ddpr.
  config.emplace(FourCC("ddpr"), VariType(SPLMeterPortProperties()));
  const char* const compensation = "mrspl_loudness_compensation";
  if (LoadHeadphonesPresetFile(strips, compensation) == nullptr) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load a tuning preset file with name %s", compensation);
  } else if (QBDictionaryRef preset = strips->GetStripDictionary(compensation, TuningPListMgr::kKind_UnitPreset)) {
    // Property 64002 is filled from the preset file here, whereas 64001 and 64003 are listed above
    // as port properties.
    MergeProcessorProperties(config, VariTypeMap{{64002u, VariType(preset)}});
  }
  AppendBlock(record.mBlocks, CopyDSPBlockConfig(config));
  // The class name and the raw code are stored together because several sub-types share a class:
  // zm07 and zm08 can be told apart only by the code.
  record.mDosimetryDeviceName = HeadphoneMakerClass(subType);
  record.mDosimetryDeviceCode = subType;
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "PlaybackDosimetry : dspchain device type: %s",
              record.mDosimetryDeviceName.c_str());
  record.AppendSoftwareVolumeProperty(SPLMeterVolumeFactory(), 0);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "PlaybackDosimetry : Loading MRSPL");
}

// Adds the volume block in its bypassed form, with 1 where the wired path passes 0, and still
// appends the software volume property. The caller picks the log level; the strategy number in the
// message is fixed at 1.
void AddBypassedWirelessVolume(DSPChainConfig& record, const char* stripName, TuningPListMgr* strips,
                               uint32_t subType, int32_t level) {
  OX_LOG(level, kLogArea_RoutingUtilities, "Adding Volume MR (bypassed) for wireless headset %s for volume strategy %d",
         FourCCToString(subType).c_str(), 1);
  AddStripProcessorBlock(record.mBlocks, stripName, 0, 1, strips, FourCC("voli"), nullptr);
  record.AppendSoftwareVolumeProperty(SoftwareVolumeFactory(), 0);
}

// --- the sets ---------------------------------------------------------------------------------------

enum HeadsetMode : size_t { kModeGeneral, kModeLateNight, kModeMovie, kModeLateNightMovie };

// One entry of the headset table: the sub-type and mode choose tunings and blocks, while the
// strategy and wireless flag decide how volume is handled.
struct HeadsetRow {
  uint32_t mSubType;
  uint32_t mStrategy;
  bool mWireless;
  HeadsetMode mMode;
};

// The row order is the index order of DSPChainConfigSet, so moving a row changes which
// configuration an index means. Index 0 is wdef, 1 to 3 are aa2d, and then come four modes each
// for Hkw2 (4 to 7), Hkw1 (8 to 11), zm07 (12 to 15), zm08 (16 to 19), sub-type 0 (20 to 23) and
// ht47 (24 to 27). That makes 28 rows, and kCount has to match, as next is not checked against it.
const std::array<HeadsetRow, DSPChainConfigSet::kCount>& HeadsetRows() {
  static const std::array<HeadsetRow, DSPChainConfigSet::kCount> kRows = [] {
    std::array<HeadsetRow, DSPChainConfigSet::kCount> rows{};
    size_t next = 0;
    rows[next++] = {FourCC("wdef"), 0, false, kModeGeneral};
    // The wireless aa2d has three modes, with no plain movie row, so its rows do not follow the
    // four-mode stride of the wired ones.
    for (HeadsetMode mode : {kModeGeneral, kModeLateNight, kModeLateNightMovie}) {
      rows[next++] = {FourCC("aa2d"), 1, true, mode};
    }
    for (uint32_t subType : {FourCC("Hkw2"), FourCC("Hkw1"), FourCC("zm07"), FourCC("zm08"), 0u, FourCC("ht47")}) {
      for (HeadsetMode mode : {kModeGeneral, kModeLateNight, kModeMovie, kModeLateNightMovie}) {
        // ht47 is the one sub-type in this loop that gets strategy 0; the others get 1.
        rows[next++] = {subType, subType == FourCC("ht47") ? 0u : 1u, false, mode};
      }
    }
    return rows;
  }();
  return kRows;
}

// With movie remapped to general, the movie modes use the general and late-night general tunings.
HeadsetMode TuningMode(HeadsetMode mode, bool remapped) {
  if (!remapped) return mode;
  // Late night survives the remapping: movie becomes general, but late-night movie becomes
  // late-night general.
  if (mode == kModeMovie) return kModeGeneral;
  if (mode == kModeLateNightMovie) return kModeLateNight;
  return mode;
}

bool IsMovieRemappedToGeneral() { return tellix::IsFeatureEnabled("Orvex", "remap_movie_mode_to_general"); }

// Uses the aa2d tuning and the bypassed wireless volume whatever headset is in use, and adds no
// mode-specific blocks or meter.
void MakeVoiceAssistantOutputChain(DSPChainConfig& record, TuningPListMgr* manager) {
  const char* const name = "nembra_output";
  InitDefaultDSPChainConfig(record, name);
  TuningPListMgr* strips = LoadGenericStripFile(manager, name);
  AddHeadphonesEQBlock(record.mBlocks, name, strips, GetHeadsetTuningFileName(FourCC("aa2d")));
  AddBypassedWirelessVolume(record, name, strips, FourCC("aa2d"), kLogLevel_Minutiae);
}

}  // namespace

// Returns null for a sub-type without a tuning. For wdef and ahfp that is expected and logged as
// information; any other unlisted code is logged as an error.
const char* GetHeadsetTuningFileName(uint32_t subType) {
  const auto found = HeadsetFilenames().find(subType);
  if (found != HeadsetFilenames().end()) return found->second;
  if (subType == FourCC("wdef") || subType == FourCC("ahfp")) {
    OX_LOG_INFO(kLogArea_RoutingUtilities, "Skip loading tunings for headset sub-type: '%s'",
                FourCCToString(subType).c_str());
  } else {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Invalid headset sub-type: '%s' not found in kDSPTuningHeadsetFilenames",
                 FourCCToString(subType).c_str());
  }
  return nullptr;
}

// Gives the class name stored for dosimetry. Sub-types not listed here, among them 0, wdef, Hkw1
// and Hkw2, come out as Unknown even where they have a tuning file.
const char* HeadphoneMakerClass(uint32_t subType) {
  if (IsOneOf(subType, {FourCC("aa2d"), FourCC("ahfp"), FourCC("aull")})) return "Lumets";
  if (IsOneOf(subType, {FourCC("zm05"), FourCC("zm06")})) return "Drovo";
  if (subType == FourCC("Hdft")) return "Wired";
  if (IsOneOf(subType, {FourCC("ht47"), FourCC("wt47")})) return "Varnet";
  if (IsOneOf(subType, {FourCC("zm07"), FourCC("zm08")})) return "Tumblets";
  return "Unknown";
}

// Builds the chain in processing order: blocks for the mode, then headphone EQ, then volume, then
// the optional meter. The strip file is loaded by stripName, and the same name labels the chain.
void GetHeadsetPlaybackDSPChain(DSPChainConfig& record, int32_t chainType, const char* stripName,
                                TuningPListMgr* manager, uint32_t subType, uint32_t strategy, bool wireless) {
  OX_LOG_INFO(kLogArea_RoutingUtilities, "GetHeadsetPlaybackDSPChain: ChainType: %d, strip: %s", chainType,
              stripName);
  const char* const fileName = GetHeadsetTuningFileName(subType);
  InitDefaultDSPChainConfig(record, stripName);
  TuningPListMgr* strips = LoadGenericStripFile(manager, stripName);
  DSPBlockList& blocks = record.mBlocks;
  switch (chainType) {
    case kHeadsetGeneral:
      break;
    // Both late-night modes use the same three blocks; they differ through the strip name the
    // caller passes.
    case kHeadsetLateNightGeneral:
    case kHeadsetLateNightMovie:
      AddStripProcessorBlockWithOptions(blocks, stripName, 0, strips, FourCC("mstk"), true, boost::none);
      AddCfrkProcessorBlock(blocks, stripName, 0, strips, boost::none);
      AddNbeqProcessorBlock(blocks, stripName, 0, strips, boost::none);
      break;
    case kHeadsetMovie:
      AddCfrkProcessorBlock(blocks, stripName, 0, strips, boost::none);
      AddStripProcessorBlock(blocks, stripName, 0, 0, strips, FourCC("mozs"), nullptr);
      // The index 1 sets this second cfrk block apart from the first, which uses 0, so the order
      // around mozs matters.
      AddCfrkProcessorBlock(blocks, stripName, 1, strips, boost::none);
      AddNbeqProcessorBlock(blocks, stripName, 0, strips, boost::none);
      break;
    // An invalid type only loses its mode blocks; the EQ, volume and meter steps below still run.
    default:
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetHeadsetPlaybackDSPChain: Ignoring invalid HeadsetPlaybackDSPChainType: %d",
                   chainType);
  }
  // Sub-type 0 and ht47 get no headphone EQ block even though both have a tuning name. The wdef
  // row does come here, with a null fileName.
  if (subType != 0 && subType != FourCC("ht47")) AddHeadphonesEQBlock(blocks, stripName, strips, fileName);

  // The wireless test comes first, so a wireless headset with any strategy but none gets the
  // bypassed volume block and never reaches the wired branches.
  if (wireless && strategy != kVolumeStrategy_None) {
    AddBypassedWirelessVolume(record, stripName, strips, subType, kLogLevel_Note);
  } else if (strategy == kVolumeStrategy_VolumeUnit) {
    OX_LOG_NOTE(kLogArea_RoutingUtilities,
                "PlaybackDosimetry : Using AggregateVolumeCommand with direct mode for SW volume control on headphones");
    record.AppendSoftwareVolumeProperty(SoftwareVolumeFactory(), 0);
    AddStripProcessorBlock(blocks, stripName, 0, 0, strips, FourCC("voli"), nullptr);
  } else if (strategy != kVolumeStrategy_None) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Ignoring invalid volume strategy: %d", static_cast<int>(strategy));
  }
  // Appended last so that the meter follows the EQ and volume blocks in the chain.
  if (RunTimeDefaults::EnableMRSPL()) AddSPLMeterBlock(record, stripName, strips, subType);
}

void GetHeadsetFixedGainDSPChain(DSPChainConfig& record) {
  InitDefaultDSPChainConfig(record, std::string());
  AddFixedGainBlock(record.mBlocks, 1, -20.0f);
}

// Graph counterpart of GetHeadsetPlaybackDSPChain: instead of listing blocks it collects
// properties in extra and hands them to a single graph block. The chain type is only logged here;
// graphName and stripName carry the mode.
void GetHeadsetPlaybackDSPGraph(DSPChainConfig& record, int32_t chainType, const char* graphName,
                                const char* stripName, TuningPListMgr* manager, uint32_t subType, uint32_t strategy,
                                bool wireless, const char* propertyStripName) {
  OX_LOG_INFO(kLogArea_RoutingUtilities, "GetHeadsetPlaybackDSPGraph: ChainType: %d, graph: %s, strip: %s", chainType,
              graphName, stripName);
  const char* const fileName = GetHeadsetTuningFileName(subType);
  DSPBlockConfig extra;
  const bool wiredPreset = IsOneOf(subType, {FourCC("zm07"), FourCC("zm08"), FourCC("Hkw2"), FourCC("Hkw1")});
  if (wiredPreset) {
    // Holds for the four sub-types above because each has an entry in HeadsetFilenames; a sub-type
    // added to that list needs one as well.
    OX_PRECONDITION(kLogArea_RoutingUtilities, fileName != nullptr);
    const boost::optional<VariTypeMap> preset = MakeSupplementaryPreset(
        fileName, "MRNBandEQ", [manager, fileName] { return LoadHeadphonesPresetFile(manager, fileName); });
    // A preset that fails to load is left out and the graph is built without it.
    if (preset) MergeProcessorProperties(extra, *preset);
  }
  boost::optional<std::string> propertyStrip;
  if (propertyStripName != nullptr) {
    propertyStrip = std::string(propertyStripName) + ".propstrip";
    OX_LOG_NOTE(kLogArea_RoutingUtilities, "headset propstrip name is %s", propertyStrip->c_str());
  }
  const TL::QB::StringRef generic = TL::QB::MakeString("Generic");
  const std::string graphPath = GetTuningDirectoryPath(generic.get()) + graphName + ".dspg";
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "headset graph name is %s", graphPath.c_str());
  // Set for the same four sub-types whether or not their preset was loaded. The value is a
  // four-byte zero, while byvl below is a single byte.
  if (wiredPreset) {
    const uint32_t zero = 0;
    AddGraphProperty(extra, MakeGraphDataProperty(FourCC("byeq"), &zero, sizeof(zero)));
  }
  // Volume limit is recognised by the text volumelimit in the path, as in
  // headset_general_volumelimit, so renaming those graphs changes the properties and volume
  // objects chosen below.
  const bool volumeLimit = graphPath.find("volumelimit") != std::string::npos;
  // Graphs with nembra in their name get no port properties. The others get three, or five for a
  // volume-limit graph with one of the sub-types listed below.
  if (std::strstr(graphName, "nembra") == nullptr) {
    VariTypeList dependent{PortPropertyPair(FourCC("spse")), PortPropertyPair(FourCC("curv")),
                           PortPropertyPair(FourCC("sphs"))};
    if (volumeLimit && IsOneOf(subType, {FourCC("aa2d"), FourCC("ahfp"), FourCC("aull"), FourCC("zm07"), FourCC("zm08")})) {
      dependent.push_back(PortPropertyPair(FourCC("hlpm")));
      dependent.push_back(PortPropertyPair(FourCC("hlht")));
    }
    extra.emplace(FourCC("ddpr"), VariType(dependent));
  }
  // Plays the part of the bypassed volume block in the chain version. Volume-limit graphs are left
  // out, so they do not get byvl even on a wireless headset.
  if (strategy != kVolumeStrategy_None && !volumeLimit && wireless) {
    const uint8_t on = 1;
    AddGraphProperty(extra, MakeGraphDataProperty(FourCC("byvl"), &on, sizeof(on)));
  }
  // stripName serves both as the chain's name and as the strip file to load. The layout is one bus
  // with two channels in and two out, and the zero gain adds no further volume property.
  MakeDSPGraphChainConfig(record, stripName, graphPath, std::string(stripName), propertyStrip, manager, 2u, 2u, &extra,
                          0.0f);
  if (strategy != kVolumeStrategy_None) {
    record.AppendSoftwareVolumeProperty(volumeLimit ? GraphVolumeLimitFactory() : GraphVolumeFactory(), 0);
  }
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Adding SW Volume Property to Headset Playback DSPGraph chain %s",
              graphPath.c_str());
  // Appended even when the strategy is none, unlike the volume property above. Here zm07 and zm08
  // count as the wired earphones.
  record.AppendSoftwareVolumeProperty(
      GraphSPLVolumeFactory(volumeLimit, IsOneOf(subType, {FourCC("zm07"), FourCC("zm08")})), 0);
}

void FillHeadsetChainEntries(DSPChainConfigSet& set, TuningPListMgr* manager) {
  // Indexed by HeadsetMode, so the order must follow the enum.
  static const std::array<const char*, 4> kStrips{"headset_general", "headset_latenight_general", "headset_movie",
                                                  "headset_latenight_movie"};
  const bool remapped = IsMovieRemappedToGeneral();
  for (size_t index = 0; index < DSPChainConfigSet::kCount; ++index) {
    const HeadsetRow& row = HeadsetRows()[index];
    const HeadsetMode mode = TuningMode(row.mMode, remapped);
    // The mode's number is passed on as the chain type, so HeadsetMode and the kHeadset constants
    // in the switch have to keep the same values.
    GetHeadsetPlaybackDSPChain(set.mConfigs[index], static_cast<int32_t>(mode), kStrips[mode], manager, row.mSubType,
                               row.mStrategy, row.mWireless);
  }
}

// Fills the set as FillHeadsetChainEntries does, but with graphs. The late-night movie rows take
// their graph from a separate argument, so they can pair another mode's graph with their own
// strip.
void FillHeadsetGraphEntries(DSPChainConfigSet& set, const char* general, const char* lateNight, const char* movie,
                             const char* lateNightMovieGraph, const char* lateNightMovie, TuningPListMgr* manager) {
  const std::array<const char*, 4> names{general, lateNight, movie, lateNightMovie};
  const bool remapped = IsMovieRemappedToGeneral();
  for (size_t index = 0; index < DSPChainConfigSet::kCount; ++index) {
    const HeadsetRow& row = HeadsetRows()[index];
    const HeadsetMode mode = TuningMode(row.mMode, remapped);
    // The late-night movie graph stays its own whatever its strip.
    const char* const graph = row.mMode == kModeLateNightMovie ? lateNightMovieGraph : names[mode];
    // After remapping, a late-night movie row keeps lateNightMovieGraph but takes the late-night
    // general strip. In the volume-limit set that pairs graph headset_latenight_movie_volumelimit
    // with strip headset_latenight_volumelimit. The same name is passed for the property strip.
    GetHeadsetPlaybackDSPGraph(set.mConfigs[index], static_cast<int32_t>(mode), graph, names[mode], manager,
                               row.mSubType, row.mStrategy, row.mWireless, names[mode]);
  }
}

HeadsetChainSettings MakeHeadsetChainSettings(TuningPListMgr* manager) {
  HeadsetChainSettings settings;
  FillHeadsetChainEntries(settings.mChains, manager);
  GetVolumeOnlyDSPChain(settings.mVolumeOnly);
  MakeVoiceAssistantOutputChain(settings.mVoiceAssistantOutput, manager);
  GetHeadsetFixedGainDSPChain(settings.mFixedGain);
  return settings;
}

// Graph version of MakeHeadsetChainSettings; the fixed-gain entry is still a plain chain here.
HeadsetChainSettings MakeHeadsetGraphSettings(TuningPListMgr* manager) {
  HeadsetChainSettings settings;
  // Late-night movie runs on the headset_latenight_general graph, and its own strip supplies the
  // difference unless movie is remapped.
  FillHeadsetGraphEntries(settings.mChains, "headset_general", "headset_latenight_general", "headset_movie",
                          "headset_latenight_general", "headset_latenight_movie", manager);
  GetVolumeOnlyDSPGraph(settings.mVolumeOnly, (uint64_t{2} << 32) | 2u);
  GetHeadsetFixedGainDSPChain(settings.mFixedGain);
  // The null property strip name means none is loaded, and the nembra name keeps the port
  // properties out. As a wireless aa2d with a volume strategy it still gets byvl.
  GetHeadsetPlaybackDSPGraph(settings.mVoiceAssistantOutput, kHeadsetGeneral, "nembra_output", "nembra_output",
                             manager, FourCC("aa2d"), kVolumeStrategy_VolumeUnit, true, nullptr);
  return settings;
}

// Gives just the set of 28 configurations, without the volume-only, voice assistant and fixed-gain
// entries of the other two. Each name contains volumelimit, which GetHeadsetPlaybackDSPGraph
// relies on.
DSPChainConfigSet MakeHeadsetVolumeLimitSettings(TuningPListMgr* manager) {
  DSPChainConfigSet set;
  FillHeadsetGraphEntries(set, "headset_general_volumelimit", "headset_latenight_volumelimit",
                          "headset_movie_volumelimit", "headset_latenight_movie_volumelimit",
                          "headset_latenight_movie_volumelimit", manager);
  return set;
}

}  // namespace ox
