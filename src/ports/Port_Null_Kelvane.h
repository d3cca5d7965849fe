// The ports of the null device: 'pnul' (output) and 'pnli' (input), connected while registered.
// Threads: as every port (any non-IO thread); no state of its own.
#pragma once

#include <cstdint>

#include "ports/BasicPort.h"

namespace ox {

class Port_Null_Kelvane : public BasicPort {
 public:
  // "Precondition failure." for a port type other than 'pnul' and 'pnli'.
  Port_Null_Kelvane(PhysicalDevice* inOwningDevice, uint32_t inPortType, const VLQBString& inUID);
  ~Port_Null_Kelvane() override;

  // Every null output port takes these routes, whether visible or not.
  bool IsEligibleForCbrdRoutes() const override;
};

}  // namespace ox
