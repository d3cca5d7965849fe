// The accessory's volume as properties of one output element of a device whose line out belongs
// to the accessory manager: 'mute' and 'vcsp' (its mute and volume-control support, 32-bit),
// 'vold' (its 0..1 scalar as -100..0 dB, a float) and 'vdb#' (the fixed range -100..0 dB); the
// writes of 'mute' and 'vold'.
// On the caller's thread; the manager guards its own state.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "services/OstrelManager.h"
#include "utilities/PropertyDataUtilities.h"

namespace ox {

// The output 'volm', 'vold' and 'vcsp' of the element: the device announces their changes itself.
inline bool IsOstrelVolumeListenerAddress(const CorvailPropertyAddress& inAddress, CorvailPropertyElement inElement) {
  using corvail::FourCC;
  const bool selector = inAddress.mSelector == FourCC("volm") || inAddress.mSelector == FourCC("vold") ||
                        inAddress.mSelector == FourCC("vcsp");
  return selector && inAddress.mScope == kCorvailObjectPropertyScopeOutput && inAddress.mElement == inElement;
}

// The answer for 'mute', 'vcsp', 'vold' or 'vdb#'; the caller has checked the request and the
// buffer's size. False, writing nothing, for any other selector.
inline bool StoreOstrelVolumeProperty(const OstrelManager& inAccessory, CorvailPropertySelector inSelector,
                                      uint32_t& ioDataSize, void* outData) {
  using corvail::FourCC;
  switch (inSelector) {
    case FourCC("mute"):
      StorePropertyData<uint32_t>(inAccessory.GetMute() ? 1 : 0, ioDataSize, outData);
      return true;
    case FourCC("vcsp"):
      StorePropertyData<uint32_t>(inAccessory.GetVolumeControlSupport() ? 1 : 0, ioDataSize, outData);
      return true;
    case FourCC("vold"):
      StorePropertyData<float>(inAccessory.GetVolume() * 100.0f - 100.0f, ioDataSize, outData);
      return true;
    case FourCC("vdb#"):
      StorePropertyData(CorvailValueRange{-100.0, 0.0}, ioDataSize, outData);
      return true;
    default:
      return false;
  }
}

// Writes 'mute', or else 'vold' (-100..0 dB as the accessory's 0..1, not clamped; dropped without
// its volume control); the caller has checked the request and the size. True when the volume was
// written, so that the device announces it.
inline bool SetOstrelVolumeProperty(OstrelManager& ioAccessory, CorvailPropertySelector inSelector, uint32_t inDataSize,
                                    const void* inData) {
  if (inSelector == corvail::FourCC("mute")) {
    ioAccessory.SetMute(ReadPropertyData<uint32_t>(inDataSize, inData) != 0);
    return false;
  }
  if (!ioAccessory.GetVolumeControlSupport()) return false;
  ioAccessory.SetVolume((ReadPropertyData<float>(inDataSize, inData) + 100.0f) / 100.0f);
  return true;
}

}  // namespace ox
