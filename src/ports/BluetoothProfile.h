// The profiles a unified Bluetooth device keeps, one per audio profile its headset offers: the
// port types each serves and its output volume control, made once.
// Threads: the device's (routing and notification threads); EnsureVolumeControl may race with
// itself, the one-time guard makes one caller create the control and the others wait.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "volume/VolumeControl.h"

namespace ox {

class BluetoothProfile {
 public:
  BluetoothProfile() = default;
  virtual ~BluetoothProfile();
  BluetoothProfile(const BluetoothProfile&) = delete;
  BluetoothProfile& operator=(const BluetoothProfile&) = delete;

  // Creates the profile's output volume control on the first call; a failed creation is tried
  // again by the next call.
  virtual void EnsureVolumeControl() = 0;
  // Shared by every object of the profile; never changes.
  virtual const std::vector<uint32_t>& GetPortTypes() const = 0;

  // None before EnsureVolumeControl.
  std::shared_ptr<VolumeControl> GetVolumeControl() const;

 protected:
  // The profiles' one way of making their output volume control, for the link and port type.
  void CreateVolumeControl(uint32_t inTransport, uint32_t inPortType);

 private:
  mutable std::mutex mVolumeControlMutex;
  std::shared_ptr<VolumeControl> mVolumeControl;
};

}  // namespace ox
