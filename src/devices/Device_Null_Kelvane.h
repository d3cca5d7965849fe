// The null device (transport 'null'): an output, and an input when the host device has one, that
// go nowhere. Threads: as every physical device; Initialize runs once on the device manager's
// thread under its mutex.
#pragma once

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Null_Kelvane : public Device_HAL_Common {
 public:
  Device_Null_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID) : Device_HAL_Common(inObjectID, inUID) {}
  ~Device_Null_Kelvane() override;

  // Streams, then 'pnul' with its controls, then 'pnli' when there is an input stream.
  bool Initialize() override;
  // Element 0 for 'pnul' only: the question is asked for output port types.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
