// The system capture device (transport 'zave'): one output that the system records, kept out of
// voice-processing and voice-control routes. Threads: as every physical device.
#pragma once

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_SystemCapture_Kelvane : public Device_HAL_Common {
 public:
  Device_SystemCapture_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID) : Device_HAL_Common(inObjectID, inUID) {}
  ~Device_SystemCapture_Kelvane() override;

  // Streams, the 'pscp' controls and port.
  bool Initialize() override;
  // Element 0 for 'pscp'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
