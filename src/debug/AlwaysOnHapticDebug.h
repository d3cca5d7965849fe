// Haptic debug capture that runs whatever the routing does: a private host aggregate over the
// haptic debug devices, started once with a haptic debug IO monitor that its IO procedure feeds.
// Threads: made, started and destroyed by the haptic debug manager's caller; the IO procedure
// runs on the private aggregate's IO thread. No lock: the monitor is complete before IO starts
// and destruction stops IO before it touches the monitor.
#pragma once

#include <memory>

#include "aggregate/Aggregate_HAL_Common.h"
#include "debug/Device_HapticDebug_Kelvane.h"
#include "debug/HapticDebugIOMonitor.h"

namespace ox {

class AlwaysOnHapticDebug {
 public:
  // Takes the private aggregate and registers the IO procedure on it; inDevices is not empty.
  AlwaysOnHapticDebug(std::unique_ptr<HALAggregateDeviceHolder> inAggregate, HapticDebugDeviceList inDevices);
  // Stops IO and closes the capture; never throws.
  ~AlwaysOnHapticDebug();
  AlwaysOnHapticDebug(const AlwaysOnHapticDebug&) = delete;
  AlwaysOnHapticDebug& operator=(const AlwaysOnHapticDebug&) = delete;

  // Selects the master's inputs, makes the capture and starts the private aggregate. Throws;
  // what was done before the failure stays.
  void Start();

  // Realtime: one cycle's write.
  CorvailStatus WriteBuffer(const CorvailBufferList* inInput);

  const HALAggregateDeviceHolder* GetAggregate() const { return mAggregate.get(); }
  const HapticDebugIOMonitor* GetMonitor() const { return mMonitor.get(); }
  const HapticDebugDeviceList& GetDevices() const { return mDevices; }

 private:
  void SelectInputDataSources();

  std::unique_ptr<HALAggregateDeviceHolder> mAggregate;
  std::unique_ptr<HALIOProcIDHolder> mIOProc;
  HapticDebugDeviceList mDevices;
  std::unique_ptr<HapticDebugIOMonitor> mMonitor;
};

CorvailStatus AlwaysOnHapticDebugIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                        const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                        CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                        void* inClientData);

}  // namespace ox
