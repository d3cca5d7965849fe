// The system audio effects the settings manager follows (late night, volume limit) with their value
// word: a plain value read by the settings manager and keyed on by the routing database's
// connection properties. Any thread but IO threads; no locks.
#pragma once

#include <cstdint>
#include <string>

namespace ox {

enum : uint64_t {
  kSystemAudioEffect_LateNightMode = 1u << 0,
  kSystemAudioEffect_VolumeLimit = 1u << 1,
};

struct SystemAudioEffectsSettings {
  uint64_t mEffectFlags = 0;
  uint32_t mValue = 0;  // carried along; no comparison looks at it
};

// All zero, made on first use.
const SystemAudioEffectsSettings& GetDefaultSystemAudioEffectsSettings();
std::string SystemAudioEffectsSettingsToString(const SystemAudioEffectsSettings& settings);

}  // namespace ox
