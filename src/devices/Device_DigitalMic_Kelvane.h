// Digital built-in microphones (UIDs "Digital Mic", "DigitalMic", "Mic").
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <memory>
#include <vector>

#include "physical/Device_HAL_Common.h"
#include "ports/SubPortPolicy.h"
#include "routing/settings/DeviceSettingsFactory.h"

namespace ox {

class Device_DigitalMic_Kelvane : public Device_HAL_Common {
 public:
  Device_DigitalMic_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                            std::unique_ptr<SubPortPolicy> inSubPortPolicy);
  ~Device_DigitalMic_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;

 private:
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
  const TransducerDatabase* mTransducerDatabase;  // not owned
};

}  // namespace ox
