/*
 * Answers the five properties of a level control and passes other selectors to the base classes.
 * LevelPropertyName decides which selectors belong here, and a size check precedes any access to
 * the caller's data. The value itself comes from and goes to the virtual getters, setters and
 * translations of the concrete class, so a host request ends in one of those calls.
 */
#include "hal/HP_LevelControl.h"

#include <cstring>

#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;

// The host's names of the level properties, for the size messages; null for other selectors.
const char* LevelPropertyName(CorvailPropertySelector inSelector) {
  // A non-null name also marks the selector as one handled here. A new selector needs a case in
  // GetPropertyData too, or it would be answered as the decibel range.
  switch (inSelector) {
    case kCorvailLevelControlPropertyScalarValue: return "kCorvailLevelControlPropertyScalarValue";
    case kCorvailLevelControlPropertyDecibelValue: return "kCorvailLevelControlPropertyDecibelValue";
    case kCorvailLevelControlPropertyDecibelRange: return "kCorvailLevelControlPropertyDecibelRange";
    case kHPLevelControlPropertyConvertScalarToDecibels:
      return "kCorvailLevelControlPropertyConvertScalarToDecibels";
    case kHPLevelControlPropertyConvertDecibelsToScalar:
      return "kCorvailLevelControlPropertyConvertDecibelsToScalar";
    default: return nullptr;
  }
}

// The two selectors that can be written; the range and the translations can only be read.
bool IsValueSelector(CorvailPropertySelector inSelector) {
  return inSelector == kCorvailLevelControlPropertyScalarValue ||
         inSelector == kCorvailLevelControlPropertyDecibelValue;
}

float ReadFloat(const void* inData) {
  float value;
  // Copied bytewise, since the caller's buffer need not be aligned for a float.
  std::memcpy(&value, inData, sizeof(value));
  return value;
}

void WriteFloat(float inValue, void* outData) { std::memcpy(outData, &inValue, sizeof(inValue)); }

}  // namespace

HP_LevelControl::~HP_LevelControl() = default;

bool HP_LevelControl::HasProperty(const CorvailPropertyAddress& inAddress) const {
  // Only the selector counts: scope and element are not examined for the level properties.
  if (LevelPropertyName(inAddress.mSelector) != nullptr) return true;
  return HP_Control::HasProperty(inAddress);
}

bool HP_LevelControl::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  // Both forms of the value share one read-only state, so they are settable together or not at
  // all.
  if (IsValueSelector(inAddress.mSelector)) return !IsReadOnly();
  // The translations take their input through the buffer of a get, so they are not settable
  // although the caller supplies a value.
  if (LevelPropertyName(inAddress.mSelector) != nullptr) return false;
  return HP_Control::IsPropertySettable(inAddress);
}

uint32_t HP_LevelControl::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                              const void* inQualifierData) const {
  if (inAddress.mSelector == kCorvailLevelControlPropertyDecibelRange) return sizeof(CorvailValueRange);
  // Reached by the two values and the two translations, each a single float.
  if (LevelPropertyName(inAddress.mSelector) != nullptr) return sizeof(float);
  return HP_Control::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void HP_LevelControl::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                      const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  const char* name = LevelPropertyName(inAddress.mSelector);
  if (name == nullptr) {
    HP_Control::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  CheckDataSize(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, name);
  // With no buffer the call ends after the size check, and no value is asked for.
  if (outData == nullptr) return;
  switch (inAddress.mSelector) {
    case kCorvailLevelControlPropertyScalarValue: WriteFloat(GetScalar(), outData); break;
    case kCorvailLevelControlPropertyDecibelValue: WriteFloat(GetDecibels(), outData); break;
    case kHPLevelControlPropertyConvertScalarToDecibels:
      // The input is read before the result overwrites it: a buffer holding 0.5 comes back holding
      // ScalarToDecibels(0.5). The caller must therefore fill the buffer before the get.
      WriteFloat(ScalarToDecibels(ReadFloat(outData)), outData);
      break;
    case kHPLevelControlPropertyConvertDecibelsToScalar:
      WriteFloat(DecibelsToScalar(ReadFloat(outData)), outData);
      break;
    // Only the decibel range is left here, as unnamed selectors went to HP_Control above.
    default: {
      const CorvailValueRange range{GetMinimumDecibels(), GetMaximumDecibels()};
      std::memcpy(outData, &range, sizeof(range));
      break;
    }
  }
}

void HP_LevelControl::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                      const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                      const CorvailTimeStamp* inWhen) {
  if (!IsValueSelector(inAddress.mSelector)) {
    // HP_Object asks the virtual IsPropertySettable, which is false for the range and the
    // translations, so setting those ends in kCorvailHardwareIllegalOperationError.
    HP_Object::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
    return;
  }
  CheckSettable(inAddress);
  const char* name = LevelPropertyName(inAddress.mSelector);
  CheckDataSize(inAddress, inQualifierDataSize, inQualifierData, inDataSize, name);
  // Checked before ReadFloat, which would read through the null pointer.
  OX_THROW_STATUS_IF_NULL(kArea, inData, kCorvailHardwareIllegalOperationError, "no data for %s", name);
  const float value = ReadFloat(inData);
  if (inAddress.mSelector == kCorvailLevelControlPropertyScalarValue) {
    // The value is handed on as received, without limiting it to the range, and inWhen is not
    // used; any limiting is up to the concrete class.
    SetScalar(value);
  } else {
    SetDecibels(value);
  }
}

}  // namespace ox
