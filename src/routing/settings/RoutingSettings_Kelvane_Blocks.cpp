// The processor configurations of a chain's blocks: strip presets, properties, channel layouts,
// tuning property lists and the small per-unit builders.
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>

#include "corvail/FourCC.h"
#include "dsp/SampleRateInterestHandler.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/QBTextForms.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {

namespace {

using corvail::FourCC;

// Property ID under which a nonzero bypass value is merged into a block's "dprp" map.
constexpr uint32_t kBypassProperty = 21;

// The type ID is read just for a non-null value, and null or another type gives null. The result
// is the same reference passed in, with no extra retain taken here.
QBDictionaryRef DictionaryValue(QBTypeRef value) {
  return value != nullptr && QBGetTypeID(value) == QBDictionaryGetTypeID() ? static_cast<QBDictionaryRef>(value)
                                                                           : nullptr;
}

QBArrayRef ArrayValue(QBTypeRef value) {
  return value != nullptr && QBGetTypeID(value) == QBArrayGetTypeID() ? static_cast<QBArrayRef>(value) : nullptr;
}

// A missing or unreadable number comes back as 0, so callers cannot tell it apart from a stored 0.
int32_t SInt32Value(QBDictionaryRef dictionary, const char* key) {
  int32_t value = 0;
  if (!TuningPListMgr::GetSInt32(TL::QB::FindValue(dictionary, key), value)) return 0;
  return value;
}

// Compares three codes of the effect's "unit" dictionary. They are read as signed 32-bit numbers
// and cast back to unsigned to compare with FourCC values; a missing manufacturer or type reads as
// 0 and so does not match.
bool IsUnitOfType(QBDictionaryRef effect, uint32_t subType) {
  QBDictionaryRef unit = DictionaryValue(TL::QB::FindValue(effect, "unit"));
  return static_cast<uint32_t>(SInt32Value(unit, "manufacturer")) == FourCC("qrnl") &&
         static_cast<uint32_t>(SInt32Value(unit, "type")) == FourCC("mrfx") &&
         static_cast<uint32_t>(SInt32Value(unit, "subtype")) == subType;
}

// The index-th matching effect of the first strip that has that many.
QBDictionaryRef FindEffect(QBDictionaryRef strip, uint32_t index, uint32_t subType) {
  QBArrayRef strips = ArrayValue(TL::QB::FindValue(strip, "strips"));
  for (QBIndex s = 0; s < QBArrayGetCount(strips); ++s) {
    QBDictionaryRef entry = DictionaryValue(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(strips, s)));
    QBArrayRef effects = ArrayValue(TL::QB::FindValue(entry, "effects"));
    // The count restarts for each strip and does not carry over. With index 1, a first strip
    // holding one match and a second holding two, the result is the second match of the second
    // strip.
    uint32_t counter = index;
    for (QBIndex e = 0; e < QBArrayGetCount(effects); ++e) {
      QBDictionaryRef effect = DictionaryValue(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(effects, e)));
      // Entries of another type are passed over without using up the count, so index counts
      // matching effects and not positions in the array.
      if (effect == nullptr || !IsUnitOfType(effect, subType)) continue;
      if (counter == 0) return effect;
      --counter;
    }
  }
  return nullptr;
}

// The list gets its own heap copy, so a builder can pass a local config that goes out of scope
// right after.
void AppendCopy(DSPBlockList& blocks, const DSPBlockConfig& config) { AppendBlock(blocks, CopyDSPBlockConfig(config)); }

// A kind-2 property list of the model folder as one processor property.
void AttachTuningPlist(DSPBlockConfig& config, const char* name, QBStringRef modelFolder, TuningPListMgr* manager,
                       uint32_t propertyID) {
  // Needed just for the log messages below.
  const std::string model = TL::QB::StringToStdString(modelFolder);
  // Two steps share one name and kind: the file is first loaded into the manager, then its
  // dictionary is fetched by that name. If either step fails, a warning is logged and config stays
  // as it was, so the builder still appends its block without this property.
  if (LoadModelTuningFile(manager, name, modelFolder, TuningPListMgr::kKind_PropertyList) == nullptr) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load disk tunings for %s using plist file %s", model.c_str(),
                   name);
    return;
  }
  QBDictionaryRef plist = manager->GetStripDictionary(name, TuningPListMgr::kKind_PropertyList);
  if (plist == nullptr) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load MR plist by name for %s: %s", model.c_str(), name);
    return;
  }
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Inserting plist (%s): (%s)", name,
                  QBDictionaryToString(plist).c_str());
  // Merging keeps the properties already set and replaces an earlier value under the same
  // propertyID.
  MergeProcessorProperties(config, VariTypeMap{{propertyID, VariType(plist)}});
}

// Puts the preset straight into the block as "dpap". Unlike MakeDSPBlockConfig, this writes no
// "dbic" entry and looks up no strip, so no bypass property is set either.
void AppendPresetEQ(DSPBlockList& blocks, QBDictionaryRef preset) {
  AppendCopy(blocks, DSPBlockConfig{{FourCC("dprt"), VariType(FourCC("nbeq"))}, {FourCC("dpap"), VariType(preset)}});
}

}  // namespace

// --- Processor configurations ---------------------------------------------------------------------

bool FindStripPreset(DSPBlockConfig& config, uint32_t& ioBypass, const char* stripName, uint32_t index,
                     TuningPListMgr* manager, uint32_t subType) {
  // A null manager or strip name means there is no preset to look for; config and ioBypass then
  // keep their values. Builders without tunings rely on this.
  if (manager == nullptr || stripName == nullptr) return false;
  QBDictionaryRef strip = manager->GetStripDictionary(stripName, TuningPListMgr::kKind_UnitStrip);
  if (strip == nullptr) return false;
  QBDictionaryRef effect = FindEffect(strip, index, subType);
  if (effect == nullptr) return false;
  // Written before the preset is checked, so ioBypass can change even when the result is false. An
  // effect without a "bypass" number sets it to 0, replacing the caller's initial value.
  ioBypass = static_cast<uint32_t>(SInt32Value(effect, "bypass"));
  QBDictionaryRef preset = DictionaryValue(TL::QB::FindValue(effect, "mrpreset"));
  if (preset == nullptr) return false;
  // emplace does not overwrite: a "dpap" entry already in config would stay in place.
  config.emplace(FourCC("dpap"), VariType(preset));
  return true;
}

// Common base for most builders: type code, "dbic" set to 1, optional handler, then the strip's
// preset and bypass. initialBypass counts just when no matching effect is found. For example, with
// initialBypass 1 and a found effect whose bypass is 0, no bypass property is written.
DSPBlockConfig MakeDSPBlockConfig(const char* stripName, uint32_t index, uint32_t initialBypass,
                                  TuningPListMgr* manager, uint32_t subType,
                                  const SampleRateInterestHandlerConfig* handler) {
  DSPBlockConfig config{{FourCC("dprt"), VariType(subType)}, {FourCC("dbic"), VariType(uint32_t{1})}};
  if (handler != nullptr) {
    // Only the address is stored, and copies of the config share it, so the handler must outlive
    // each block made from it. Records from MakeSampleRateHandlerConfig do. The const_cast is
    // there because the pointer is stored as a plain void*.
    config.emplace(FourCC("sihc"), VariType(const_cast<void*>(static_cast<const void*>(handler))));
  }
  uint32_t bypass = initialBypass;
  // The result is ignored on purpose of the flow: a block without a preset is still valid here and
  // keeps its type code and other entries.
  FindStripPreset(config, bypass, stripName, index, manager, subType);
  SetBypassProperty(config, bypass);
  return config;
}

// Zero writes nothing, and it does not remove a bypass property merged earlier.
void SetBypassProperty(DSPBlockConfig& config, uint32_t bypass) {
  if (bypass != 0) MergeProcessorProperties(config, VariTypeMap{{kBypassProperty, VariType(bypass)}});
}

// New values win over old ones, because merged starts as the new map and insert skips IDs already
// present. Old {21: 1, 3700: 5} merged with new {3700: 0} gives {3700: 0, 21: 1}. Builders should
// add properties through here, since a direct emplace of "dprp" would be dropped once the entry
// exists.
void MergeProcessorProperties(DSPBlockConfig& config, const VariTypeMap& properties) {
  VariTypeMap merged = properties;
  const auto old = config.find(FourCC("dprp"));
  if (old != config.end()) {
    for (const auto& entry : old->second.GetMap()) merged.insert(entry);
    // The old entry has to go first, as emplace would otherwise leave it in place and lose the
    // merged map. Its values have been copied by now.
    config.erase(old);
  }
  if (!config.emplace(FourCC("dprp"), VariType(merged)).second) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Error inserting DSP property key kDSP_Processor_Properties into DSP info map");
  }
}

std::shared_ptr<DSPBlockConfig> CopyDSPBlockConfig(const DSPBlockConfig& config) {
  return std::make_shared<DSPBlockConfig>(config);
}

// The block shares ownership of the config and sees it as const, so changes belong before this
// call.
void AppendBlock(DSPBlockList& blocks, std::shared_ptr<const DSPBlockConfig> config) {
  blocks.push_back(DSPBlock{std::move(config)});
}

void AddStripProcessorBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, uint32_t initialBypass,
                            TuningPListMgr* manager, uint32_t subType,
                            const SampleRateInterestHandlerConfig* handler) {
  AppendCopy(blocks, MakeDSPBlockConfig(stripName, index, initialBypass, manager, subType, handler));
}

// Both counts go in one list, input first, under key 0 of "dpio". As emplace keeps an existing
// entry, the first call on a config decides and a later one has no effect.
void SetProcessorIOChannels(DSPBlockConfig& config, uint32_t inputChannels, uint32_t outputChannels) {
  const VariTypeList counts{VariType(inputChannels), VariType(outputChannels)};
  config.emplace(FourCC("dpio"), VariType(VariTypeMap{{0u, VariType(counts)}}));
}

// One count serves as both input and output. Without a value no "dpio" entry is written at all.
void SetOptionalIOChannels(DSPBlockConfig& config, const boost::optional<uint32_t>& channels) {
  if (channels) SetProcessorIOChannels(config, *channels, *channels);
}

// --- Presets and tuning property lists ------------------------------------------------------------

const SampleRateInterestHandlerConfig* MakeSampleRateHandlerConfig(uint32_t value, const std::string& path) {
  // Chains point at these records by address for as long as the process runs.
  static std::mutex sMutex;
  // A std::list keeps its elements at fixed addresses as it grows; a vector could move them and
  // leave chains with dangling pointers.
  static std::list<SampleRateInterestHandlerConfig> sRecords;
  // Held over both the search and the append, so two threads asking for the same record cannot add
  // it twice.
  const std::lock_guard<std::mutex> guard(sMutex);
  for (const SampleRateInterestHandlerConfig& record : sRecords) {
    // An equal selector and path return the existing record, so rebuilding a chain does not make
    // the list grow.
    if (record.mImpulseResponseSelector == value && record.mConfigPath == path) return &record;
  }
  sRecords.push_back(SampleRateInterestHandlerConfig{value, path, 4501});
  return &sRecords.back();
}

void AddTuningPlistProperty(DSPBlockConfig& config, const char* name, QBStringRef modelFolder,
                            TuningPListMgr* manager, uint32_t propertyID) {
  // A null name means the block has no tuning list, which is not logged as a failure.
  if (name == nullptr) return;
  AttachTuningPlist(config, name, modelFolder, manager, propertyID);
}

void AddSensProcessorBlock(DSPBlockList& blocks, const char* stripName, const char* plistName,
                           TuningPListMgr* manager, QBStringRef modelFolder, const boost::optional<uint32_t>& channels) {
  DSPBlockConfig config = MakeDSPBlockConfig(stripName, 0, 0, manager, FourCC("sens"), nullptr);
  SetOptionalIOChannels(config, channels);
  // Set whether or not the strip or the property list is found; the list itself goes under
  // property 1000.
  MergeProcessorProperties(config, VariTypeMap{{3700u, VariType(uint32_t{0})}});
  AddTuningPlistProperty(config, plistName, modelFolder, manager, 1000);
  AppendCopy(blocks, config);
}

void AddOcnsProcessorBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager,
                           const std::string& plistName, QBStringRef modelFolder,
                           const boost::optional<uint32_t>& outputBusCount) {
  // Callers must pass a strip name and a non-empty list name; the list is not optional here as it
  // is in AddSensProcessorBlock.
  OX_PRECONDITION(kLogArea_Utilities, stripName != nullptr && !plistName.empty());
  DSPBlockConfig config = MakeDSPBlockConfig(stripName, 0, 0, manager, FourCC("ocns"), nullptr);
  if (outputBusCount) config.emplace(FourCC("dboc"), VariType(*outputBusCount));
  // Property 4521 is set before the list is loaded and stays at 1 even if loading property 4520
  // fails.
  MergeProcessorProperties(config, VariTypeMap{{4521u, VariType(uint32_t{1})}});
  AttachTuningPlist(config, plistName.c_str(), modelFolder, manager, 4520);
  AppendCopy(blocks, config);
}

void AddHeadphonesEQBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager,
                          const char* presetName) {
  // A named preset takes precedence. When the name is null or empty, or the preset cannot be
  // loaded or fetched, control falls through to the strip's own "nbeq" effect, so one EQ block is
  // appended either way.
  if (presetName != nullptr && *presetName != '\0') {
    if (LoadHeadphonesPresetFile(manager, presetName) == nullptr) {
      OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load a tuning preset file with name %s", presetName);
    } else if (QBDictionaryRef preset = manager->GetStripDictionary(presetName, TuningPListMgr::kKind_UnitPreset)) {
      AppendPresetEQ(blocks, preset);
      return;
    }
  }
  AddNbeqProcessorBlock(blocks, stripName, 0, manager, boost::none);
}

void AddGenericPresetEQBlock(DSPBlockList& blocks, const char* presetName, TuningPListMgr* manager) {
  // There is no fallback here, unlike AddHeadphonesEQBlock: without a usable preset the block list
  // stays unchanged.
  if (presetName == nullptr || LoadGenericPresetFile(manager, presetName) == nullptr) return;
  QBDictionaryRef preset = manager->GetStripDictionary(presetName, TuningPListMgr::kKind_UnitPreset);
  if (preset == nullptr) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load a tuning preset file with name %s", presetName);
    return;
  }
  AppendPresetEQ(blocks, preset);
}

void AddFIRFilterBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager, uint32_t value,
                       const std::string& fileName, QBStringRef modelFolder) {
  OX_PRECONDITION(kLogArea_Utilities, !fileName.empty() && stripName != nullptr);
  // The handler record is identified by value and the coefficient path built from the model
  // folder, so blocks using the same pair point at one shared record.
  const SampleRateInterestHandlerConfig* handler =
      MakeSampleRateHandlerConfig(value, GetFIRCoefficientsPath(modelFolder, fileName));
  AddStripProcessorBlock(blocks, stripName, 0, 0, manager, FourCC("firf"), handler);
}

// channelMap lists, for each output, its source channel counted from 1. A map of {2, 1} with two
// inputs stores sources [1, 0] and channel counts [2, 2], which swaps the pair.
void LoadChannelSelector(DSPBlockList& blocks, const std::vector<uint32_t>& channelMap, uint32_t inputChannels) {
  DSPBlockConfig config{{FourCC("dprt"), VariType(FourCC("clsl"))}};
  VariTypeList sources;
  for (const uint32_t channel : channelMap) {
    // Zero must be rejected before the subtraction, where the unsigned value would wrap to
    // 4294967295. The throw comes before anything is appended, so blocks is unchanged.
    OX_THROW_IF(kLogArea_RoutingUtilities, channel == 0, std::runtime_error,
                "LoadChannelSelector() - Invalid channel configuration for Channel Selector");
    sources.emplace_back(channel - 1);
  }
  MergeProcessorProperties(config, VariTypeMap{{FourCC("slcm"), VariType(sources)}});
  SetProcessorIOChannels(config, inputChannels, static_cast<uint32_t>(channelMap.size()));
  AppendCopy(blocks, config);
}

// --- Processor block builders ---------------------------------------------------------------------

void AddStripProcessorBlockWithOptions(DSPBlockList& blocks, const char* stripName, uint32_t index,
                                       TuningPListMgr* manager, uint32_t subType, bool flag,
                                       const boost::optional<uint32_t>& options) {
  DSPBlockConfig config{{FourCC("dprt"), VariType(subType)}, {FourCC("dbic"), VariType(uint32_t{1})}};
  // For "mstk", bit 0 is tested before bit 1. Options 1 or 3 set property 6602 to 1, options 2
  // sets it to 0, and options 4 or no value leaves it out.
  if (subType == FourCC("mstk") && options) {
    if ((*options & 1u) != 0) {
      MergeProcessorProperties(config, VariTypeMap{{6602u, VariType(uint32_t{1})}});
    } else if ((*options & 2u) != 0) {
      MergeProcessorProperties(config, VariTypeMap{{6602u, VariType(uint32_t{0})}});
    }
  }
  uint32_t bypass = 0;
  FindStripPreset(config, bypass, stripName, index, manager, subType);
  SetBypassProperty(config, bypass);
  // Merged after the bypass, so both properties end up in the same map; with flag true, 64003 is
  // left out.
  if (subType == FourCC("mdp2") && !flag) MergeProcessorProperties(config, VariTypeMap{{64003u, VariType(uint32_t{2})}});
  AppendCopy(blocks, config);
}

void AddLdnmProcessorBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager) {
  AddStripProcessorBlock(blocks, stripName, 0, 0, manager, FourCC("ldnm"), nullptr);
}

namespace {

// Shared by the "nbeq", "dccb" and "cfrk" builders, which differ in type code and in whether the
// caller picks the index.
void AddCountedBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, TuningPListMgr* manager,
                     uint32_t subType, const boost::optional<uint32_t>& channels) {
  DSPBlockConfig config = MakeDSPBlockConfig(stripName, index, 0, manager, subType, nullptr);
  SetOptionalIOChannels(config, channels);
  AppendCopy(blocks, config);
}

}  // namespace

void AddNbeqProcessorBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, TuningPListMgr* manager,
                           const boost::optional<uint32_t>& channels) {
  AddCountedBlock(blocks, stripName, index, manager, FourCC("nbeq"), channels);
}

void AddDccbProcessorBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager,
                           const boost::optional<uint32_t>& channels) {
  AddCountedBlock(blocks, stripName, 0, manager, FourCC("dccb"), channels);
}

void AddHappProcessorBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager) {
  DSPBlockConfig config = MakeDSPBlockConfig(stripName, 0, 0, manager, FourCC("happ"), nullptr);
  // Fixed at two inputs and one output, so this builder takes no channel argument.
  SetProcessorIOChannels(config, 2, 1);
  AppendCopy(blocks, config);
}

void AddCfrkProcessorBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, TuningPListMgr* manager,
                           const boost::optional<uint32_t>& channels) {
  AddCountedBlock(blocks, stripName, index, manager, FourCC("cfrk"), channels);
}

void AddVolumeProcessorBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, TuningPListMgr* manager,
                             const boost::optional<uint32_t>& channels) {
  // Built by hand and not through MakeDSPBlockConfig, so the block has no "dbic" entry.
  DSPBlockConfig config{{FourCC("dprt"), VariType(FourCC("voli"))}};
  uint32_t bypass = 0;
  FindStripPreset(config, bypass, stripName, index, manager, FourCC("voli"));
  SetBypassProperty(config, bypass);
  MergeProcessorProperties(config, VariTypeMap{{64001u, VariType(uint32_t{1})}});
  SetOptionalIOChannels(config, channels);
  AppendCopy(blocks, config);
}

void AddFixedGainBlock(DSPBlockList& blocks, uint32_t channels, float gainDB) {
  // With a null strip name and manager the preset lookup ends at once, leaving the type code and
  // "dbic" as the base.
  DSPBlockConfig config = MakeDSPBlockConfig(nullptr, 0, 0, nullptr, FourCC("fxgn"), nullptr);
  VariTypeList gains{VariType(gainDB)};
  // One channel gets a single gain and other counts get two equal ones: -6 dB gives [-6] for one
  // channel and [-6, -6] for two.
  if (channels != 1) gains.emplace_back(gainDB);
  MergeProcessorProperties(config, VariTypeMap{{64002u, VariType(gains)}});
  SetProcessorIOChannels(config, channels, channels);
  AppendCopy(blocks, config);
}

void AddSpeakerProtectionBlock(DSPChainConfig& record, const char* stripName, TuningPListMgr* manager,
                               QBStringRef modelFolder, const char* plistName, uint32_t subType,
                               uint32_t protectionType, const boost::optional<uint32_t>& channels) {
  // The device-hosted graph protects the speaker itself.
  if (record.mDeviceType == FourCC("clhs") &&
      (IsNembraDuckingForSpeakerEnabled() || tellix::IsFeatureEnabled("Orvex", "spp_hal_graph"))) {
    // Leaves the chain without a block. This needs device type "clhs" and at least one of the two
    // switches on; other device types continue below.
    return;
  }
  const bool spp3 = subType == FourCC("spp3");
  // "ddpr" is present for each subtype: it lists 64001 for "spp3" and is an empty list otherwise.
  DSPBlockConfig config{{FourCC("dprt"), VariType(subType)},
                        {FourCC("ddpr"), VariType(spp3 ? VariTypeList{VariType(uint32_t{64001})} : VariTypeList{})}};
  uint32_t bypass = 0;
  FindStripPreset(config, bypass, stripName, 0, manager, subType);
  SetBypassProperty(config, bypass);
  AddTuningPlistProperty(config, plistName, modelFolder, manager, 64003);
  if (spp3) {
    // Protection type 2 stores 1, and other types store 0.
    MergeProcessorProperties(config, VariTypeMap{{64004u, VariType(uint32_t{protectionType == 2 ? 1u : 0u})}});
    MergeProcessorProperties(config, VariTypeMap{{64002u, VariType(uint32_t{0})}});
  } else {
    OX_ASSERT(kLogArea_RoutingUtilities, protectionType == kSpeakerProtection_OpenLoop,
              "MR subtype %s requires SpeakerProtectionType::kOpenLoop", FourCCToString(FourCC("spp2")).c_str());
  }
  SetOptionalIOChannels(config, channels);
  AppendCopy(record.mBlocks, config);
}

void GetVolumeOnlyDSPChain(DSPChainConfig& record) {
  // Created once, on the first call, and then shared by the chains this function fills.
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory =
      std::make_shared<VariableEQVolumeProperty>(FourCC("vrq2"), -46.0, 0.0);
  InitDSPChainConfig(record, std::string(), FourCC("dflt"));
  record.AppendSoftwareVolumeProperty(sFactory, 0);
  // The null manager means the strip name "volume only" is not looked up. Both blocks carry just
  // their type code and "dbic", with "vrq2" ahead of "cfrk".
  AddStripProcessorBlock(record.mBlocks, "volume only", 0, 0, nullptr, FourCC("vrq2"), nullptr);
  AddCfrkProcessorBlock(record.mBlocks, "volume only", 0, nullptr, boost::none);
}

}  // namespace ox
