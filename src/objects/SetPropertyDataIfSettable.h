// A property write that leaves an object without the property, or with it read-only, alone. The
// caller's thread, holding what the object's property operations need; never on an IO thread.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"

namespace ox {

class Object;

// Writes the property (no qualifier) only when the object has it and it is settable; 0 when it
// does not, else what the write raises passes on.
CorvailStatus SetPropertyDataIfSettable(Object& inObject, const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                        const void* inData);

}  // namespace ox
