// The port of a wireless media-streaming receiver: routable (off at first), never eligible for
// the voice modes, its partnership the device's UID. The tap type 'past' is its reference input.
// Threads: any non-IO thread; no state of its own.
#pragma once

#include <cstdint>

#include "ports/BasicPort.h"

namespace ox {

class Port_Lorimax_Kelvane : public RoutablePort {
 public:
  // 'plma', 'plms', 'papw', 'papl' or 'past' (a precondition).
  Port_Lorimax_Kelvane(PhysicalDevice* inDevice, const VLQBString& inName, const VLQBString& inUID,
                       uint32_t inPortType);
  ~Port_Lorimax_Kelvane() override;

  // Only an output, and only while routable.
  bool IsEligibleForCbrdRoutes() const override;
};

}  // namespace ox
