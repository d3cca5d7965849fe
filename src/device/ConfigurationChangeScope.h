// Stack objects around a virtual device's internal configuration change, for the thread that
// holds the device's state mutex (the Global Routing Mutex). Not for IO threads.
#pragma once

namespace ox {

class IOMonitor;
class Orvex_Device;
class VLMutex;

// Begins a configuration change unless one is in progress, and ends it (restarting what it
// stopped) on destruction; nested in a running change it does nothing.
class ConfigurationChangeScope {
 public:
  explicit ConfigurationChangeScope(Orvex_Device& inDevice);
  ~ConfigurationChangeScope();
  ConfigurationChangeScope(const ConfigurationChangeScope&) = delete;
  ConfigurationChangeScope& operator=(const ConfigurationChangeScope&) = delete;

 private:
  Orvex_Device& mOwningDevice;
  bool mIOMonitorWasHeld;
  bool mDoConfigChange;
};

// Lets go of the IO monitor and the state mutex, which the caller must hold ("Precondition
// failure." otherwise), and takes both back without waiting on the monitor while holding the
// state mutex.
class IOMonitorAndStateMutexUnlocker {
 public:
  IOMonitorAndStateMutexUnlocker(IOMonitor& inMonitor, VLMutex& inStateMutex);
  ~IOMonitorAndStateMutexUnlocker();
  IOMonitorAndStateMutexUnlocker(const IOMonitorAndStateMutexUnlocker&) = delete;
  IOMonitorAndStateMutexUnlocker& operator=(const IOMonitorAndStateMutexUnlocker&) = delete;

 private:
  IOMonitor& mIOMonitor;
  VLMutex& mStateMutex;
};

}  // namespace ox
