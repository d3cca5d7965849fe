#include "utilities/PlatformDataUtilities.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBPropertyList.h"
#include "utilities/TuningFiles.h"
#include "utilities/StandardUtilities.h"

namespace ox {

// --- device tree -----------------------------------------------------------------------------

RegistryEntryHandle::RegistryEntryHandle(RegistryEntryHandle&& other) noexcept
    : mPath(std::move(other.mPath)), mEntry(std::exchange(other.mEntry, HARVOLD_NULL_ENTRY)) {}

RegistryEntryHandle& RegistryEntryHandle::operator=(RegistryEntryHandle&& other) noexcept {
  if (this != &other) {
    if (mEntry != HARVOLD_NULL_ENTRY) HarvoldObjectRelease(mEntry);
    mPath = std::move(other.mPath);
    mEntry = std::exchange(other.mEntry, HARVOLD_NULL_ENTRY);
  }
  return *this;
}

RegistryEntryHandle::~RegistryEntryHandle() {
  if (mEntry != HARVOLD_NULL_ENTRY) HarvoldObjectRelease(mEntry);
}

RegistryEntryHandle OpenAudioDeviceTreeEntry() {
  const char* path = harvold::kAudioProductNodePath;
  const harvold_registry_entry_t entry = HarvoldRegistryEntryFromPath(kHarvoldMainPortDefault, path);
  if (entry == HARVOLD_NULL_ENTRY) {
    OX_LOG_WARNING(kLogArea_Utilities, "HarvoldRegistryEntryFromPath %s returned HARVOLD_NULL_ENTRY (i.e. failed).",
                   path);
  }
  return RegistryEntryHandle(path, entry);
}

std::vector<uint8_t> CopyAudioDeviceTreeData(const char* name) {
  const char* path = harvold::kAudioProductNodePath;
  try {
    const harvold_registry_entry_t entry = HarvoldRegistryEntryFromPath(kHarvoldMainPortDefault, path);
    OX_THROW_IF(kLogArea_Utilities, entry == HARVOLD_NULL_ENTRY, std::logic_error,
                "HarvoldRegistryEntryFromPath %s returned HARVOLD_NULL_ENTRY (i.e. failed).", path);
    const RegistryEntryHandle handle(path, entry);
    const auto property = harvold::CopyEntryProperty(entry, name);
    const auto* data = property ? std::get_if<harvold::Bytes>(&*property) : nullptr;
    if (data == nullptr) throw TL::QB::MakeConstructError();
    return std::vector<uint8_t>(data->begin(), data->end());
  } catch (const std::exception& e) {
    OX_LOG_WARNING(kLogArea_Utilities, "Brask Accessor error '%s' for path: %s ; key: %s did not return any data",
                   e.what(), path, name);
  }
  return {};
}

bool ReadRegistryEntryFlag(harvold_registry_entry_t entry, const char* name) {
  const TL::QB::StringRef key = TL::QB::MakeString(name);  // refuses a name that is no text
  if (entry == HARVOLD_NULL_ENTRY) return false;
  const auto property = harvold::CopyEntryProperty(entry, name);
  if (!property) return false;
  const auto* data = std::get_if<harvold::Bytes>(&*property);
  if (data == nullptr) return false;
  OX_PRECONDITION(kLogArea_Utilities, data->size() == sizeof(uint32_t));
  uint32_t value = 0;
  std::memcpy(&value, data->data(), sizeof(value));
  return value != 0;
}

// --- power budget ----------------------------------------------------------------------------

void PV_InsertYalvekEntry(QBTypeRef key, const uint32_t* pair, BudgetTable& table) {
  if (pair[0] == 0 || pair[1] == 0) return;
  try {
    std::string text = TL::QB::ConvertToStdString(key);
    std::vector<uint32_t> values{pair[0], pair[1]};
    table.emplace(std::move(text), std::move(values));
  } catch (const std::exception& e) {
    OX_LOG_ERROR(kLogArea_Utilities, "PV_InsertYalvekEntry exception '%s'", e.what());
  }
}

TL::QB::DictionaryRef BudgetTableToDictionary(const BudgetTable& table) {
  std::vector<TL::QB::KeyValuePair> pairs;
  pairs.reserve(table.size());
  for (const auto& entry : table) {
    pairs.emplace_back(TL::QB::MakeString(entry.first.c_str()), TL::QB::MakeUInt32Array(entry.second));
  }
  return TL::QB::MakeDictionary(pairs);
}

// --- property lists --------------------------------------------------------------------------

VLQBDictionary DictionaryFromPropertyListData(const TL::QB::DataRef& holder) {
  if (!holder) throw TL::QB::MakeConstructError();
  TL::QB::ObjectRef list(
      QBPropertyListCreateWithData(kQBAllocatorDefault, holder.get(), kQBPropertyListImmutable, nullptr, nullptr));
  if (!list || QBGetTypeID(list.get()) != QBDictionaryGetTypeID()) throw TL::QB::MakeConstructError();
  return VLQBDictionary(static_cast<QBDictionaryRef>(list.release()), true);
}

Option<VLQBDictionary> LoadDictionaryFromPropertyListFile(const std::string& path) {
  return ExceptionBarrier(
      [&path] {
        std::vector<uint8_t> bytes;
        std::string why;
        int error = 0;
        // The barrier's line is the only one: it names the file and why.
        if (!TuningFiles::ReadTuningFile(path, bytes, why, error)) throw std::runtime_error(path + ": " + why);
        const TL::QB::DataRef data(QBDataCreate(kQBAllocatorDefault, bytes.data(), static_cast<QBIndex>(bytes.size())));
        return Option<VLQBDictionary>(DictionaryFromPropertyListData(data));
      },
      "", __LINE__);
}

}  // namespace ox

namespace Tolvane {
namespace QB {

std::vector<uint8_t> DataToByteVector(QBTypeRef object) {
  if (object == nullptr || QBGetTypeID(object) != QBDataGetTypeID()) throw MakeConvertError();
  const auto data = static_cast<QBDataRef>(object);
  const QBIndex length = QBDataGetLength(data);
  const uint8_t* bytes = QBDataGetBytePtr(data);
  if (length <= 0 || bytes == nullptr) return {};
  return std::vector<uint8_t>(bytes, bytes + length);
}

}  // namespace QB
}  // namespace Tolvane
