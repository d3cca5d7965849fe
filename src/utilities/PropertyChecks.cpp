/*
 * Guards for property requests: each check returns silently when its condition holds, and
 * otherwise logs the formatted address and throws. The checks share no state and do not call one
 * another, so the caller chooses which to make, and a handler must finish them before it touches
 * the buffers.
 */
#include "utilities/PropertyChecks.h"

#include <string>

#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Does not return, so the log line has to be written before the call.
[[noreturn]] void Fail(CorvailStatus inStatus) { throw VLException(inStatus); }

}  // namespace

void CheckPropertySupported(bool inHasProperty, const CorvailPropertyAddress& inAddress) {
  if (inHasProperty) return;
  OX_LOG_ERROR(kLogArea_Utilities, "HAL PRECONDITION FAILURE: Property %s is not supported.",
               PropertyAddressToString(inAddress).c_str());
  Fail(kCorvailHardwareUnknownPropertyError);
}

void CheckPropertyQualifier(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                            const void* inQualifierData) {
  // Size and pointer must agree: 0 with null and 4 with a pointer pass, while 4 with null or 0
  // with a pointer fails.
  if ((inQualifierDataSize == 0) == (inQualifierData == nullptr)) return;
  OX_LOG_ERROR(kLogArea_Utilities,
               "HAL PRECONDITION FAILURE: Property %s requires that if qualifier size is zero, qualifier data is "
               "NULL, and conversely (inQualifierDataSize: %u; inQualifierData: %p).",
               PropertyAddressToString(inAddress).c_str(), inQualifierDataSize, inQualifierData);
  Fail(kCorvailHardwareBadPropertySizeError);
}

void CheckPropertyDataPointer(const char* inName, const void* inData, const CorvailPropertyAddress& inAddress) {
  if (inData != nullptr) return;
  OX_LOG_ERROR(kLogArea_Utilities, "HAL PRECONDITION FAILURE: Variable %s for property %s is NULL.", inName,
               PropertyAddressToString(inAddress).c_str());
  // The same status as a wrong size, so only the log tells a null buffer from a short one.
  Fail(kCorvailHardwareBadPropertySizeError);
}

void CheckPropertyDataSizeExact(const CorvailPropertyAddress& inAddress, uint32_t inPassed, uint32_t inRequired) {
  // For fixed-size values: 8 bytes passed where 4 are required fails here, though the minimum
  // check would accept it.
  if (inPassed == inRequired) return;
  OX_LOG_ERROR(kLogArea_Utilities,
               "HAL PRECONDITION FAILURE: Provided data size for property %s did not match required size (passed: "
               "%u; required: %u).",
               PropertyAddressToString(inAddress).c_str(), inPassed, inRequired);
  Fail(kCorvailHardwareBadPropertySizeError);
}

void CheckPropertyDataSizeMinimum(const CorvailPropertyAddress& inAddress, uint32_t inPassed, uint32_t inMinimum) {
  // Extra room is accepted, which suits answers of variable length.
  if (inPassed >= inMinimum) return;
  OX_LOG_ERROR(kLogArea_Utilities,
               "HAL PRECONDITION FAILURE: Provided data size for property %s was too small (passed: %u; minimum: "
               "%u).",
               PropertyAddressToString(inAddress).c_str(), inPassed, inMinimum);
  Fail(kCorvailHardwareBadPropertySizeError);
}

void CheckPropertySettable(bool inIsSettable, const CorvailPropertyAddress& inAddress) {
  if (inIsSettable) return;
  OX_LOG_ERROR(kLogArea_Utilities, "HAL PRECONDITION FAILURE: Property %s is not settable.",
               PropertyAddressToString(inAddress).c_str());
  Fail(kCorvailHardwareIllegalOperationError);
}

}  // namespace ox
