// The key of a virtual device: its device type and its context. A plain value, copied freely;
// ordered by type, then context, both as unsigned 32-bit values. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "utilities/StringUtilities.h"

namespace ox {

struct DeviceIdentity {
  uint32_t mDeviceType;
  uint32_t mContextID;

  bool operator==(const DeviceIdentity& inOther) const {
    return mDeviceType == inOther.mDeviceType && mContextID == inOther.mContextID;
  }
  bool operator!=(const DeviceIdentity& inOther) const { return !(*this == inOther); }
  bool operator<(const DeviceIdentity& inOther) const {
    if (mDeviceType != inOther.mDeviceType) return mDeviceType < inOther.mDeviceType;
    return mContextID < inOther.mContextID;
  }
};

// "[ Device Type: 'vdef'; Context ID: '0' ]"; a type with an unprintable byte shows its number.
inline std::string DeviceIdentityToString(const DeviceIdentity& inIdentity) {
  return "[ Device Type: '" + FourCCToString(inIdentity.mDeviceType) + "'; Context ID: '" +
         std::to_string(inIdentity.mContextID) + "' ]";
}

}  // namespace ox
