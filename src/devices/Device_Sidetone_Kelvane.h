// The DSP that mixes the microphone into the earpiece (UID "QuarnellQuennelDSP"): streams only,
// no ports or controls; sidetone starts switched off. Threads: as every physical device.
#pragma once

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Sidetone_Kelvane : public Device_HAL_Common {
 public:
  Device_Sidetone_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID) : Device_HAL_Common(inObjectID, inUID) {}
  ~Device_Sidetone_Kelvane() override;

  // Streams, then 0 written to {'STen', 'ptru', 0}; a refused write throws VLException.
  bool Initialize() override;
  // It serves no port type.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
