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

namespace ox {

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
};

using ChainPresetMap = std::unordered_map<std::string, DSPGraphConfigData>;

}  // namespace ox
