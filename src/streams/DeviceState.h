// The routing engine's record of one virtual device in a route update: what the device is, how
// it is shown, and the route-side objects it is to stand in front of. Built and read on the
// route-changing thread under the Global Routing Mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "routing/base/DeviceIdentity.h"

namespace ox {

class AggregateDevice;
class Object;

// Reconfiguration contexts of a route update.
enum : uint32_t {
  kReconfigurationContextDeactivate = 0,
  kReconfigurationContextCreate = 1,
  kReconfigurationContextChange = 2,
  kReconfigurationContextHideReveal = 3,
  kReconfigurationContextPersist = 4,
};

struct DeviceState {
  DeviceIdentity mIdentity{0, 0};
  uint32_t mVisibility = 1;  // 1 visible, anything else hidden
  uint32_t mSharing = 0;     // 1: the sharing configuration
  std::shared_ptr<AggregateDevice> mDevice;
  // The route device's volume and mute controls.
  std::shared_ptr<Object> mOutputVolumeControl;
  std::shared_ptr<Object> mOutputMuteControl;
  std::shared_ptr<Object> mInputVolumeControl;
  std::shared_ptr<Object> mInputMuteControl;
  // Per host physical-device ID, the route-side volume control of that device's output ports.
  std::map<uint32_t, std::shared_ptr<Object>> mPortVolumeControls;
  uint32_t mReconfigurationContext = kReconfigurationContextDeactivate;
};

}  // namespace ox
