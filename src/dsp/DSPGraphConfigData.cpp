/*
 * Builds the configuration of a one-block DSP chain from one named record. CreateDSPChainConfig
 * fills a processor map in stages: the graph path and name, strips and presets, bus counts, then
 * the record's property actions. The block is made from that map, and only then do the
 * volume-command actions work on the chain configuration. Strip and preset files are not read
 * along the way: generators carry their paths and read them when evaluated. Graph settings gather
 * under 'dprp' through MergeDSPProperties, while bus data sits at the top level of the map.
 */
#include "dsp/DSPGraphConfigData.h"

#include <cstddef>
#include <filesystem>

#include "dsp/DSPChainConfig.h"
#include "dsp/DSPGraphConfig_Actions.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "utilities/Log.h"
#include "utilities/PlatformDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kProcessorType = FourCC("dprt");
constexpr uint32_t kProcessorProperties = FourCC("dprp");

std::string InFolder(const std::string& inFolder, const std::string& inFileName) {
  return (std::filesystem::path(inFolder) / inFileName).string();
}

// The file's root dictionary, or none when it cannot be read (logged by the barrier).
TL::QB::DictionaryRef ReadDictionaryFile(const std::string& inPath) {
  TL::QB::DictionaryRef root;
  ExceptionBarrier(
      [&] {
        const Option<VLQBDictionary> loaded = LoadDictionaryFromPropertyListFile(inPath);
        // The option can be empty, or hold a null dictionary; both leave root null, as does an
        // exception stopped by the barrier.
        if (loaded.HasValue() && loaded.Value().Get() != nullptr) {
          // Retained because loaded goes away when the lambda ends, while root is returned to the
          // caller.
          root = TL::QB::DictionaryRef(loaded.Value().Get(), TL::QB::kRetain);
        }
      },
      __FILE__, __LINE__);
  return root;
}

}  // namespace

// Traced for one key added three times with A, B and C: the entry is A, then [{key: A}, {key: B}],
// then that list with {key: C} at its end. Insertion order is therefore kept.
void MergeDSPProperties(VariTypeMap& ioProcessor, const VariTypeMap& inProperties) {
  auto properties = ioProcessor.find(kProcessorProperties);
  if (properties == ioProcessor.end()) properties = ioProcessor.emplace(kProcessorProperties, VariTypeMap()).first;
  VariTypeMap& map = properties->second.GetMap();
  for (const auto& entry : inProperties) {
    const auto present = map.find(entry.first);
    if (present == map.end()) {
      map.emplace(entry.first, entry.second);
      continue;
    }
    const VariTypeMap added{{entry.first, entry.second}};
    // A list is taken as the sign that the key has repeated before, so a first value must not
    // itself be a list.
    if (present->second.GetType() == kVariTypeList) {
      present->second.GetList().push_back(VariType(added));
    } else {
      // The old value is copied into its own map before the assignment below replaces it.
      const VariTypeMap first{{entry.first, present->second}};
      present->second = VariType(VariTypeList{VariType(first), VariType(added)});
    }
  }
}

void AddDSPProperty(uint32_t inID, const VariType& inValue, VariTypeMap& ioProcessor) {
  MergeDSPProperties(ioProcessor, VariTypeMap{{inID, inValue}});
}

std::string JoinStrings(const std::vector<std::string>& inStrings, const std::string& inSeparator) {
  std::string joined;
  // The separator goes in front of each string but the first, so {"a", "b"} with ", " gives "a, b"
  // and an empty vector gives "".
  for (size_t i = 0; i < inStrings.size(); ++i) joined += (i == 0 ? "" : inSeparator) + inStrings[i];
  return joined;
}

VariTypeMapGenerator PropertyPlistGenerator(const std::string& inPath, uint32_t inID) {
  // Path and ID are captured by value, since the generator outlives this call's arguments. Each
  // evaluation reads the file again.
  return [inPath, inID]() {
    OX_LOG_DETAILS(kLogArea_DSP, "Loading plist for property %s from path %s", FourCCToString(inID).c_str(),
                   inPath.c_str());
    const TL::QB::DictionaryRef root = ReadDictionaryFile(inPath);
    if (!root) {
      OX_LOG_ERROR(kLogArea_DSP, "Loading plist for property %s from path %s was invalid", FourCCToString(inID).c_str(),
                   inPath.c_str());
      return VariTypeMap();
    }
    return VariTypeMap{{inID, VariType(root.get())}};
  };
}

VariTypeMapGenerator BoxPresetGenerator(const std::string& inPath, const std::string& inBoxName) {
  return [inPath, inBoxName]() {
    OX_LOG_DETAILS(kLogArea_DSP, "Loading preset for box %s from path %s", inBoxName.c_str(), inPath.c_str());
    const TL::QB::DictionaryRef root = ReadDictionaryFile(inPath);
    if (!root) {
      OX_LOG_ERROR(kLogArea_DSP, "Loading plist for preset from path %s returned invalid", inPath.c_str());
      return VariTypeMap();
    }
    // The box name travels beside the file's dictionary because the presets of all boxes share the
    // one key 'bxps'.
    const TL::QB::DictionaryRef preset = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
        TL::QB::KeyValuePair(TL::QB::MakeString("BoxName"), TL::QB::MakeString(inBoxName.c_str())),
        TL::QB::KeyValuePair(TL::QB::MakeString("Preset"), TL::QB::ObjectRef(root))});
    return VariTypeMap{{FourCC("bxps"), VariType(preset.get())}};
  };
}

DSPChainConfig CreateDSPChainConfig(const DSPGraphConfigData& inData, const DSPGraphConfigCommonData& inCommonData) {
  const std::string& prefix = inCommonData.tuningFilePrefix;
  VariTypeMap processor{{kProcessorType, VariType(FourCC("dspg"))}};
  // With prefix "A_" and graph "g" the path is "A_g.dspg" inside the tuning folder.
  AddDSPProperty(FourCC("dspg"), VariType(InFolder(inCommonData.tuningPath, prefix + inData.graph + ".dspg")), processor);
  // An explicit name wins and gets no prefix. With neither name nor mrstrip the name is empty, and
  // 'gnam' is still added.
  const std::string name = !inData.name.empty() ? inData.name : !inData.mrstrip.empty() ? prefix + inData.mrstrip : "";
  AddDSPProperty(FourCC("gnam"), VariType(name), processor);

  DSPChainConfig config;
  InitDSPChainConfig(config, name, inData.chainType);
  if (!inData.mrstrip.empty()) {
    const std::string path = InFolder(inCommonData.tuningPath, prefix + inData.mrstrip + ".mrstrip");
    AddDSPProperty(FourCC("mrsp"), VariType(PropertyPlistGenerator(path, FourCC("mrsp"))), processor);
  }
  if (!inData.propstrip.empty()) {
    const std::string path = InFolder(inCommonData.tuningPath, prefix + inData.propstrip + ".propstrip");
    AddDSPProperty(FourCC("prsp"), VariType(PropertyPlistGenerator(path, FourCC("prsp"))), processor);
  }
  // The map is walked in box-name order, which fixes the order of the 'bxps' entries. Unlike the
  // strips, preset files bring their own extension and live in the preset folder.
  for (const auto& preset : inData.presets) {
    const std::string path = InFolder(inCommonData.presetPath, prefix + preset.second);
    AddDSPProperty(FourCC("bxps"), VariType(BoxPresetGenerator(path, preset.first)), processor);
  }

  if (!inData.busChannelCounts.empty()) {
    VariTypeMap perBus;
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    // For counts {(2, 2), (0, 1)} this gives 'dpio' {0: [2, 2], 1: [0, 1]}, 'dbic' 1 and 'dboc' 2:
    // a bus with no channels in a direction keeps its index but is not counted there.
    for (size_t bus = 0; bus < inData.busChannelCounts.size(); ++bus) {
      const auto& counts = inData.busChannelCounts[bus];
      perBus.emplace(static_cast<uint32_t>(bus), VariType(VariTypeList{VariType(counts.first), VariType(counts.second)}));
      if (counts.first != 0) ++inputs;
      if (counts.second != 0) ++outputs;
    }
    processor.insert_or_assign(FourCC("dpio"), VariType(perBus));
    processor.insert_or_assign(FourCC("dbic"), VariType(inputs));
    processor.insert_or_assign(FourCC("dboc"), VariType(outputs));
    if (inData.busCount) {
      OX_LOG_WARNING(kLogArea_RoutingUtilities,
                     "Configuration data for graph %s specified per-bus channel counts and separate bus count.  Only "
                     "the first field will be used",
                     name.c_str());
    }
  } else if (inData.busCount) {
    // Only the numbers of buses are known here, so 'dpio' stays absent.
    processor.insert_or_assign(FourCC("dbic"), VariType(inData.busCount->first));
    processor.insert_or_assign(FourCC("dboc"), VariType(inData.busCount->second));
  }

  const auto& propertyActions = DSPGraphConfig_Actions::PropertyActions();
  // Order matters: some actions keep the first value written to a top-level key, and repeated
  // 'dprp' keys are listed in the order they arrive.
  for (const DSPGraphConfigProperty& property : inData.properties) {
    OX_LOG_INFO(kLogArea_RoutingUtilities, "Running action for property: %s", FourCCToString(property.ID).c_str());
    const auto action = propertyActions.find(property.ID);
    OX_PRECONDITION(kLogArea_Utilities, action != propertyActions.end());
    action->second(static_cast<QBDictionaryRef>(property.Info.get()), inCommonData, processor);
  }
  // This has to follow the property actions, as the block is built from the map as it stands now.
  // The volume actions below receive the configuration and not the map.
  config.mBlocks.push_back({std::make_shared<const DSPBlockConfig>(processor)});

  const auto& volumeActions = DSPGraphConfig_Actions::VolumeCommandActions();
  for (const uint32_t code : inData.volumeCommands) {
    const auto action = volumeActions.find(code);
    OX_PRECONDITION(kLogArea_Utilities, action != volumeActions.end());
    action->second(inData, inCommonData, config);
  }
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Created DSPChainConfig with %lu software volume properties, and with map: %s",
              static_cast<unsigned long>(config.mSoftwareVolumeProperties.size()),
              JoinStrings(VariTypeDescription(processor), "\n").c_str());
  return config;
}

DSPChainConfig DSPGraphConfigData::GetDSPChainConfig(
    const std::unordered_map<std::string, DSPGraphConfigData>& inConfigurations, const std::string& inName,
    const DSPGraphConfigCommonData& inCommonData) {
  const auto found = inConfigurations.find(inName);
  if (found == inConfigurations.end()) {
    // An unknown name is no failure: the result has an empty name and gets no block here.
    DSPChainConfig config;
    InitDSPChainConfig(config, "", FourCC("dflt"));
    return config;
  }
  return CreateDSPChainConfig(found->second, inCommonData);
}

uint32_t ToFourCC(QBTypeRef inValue) {
  if (inValue != nullptr && QBGetTypeID(inValue) == QBNumberGetTypeID()) {
    const boost::optional<uint32_t> number = TL::QB::NumberToOptionalUInt32(inValue);
    // A number that does not convert to 32 unsigned bits gives 0, the same as a value of another
    // kind.
    return number ? *number : 0;
  }
  if (inValue != nullptr && QBGetTypeID(inValue) == QBStringGetTypeID()) {
    const std::string text = TL::QB::ConvertToStdString(inValue);
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) {
      // The "ab" string becomes 0x61620000. The cast to uint8_t keeps a character above 0x7F from
      // being sign-extended over the bytes already shifted in.
      code = (code << 8) | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0u);
    }
    return code;
  }
  return 0;
}

}  // namespace ox
