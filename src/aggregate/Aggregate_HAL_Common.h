// A host aggregate that is not a route device: no DSP, no client IO procedure, started and stopped
// with an IO procedure of its user's own. Threads: its user's; start and stop may run on an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/CorvailTypes.h"
#include "dsp/AggregateDevice_IODelegate.h"

namespace ox {

class PhysicalDevice;

// One device of a haptic aggregate and whether it may master it (its own answer).
struct HapticAggregateMember {
  std::shared_ptr<PhysicalDevice> mDevice;
  bool mMayMaster = false;
};

// Owns the host aggregate: destroying the holder destroys the device.
struct HALAggregateDeviceHolder {
  HALAggregateDeviceHolder(CorvailObjectID inDeviceID, AggregateTopology inTopology, PhysicalDevice* inMaster,
                           uint32_t inDriftQuality, uint64_t inOptionFlags);
  ~HALAggregateDeviceHolder();
  HALAggregateDeviceHolder(const HALAggregateDeviceHolder&) = delete;
  HALAggregateDeviceHolder& operator=(const HALAggregateDeviceHolder&) = delete;

  CorvailObjectID mDeviceID;
  AggregateTopology mTopology;
  PhysicalDevice* mMaster;  // not owned
  uint32_t mDriftQuality;
  uint64_t mOptionFlags;  // bit 0 don't pad, bit 1 I2S swap workaround, bit 2 host capture file
};

namespace Aggregate_HAL_Common {

// A host aggregate over the haptic debug devices, in one stack, mastered by the first that may
// master it; null for no devices. Throws std::logic_error without a master and what the creation throws;
// a capture-file switch the host refuses is only logged.
std::unique_ptr<HALAggregateDeviceHolder> CreateHapticHALAggregate(
    const std::vector<HapticAggregateMember>& inDevices);
// The host's status; neither logged nor thrown.
CorvailStatus StartHALAggregate(const HALAggregateDeviceHolder& inHolder, CorvailDeviceIOProcID inProcID);
CorvailStatus StopHALAggregate(const HALAggregateDeviceHolder& inHolder, CorvailDeviceIOProcID inProcID);
// The host aggregate as an IO delegate runs it: started and stopped with the IO procedure.
// Destroying it destroys the host aggregate first, then the IO procedure ID. Without either, a
// start or a stop is a precondition failure.
std::unique_ptr<AggregateDevice_IODelegate::HostAggregate> MakeDelegateHostAggregate(
    std::unique_ptr<HALAggregateDeviceHolder> inAggregate, std::unique_ptr<HALIOProcIDHolder> inIOProcID);
}  // namespace Aggregate_HAL_Common

}  // namespace ox
