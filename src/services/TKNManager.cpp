#include "services/TKNManager.h"

#include "services/GorvaneLibraryLoader.h"
#include "services/SettingsServices.h"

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

Option<bool> TKNManager::CopyVolumeLimitEnabled() const {
  const services::VolumeLimitPreferences preferences = services::CopyVolumeLimitPreferences();
  return preferences.enabled ? Option<bool>(*preferences.enabled) : Option<bool>();
}

Option<int32_t> TKNManager::CopyVolumeLimitThreshold() const {
  const services::VolumeLimitPreferences preferences = services::CopyVolumeLimitPreferences();
  return preferences.threshold ? Option<int32_t>(*preferences.threshold) : Option<int32_t>();
}

}  // namespace ox
