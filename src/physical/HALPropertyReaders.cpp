#include "physical/HALPropertyReaders.h"

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"

namespace ox {

HALPropertyResult<uint32_t> HALGetPropertyValue(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                                uint32_t inQualifierDataSize, const void* inQualifierData) {
  if (!CorvailObjectHasProperty(inObjectID, &inAddress)) {
    return {static_cast<CorvailStatus>(corvail::FourCC("who?")), {}};
  }
  uint32_t size = 0;
  if (CorvailObjectGetPropertyDataSize(inObjectID, &inAddress, inQualifierDataSize, inQualifierData, &size) != 0 ||
      size == 0) {
    return {static_cast<CorvailStatus>(corvail::FourCC("what")), {}};
  }
  uint32_t value = 0;
  uint32_t ioSize = sizeof(value);
  const CorvailStatus status =
      CorvailObjectGetPropertyData(inObjectID, &inAddress, inQualifierDataSize, inQualifierData, &ioSize, &value);
  if (status != 0) return {status, {}};
  return {0, Option<uint32_t>(value)};
}

}  // namespace ox
