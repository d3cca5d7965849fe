#include "ports/BluetoothProfile.h"

#include "hal/NullControl.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

namespace ox {

BluetoothProfile::~BluetoothProfile() = default;

std::shared_ptr<VolumeControl> BluetoothProfile::GetVolumeControl() const {
  std::lock_guard<std::mutex> lock(mVolumeControlMutex);
  return mVolumeControl;
}

void BluetoothProfile::CreateVolumeControl(uint32_t /*inTransport*/, uint32_t inPortType) {
  // A fixed control stands in until the link's own volume control exists.
  auto control = std::make_shared<NullControl>(true);
  {
    std::lock_guard<std::mutex> lock(mVolumeControlMutex);
    mVolumeControl = std::move(control);
  }
  OX_LOG_NOTE(kLogArea_Bluetooth, "Created a bluetooth volume control for port type %s",
              FourCCToString(inPortType).c_str());
}

}  // namespace ox
