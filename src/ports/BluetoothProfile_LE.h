// The low-energy audio profile ('tlea'): the LE output and input ports (and the reference
// input), always routable, and the knowable-volume-levels property.
// Threads: as every profile (see BluetoothProfile.h).
#pragma once

#include <cstdint>
#include <vector>

#include "ports/BluetoothProfile.h"

namespace ox {

class BluetoothProfile_LE : public BluetoothProfile {
 public:
  explicit BluetoothProfile_LE(BluetoothAudioDevice& inDevice);
  ~BluetoothProfile_LE() override;

  // More than one input besides the reference is a precondition failure; nothing is registered
  // then. Ends by setting the device's 'bact' to 1.
  bool CreatePorts() override;
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  // 'who?' for what neither the profile nor the device has.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // 'pleo', 'plei', 'plet'.
  const std::vector<uint32_t>& GetPortTypes() const override;
  uint32_t GetProfileCode() const override { return corvail::FourCC("tlea"); }
};

}  // namespace ox
