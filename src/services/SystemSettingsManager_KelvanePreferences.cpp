// The settings manager's answers read straight from the preferences on each call. Kept apart from
// the manager's state so that stream code can ask them without pulling in the routing engine.
#include "corvail/CorvailTypes.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

uint32_t SystemSettingsManager_Kelvane::GetMultiChannelCullingPolicy() {
  const uint32_t fallback = TXGetSInt64Answer("DeviceClassNumber", 0) == 4 ? 3u : 0u;
  int32_t value = 0;
  if (!RunTimeDefaults::GetAppIntegerOrBoolean("surround_sound", "quarnell.preferences-sounds", value)) return fallback;
  if (value >= 3 && value <= 6) return static_cast<uint32_t>(value);
  OX_LOG_ERROR(kLogArea_SystemSettingsManager, "Invalid multichannel culling policy %d; using %u", value, fallback);
  return fallback;
}

uint32_t SystemSettingsManager_Kelvane::GetHighQualityAudioPreference() {
  int32_t value = 1;
  if (RunTimeDefaults::GetAppIntegerOrBoolean("highQuality-enabled", "quarnell.preferences-sounds", value) && value == 0) {
    return corvail::FourCC("hqof");
  }
  return corvail::FourCC("hqau");
}

}  // namespace ox
