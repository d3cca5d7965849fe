// The media profile ('tacl'): the A2DP output port (and its reference input), the software
// volume properties while software volume is forced, and a copy of the device's aggregated
// devices ('wsag'), the partners of its ports.
// Threads: as every profile (see BluetoothProfile.h); mAggregatedDevicesLock guards the copy,
// shared for reading it, exclusive for replacing it.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <vector>

#include "ports/BluetoothProfile.h"

namespace ox {

class BluetoothProfile_A2DP : public BluetoothProfile {
 public:
  explicit BluetoothProfile_A2DP(BluetoothAudioDevice& inDevice);
  ~BluetoothProfile_A2DP() override;

  bool CreatePorts() override;
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // 'swsp' is read-only; 'swen' is ignored while software volume is forced; 'wsag' refreshes
  // the copy.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // Retained; none when the device's could not be read.
  TL::QB::ArrayRef CopyAggregatedDevices() const override;
  void UpdateAggregatedDevices() override;
  // 'phpB', 'pa2t'.
  const std::vector<uint32_t>& GetPortTypes() const override;
  uint32_t GetProfileCode() const override { return corvail::FourCC("tacl"); }

 private:
  mutable std::shared_timed_mutex mAggregatedDevicesLock;
  TL::QB::ArrayRef mAggregatedDevices;
};

}  // namespace ox
