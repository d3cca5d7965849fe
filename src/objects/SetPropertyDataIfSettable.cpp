/*
 * Forwards a property write after two checks, presence first, so 0 comes back for a finished write
 * and a skipped one.
 */
#include "objects/SetPropertyDataIfSettable.h"

#include "hal/Object.h"

namespace ox {

CorvailStatus SetPropertyDataIfSettable(Object& inObject, const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                        const void* inData) {
  if (!inObject.HasProperty(inAddress) || !inObject.IsPropertySettable(inAddress)) return 0;
  inObject.SetPropertyData(inAddress, 0, nullptr, inDataSize, inData);
  return 0;
}

}  // namespace ox
