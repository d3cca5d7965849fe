// The voice capture device (UID "Voice"): built-in, wired, uplink and reference inputs by data
// source.
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <memory>
#include <vector>

#include "physical/Device_HAL_Common.h"
#include "ports/SubPortPolicy.h"

namespace ox {

class Device_Voice_Kelvane : public Device_HAL_Common {
 public:
  Device_Voice_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID, std::unique_ptr<SubPortPolicy> inSubPortPolicy);
  ~Device_Voice_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;

 private:
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
  std::unique_ptr<HALPropertySynchronizer> mDataSourceSynchronizer;
};

}  // namespace ox
