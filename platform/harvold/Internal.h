#pragma once
// Profile sections of each area, parsed before any area changes so a bad file changes nothing.

#include "harvold/DeviceTree.h"
#include "harvold/HID.h"
#include "harvold/PowerSource.h"

#include "tellix/Profile.h"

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

// Each section of a document whose keys and kinds were checked (Harvold.cpp); ProfileError for
// what the keys do not say.
TreeData ParseDeviceTree(const tellix::ProfileDocument& doc);
HIDData ParseHID(const tellix::ProfileDocument& doc);
PowerData ParsePower(const tellix::ProfileDocument& doc);

void CommitDeviceTree(TreeData data);
void CommitHID(HIDData data);
void CommitPower(PowerData data);
void DropHandles();

}  // namespace harvold::detail
