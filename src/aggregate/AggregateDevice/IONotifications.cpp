/*
 * Tells the aggregate's delegates and the device-info listeners about IO starting and stopping,
 * and passes the matching steps to its physical devices. The status methods pair a PhysicalDevice
 * step with a failure policy and hand both to WalkDevices. RunStep turns what a step throws into a
 * status on the way, so the walk itself can decide whether to go on.
 */
#include <exception>

#include "aggregate/AggregateDevice.h"
#include "dsp/AggregateDevice_IODelegate.h"
#include "corvail/FourCC.h"
#include "physical/DeviceInfoListener.h"
#include "physical/PhysicalDevice.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using DeviceStep = void (PhysicalDevice::*)();

// The status one device's step ends with.
CorvailStatus RunStep(PhysicalDevice& inDevice, DeviceStep inStep) {
  // An exception must not leave here, or a stop walk would end at the first failing device and
  // leave the rest untold.
  try {
    (inDevice.*inStep)();
    return 0;
  } catch (const VLException& error) {
    return error.GetStatus();
  } catch (...) {
    return static_cast<CorvailStatus>(corvail::FourCC("what"));
  }
}

// Walks the weak list itself: a stop from inside the cycle may not allocate. Gone devices are skipped.
CorvailStatus WalkDevices(const AggregateDevice::PhysicalDeviceList& inDevices, DeviceStep inStep,
                          bool inStopAtFailure) {
  // With step results 0, 5 and 7 a start walk returns 5 after two devices, while a stop walk tells
  // all three and returns 7. A later success does not clear an earlier failure, since 0 skips the
  // assignment.
  CorvailStatus last = 0;
  for (const std::weak_ptr<PhysicalDevice>& weak : inDevices) {
    // The strong reference lasts for one pass of the loop, so the device cannot be destroyed
    // during its own step.
    const std::shared_ptr<PhysicalDevice> device = weak.lock();
    if (device == nullptr) continue;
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
  const CorvailObjectID device = inOnIOThread ? GetObjectID() : 0;
  DeviceInfoListener::GetInstance().NotifyListeners(mRouteRecord.mDeviceIdentity, mRoutePortTypes,
                                                    DeviceInfoNotificationType::IODidStop, device);
}

CorvailStatus AggregateDevice::WillStartIOOnPhysicalDevices() const {
  return WalkDevices(mPhysicalDevices, &PhysicalDevice::WillStartIO, true);
}

CorvailStatus AggregateDevice::DidStartIOOnPhysicalDevices() const {
  return WalkDevices(mPhysicalDevices, &PhysicalDevice::DidStartIO, true);
}

CorvailStatus AggregateDevice::WillStopIOOnPhysicalDevices() const {
  return WalkDevices(mPhysicalDevices, &PhysicalDevice::WillStopIO, false);
}

CorvailStatus AggregateDevice::DidStopIOOnPhysicalDevices() const {
  return WalkDevices(mPhysicalDevices, &PhysicalDevice::DidStopIO, false);
}

}  // namespace ox
