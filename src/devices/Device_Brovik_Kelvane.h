// The Brovik input device (UID "Brovik"): one input port for the 'vbrv' virtual device, its
// volume and mute, and all its available input data sources selected at initialisation.
// Threads: as every physical device; Initialize may wait up to 2000 ms for the data sources.
// Constructed by the device factory only.
#pragma once

#include <memory>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Brovik_Kelvane : public Device_HAL_Common {
 public:
  Device_Brovik_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Brovik_Kelvane() override;

  bool Initialize() override;
  // 0 for 'pbvi'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

 private:
  std::unique_ptr<HALPropertySynchronizer> mInputDataSourcePropertySynchronizer;
};

}  // namespace ox
