// An IO procedure that leaves every buffer as it is, for tests that only need one registered.
#pragma once

#include "corvail/CorvailHardware.h"

namespace oxtest {

inline CorvailStatus Silence(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*,
                             const CorvailTimeStamp*, CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}

}  // namespace oxtest
