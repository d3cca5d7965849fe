// What one route of a handler pass produced: the device identity, the handler's aggregate
// device, control device and control sets, and the reconfiguration context; and, in a route
// update result, that record with the ports of its route. Plain values filled under the Global
// Routing Mutex; the control sets are shared with whoever the record is handed to. Never on an IO
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "ports/Port.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

class AggregateDevice;
class ControlSet;
class PhysicalDevice;

struct DeviceContext {
  DeviceIdentity mDeviceIdentity{0, 0};
  uint32_t mVisibility = 1;  // 1 visible to clients; other values hidden
  uint32_t mSharing = 0;     // 1 when the aggregate device is shared with other contexts
  std::shared_ptr<AggregateDevice> mAggregateDevice;
  PhysicalDevice* mControlDevice = nullptr;
  std::shared_ptr<ControlSet> mOutputVolumeControls;
  std::shared_ptr<ControlSet> mOutputMuteControls;
  std::shared_ptr<ControlSet> mInputVolumeControls;
  std::shared_ptr<ControlSet> mInputMuteControls;
  std::map<uint32_t, std::shared_ptr<ControlSet>> mPerDeviceVolumeControls;  // by physical device object ID
  uint32_t mReconfigurationContext = kReconfigurationContext_Create;
};

struct DeviceInfoState {
  DeviceContext mDeviceContext;
  PortList mPorts;  // each port of the route once; empty for a torn-down context
};

}  // namespace ox
