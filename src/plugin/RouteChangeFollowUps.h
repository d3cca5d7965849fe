// What the route-change follow-ups of the plug-in object share: the voice-assistant input source
// they report, the shared Tamber state's reset, and property calls on published objects that
// answer a status instead of throwing. Host request threads; never an IO thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "corvail/CorvailTypes.h"
#include "utilities/Option.h"

namespace ox {

class HP_Object;

// The input source the voice assistant uses: 'sidf', 'sisd', 'sobi', 'sedi' or 'sino', and the
// UUID of an out-of-band source's device (empty when there is none).
struct ActivationInputSource {
  uint32_t mSource = 0;
  std::string mUUID;
};

// Clears the keep-VolumeLimit-chain flag, and the cached personal-media bit unless the personal
// audio settings still hold it. The caller holds the Global Routing Mutex.
void ClearTamberState();

// The object's own answer; a VLException answers whether its status is not 0, any other
// exception true.
bool HasPropertyNoThrow(const HP_Object& inObject, const CorvailPropertyAddress& inAddress);
// 0, the VLException's status, or 'what' for any other exception.
CorvailStatus SetPropertyDataNoThrow(HP_Object& ioObject, const CorvailPropertyAddress& inAddress,
                                     uint32_t inQualifierDataSize, const void* inQualifierData, uint32_t inDataSize,
                                     const void* inData);
// {'who?', none} without the property; otherwise the status of the size and 4-byte reads.
std::pair<CorvailStatus, Option<uint32_t>> GetUInt32PropertyNoThrow(const HP_Object& inObject,
                                                                    const CorvailPropertyAddress& inAddress);
// Writes the value to {'xzll', scope, element}; a refusal is thrown as a VLException with its
// status, so the answer is always 0.
CorvailStatus SetZLLProperty(HP_Object& ioObject, uint32_t inScope, uint32_t inElement, const uint32_t* inValue);

}  // namespace ox
