// The built-in codec (UID "Codec"): speaker, receiver, headset jack and built-in microphones.
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"
#include "ports/SubPortPolicy.h"
#include "routing/settings/DeviceSettingsFactory.h"

namespace ox {

class Device_Codec_Kelvane : public Device_HAL_Common {
 public:
  // No sub-port policy on products with the assistant capability.
  Device_Codec_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Codec_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;

  // Whether the host codec has {'jack', 'outp', 0}; the first codec's answer holds for the process.
  bool HasHeadphoneJack() const;

 private:
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
  const TransducerDatabase* mTransducerDatabase;  // not owned
};

}  // namespace ox
