// The checks that come before a published object's property answer, in the order callers make
// them: presence ('who?'), qualifier size against pointer, data pointer, size ('!siz'),
// settable ('nope'). Each logs its error line in the utilities area first, then throws
// VLException. Any non-IO thread; no state.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"

namespace ox {

void CheckPropertySupported(bool inHasProperty, const CorvailPropertyAddress& inAddress);
void CheckPropertyQualifier(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                            const void* inQualifierData);
void CheckPropertyDataPointer(const char* inName, const void* inData, const CorvailPropertyAddress& inAddress);
void CheckPropertyDataSizeExact(const CorvailPropertyAddress& inAddress, uint32_t inPassed, uint32_t inRequired);
void CheckPropertyDataSizeMinimum(const CorvailPropertyAddress& inAddress, uint32_t inPassed, uint32_t inMinimum);
void CheckPropertySettable(bool inIsSettable, const CorvailPropertyAddress& inAddress);

}  // namespace ox
