// How the host-facing entries turn a call that may throw into a status: 0 when it returns, a
// VLException's own status, 'what' for anything else. Logs nothing (a throw logs where it is
// thrown); any thread, no state.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "utilities/StandardUtilities.h"

namespace ox {

template <class Body>
CorvailStatus StatusOfCall(Body&& inBody) noexcept {
  try {
    inBody();
    return 0;
  } catch (const VLException& e) {
    return e.GetStatus();
  } catch (...) {
    return kCorvailHardwareUnspecifiedError;
  }
}

// An object's answer to the host's size and data questions, as a status: the object kinds of the
// property protocol (HP_Object, Object) share these.
template <class Object>
uint32_t PropertyDataSizeOrZero(const Object& inObject, const CorvailPropertyAddress& inAddress,
                                uint32_t inQualifierDataSize, const void* inQualifierData) noexcept {
  try {
    return inObject.GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  } catch (...) {
    return 0;
  }
}

template <class Object>
CorvailStatus PropertyDataStatus(const Object& inObject, const CorvailPropertyAddress& inAddress,
                                 uint32_t inQualifierDataSize, const void* inQualifierData, uint32_t& ioDataSize,
                                 void* outData) noexcept {
  return StatusOfCall(
      [&] { inObject.GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData); });
}

}  // namespace ox
