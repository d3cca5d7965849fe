// The default-mode rule that every per-mode lookup of the routing model shares: the requested
// mode first, then 'imdf' once, field by field. Pure reads; any thread but IO threads (logs).
#pragma once

#include <cstdint>

#include "routing/model/ConnectionPropertiesMap.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

namespace ox {

// pick(record) answers an Option (or anything testable as bool) for one mode's record.
template <class Result, class Map, class Pick>
Result FindForModeOrDefault(const Map& map, uint32_t mode, Pick pick) {
  const auto record = map.find(mode);
  if (record != map.end()) {
    Result found = pick(record->second);
    if (found) return found;
  }
  if (mode == kRoutingDefaultMode) return Result();
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Did not find entry for current mode: %s, looking in default mode instead.",
                  FourCCToString(mode).c_str());
  return FindForModeOrDefault<Result>(map, kRoutingDefaultMode, pick);
}

// The same for a field that is itself an Option of the record.
template <class Map, class Field>
auto FindFieldForModeOrDefault(const Map& map, uint32_t mode, Field field) {
  using Result = std::decay_t<decltype(map.begin()->second.*field)>;
  return FindForModeOrDefault<Result>(map, mode, [field](const auto& record) { return Result(record.*field); });
}

}  // namespace ox
