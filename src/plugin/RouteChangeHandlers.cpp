/*
 * Brackets a route change for the virtual devices it touches, with the runner's mChangingDevices
 * as the shared record. Preparation calls each named device that exists and then records the
 * identities; failure takes them out again and tells the devices found that the change is over.
 * Both work on that set under the Global Routing Mutex, and the failure path lets the mutex go
 * only for the device notifications.
 */
#include "plugin/RouteChangeHandlers.h"

#include <vector>

#include "corvail/CorvailHardware.h"
#include "device/Orvex_Device.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLMutex.h"

namespace ox {

void RouteChangePreparationHandler::PrepareForRouteChange(bool inReceiverInUse,
                                                          const std::set<DeviceIdentity>& inDeviceIdentities) {
  OX_ASSERT(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread(),
            "The state mutex is not held by this thread.");
  std::set<DeviceIdentity>& changing = mPlugIn->mRouteChanges->mChangingDevices;

  // Only diagnoses: a device in a change should be held by this thread, one that is not should not.
  for (Orvex_Device* device : mPlugIn->mVirtualDevices) {
    if (inDeviceIdentities.count(device->GetIdentity()) == 0) continue;
    const bool inProgress = changing.count(device->GetIdentity()) != 0;
    const bool held = Orvex_Device::CallerHoldsIOMonitor(*device);
    OX_ASSERT(kLogArea_Utilities, !inProgress || held,
              "deviceRouteChangeInProgess is true, but the IO monitor for device ID %u (%p) is not held by this thread.",
              device->GetObjectID(), static_cast<void*>(device));
    OX_ASSERT(kLogArea_Utilities, inProgress || !held,
              "deviceRouteChangeInProgess is false, but the IO monitor for device ID %u (%p) is held by this thread.",
              device->GetObjectID(), static_cast<void*>(device));
  }

  bool alreadyChanging = false;
  // One hit decides for the whole request: with A already changing, a request for {A, B} prepares
  // neither device and leaves the set as it is.
  for (const DeviceIdentity& identity : inDeviceIdentities) alreadyChanging = alreadyChanging || changing.count(identity) != 0;
  if (!alreadyChanging) {
    // In the order the devices were made: a device the change makes takes its monitor after all
    // of them, so every change takes the monitors in one order.
    for (Orvex_Device* device : mPlugIn->mVirtualDevices) {
      const DeviceIdentity& identity = device->GetIdentity();
      if (inDeviceIdentities.count(identity) == 0) continue;
      OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Notifying device %u (%p) %s to prepare for route change",
             device->GetObjectID(), static_cast<void*>(device), DeviceIdentityToString(identity).c_str());
      device->PrepareForRouteChange();
    }
    // A device that comes with this change counts as in it too.
    changing.insert(inDeviceIdentities.begin(), inDeviceIdentities.end());
  }

  // Reached even when the devices were already changing, so each receiver request calls the
  // client, with the routing mutex still held; a handle of 0 means no callback is set.
  if (!inReceiverInUse || mPlugIn->mClientCallbackHandle == 0) return;
  const CorvailStatus status =
      CorvailClientCallbackInvoke(mPlugIn->mClientCallbackHandle, mPlugIn->mClientCallbackArgument, 0);
  OX_ASSERT_NOERR(kLogArea_OrvexPlugIn, status, "The client's receiver route callback could not be called");
}

void RouteChangeFailureHandler::RouteChangeFailed(const std::set<DeviceIdentity>& inDeviceIdentities) {
  std::vector<Orvex_Device*> devices;
  for (const DeviceIdentity& identity : inDeviceIdentities) {
    if (Orvex_Device* device = mPlugIn->FindVirtualDevice(identity)) {
      OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Notifying device %u (%p) of %s that route change failed",
             device->GetObjectID(), static_cast<void*>(device), DeviceIdentityToString(identity).c_str());
      devices.push_back(device);
    }
    // Erased even when no device was found, because preparation also records identities that have
    // no device yet. An identity gone from the set is not failed a second time by
    // ProcessFailedRouteUpdate.
    mPlugIn->mRouteChanges->mChangingDevices.erase(identity);
  }
  if (devices.empty()) return;
  ExceptionBarrier(
      [&] {
        // The lookups and the set's update are finished by here, since both need the mutex. The
        // unlocker sits inside the barrier's lambda, so its scope ends before the barrier handles
        // an exception.
        Unlocker unlocked(GetGlobalRoutingMutex());
        Orvex_Device::RouteChangesFailed(devices, nullptr);
      },
      __FILE__, __LINE__);
}

}  // namespace ox
