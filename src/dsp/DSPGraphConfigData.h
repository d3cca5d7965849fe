// The records of a graph configuration file: the file's common data (where its graphs, strips and
// presets live) and one configuration per name, each describing one graph-based DSP chain.
// Value types built on the routing-database thread and only read afterwards; the framework
// objects they hold are retained and shared by copies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VariType.h"

namespace ox {

class DSPChainConfig;

struct DSPGraphConfigCommonData {
  std::string tuningFilePrefix;
  std::string tuningPath;  // the graphs and their strips
  std::string presetPath;  // the box presets
};

// A property action to run on the graph's configuration, with its "Info" dictionary (may be none).
struct DSPGraphConfigProperty {
  DSPGraphConfigProperty() = default;
  DSPGraphConfigProperty(uint32_t inID, TL::QB::ObjectRef inInfo) : ID(inID), Info(std::move(inInfo)) {}
  uint32_t ID = 0;
  TL::QB::ObjectRef Info;
};

struct DSPGraphConfigData {
  std::string graph;
  std::string name;  // empty: the common prefix plus mrstrip
  std::string mrstrip;
  std::string propstrip;  // empty: none
  uint32_t chainType = corvail::FourCC("dflt");
  std::vector<DSPGraphConfigProperty> properties;  // run in order
  TL::QB::ObjectRef volumeInfo;
  std::vector<uint32_t> volumeCommands;
  std::map<std::string, std::string> presets;  // box name -> preset file
  std::vector<std::pair<uint32_t, uint32_t>> busChannelCounts;  // (inputs, outputs), bus 0 first
  std::optional<std::pair<uint32_t, uint32_t>> busCount;  // (input buses, output buses)

  // The chain configuration of the named record, made anew on each call (its actions run again);
  // the default chain configuration for a name the configurations lack.
  static DSPChainConfig GetDSPChainConfig(const std::unordered_map<std::string, DSPGraphConfigData>& inConfigurations,
                                          const std::string& inName, const DSPGraphConfigCommonData& inCommonData);
};

using ChainPresetMap = std::unordered_map<std::string, DSPGraphConfigData>;

// One block with the graph as its one processor, described by the processor property map; the
// property and volume-command actions shape it. "Precondition failure." for an action code
// without an action.
DSPChainConfig CreateDSPChainConfig(const DSPGraphConfigData& inData, const DSPGraphConfigCommonData& inCommonData);

// Merges into the map's 'dprp' (made when absent): a key's first value is kept as it is; a second
// value makes the entry a list of one-entry maps [{key: first}, {key: second}], and later ones are
// appended to it as one-entry maps.
void MergeDSPProperties(VariTypeMap& ioProcessor, const VariTypeMap& inProperties);
void AddDSPProperty(uint32_t inID, const VariType& inValue, VariTypeMap& ioProcessor);
std::string JoinStrings(const std::vector<std::string>& inStrings, const std::string& inSeparator);

// Generators the chain builder evaluates: {ID: the file's root dictionary}, or an empty map when
// the file cannot be read; and {'bxps': {"BoxName", "Preset"}} for one box's preset file.
VariTypeMapGenerator PropertyPlistGenerator(const std::string& inPath, uint32_t inID);
VariTypeMapGenerator BoxPresetGenerator(const std::string& inPath, const std::string& inBoxName);

// A configuration's code: a number's value, a string's first four characters (the first the most
// significant; missing ones are zero bytes), 0 for anything else.
uint32_t ToFourCC(QBTypeRef inValue);

}  // namespace ox
