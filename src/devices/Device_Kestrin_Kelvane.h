// Car audio devices (transport 'rndl'): the car's stream type and its out-of-band UUID.
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Kestrin_Kelvane : public Device_HAL_Common {
 public:
  // The stream type must be readable (VLException otherwise).
  Device_Kestrin_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Kestrin_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  uint32_t GetStreamType() const { return mStreamType; }

 private:
  static uint32_t ReadStreamType(CorvailObjectID inObjectID);
  static std::string ReadOutOfBandUUID(CorvailObjectID inObjectID);

  uint32_t mStreamType;
  std::string mOutOfBandUUID;
  std::unique_ptr<HALPropertySynchronizer> mStateSynchronizer;
};

}  // namespace ox
