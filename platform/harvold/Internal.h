#pragma once
// Profile sections of each area, parsed before any area changes so a bad file changes nothing.

#include "harvold/DeviceTree.h"
#include "harvold/HID.h"
#include "harvold/PowerSource.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace harvold::detail {

using PropertyTable = std::map<std::string, PropertyValue, std::less<>>;
struct TreeData {
    std::map<std::string, PropertyTable, std::less<>> nodes;  // canonical path -> properties
};
struct HIDServiceData {
    std::uint32_t page = 0;
    std::uint32_t usage = 0;
    std::map<HIDUsage, bool> keys;
};
struct HIDData {
    std::vector<HIDServiceData> services;
};
struct PowerData {
    std::optional<PowerAdapterDetails> adapter;
};

TreeData ParseDeviceTree(const std::string& file, const nlohmann::json& doc);
HIDData ParseHID(const std::string& file, const nlohmann::json& doc);
PowerData ParsePower(const std::string& file, const nlohmann::json& doc);

void CommitDeviceTree(TreeData data);
void CommitHID(HIDData data);
void CommitPower(PowerData data);
void DropHandles();

}  // namespace harvold::detail
