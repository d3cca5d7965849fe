// The layer of every aggregate kind that owns one host aggregate and the host IO procedure on it:
// the topology, the devices and client streams per direction, the client IO procedure and the
// two set-and-wait objects bound to the host aggregate.
// Threads: built by a routing handler's thread, destroyed where the last owner lets go; the host
// listener threads reach the synchronizers. Nothing here runs on an IO thread except the reads of
// the client IO procedure by the kinds' IO cycles. mReporterIDMutex serialises reporter-ID writes.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "physical/HALPropertySynchronizer.h"

namespace ox {

class PhysicalDevice;
class VirtualStream;

// What a concrete kind hands to the common base, in this order.
struct AggregateDeviceCreationRecord {
  CorvailObjectID mDeviceID = kCorvailObjectUnknown;
  CorvailDeviceIOProcID mHALIOProcID = nullptr;
  AggregateTopology mTopology;
  AggregateDevice::IODelegateList mIODelegates;
  AggregateRouteRecord mRouteRecord;
  AggregateDevice::PhysicalDeviceList mPhysicalDevices;  // the topology's stacks in order
  PhysicalDevice* mExplicitMasterDevice = nullptr;       // not owned
  std::set<uint32_t> mRoutePortTypes;
  AggregateDevice::ClockUIDs mClockUIDs;
};

class AggregateDevice_CommonBase : public AggregateDevice {
 public:
  // Destroys the host IO procedure ID, then the host aggregate; a failure of either is logged.
  ~AggregateDevice_CommonBase() override;

  // Throws std::logic_error "Invariant failure." on a broken rule.
  void CheckInvariant() const;

  void UnregisterAllPorts() override {}
  // The host aggregate's 'nsrt', 0.0 when it cannot be read.
  double GetNominalSampleRate() const override;
  CorvailObjectID GetObjectID() const override;
  // The host aggregate's UID; null after a host error.
  QBStringRef CopyDeviceUID() const override;
  // The explicit master, else the first device of the first stack (null when it has gone).
  PhysicalDevice* GetMasterPhysicalDevice() const override;
  // Turns every stream of the host IO procedure off, then tells the streams' DSP chains.
  void ClearIOProcStreamUsage() override;
  bool HasPhysicalDeviceWithCompanionID(CorvailObjectID inID) const override;
  // The DSP latency of a direction in frames.
  virtual uint32_t GetDSPLatencyFrames(bool inIsOutput) const = 0;

  const AggregateTopology& GetTopology() const { return mTopology; }
  CorvailDeviceIOProcID GetHALIOProcID() const { return mHALIOProcID; }

 protected:
  explicit AggregateDevice_CommonBase(AggregateDeviceCreationRecord inRecord);

  const CorvailObjectID mDeviceID;
  const CorvailDeviceIOProcID mHALIOProcID;
  const AggregateTopology mTopology;
  const bool mCalcFlag;
  CorvailDeviceIOProc mClientIOProc = nullptr;
  void* mClientData = nullptr;
  HALPropertySynchronizer mSampleRateSynchronizer;
  HALPropertySynchronizer mIsRunningSomewhereSynchronizer;
  std::vector<std::shared_ptr<PhysicalDevice>> mInputPhysicalDevices;
  std::vector<std::shared_ptr<PhysicalDevice>> mOutputPhysicalDevices;
  std::vector<std::shared_ptr<VirtualStream>> mInputStreams;
  std::vector<std::shared_ptr<VirtualStream>> mOutputStreams;
  std::string mDescriptionForLogs;
  std::mutex mReporterIDMutex;

 private:
  // Destroys the host side; each step behind its own barrier so that one failure leaks nothing.
  void DestroyHostAggregate() noexcept;
};

}  // namespace ox
