// Haptic debug capture while routed IO runs. Every routed aggregate device with haptic-relevant
// connections holds the one shared adapter; the adapter forwards to the delegate once it has one.
// The delegate runs a private host aggregate over the haptic debug devices while any of those
// aggregates runs, and writes what it records into a capture through a haptic debug IO monitor.
// Threads: IO starts and stops come from the threads that start and stop the routed aggregates,
// the enable flag and the data sources from the haptic debug manager's callers; the IO procedure
// runs on the private aggregate's IO thread. The flags and counts are atomic; a capture period is
// opened by HandleIOStart and closed by ProcessDeferredIOStop under one mutex (neither runs on an
// IO thread), so a start never meets a period half closed. Stops are handed on by the IO thread
// after that cycle's write and carried out on the realtime messenger's queue, which stops the
// private aggregate and closes the monitor once the IO thread has let go of it. Only stops of
// counted starts are counted: a routed aggregate that ran while capture was off stops nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/AggregateDevice_IODelegate.h"
#include "aggregate/Aggregate_HAL_Common.h"
#include "debug/Device_HapticDebug_Kelvane.h"
#include "debug/HapticDebugIOMonitor.h"
#include "utilities/RealtimeMessenger.h"

namespace ox {

class HapticDebugIODelegate;

// Carries out the delegate's stops on the messenger's service queue, never on the IO thread: the
// stop of the private aggregate and the closing of the finished monitor's files. One message
// per delegate, allocated with it.
class CloseHapticIOMonitorMessage : public RealtimeMessenger::Message {
 public:
  explicit CloseHapticIOMonitorMessage(HapticDebugIODelegate& inOwner) : mOwner(inOwner) {}
  // Realtime: one more stop; enqueues the message unless it is in flight.
  void RequestStop() noexcept;
  void Perform() override;
  // Whether requested stops have not all been carried out.
  bool IsInFlight() const noexcept { return mInFlight.load() || mPerforming.load(); }
  // The owner is gone: later stops are dropped.
  void Orphan() noexcept { mOrphaned.store(true); }

 private:
  HapticDebugIODelegate& mOwner;
  std::atomic<uint32_t> mStops{0};
  std::atomic<bool> mInFlight{false};
  std::atomic<bool> mPerforming{false};
  std::atomic<bool> mOrphaned{false};
};

class HapticDebugIODelegate : public AggregateDevice_IODelegate {
 public:
  // Takes the private aggregate; inDevices is the manager's list at this moment (not empty).
  HapticDebugIODelegate(std::unique_ptr<HALAggregateDeviceHolder> inAggregate, HapticDebugDeviceList inDevices);
  ~HapticDebugIODelegate() override;

  // A routed aggregate started IO: the first start of an enabled delegate opens a capture period.
  void HandleIOStart() override;
  // A routed aggregate stopped IO: left to the IO thread, when its start was counted.
  void HandleIOStop() override;

  // Realtime: this cycle's write, then the stops asked for since the last cycle go to the
  // messenger.
  virtual void WriteBufferToFile(const CorvailTimeStamp* inNow, const CorvailBufferList* inInput);
  // The messenger's service queue: one stop; the last stops the private aggregate and closes
  // the capture period's monitor once the IO thread is done with it.
  virtual void ProcessDeferredIOStop();

  void SetEnabled(bool inEnabled) { mEnabled.store(inEnabled); }
  bool IsEnabled() const { return mEnabled.load(); }
  bool IsCaptureActive() const { return mCaptureActive.load(); }
  // Stops the IO thread has yet to hand on.
  uint32_t GetPendingStopCount() const { return mPendingStops.load(); }
  const HapticDebugDeviceList& GetDevices() const { return mDevices; }
  CorvailObjectID GetAggregateDeviceID() const { return mAggregateDeviceID; }

 private:
  CorvailObjectID mAggregateDeviceID;
  std::atomic<bool> mEnabled{false};
  HapticDebugDeviceList mDevices;
  std::atomic<bool> mCaptureActive{false};
  std::atomic<uint32_t> mPendingStops{0};
  std::atomic<uint32_t> mUnstoppedStarts{0};  // counted starts whose stop has not come
  std::mutex mPeriodMutex;                    // opening and closing a capture period
  // The capture period's monitor, owned here and published to the IO thread only once it is
  // configured; the IO thread takes it out when the period ends.
  std::atomic<HapticDebugIOMonitor*> mMonitor{nullptr};
  std::unique_ptr<HapticDebugIOMonitor> mFailedMonitor;  // a configuration that threw
  std::atomic<bool> mWriting{false};                     // the IO thread holds the monitor
  std::unique_ptr<CloseHapticIOMonitorMessage> mCloseMessage;
};

// What every routed aggregate holds, with or without a delegate behind it.
class HapticDebugIODelegateAdapter : public AggregateDevice_IODelegate {
 public:
  HapticDebugIODelegateAdapter() : AggregateDevice_IODelegate("HapticDebugIODelegateAdapter") {}
  ~HapticDebugIODelegateAdapter() override;

  void HandleIOStart() override;
  void HandleIOStop() override;

  // Once only: a second delegate is a precondition failure.
  void SetDelegate(std::unique_ptr<HapticDebugIODelegate> inDelegate);
  void SetEnabled(bool inEnabled);
  // Selects the master device's haptic debug inputs, with the private aggregate stopped.
  void SetInputDataSources();

  HapticDebugIODelegate* GetDelegate() const { return mDelegate.get(); }

 private:
  // Logs the line of a call that arrives before the delegate; realtime-safe inside an IO cycle.
  bool HasDelegate() const;

  std::unique_ptr<HapticDebugIODelegate> mDelegate;
};

// The private aggregate's IO procedure; inClientData is the delegate.
CorvailStatus HapticDebugIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                void* inClientData);

// The object's 'fsiz'; VLException with the host's status.
uint32_t HALGetBufferFrameSize(CorvailObjectID inObjectID, CorvailPropertyScope inScope,
                               CorvailPropertyElement inElement);
// Selects the device's input data sources and waits up to 2 s for the driver to take them; a
// refusal or a time-out throws VLException with the status.
void SetInputDataSourcesAndWait(CorvailObjectID inObjectID, const std::vector<uint32_t>& inSources);
// The haptic debug inputs to select on the device: empty when it offers no input data sources or
// has no inputs (logged).
std::vector<uint32_t> HapticDebugInputsToSelect(Device_HapticDebug_Kelvane& inDevice);

}  // namespace ox
