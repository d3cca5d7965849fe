#include "services/TKNManager.h"

#include "services/GorvaneLibraryLoader.h"

namespace ox {

namespace {
// Answers 1 and fills its argument when the preference is set, else 0.
using ConnectedWiredDeviceIsHeadphoneProc = int (*)(int* outIsHeadphone);
}  // namespace

Option<bool> TKNManager::CopyConnectedWiredDeviceIsHeadphone() const {
  const TeskinManagerTable& table = GorvaneLibraryLoader::LoadTeskinManagerFunctions();
  void* entry = table.mEntries[TeskinManagerTable::kConnectedWiredDeviceIsHeadphone];
  if (entry == nullptr) return {};
  int isHeadphone = 0;
  if (reinterpret_cast<ConnectedWiredDeviceIsHeadphoneProc>(entry)(&isHeadphone) == 0) return {};
  return Option<bool>(isHeadphone != 0);
}

}  // namespace ox
