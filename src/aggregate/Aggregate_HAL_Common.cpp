#include "aggregate/Aggregate_HAL_Common.h"

#include <utility>

#include "corvail/CorvailHardware.h"
#include "utilities/Log.h"

namespace ox {

HALAggregateDeviceHolder::HALAggregateDeviceHolder(CorvailObjectID inDeviceID, AggregateTopology inTopology,
                                                   PhysicalDevice* inMaster, uint32_t inDriftQuality,
                                                   uint64_t inOptionFlags)
    : mDeviceID(inDeviceID),
      mTopology(std::move(inTopology)),
      mMaster(inMaster),
      mDriftQuality(inDriftQuality),
      mOptionFlags(inOptionFlags) {}

HALAggregateDeviceHolder::~HALAggregateDeviceHolder() { AggregateDeviceUtilities::DestroyHALAggregateDevice(mDeviceID); }

namespace Aggregate_HAL_Common {

CorvailStatus StartHALAggregate(const HALAggregateDeviceHolder& inHolder, CorvailDeviceIOProcID inProcID) {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_AggregateDevice, kLogArea_IO, "Starting IO on Aggregate %u", inHolder.mDeviceID);
  return CorvailDeviceStart(inHolder.mDeviceID, inProcID);
}

CorvailStatus StopHALAggregate(const HALAggregateDeviceHolder& inHolder, CorvailDeviceIOProcID inProcID) {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_AggregateDevice, kLogArea_IO, "Stopping IO on Aggregate %u", inHolder.mDeviceID);
  return CorvailDeviceStop(inHolder.mDeviceID, inProcID);
}

}  // namespace Aggregate_HAL_Common
}  // namespace ox
