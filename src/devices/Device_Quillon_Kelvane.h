// The always-on processor's microphone device (UID "Quillon Audio-1").
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include "physical/Device_HAL_Common.h"
#include "routing/settings/DeviceSettingsFactory.h"

namespace ox {

class Device_Quillon_Kelvane : public Device_HAL_Common {
 public:
  Device_Quillon_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Quillon_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // The channel the record handlers look for among a route's client sub-ports: the first entry
  // of the database's always-on list, 0 when it has none.
  virtual uint32_t GetAlwaysOnDataSource() const;

 private:
  const TransducerDatabase* mTransducerDatabase;  // not owned
};

}  // namespace ox
