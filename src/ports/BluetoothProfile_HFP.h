// The hands-free Bluetooth profile: the port types it serves and its output volume control.
// Threads: as every profile (see BluetoothProfile.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ports/BluetoothProfile.h"

namespace ox {

// The hands-free profile: its headset speaker, microphone and car hands-free ports over the
// synchronous voice link.
class BluetoothProfile_HFP : public BluetoothProfile {
 public:
  BluetoothProfile_HFP() = default;
  ~BluetoothProfile_HFP() override;

  void EnsureVolumeControl() override;
  // 'phpb', 'pmbt', 'phft'.
  const std::vector<uint32_t>& GetPortTypes() const override;

 private:
  std::once_flag mVolumeControlOnce;
};

}  // namespace ox
