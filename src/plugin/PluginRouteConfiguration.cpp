/*
 * Converts device hints to and from a flat byte record and renders colistening information as
 * text. The record has six little-endian 32-bit fields, then the qualifier bytes, then the data
 * bytes; the last two fields give those two lengths. Reading and writing use the same fixed
 * offsets, so a change to one side must be made to the other.
 */
#include "plugin/PluginRouteConfiguration.h"

#include <cstdio>

namespace ox {

namespace {

const char* ColisteningStateName(uint32_t inState) {
  switch (inState) {
    case kColisteningState_Inactive:
      return "INACTIVE";
    case kColisteningState_InitialRoute:
      return "INITIAL_ROUTE";
    case kColisteningState_PartnerRoute:
      return "PARTNER_ROUTE";
    default:
      return "UNKNOWN";
  }
}

// Assembled byte by byte, so neither alignment nor the machine's byte order matters: 01 02 00 00
// gives 513.
uint32_t ReadUInt32(const uint8_t* inBytes) {
  return static_cast<uint32_t>(inBytes[0]) | static_cast<uint32_t>(inBytes[1]) << 8 |
         static_cast<uint32_t>(inBytes[2]) << 16 | static_cast<uint32_t>(inBytes[3]) << 24;
}

// Overwrites in place; the vector must already reach inOffset + 4.
void WriteUInt32(std::vector<uint8_t>& ioBytes, size_t inOffset, uint32_t inValue) {
  for (size_t i = 0; i < 4; ++i) ioBytes[inOffset + i] = static_cast<uint8_t>(inValue >> (8 * i));
}

}  // namespace

std::string ColisteningInfoToString(const Orvex_PlugInColisteningInfo& inInfo) {
  char text[160];
  // An expired port prints as a null pointer, and longer text is cut to fit the buffer.
  std::snprintf(text, sizeof(text), "{%s, ApplyNonStereoHFPCulling: %d, Disallowed port: %p, Allowed port: %p}",
                ColisteningStateName(inInfo.mState), inInfo.mApplyNonStereoHFPCulling ? 1 : 0,
                static_cast<const void*>(inInfo.mDisallowedPort.lock().get()),
                static_cast<const void*>(inInfo.mAllowedPort.lock().get()));
  return text;
}

boost::optional<DeviceHint> DeviceHint::FromBytes(const uint8_t* inBytes, size_t inSize) {
  if (inBytes == nullptr || inSize < kHeaderSize) return boost::none;
  const uint32_t qualifierSize = ReadUInt32(inBytes + 16);
  const uint32_t dataSize = ReadUInt32(inBytes + 20);
  if (qualifierSize > kMaximumDataSize || dataSize > kMaximumDataSize) return boost::none;
  // The size must match exactly: lengths 4 and 8 need kHeaderSize + 12 bytes, so trailing bytes
  // are refused like missing ones.
  if (inSize != kHeaderSize + qualifierSize + dataSize) return boost::none;
  DeviceHint hint;
  hint.mDeviceType = ReadUInt32(inBytes);
  hint.mAddress = {ReadUInt32(inBytes + 4), ReadUInt32(inBytes + 8), ReadUInt32(inBytes + 12)};
  const uint8_t* const qualifier = inBytes + kHeaderSize;
  hint.mQualifierData.assign(qualifier, qualifier + qualifierSize);
  hint.mData.assign(qualifier + qualifierSize, qualifier + qualifierSize + dataSize);
  return hint;
}

std::vector<uint8_t> DeviceHint::ToBytes() const {
  std::vector<uint8_t> bytes(kHeaderSize, 0);
  WriteUInt32(bytes, 0, mDeviceType);
  WriteUInt32(bytes, 4, mAddress.mSelector);
  WriteUInt32(bytes, 8, mAddress.mScope);
  WriteUInt32(bytes, 12, mAddress.mElement);
  WriteUInt32(bytes, 16, static_cast<uint32_t>(mQualifierData.size()));
  WriteUInt32(bytes, 20, static_cast<uint32_t>(mData.size()));
  bytes.insert(bytes.end(), mQualifierData.begin(), mQualifierData.end());
  bytes.insert(bytes.end(), mData.begin(), mData.end());
  return bytes;
}

}  // namespace ox
