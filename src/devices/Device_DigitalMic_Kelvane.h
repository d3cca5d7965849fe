// Digital built-in microphones (UIDs "Digital Mic", "DigitalMic", "Mic"): the built-in microphone
// port named after the device, one hardware input volume and a mute, and 'clkd' answered here.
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
  // The microphones of the given record rather than the product's; the record outlives the device.
  Device_DigitalMic_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                            std::unique_ptr<SubPortPolicy> inSubPortPolicy,
                            const TransducerDatabase& inTransducerDatabase);
  ~Device_DigitalMic_Kelvane() override;

  // 'clkd' in every scope, never settable; other addresses are the host device's.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;

  bool Initialize() override;
  // 0 for 'pmbi'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // 'pmbi': the default sub-port's 'omni' configuration (the first without one); other types
  // through the sub-port policy.
  std::vector<uint32_t> GetDataSourcesForPortType(uint32_t inPortType) const;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;

 private:
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
  const TransducerDatabase* mTransducerDatabase;  // not owned
};

}  // namespace ox
