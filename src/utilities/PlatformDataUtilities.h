// Facts the plug-in reads from the platform: the device tree's audio entry and its flags, the
// power budget table gathered from it, and framework data turned into dictionaries and bytes.
// Stateless and reentrant, no locks; host request, listener and work-queue threads. Not for IO
// threads (everything here allocates).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fennick/QBBase.h"
#include "harvold/DeviceTree.h"
#include "utilities/Option.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

// A device-tree entry opened by path; mEntry is 0 when the lookup failed. Releases the entry
// when it goes away, so it moves but does not copy.
class RegistryEntryHandle {
 public:
  RegistryEntryHandle(std::string path, harvold_registry_entry_t entry) noexcept
      : mPath(std::move(path)), mEntry(entry) {}
  RegistryEntryHandle(RegistryEntryHandle&& other) noexcept;
  RegistryEntryHandle& operator=(RegistryEntryHandle&& other) noexcept;
  RegistryEntryHandle(const RegistryEntryHandle&) = delete;
  RegistryEntryHandle& operator=(const RegistryEntryHandle&) = delete;
  ~RegistryEntryHandle();

  const std::string& Path() const noexcept { return mPath; }
  harvold_registry_entry_t Entry() const noexcept { return mEntry; }

 private:
  std::string mPath;
  harvold_registry_entry_t mEntry;
};

// The audio product entry of the device tree; a missing one is logged and yields entry 0.
RegistryEntryHandle OpenAudioDeviceTreeEntry();
// The bytes of a data property of the audio product entry. Any failure (no entry, no such
// property, not data) is logged and gives no bytes.
std::vector<uint8_t> CopyAudioDeviceTreeData(const char* name);
// A 4-byte data property as a flag. Entry 0, no such property or one that is not data: false.
// Data of another length is a precondition failure.
bool ReadRegistryEntryFlag(harvold_registry_entry_t entry, const char* name);

// Power budget values by key, two numbers per entry, in key order.
using BudgetTable = std::map<std::string, std::vector<uint32_t>>;
// Files {pair[0], pair[1]} under the key's text unless either is 0 or the key is filed already.
// Standard exceptions are logged and leave the table as it was.
void PV_InsertYalvekEntry(QBTypeRef key, const uint32_t* pair, BudgetTable& table);
// key -> array of numbers; the caller owns the dictionary.
TL::QB::DictionaryRef BudgetTableToDictionary(const BudgetTable& table);

// A property list's dictionary; "Could not construct" for null data, data that does not parse
// or a list that is not a dictionary.
VLQBDictionary DictionaryFromPropertyListData(const TL::QB::DataRef& holder);
// Never throws: failures are logged and give no dictionary.
Option<VLQBDictionary> LoadDictionaryFromPropertyListFile(const std::string& path);

}  // namespace ox

namespace Tolvane {
namespace QB {

// A copy of a data object's bytes; "Could not convert" for null or another kind of object.
std::vector<uint8_t> DataToByteVector(QBTypeRef object);

}  // namespace QB
}  // namespace Tolvane
