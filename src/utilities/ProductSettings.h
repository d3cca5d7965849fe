// Facts about accessories and product capabilities that the plug-in's decisions name: kept in
// one table so that a new headphone model or capability key is one edit. Constants; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace ox {

struct ProductSettings {
  // Bluetooth product IDs of the Quarnell headphone models whose output volume map is the
  // first built-in dosimetry table.
  std::array<uint32_t, 4> mFirstVolumeMapHeadphoneProductIDs;
  // The Quarnell over-ear model whose sound changes only while personal media accommodation is on.
  uint32_t mAccommodationOverEarProductID;
  // The capability question answering whether the product has the actuator's audio output.
  const char* mActuatorOutputCapabilityQuestion;
};

inline constexpr ProductSettings kProductSettings{
    {0x2002u, 0x200Fu, 0x2013u, 0x2014u},
    0x200Au,
    "HapticActuatorAudioOutput",
};

}  // namespace ox
