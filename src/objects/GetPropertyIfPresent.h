// A Float64 property of a published object, read only when the object has it. Any thread that
// may ask the object; the caller holds what the object's property operations need.
#pragma once

#include "corvail/CorvailTypes.h"

namespace ox {

class HP_Object;

struct PropertyIfPresent {
  CorvailStatus mStatus = 0;
  double mValue = 0.0;
  bool mPresent = false;
};

// 'who?' and not present without the property, 'what' and not present for a size of 0, otherwise
// the status of the read, with the value present only when it is 0. Never throws.
PropertyIfPresent GetPropertyIfPresent(const HP_Object& inObject, const CorvailPropertyAddress& inAddress,
                                       uint32_t inQualifierDataSize = 0, const void* inQualifierData = nullptr);

}  // namespace ox
