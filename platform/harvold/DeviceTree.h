#pragma once
// Device-tree entries by path ("HarvoldDeviceTree:/product/audio") and their properties.
// Any non-IO thread; the tree's mutex guards nodes and the handle table. Reads are live: an
// entry names a path, so a test's change is seen by the next read.

#include "harvold/Harvold.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace harvold {

using PropertyValue = std::variant<std::string, Bytes, std::int64_t>;

inline constexpr const char* kDeviceTreePlane = "HarvoldDeviceTree";
inline constexpr const char* kAudioProductNodePath = "HarvoldDeviceTree:/product/audio";

class RegistryEntry {
public:
    // Nothing when the path is malformed or no such node exists.
    static std::optional<RegistryEntry> FromPath(std::string_view path);

    const std::string& Path() const { return mPath; }
    std::string Name() const;  // last path component; "" for a plane's root

    bool Exists() const;  // false once the node is removed
    std::optional<PropertyValue> CopyProperty(std::string_view name) const;
    std::optional<Bytes> CopyDataProperty(std::string_view name) const;
    std::optional<std::string> CopyStringProperty(std::string_view name) const;
    std::optional<std::int64_t> CopyNumberProperty(std::string_view name) const;
    std::vector<std::string> PropertyNames() const;

    std::optional<RegistryEntry> GetChild(std::string_view name) const;
    std::vector<RegistryEntry> Children() const;  // by name
    std::optional<RegistryEntry> Parent() const;

private:
    explicit RegistryEntry(std::string path) : mPath(std::move(path)) {}
    std::string mPath;
};

// Test controls. Setting a property creates the node and its ancestors.
void SetProperty(std::string_view path, std::string_view name, PropertyValue value);
void RemoveProperty(std::string_view path, std::string_view name);
void RemoveEntry(std::string_view path);  // with its descendants

// Canonical form "Plane:/a/b" (empty components dropped), or nothing when malformed.
std::optional<std::string> CanonicalRegistryPath(std::string_view path);

}  // namespace harvold

// Handle-style calls. Handles are issued here; an unknown or released handle answers nothing.
using harvold_registry_entry_t = std::uint32_t;
using harvold_port_t = std::uint32_t;
inline constexpr harvold_registry_entry_t HARVOLD_NULL_ENTRY = 0;
inline constexpr harvold_port_t kHarvoldMainPortDefault = 0;

harvold_registry_entry_t HarvoldRegistryEntryFromPath(harvold_port_t mainPort, const char* path);
int HarvoldObjectRelease(harvold_registry_entry_t entry);  // 0, or -1 for an unknown handle

namespace harvold {
std::optional<RegistryEntry> EntryForHandle(harvold_registry_entry_t entry);
std::optional<PropertyValue> CopyEntryProperty(harvold_registry_entry_t entry, std::string_view name);
std::size_t OpenHandleCount();  // tests check that every opened entry was released
}  // namespace harvold
