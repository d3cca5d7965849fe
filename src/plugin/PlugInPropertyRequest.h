// The address and qualifier of one custom property call to the plug-in object, as the host passed
// them; what the selector handlers of the plug-in and its collaborators are given. Lives for the
// call only.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"

namespace ox {

struct PlugInPropertyRequest {
  const CorvailPropertyAddress& mAddress;
  uint32_t mQualifierDataSize;
  const void* mQualifierData;
};

}  // namespace ox
