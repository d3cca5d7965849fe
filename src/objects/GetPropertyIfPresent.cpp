#include "objects/GetPropertyIfPresent.h"

#include "hal/HP_Object.h"
#include "utilities/StandardUtilities.h"

namespace ox {

PropertyIfPresent GetPropertyIfPresent(const HP_Object& inObject, const CorvailPropertyAddress& inAddress,
                                       uint32_t inQualifierDataSize, const void* inQualifierData) {
  PropertyIfPresent result;
  bool has = false;
  try {
    has = inObject.HasProperty(inAddress);
  } catch (const VLException& e) {
    result.mStatus = e.GetStatus();
    return result;
  } catch (const std::exception&) {
    result.mStatus = kCorvailHardwareUnspecifiedError;
    return result;
  }
  if (!has) {
    result.mStatus = kCorvailHardwareUnknownPropertyError;
    return result;
  }
  uint32_t size = HP_ObjectGetPropertyDataSize(inObject, inAddress, inQualifierDataSize, inQualifierData);
  if (size == 0) {
    result.mStatus = kCorvailHardwareUnspecifiedError;
    return result;
  }
  // The value is read with the size the object reports, into a Float64 at most.
  if (size > sizeof(result.mValue)) size = sizeof(result.mValue);
  result.mStatus =
      HP_ObjectGetPropertyData(inObject, inAddress, inQualifierDataSize, inQualifierData, size, &result.mValue);
  result.mPresent = result.mStatus == 0;
  return result;
}

}  // namespace ox
