#include "anc/AncHardwareControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "corvail/FourCC.h"
#include "utilities/Log.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr CorvailPropertyScope kPlayThrough = FourCC("ptru");
constexpr uint32_t kBlockQualifier = 0;

CorvailPropertyAddress WindowAddress(CorvailPropertySelector inSelector) { return {inSelector, kPlayThrough, 0}; }

char CodeChar(CorvailPropertySelector inSelector, int inShift) {
  return static_cast<char>((inSelector >> inShift) & 0xFF);
}

// Truncation toward zero kept in 32 bits; values a 64-bit integer cannot hold (and NaN) give 0.
uint32_t TruncatedRangeValue(double inValue) {
  if (!std::isfinite(inValue) || std::fabs(inValue) >= 9.2e18) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(inValue)));
}

// A 4-byte datum as the trace lines show it: its bits and the same bits as a float32.
struct Word {
  uint32_t mBits;
  double mValue;
};

Word WordOf(const void* inData) {
  uint32_t bits = 0;
  float value = 0.0f;
  std::memcpy(&bits, inData, sizeof(bits));
  std::memcpy(&value, inData, sizeof(value));
  return {bits, static_cast<double>(value)};
}

// The trace line of a call, with the written word when there is one.
void LogCall(const char* inName, CorvailPropertySelector inSelector, const void* inWord) {
  if (!OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_ANC)) return;
  const char c0 = CodeChar(inSelector, 24), c1 = CodeChar(inSelector, 16), c2 = CodeChar(inSelector, 8),
             c3 = CodeChar(inSelector, 0);
  if (inWord == nullptr) {
    OX_LOG_MINUTIAE(kLogArea_ANC, "%s selector=0x%x '%c%c%c%c'", inName, inSelector, c0, c1, c2, c3);
    return;
  }
  const Word word = WordOf(inWord);
  OX_LOG_MINUTIAE(kLogArea_ANC, "%s selector=0x%x '%c%c%c%c', data=0x%08x %g", inName, inSelector, c0, c1, c2, c3,
                  word.mBits, word.mValue);
}

}  // namespace

CorvailStatus AncHardwareControl::SetProperty(CorvailPropertySelector inSelector, uint32_t inQualifierDataSize,
                                              const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                              void* inContext) const {
  LogCall("SetProperty", inSelector, inDataSize == sizeof(uint32_t) ? inData : nullptr);
  const std::shared_ptr<ControlDeviceCallbackInterface> owner = mTableOwner.lock();
  if (owner == nullptr || mTable == nullptr) return kTableGone;
  const CorvailPropertyAddress address = WindowAddress(inSelector);
  const CorvailStatus status =
      mTable->mSetPropertyData(&address, inQualifierDataSize, inQualifierData, inDataSize, inData, inContext);
  if (status != 0) OX_LOG_ERROR(kLogArea_ANC, "%s failed, status=0x%x", "SetProperty", status);
  return status;
}

CorvailStatus AncHardwareControl::GetProperty(CorvailPropertySelector inSelector, uint32_t inQualifierDataSize,
                                              const void* inQualifierData, uint32_t& ioDataSize, void* outData,
                                              void* inContext) const {
  LogCall("GetProperty", inSelector, nullptr);
  const std::shared_ptr<ControlDeviceCallbackInterface> owner = mTableOwner.lock();
  if (owner == nullptr || mTable == nullptr) return kTableGone;
  const CorvailPropertyAddress address = WindowAddress(inSelector);
  const CorvailStatus status =
      mTable->mGetPropertyData(&address, inQualifierDataSize, inQualifierData, &ioDataSize, outData, inContext);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_ANC, "%s failed, status=0x%x", "GetProperty", status);
  } else if (ioDataSize == sizeof(uint32_t) && outData != nullptr && OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_ANC)) {
    const Word word = WordOf(outData);
    OX_LOG_MINUTIAE(kLogArea_ANC, "%s value=0x%08x %g", "GetProperty", word.mBits, word.mValue);
  }
  return status;
}

CorvailStatus AncHardwareControl::GetPropertyRange(CorvailPropertySelector inSelector,
                                                   std::pair<uint32_t, uint32_t>& outRange, void* inContext) const {
  const std::shared_ptr<ControlDeviceCallbackInterface> owner = mTableOwner.lock();
  if (owner == nullptr || mTable == nullptr) return kTableGone;
  const CorvailPropertyAddress address = WindowAddress(inSelector);
  uint32_t size = 0;
  CorvailStatus status = mTable->mGetPropertyDataSize(&address, 0, nullptr, &size, inContext);
  if (status != 0) return status;
  constexpr uint32_t kPairSize = 2 * sizeof(double);
  if (size >= kPairSize) {
    std::vector<uint8_t> buffer(size);
    uint32_t read = size;
    status = mTable->mGetPropertyData(&address, 0, nullptr, &read, buffer.data(), inContext);
    if (status != 0) return status;
    const uint32_t pairs = std::min(read, size) / kPairSize;
    if (pairs == 0) return kUnusableRange;
    double pair[2];
    std::memcpy(pair, buffer.data() + (pairs - 1) * kPairSize, kPairSize);
    outRange = {TruncatedRangeValue(pair[0]), TruncatedRangeValue(pair[1])};
    return 0;
  }
  if (size == sizeof(uint32_t) * 2) {
    uint32_t raw[2] = {outRange.first, outRange.second};
    uint32_t read = size;
    status = mTable->mGetPropertyData(&address, 0, nullptr, &read, raw, inContext);
    if (status != 0) return status;
    outRange = {raw[0], raw[1]};
    return 0;
  }
  return kUnusableRange;
}

CorvailStatus AncHardwareControl::WriteBlock(uint32_t inAddress, uint32_t inRegisters, uint32_t inBytes,
                                             const void* inData, void* inContext) const {
  CorvailStatus status = SetProperty(FourCC("sbwa"), 0, nullptr, sizeof(inAddress), &inAddress, inContext);
  if (status != 0) return status;
  status = SetProperty(FourCC("sbwl"), 0, nullptr, sizeof(inRegisters), &inRegisters, inContext);
  if (status != 0) return status;
  return SetProperty(FourCC("canc"), sizeof(kBlockQualifier), &kBlockQualifier, inBytes, inData, inContext);
}

CorvailStatus AncHardwareControl::ReadBlock(uint32_t inAddress, uint32_t inRegisters, uint32_t inBytes, void* outData,
                                            void* inContext) const {
  CorvailStatus status = SetProperty(FourCC("sbra"), 0, nullptr, sizeof(inAddress), &inAddress, inContext);
  if (status != 0) return status;
  status = SetProperty(FourCC("sbrl"), 0, nullptr, sizeof(inRegisters), &inRegisters, inContext);
  if (status != 0) return status;
  uint32_t size = inBytes;
  return GetProperty(FourCC("canc"), sizeof(kBlockQualifier), &kBlockQualifier, size, outData, inContext);
}

}  // namespace ox
