// Reading and writing the plain values of the plug-in object's property data. Any thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "fennick/QBBase.h"

namespace ox {

inline void WriteUInt32(void* outData, uint32_t inValue) { std::memcpy(outData, &inValue, sizeof(inValue)); }
inline uint32_t ReadUInt32(const void* inData) {
  uint32_t value = 0;
  std::memcpy(&value, inData, sizeof(value));
  return value;
}

// A reference a client handed over names an object only when it is one alive here, of the kind.
inline bool IsLiveObjectOfType(const void* inCandidate, QBTypeID inType) {
  return inCandidate != nullptr && QBDebugIsObject(inCandidate) && QBGetTypeID(inCandidate) == inType;
}

}  // namespace ox
