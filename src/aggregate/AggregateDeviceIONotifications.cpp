/*
 * Carries IO start and stop news from the aggregate to its delegates, the device-info listeners
 * and its physical devices. The status methods first lock the device list into strong references,
 * then have WalkDevices run one PhysicalDevice step after another in list order. The flag they
 * pass sets the failure policy: true for the two start steps, false for the two stop steps. The
 * walk sees only statuses, since RunStep catches what a step throws.
 */
#include <exception>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_IODelegate.h"
#include "corvail/FourCC.h"
#include "physical/DeviceInfoListener.h"
#include "physical/PhysicalDevice.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using DeviceStep = void (PhysicalDevice::*)();

// The status one device's step ends with.
CorvailStatus RunStep(PhysicalDevice& inDevice, DeviceStep inStep) {
  try {
    (inDevice.*inStep)();
    return 0;
  } catch (const VLException& error) {
    return error.GetStatus();
  } catch (...) {
    return static_cast<CorvailStatus>(corvail::FourCC("what"));
  }
}

// Results of 0, 3 and 0 end the walk at the second device when the flag is set; without it the
// third device still runs and 3 is returned, because a success leaves last alone.
CorvailStatus WalkDevices(const std::vector<std::shared_ptr<PhysicalDevice>>& inDevices, DeviceStep inStep,
                          bool inStopAtFailure) {
  CorvailStatus last = 0;
  for (const std::shared_ptr<PhysicalDevice>& device : inDevices) {
    const CorvailStatus status = RunStep(*device, inStep);
    if (status == 0) continue;
    if (inStopAtFailure) return status;
    last = status;
  }
  return last;
}

}  // namespace

void AggregateDevice::NotifyIODidStart() {
  BeginPowerTracking();
  for (const std::shared_ptr<AggregateDevice_IODelegate>& delegate : mIODelegates) delegate->HandleIOStart();
  DeviceInfoListener::GetInstance().NotifyListeners(mRouteRecord.mDeviceIdentity, mRoutePortTypes,
                                                    DeviceInfoNotificationType::IODidStart, 0);
}

void AggregateDevice::NotifyIOWillStop() {
  for (const std::shared_ptr<AggregateDevice_IODelegate>& delegate : mIODelegates) delegate->HandleIOWillStop();
  DeviceInfoListener::GetInstance().NotifyListeners(mRouteRecord.mDeviceIdentity, mRoutePortTypes,
                                                    DeviceInfoNotificationType::IOWillStop, 0);
}

void AggregateDevice::NotifyIODidStop(bool inOnIOThread) {
  EndPowerTracking();
  for (const std::shared_ptr<AggregateDevice_IODelegate>& delegate : mIODelegates) delegate->HandleIOStop();
  // The other notices pass 0 here, so a non-zero ID can come only from a stop on the IO thread.
  const CorvailObjectID device = inOnIOThread ? GetObjectID() : 0;
  DeviceInfoListener::GetInstance().NotifyListeners(mRouteRecord.mDeviceIdentity, mRoutePortTypes,
                                                    DeviceInfoNotificationType::IODidStop, device);
}

// Devices told before the failing one stay told; nothing here undoes their step.
CorvailStatus AggregateDevice::WillStartIOOnPhysicalDevices() const {
  return WalkDevices(LockPhysicalDevices(), &PhysicalDevice::WillStartIO, true);
}

CorvailStatus AggregateDevice::DidStartIOOnPhysicalDevices() const {
  return WalkDevices(LockPhysicalDevices(), &PhysicalDevice::DidStartIO, true);
}

CorvailStatus AggregateDevice::WillStopIOOnPhysicalDevices() const {
  return WalkDevices(LockPhysicalDevices(), &PhysicalDevice::WillStopIO, false);
}

CorvailStatus AggregateDevice::DidStopIOOnPhysicalDevices() const {
  return WalkDevices(LockPhysicalDevices(), &PhysicalDevice::DidStopIO, false);
}

}  // namespace ox
