// The product's graph configuration file: where it lies and how it is read into named chain
// presets. Read once, while the routing database is built (the factory's one-time
// initialisation); the result is only read afterwards. Never on an IO thread.
#pragma once

#include <string>

#include "fennick/QBBase.h"
#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

// The configurations by name, and the folders and file prefix they share.
struct GraphConfigMap {
  ChainPresetMap configurations;
  DSPGraphConfigCommonData commonData;
};

// <tuning root>/<acoustic ID or hardware model>/OXT/graph_configurations.plist, or
// nospp_graph_configurations.plist while voice-assistant ducking for the speaker is on. Asks both
// on every call.
std::string GetGraphConfigMapPath();

// Throws what reading or parsing fails with, after logging it with the path; one bad
// configuration fails the whole file.
GraphConfigMap LoadGraphConfigMap(const std::string& inPath);

// One configuration dictionary; its name field stays empty.
DSPGraphConfigData ParseDSPGraphConfigData(QBDictionaryRef inConfiguration);

}  // namespace ox
