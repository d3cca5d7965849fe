// Reads of objects' properties as a client of the host makes them. Main thread only (the runner
// and what prints its state); no state of their own.
#pragma once

#include "PropertyValue.h"
#include "corvail/CorvailHardware.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace orvexhost {

bool IsDeviceClass(CorvailClassID c);

// Reads a whole property; the host's status when it refuses.
CorvailStatus ReadProperty(CorvailObjectID id, const CorvailPropertyAddress& a, const PropertyData& qualifier,
                           std::vector<uint8_t>* out);

template <typename T>
bool ReadScalar(CorvailObjectID id, CorvailPropertySelector selector, CorvailPropertyScope scope, T* out) {
  const CorvailPropertyAddress a = {selector, scope, kCorvailObjectPropertyElementMaster};
  uint32_t size = sizeof(T);
  return CorvailObjectHasProperty(id, &a) &&
         CorvailObjectGetPropertyData(id, &a, 0, nullptr, &size, out) == kCorvailHardwareNoError && size == sizeof(T);
}

std::vector<CorvailObjectID> ReadIDs(CorvailObjectID id, CorvailPropertySelector selector, CorvailPropertyScope scope);

// The framework object the object answers at the master element as JSON (the reference handed
// over is released); null when it has no such property or answers no live framework object.
nlohmann::json ReadFrameworkValue(CorvailObjectID id, CorvailPropertySelector selector, CorvailPropertyScope scope);

}  // namespace orvexhost
