// The hands-free profile ('tsco'): the headset microphone and speaker ports (and their reference
// input), the SCO volume in decibels and the knowable-volume-levels property.
// Threads: as every profile (see BluetoothProfile.h); the low-latency flag is fixed.
#pragma once

#include <cstdint>
#include <vector>

#include "ports/BluetoothProfile.h"

namespace ox {

class BluetoothProfile_HFP : public BluetoothProfile {
 public:
  // inLowLatency: the device's 'llsp' was non-zero when the profile came.
  BluetoothProfile_HFP(BluetoothAudioDevice& inDevice, bool inLowLatency);
  ~BluetoothProfile_HFP() override;

  bool CreatePorts() override;
  // Also stops listening to the headset's ownership requests.
  void RemovePorts() override;
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  // 'vold', 'vdb#', 'mavd' and '?vls' want their exact size; every answer of its own at least 4.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // 'vold' is written to the device and heard by its device-initiated volume clients.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // Above 8 kHz when a format of the SCO input stream starts above it.
  WidebandInfo GetWidebandInfo() const override;
  // 'phpb', 'pmbt', 'phft'.
  const std::vector<uint32_t>& GetPortTypes() const override;
  uint32_t GetProfileCode() const override { return corvail::FourCC("tsco"); }

 private:
  bool HasVolume() const;

  bool mLlspFlag;
};

}  // namespace ox
