// Reads of host objects' properties that hand back the value with a status and never throw:
// has-property, size, then the read. No state, no lock, no log; any thread but IO threads.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "utilities/Option.h"

namespace ox {

template <class T>
struct HALPropertyResult {
  CorvailStatus status;
  Option<T> value;  // present exactly when status is 0
};

// 'who?' when the object lacks the property, 'what' when it has no data, else the read's status.
// At most the value's own 4 bytes are read.
HALPropertyResult<uint32_t> HALGetPropertyValue(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                                uint32_t inQualifierDataSize = 0,
                                                const void* inQualifierData = nullptr);

}  // namespace ox
