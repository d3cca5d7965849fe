// The one place that creates the process-wide managers, in dependency order, and destroys them
// again. Called only on the thread that runs deferred initialisation (create) and teardown
// (destroy), never concurrently; the static pointers it writes are read by the managers'
// accessors. No lock of its own, nothing on an IO thread.
#pragma once

#include <memory>

#include "physical/DeviceManager.h"
#include "objects/RoutingNeighbours.h"

namespace ox {

class FlexlidEventListener;
class Port;
class RunLoopThread;

class SingletonFactory_Kelvane {
 public:
  // Creates every singleton that is still missing, stopping at the first failure; logs what
  // it caught and returns normally.
  static void CreateSingletons();
  // Destroys them in reverse order (the realtime messenger stays); logs what it caught and
  // returns normally.
  static void DestroySingletons();

  // The device factory the next device manager is handed: the plug-in's device kinds until a
  // test program hands in its own. Before CreateSingletons, on its thread.
  static void SetDeviceFactory(PhysicalDeviceFactory inFactory);
  // What the plug-in hands its routing engine: the settings manager's hearing-aid settings
  // (Automatic while there is no settings manager).
  static RoutingNeighbourQueries GetRoutingNeighbourQueries();

  // The two singletons without an accessor of their own; written by the two operations above.
  static RunLoopThread* sOstrelRunLoopThread;
  static FlexlidEventListener* sFlexlidEventListener;

 private:
  static void CreateNotificationManager();
  static void CreateSystemSettingsManager();
  static void CreateObjectDestructionManager();
  static void CreatePirvaneClockDeviceManager();
  static void CreateRealtimeMessengerSingleton();
  static void CreateOstrelManager();
  static void CreateDeviceInfoListener();
  static void CreatePortManager();
  static void CreateDeviceManager();
  static void CreateFlexlidEventListener();

  static void DestroyFlexlidEventListener();
  static void DestroyDeviceManager();
  static void DestroyDeviceInfoListener();
  static void DestroyPortManager();
  static void DestroyOstrelManager();
  static void DestroyPirvaneClockDeviceManager();
  static void DestroyObjectDestructionManager();
  static void DestroySystemSettingsManager();
  static void DestroyNotificationManager();
};

}  // namespace ox
