// Readers of a chain preset's actions for the preset tests.
#pragma once

#include <cstdint>
#include <vector>

#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/TolvaneQB.h"

namespace ox {

inline std::vector<uint32_t> ActionIDs(const DSPGraphConfigData& inPreset) {
  std::vector<uint32_t> ids;
  for (const auto& action : inPreset.properties) ids.push_back(action.ID);
  return ids;
}

// The value under inKey of the dictionary of the preset's action inAction; null without one.
inline QBTypeRef ActionValue(const DSPGraphConfigData& inPreset, uint32_t inAction, const char* inKey) {
  for (const auto& action : inPreset.properties) {
    if (action.ID == inAction && action.Info) {
      return TL::QB::FindValue(static_cast<QBDictionaryRef>(action.Info.get()), inKey);
    }
  }
  return nullptr;
}

}  // namespace ox
