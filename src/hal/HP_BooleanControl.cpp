/*
 * Adds one property, the on/off value, to the control base and passes other addresses on. Between
 * host and subclass the value changes form: four bytes outside, a bool inside through
 * GetBooleanValue and SetBooleanValue. Reads and writes both check the exact size before touching
 * the caller's buffer.
 */
#include "hal/HP_BooleanControl.h"

#include <cstring>

#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;
constexpr const char* kValueName = "kCorvailBooleanControlPropertyValue";

bool IsValue(const CorvailPropertyAddress& inAddress) {
  // Scope and element are ignored, so the value answers at any of them.
  return inAddress.mSelector == kCorvailBooleanControlPropertyValue;
}

}  // namespace

HP_BooleanControl::~HP_BooleanControl() = default;

bool HP_BooleanControl::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return IsValue(inAddress) || HP_Control::HasProperty(inAddress);
}

bool HP_BooleanControl::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (IsValue(inAddress)) return !IsReadOnly();
  return HP_Control::IsPropertySettable(inAddress);
}

uint32_t HP_BooleanControl::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                uint32_t inQualifierDataSize, const void* inQualifierData) const {
  if (IsValue(inAddress)) return sizeof(uint32_t);
  return HP_Control::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void HP_BooleanControl::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  if (!IsValue(inAddress)) {
    HP_Control::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  CheckDataSize(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, kValueName);
  // Tested after the size, so a wrong size is refused even without a buffer.
  if (outData == nullptr) return;
  const uint32_t value = GetBooleanValue() ? 1u : 0u;
  // Copied bytewise, as the buffer may not be aligned for a uint32_t.
  std::memcpy(outData, &value, sizeof(value));
}

void HP_BooleanControl::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                        const CorvailTimeStamp* inWhen) {
  if (!IsValue(inAddress)) {
    HP_Object::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
    return;
  }
  // The order decides the error: a read-only control refuses the write before size or data are
  // looked at.
  CheckSettable(inAddress);
  CheckDataSize(inAddress, inQualifierDataSize, inQualifierData, inDataSize, kValueName);
  OX_THROW_STATUS_IF_NULL(kArea, inData, kCorvailHardwareIllegalOperationError, "no data for %s", kValueName);
  uint32_t value;
  std::memcpy(&value, inData, sizeof(value));
  // A written 2 becomes true, and reading an on value gives 1.
  SetBooleanValue(value != 0);
}

}  // namespace ox
