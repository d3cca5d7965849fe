#include "RoutingDatabaseDump.h"

#include <cxxabi.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <typeinfo>
#include <utility>

#include "device/AlternateOXT.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "routing/model/ConnectionInclusionPolicy.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "utilities/TolvaneQB.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {
namespace {

using Lines = std::vector<std::string>;

bool IsPrintable(uint32_t byte) { return byte >= 0x20 && byte < 0x7f; }

// 'abcd' when all four bytes print, else the number.
std::string Code(uint32_t code) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (!IsPrintable((code >> shift) & 0xFF)) return std::to_string(code);
  }
  std::string text = "'";
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((code >> shift) & 0xFF);
  return text + "'";
}

std::string Float(double value, int digits) {
  char text[48];
  std::snprintf(text, sizeof(text), "%.*g", digits, value);
  return text;
}
std::string Float(float value) { return Float(value, 9); }
std::string Double(double value) { return Float(value, 17); }

std::string Flag(bool value) { return value ? "1" : "0"; }

template <class T, class Show>
std::string Join(const T& values, Show show, const char* open = "{", const char* close = "}") {
  std::string text = open;
  bool first = true;
  for (const auto& value : values) {
    text += first ? "" : ", ";
    first = false;
    text += show(value);
  }
  return text + close;
}

std::string Codes(const std::set<uint32_t>& codes) { return Join(codes, Code); }
std::string CodeList(const std::vector<uint32_t>& codes) { return Join(codes, Code, "[", "]"); }

template <class T>
std::string Optional(const Option<T>& value, const std::function<std::string(const T&)>& show) {
  return value.HasValue() ? show(value.Value()) : std::string("-");
}

std::string ClassName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string text = status == 0 && name ? name.get() : type.name();
  const std::string prefix = "ox::";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// The tuning root of the dump under way: paths below it print from "<tunings>", so that a dump
// does not depend on where the tree is checked out.
std::string sTuningRoot;

std::string Quoted(std::string text) {
  if (!sTuningRoot.empty()) {
    for (size_t at = text.find(sTuningRoot); at != std::string::npos; at = text.find(sTuningRoot, at)) {
      text.replace(at, sTuningRoot.size(), "<tunings>");
    }
  }
  return "\"" + text + "\"";
}

// Framework values by content; dictionaries in the order of their keys' text.
std::string QBValue(QBTypeRef object) {
  if (object == nullptr) return "null";
  const QBTypeID type = QBGetTypeID(object);
  if (type == QBStringGetTypeID()) return Quoted(TL::QB::StringToStdString(static_cast<QBStringRef>(object)));
  if (type == QBBooleanGetTypeID()) return QBBooleanGetValue(static_cast<QBBooleanRef>(object)) ? "true" : "false";
  if (type == QBNumberGetTypeID()) {
    const auto number = static_cast<QBNumberRef>(object);
    if (QBNumberIsFloatType(number)) {
      double value = 0;
      QBNumberGetValue(number, kQBNumberFloat64Type, &value);
      return Double(value);
    }
    int64_t value = 0;
    QBNumberGetValue(number, kQBNumberSInt64Type, &value);
    return std::to_string(value);
  }
  if (type == QBDataGetTypeID()) {
    const auto data = static_cast<QBDataRef>(object);
    std::string text = "<";
    const uint8_t* bytes = QBDataGetBytePtr(data);
    for (QBIndex index = 0; index < QBDataGetLength(data); ++index) {
      char hex[3];
      std::snprintf(hex, sizeof(hex), "%02x", bytes[index]);
      text += hex;
    }
    return text + ">";
  }
  if (type == QBArrayGetTypeID()) {
    const auto array = static_cast<QBArrayRef>(object);
    std::vector<std::string> items;
    for (QBIndex index = 0; index < QBArrayGetCount(array); ++index) {
      items.push_back(QBValue(QBArrayGetValueAtIndex(array, index)));
    }
    return Join(items, [](const std::string& item) { return item; }, "(", ")");
  }
  if (type == QBDictionaryGetTypeID()) {
    const auto dictionary = static_cast<QBDictionaryRef>(object);
    const QBIndex count = QBDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    std::map<std::string, std::string> entries;
    for (size_t index = 0; index < keys.size(); ++index) entries[QBValue(keys[index])] = QBValue(values[index]);
    return Join(entries, [](const auto& entry) { return entry.first + " = " + entry.second; }, "{", "}");
  }
  return "<object>";
}

std::string Value(const VariType& value);

std::string ValueMap(const VariTypeMap& map) {
  const std::map<uint32_t, const VariType*> sorted = [&map] {
    std::map<uint32_t, const VariType*> entries;
    for (const auto& [key, entry] : map) entries[key] = &entry;
    return entries;
  }();
  return Join(sorted, [](const auto& entry) { return Code(entry.first) + ": " + Value(*entry.second); });
}

std::string Value(const VariType& value) {
  switch (value.GetType()) {
    case kVariTypeBool: return std::string("bool ") + Flag(value.GetBool());
    case kVariTypeSInt32: return "s32 " + std::to_string(value.GetSInt32());
    case kVariTypeUInt32: return "u32 " + std::to_string(value.GetUInt32());
    case kVariTypeFloat32: return "f32 " + Float(value.GetFloat32());
    case kVariTypeFloat64: return "f64 " + Double(value.GetFloat64());
    case kVariTypePointer: return value.GetPointer() == nullptr ? "pointer null" : "pointer";
    case kVariTypeQBDictionary: return "dictionary " + QBValue(value.GetQBDictionary());
    case kVariTypeQBString: return "string " + QBValue(value.GetQBString());
    case kVariTypeMap: return "map " + ValueMap(value.GetMap());
    case kVariTypeList: return "list " + Join(value.GetList(), Value, "[", "]");
    case kVariTypePair: return "pair (" + Value(value.GetPair().first) + ", " + Value(value.GetPair().second) + ")";
    case kVariTypeMapGenerator: return "map generator";
    default: return "tag " + std::to_string(value.GetType()) + " " + VariTypeToString(value);
  }
}

std::string VolumeDescription(const ExtendedVolumeDescription* description) {
  if (description == nullptr) return "null";
  if (description == &kNoExtendedVolumeDescription()) return "none";
  std::string text;
  const auto add = [&text](const std::string& item) { text += (text.empty() ? "" : ", ") + item; };
  if (description->SWVolumeMode) add(std::string("mode ") + SoftwareVolumeModeName(*description->SWVolumeMode));
  if (description->minVolume) add("min " + Float(*description->minVolume));
  if (description->maxVolume) add("max " + Float(*description->maxVolume));
  if (description->override) {
    add("override " + Double(description->override->first) + " " + Double(description->override->second));
  }
  return "{" + text + "}";
}

uint64_t Hash(const Lines& lines) {
  uint64_t hash = 14695981039346656037ull;
  for (const std::string& line : lines) {
    for (const char c : line + "\n") {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

// Collects the shared records; each is named by its kind and the hash of its lines.
class Records {
 public:
  std::string Name(const std::string& kind, const Lines& lines) {
    char hex[17];
    std::snprintf(hex, sizeof(hex), "%012" PRIx64, Hash(lines) >> 16);
    const std::string name = kind + " " + hex;
    auto [entry, added] = mBlocks.emplace(name, lines);
    if (!added && entry->second != lines) mCollisions.push_back(name);
    return name;
  }

  // The chain's display name: its own name and the hash of its content.
  std::string Chain(const DSPChainConfig* config);
  std::string ChainList(const DSPChainConfigVector& list) {
    return Join(list, [this](const DSPChainConfig* config) { return Chain(config); }, "[", "]");
  }
  std::string Map(const ConnectionPropertiesMap* map);
  std::string Alternates(const std::vector<AlternateOXTSpecification>* specifications);
  std::string Group(const SubPortConfigurationGroup& group);
  std::string Configuration(const SubPortConfiguration* configuration);

  const std::set<const DSPChainConfig*>& Chains() const { return mChains; }

  Lines Blocks() const {
    Lines lines;
    for (const std::string& name : mCollisions) lines.push_back("hash collision: " + name);
    for (const auto& [name, block] : mBlocks) {
      lines.push_back(name + ":");
      for (const std::string& line : block) lines.push_back("  " + line);
    }
    return lines;
  }

 private:
  std::map<std::string, Lines> mBlocks;
  Lines mCollisions;
  std::set<const DSPChainConfig*> mChains;
};

std::string Records::Chain(const DSPChainConfig* config) {
  if (config == nullptr) return "null";
  mChains.insert(config);
  Lines lines;
  lines.push_back("name " + Quoted(config->mName) + ", device type " + Code(config->mDeviceType) + ", dosimetry " +
                  Code(config->mDosimetryDeviceCode) + " " + Quoted(config->mDosimetryDeviceName));
  for (size_t block = 0; block < config->mBlocks.size(); ++block) {
    lines.push_back("block " + std::to_string(block) + ":");
    for (const auto& processor : config->mBlocks[block]) {
      lines.push_back("  " + (processor == nullptr ? std::string("null") : ValueMap(*processor)));
    }
  }
  for (const auto& entry : config->mSoftwareVolumeProperties) {
    const SoftwareVolumeProperty& property = *entry.mProperty;
    lines.push_back("software volume " + ClassName(typeid(property)) + " processor " +
                    Code(property.GetProcessorType()) + " parameter " +
                    std::to_string(property.GetVolumeParameterID()) + " occurrence " +
                    std::to_string(entry.mOccurrence));
  }
  for (const auto& entry : config->mThermalVolumeProperties) {
    const ThermalVolumeProperty& property = *entry.mProperty;
    lines.push_back("thermal volume " + ClassName(typeid(property)) + " processor " +
                    Code(property.GetProcessorType()) + " occurrence " + std::to_string(entry.mOccurrence));
  }
  return Quoted(config->mName) + " (" + Name("chain", lines) + ")";
}

// Only the fields a record sets.
std::string Records::Configuration(const SubPortConfiguration* configuration) {
  if (configuration == nullptr) return "null";
  const SubPortConfiguration& c = *configuration;
  std::string text;
  const auto add = [&text](const std::string& name, const std::string& value) {
    text += (text.empty() ? "" : ", ") + name + " " + value;
  };
  if (c.mSubPortID) add("sub-port", Code(c.mSubPortID.Value()));
  if (c.mMinimumVolume) add("min", Float(c.mMinimumVolume.Value()));
  if (c.mMaximumVolume) add("max", Float(c.mMaximumVolume.Value()));
  if (c.mDefaultVolume) add("default", Float(c.mDefaultVolume.Value()));
  if (c.mDSPList) add("dsp", ChainList(c.mDSPList.Value()));
  if (c.mDeviceProperties) {
    const DevicePropertySettingList* list = c.mDeviceProperties.Value();
    add("device properties", list == nullptr ? std::string("null") : Join(*list, [](const DevicePropertySetting& setting) {
      return "[" + Code(setting.mAddress.mSelector) + "/" + Code(setting.mAddress.mScope) + "/" +
             std::to_string(setting.mAddress.mElement) + "] " + Value(setting.mValue) + " undo " +
             Flag(setting.mRecordUndo) + " sync " + Flag(setting.mSetSynchronously);
    }, "[", "]"));
  }
  if (c.mVolumeControlSettings) add("volume control", ValueMap(c.mVolumeControlSettings.Value()));
  return "{" + text + "}";
}

std::string Records::Group(const SubPortConfigurationGroup& group) {
  std::string text;
  if (!group.mSubPortIDs.empty()) text += "ids " + CodeList(group.mSubPortIDs) + " ";
  text += "[";
  for (size_t index = 0; index < group.mConfigurations.size(); ++index) {
    text += (index == 0 ? "" : ", ") + Configuration(group.mConfigurations[index]);
  }
  text += "]";
  if (!group.mExtendedVolumeDescriptions.empty()) {
    text += " volume descriptions " + Join(group.mExtendedVolumeDescriptions, [](const auto& entry) {
              return std::to_string(entry.first) + ": " + VolumeDescription(entry.second);
            });
  }
  return text;
}

std::string EffectsText(uint64_t flags) {
  if (flags == 0) return "effects off";
  std::string text;
  if ((flags & kSystemAudioEffect_LateNightMode) != 0) text += "late night";
  if ((flags & kSystemAudioEffect_VolumeLimit) != 0) text += std::string(text.empty() ? "" : " + ") + "volume limit";
  const uint64_t others = flags & ~uint64_t{kSystemAudioEffect_LateNightMode | kSystemAudioEffect_VolumeLimit};
  if (others != 0) text += " + bits " + std::to_string(others);
  return text;
}

std::string Records::Map(const ConnectionPropertiesMap* map) {
  if (map == nullptr) return "null";
  Lines lines;
  for (const uint32_t side : {kPortConfigurationSide_Source, kPortConfigurationSide_Destination}) {
    for (const auto& [combination, properties] : map->GetSide(side)) {
      lines.push_back(std::string(side == kPortConfigurationSide_Source ? "source" : "destination") + " " +
                      Code(combination.mMode) + " " + EffectsText(combination.mEffectFlags) + ":");
      const auto& p = properties;
      std::string settings;
      const auto add = [&settings](const std::string& name, const std::string& value) {
        settings += (settings.empty() ? "" : ", ") + name + " " + value;
      };
      const auto number = [](uint32_t v) { return std::to_string(v); };
      if (p.mPreferredNumVirtualChannels) add("preferred channels", number(p.mPreferredNumVirtualChannels.Value()));
      if (p.mForcedNumVirtualChannels) add("forced channels", number(p.mForcedNumVirtualChannels.Value()));
      if (p.mForcedChannelLayout) {
        const CorvailChannelLayout& layout = *p.mForcedChannelLayout;
        std::string text = "tag " + std::to_string(layout.mChannelLayoutTag) + " bitmap " +
                           std::to_string(layout.mChannelBitmap) + " labels [";
        for (uint32_t index = 0; index < layout.mNumberChannelDescriptions; ++index) {
          text += (index == 0 ? "" : ", ") + std::to_string(layout.mChannelDescriptions[index].mChannelLabel);
        }
        add("forced layout", text + "]");
      }
      if (p.mVolumeCurveTransferFunction) add("volume curve", number(p.mVolumeCurveTransferFunction.Value()));
      if (p.mFixedBlockSize) add("fixed block size", number(p.mFixedBlockSize.Value()));
      if (!settings.empty()) lines.push_back("  " + settings);
      for (const auto& [subType, group] : p.mSubPortConfigurationGroups) {
        lines.push_back("  sub-type " + (subType == 0 ? std::string("none") : Code(subType)) + ": " + Group(group));
      }
    }
  }
  for (const auto& [mode, properties] : map->GetConnectionProperties()) {
    lines.push_back("connection " + Code(mode) + ": associated port " + Code(properties.mAssociatedPortType));
  }
  if (lines.empty()) return "empty";
  return Name("map", lines);
}

template <class Function>
std::string FilterText(const Function& function, const Function& any) {
  if (!function) return "none";
  return function.target_type() == any.target_type() ? "any" : "own";
}

std::string Records::Alternates(const std::vector<AlternateOXTSpecification>* specifications) {
  if (specifications == nullptr) return "no alternates";
  Lines lines;
  for (const AlternateOXTSpecification& s : *specifications) {
    std::string text = AlternateOXT::GetSpecificationTypeName(s.mType);
    text += ": context " + std::to_string(s.mContextID) + ", ports " + CodeList(s.mPortTypes);
    if (!s.mExcludedPortTypes.empty()) text += ", excluding " + Codes(s.mExcludedPortTypes);
    text += ", optional " + std::to_string(s.mOptional) + ", device " + Code(s.mDeviceType) + ", category " +
            Code(s.mCategory) + ", modes " + CodeList(s.mModes) + ", couple " + Flag(s.mCoupleInputOutput);
    text += ", filters port " + FilterText(s.mPortFilter, AlternateOXTSpecification::AnyPort());
    text += " activation " + FilterText(s.mActivationFilter, AlternateOXTSpecification::AnyActivation());
    text += " category-mode " + FilterText(s.mCategoryModeFilter, AlternateOXTSpecification::AnyCategoryMode());
    text += " routes " + FilterText(s.mRouteFilter, AlternateOXTSpecification::AnyRoutes());
    text += " abstract " + std::string(s.mAbstractRouteFilter ? "own" : "none");
    lines.push_back(text);
  }
  if (lines.empty()) return "no alternates";
  return Name("alternates", lines);
}

template <class T>
std::string FilterOf(const FourCCFilter<T>& filter, const std::function<std::string(T)>& show) {
  std::string text = filter.mKind == kFourCCFilterKind_Require ? "require " : "forbid ";
  return text + Join(filter.mValues, show);
}

std::string DeviceSettings(Records& records, const DeviceModeSettings& s) {
  std::string text;
  const auto add = [&text](const std::string& name, const std::string& value) {
    text += (text.empty() ? "" : ", ") + name + " " + value;
  };
  const auto number = [](uint32_t v) { return std::to_string(v); };
  if (s.mFirstValue) add("first value", Float(s.mFirstValue.Value()));
  if (s.mDSPChainConfigurations) add("dsp", records.ChainList(s.mDSPChainConfigurations.Value()));
  if (s.mPreferredNumVirtualChannels) add("preferred channels", number(s.mPreferredNumVirtualChannels.Value()));
  if (s.mForcedNumVirtualChannels) add("forced channels", number(s.mForcedNumVirtualChannels.Value()));
  if (s.mDriftCompensationAlgorithm) add("drift algorithm", Code(s.mDriftCompensationAlgorithm.Value()));
  if (s.mDriftCompensationQuality) add("drift quality", number(s.mDriftCompensationQuality.Value()));
  if (s.mI2SSwapWorkaround) add("i2s swap", Flag(s.mI2SSwapWorkaround.Value()));
  const auto policies = [&](const char* name, const std::map<uint32_t, Option<uint32_t>>& map) {
    if (map.empty()) return;
    add(name, Join(map, [](const auto& entry) {
          return Code(entry.first) + ": " + (entry.second ? std::to_string(entry.second.Value()) : std::string("-"));
        }));
  };
  policies("stream culling", s.mStreamCullingPolicy);
  policies("sample-rate culling", s.mSampleRateCullingPolicy);
  if (s.mQuerySvcd) add("query svcd", Flag(s.mQuerySvcd.Value()));
  if (s.mFixedBlockSize) add("fixed block size", number(s.mFixedBlockSize.Value()));
  return text.empty() ? "nothing" : text;
}

std::string CategoryModeText(const CategoryModeSettings& s) {
  std::string text;
  const auto add = [&text](const std::string& name, const std::string& value) {
    text += (text.empty() ? "" : ", ") + name + " " + value;
  };
  if (s.mExcludedPortTypes) add("excluded", CodeList(s.mExcludedPortTypes.Value()));
  if (s.mFlagA) add("flag A", Flag(s.mFlagA.Value()));
  if (s.mBeamFormerPreferencesAllowed) add("beam former preferences", Flag(s.mBeamFormerPreferencesAllowed.Value()));
  if (s.mSplitterAllowed) add("splitter", Flag(s.mSplitterAllowed.Value()));
  if (s.mFlagD) add("flag D", Flag(s.mFlagD.Value()));
  if (s.mSupportedPortTypes) add("supported", Codes(s.mSupportedPortTypes.Value()));
  if (s.mKeyedPortTypeSets) {
    add("related", Join(s.mKeyedPortTypeSets.Value(),
                        [](const auto& entry) { return Code(entry.first) + ": " + Codes(entry.second); }));
  }
  if (s.mDisallowBluetooth) add("disallow bluetooth", Flag(s.mDisallowBluetooth.Value()));
  if (s.mFlagE) add("flag E", Flag(s.mFlagE.Value()));
  if (s.mFlagF) add("flag F", Flag(s.mFlagF.Value()));
  return text.empty() ? "nothing" : text;
}

template <class Table, class Show>
void TableLines(Lines& lines, const std::string& name, const Option<const Table*>& table, Show show) {
  if (!table) return;
  if (table.Value() == nullptr) {
    lines.push_back("    " + name + ": null");
    return;
  }
  lines.push_back("    " + name + ": " + Join(*table.Value(), [&show](const auto& entry) {
                    return Code(entry.first) + " " + show(entry.second);
                  }));
}

void VolumeLines(Lines& lines, const RoutingDatabase& database) {
  lines.push_back("system sound volume caps:");
  for (const SystemSoundVolumeCap& cap : database.mVolumeSettings.mSystemSoundVolumeCaps) {
    lines.push_back("  " + Code(cap.mPortType) + " sub-type " + Code(cap.mPortSubType) + ": " + Float(cap.mCap));
  }
  lines.push_back("volume tables:");
  for (const auto& [mode, settings] : database.mVolumeSettings.mModeVolumeSettings) {
    lines.push_back("  mode " + Code(mode) + ":");
    const auto decibels = [](float value) { return Float(value); };
    TableLines(lines, "extended volume descriptions", settings.mExtendedVolumeDescriptions,
               [](uint32_t value) { return std::to_string(value); });
    TableLines(lines, "maximum", settings.mMaximumVolumes, decibels);
    TableLines(lines, "minimum", settings.mMinimumVolumes, decibels);
    TableLines(lines, "default", settings.mDefaultVolumes, decibels);
    TableLines(lines, "codec wind filter", settings.mCodecWindFilter,
               [](uint8_t value) { return std::to_string(+value); });
  }
}

void CategoryLines(Lines& lines, Records& records, uint32_t code, const CategoryInfo& info) {
  lines.push_back("category " + Code(code) + ": type " + Code(info.mType) + ", directions " +
                  std::to_string(+info.mFlags) + ", obeys ringer switch " + Flag(info.mObeysRingerSwitch) +
                  ", policy mute " + Flag(info.mPolicyMuteAllowed) + ", always voice processing " +
                  Flag(info.mAlwaysVoiceProcessing) + ", hidden " + Flag(info.mHidden));
  for (const auto& [mode, settings] : info.mModeSettings) {
    lines.push_back("  mode " + Code(mode) + ": " + CategoryModeText(settings));
  }
  for (const auto& [portType, excluded] : info.mExcludedPortTypesByPortType) {
    lines.push_back("  with " + Code(portType) + " excluded " + Codes(excluded));
  }
  const std::function<std::string(uint32_t)> code32 = Code;
  const std::function<std::string(int32_t)> number = [](int32_t value) { return std::to_string(value); };
  for (const AbstractRoute& route : info.mRoutes) {
    // The default filters, which pass everything, are left out.
    // Unnumbered, so that a row added or removed changes only its own lines.
    std::string head = "  route:";
    if (!route.mModes.mValues.empty() || route.mModes.mKind != kFourCCFilterKind_Forbid) {
      head += " modes " + FilterOf(route.mModes, code32) + ",";
    }
    const FourCCFilter<int32_t>& hearingAid = route.mHearingAidRouteSettingFilter;
    if (!hearingAid.mValues.empty() || hearingAid.mKind != kFourCCFilterKind_Forbid) {
      head += " hearing aid " + FilterOf(hearingAid, number) + ",";
    }
    lines.push_back(head + " " + records.Alternates(route.mAlternateOXTSpecifications));
    for (const AbstractConnection& connection : route.mConnections) {
      std::string text = "    " + Code(connection.mSourcePortType) + " -> " + Code(connection.mDestinationPortType);
      if (connection.mOptional) text += " optional";
      text += ", " + records.Map(connection.mConnectionProperties);
      if (connection.mInclusionPolicy != nullptr) text += ", only " + connection.mInclusionPolicy->Description();
      lines.push_back(text);
    }
    for (const auto& [mode, settings] : route.mPerModeSettings) {
      lines.push_back("    in " + Code(mode) + ": " + DeviceSettings(records, settings));
    }
  }
}

Lines Dump(Records& records, const RoutingDatabase& database, const RoutingHandlerList& handlers,
           const std::string& tuningRoot) {
  sTuningRoot = tuningRoot;
  Lines lines;
  lines.push_back("handlers:");
  for (const auto& pointer : handlers) {
    const RoutingHandler& handler = *pointer;
    lines.push_back("  " + ClassName(typeid(handler)) + ": type " + Code(handler.GetType()) +
                    ", speaker protection " + Flag(handler.UsesSpeakerProtection()));
  }
  lines.push_back("voice processing modes: " + Codes(database.mVoiceProcessingModes));
  lines.push_back("screen-dark disallowed port types: " + Codes(database.mPortTypes));
  lines.push_back("deferred stacking port types: " + Codes(database.mDeferredStackingPortTypes));
  lines.push_back("drift compensation quality: " +
                  Optional<uint32_t>(database.mDriftCompensationQuality, [](uint32_t v) { return std::to_string(v); }));
  lines.push_back("fixed buffer frame sizes: " + Join(database.mFixedBufferFrameSizes, [](const auto& entry) {
                    return Code(entry.first) + " " + std::to_string(entry.second.mAmount) +
                           (entry.second.mUnit == 0 ? " frames" : " ms");
                  }));
  VolumeLines(lines, database);
  for (const auto& [code, info] : database.mCategories) CategoryLines(lines, records, code, info);
  for (std::string& line : records.Blocks()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::vector<std::string> DumpRoutingDatabase(const RoutingDatabase& database, const RoutingHandlerList& handlers,
                                             const std::string& tuningRoot) {
  Records records;
  return Dump(records, database, handlers, tuningRoot);
}

std::vector<const DSPChainConfig*> ChainsOfRoutingDatabase(const RoutingDatabase& database) {
  Records records;
  Dump(records, database, RoutingHandlerList(), std::string());
  return std::vector<const DSPChainConfig*>(records.Chains().begin(), records.Chains().end());
}

}  // namespace ox
