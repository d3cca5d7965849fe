// The voice capture device (UID "Voice"): built-in, wired, TTY, uplink and reference inputs
// selected by data source through its sub-port policy; its data-source writes wait for the host.
// Threads: host request threads and routing handlers under the routing mutex; no lock of its own.
// Constructed by the device factory only.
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

  // 'npvd' is the device's own write-only switch; a data-source write on 'glob' 0 waits for the host.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  bool Initialize() override;
  // 0 for every port type.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  std::vector<uint32_t> GetDataSourcesForPortType(uint32_t inPortType) const;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;

 private:
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
  std::unique_ptr<HALPropertySynchronizer> mDataSourcePropertySynchronizer;
  bool mWriteOnlyFlag = false;  // the last 'npvd' write was not 0
};

}  // namespace ox
