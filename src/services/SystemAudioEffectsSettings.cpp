/*
 * Supplies the shared all-zero settings value and turns a settings value into log text, one
 * four-character code per effect.
 */
#include "services/SystemAudioEffectsSettings.h"

#include "corvail/FourCC.h"
#include "utilities/StringUtilities.h"

namespace ox {

const SystemAudioEffectsSettings& GetDefaultSystemAudioEffectsSettings() {
  static const SystemAudioEffectsSettings sDefault;
  return sDefault;
}

std::string SystemAudioEffectsSettingsToString(const SystemAudioEffectsSettings& settings) {
  // Each effect is tested by its own bit: flags 1 give " lnm" and "!vlt", flags 2 give "!lnm" and
  // " vlt".
  const bool lateNight = (settings.mEffectFlags & kSystemAudioEffect_LateNightMode) != 0;
  const bool volumeLimit = (settings.mEffectFlags & kSystemAudioEffect_VolumeLimit) != 0;
  return "[ LateNightMode: " + FourCCToString(lateNight ? corvail::FourCC(" lnm") : corvail::FourCC("!lnm")) +
         FourCCToString(volumeLimit ? corvail::FourCC(" vlt") : corvail::FourCC("!vlt")) + " ]";
}

}  // namespace ox
