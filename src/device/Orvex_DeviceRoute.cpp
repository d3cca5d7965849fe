// Orvex_Device and its route device: moving the device onto the route device of a new route.
// Runs on the route-changing thread under the Global Routing Mutex and the device's IO monitor.
#include "aggregate/AggregateDevice.h"
#include "device/DeviceState.h"
#include "device/Orvex_Device.h"
#include "routing/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/WorkgroupIntervalHolder.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_OrvexDevice;
constexpr CorvailPropertyAddress kWorkgroupAddress{corvail::FourCC("oswg"), kCorvailObjectPropertyScopeGlobal, 0};

std::string UIDText(const AggregateDevice& inDevice) {
  const TL::QB::StringRef uid(inDevice.CopyDeviceUID());
  return uid.get() != nullptr ? QBStringToStdString(uid.get()) : std::string();
}

}  // namespace

// Moves the device to the route device of inState in an order that matters: the old device is let
// go first, the new one gets the workgroup handle, and only then is the IO proc installed on it.
// IO must be stopped throughout, since no callback is installed in between.
void Orvex_Device::Reconfigure(const DeviceState& inState, const PortList& /*inRoutePorts*/,
                               ObjectPublicationChanges& ioChanges) {
  RoutingMutex& routingMutex = GetGlobalRoutingMutex();
  const auto checkLocks = [&] {
    OX_PRECONDITION(kArea, routingMutex.IsOwnedByCurrentThread());
    OX_PRECONDITION(kArea, mIOMonitor.IsHeldByCurrentThread());
    OX_PRECONDITION(kArea, !IsIOEngineRunning());
  };
  checkLocks();
  OX_PRECONDITION(kArea, inState.mDevice != nullptr);
  checkLocks();

  // The replaced route device goes after the route change; the release command of a first
  // attach holds nothing.
  ExceptionBarrier(
      [&] {
        // Has to run before mDevice is overwritten below, because the command is built from the
        // old holder. If the route kept the same device, there is nothing to release.
        if (mDevice != inState.mDevice) ioChanges.AddObjectToDestroy(std::make_unique<RouteObjectReleaseCommand>(mDevice));
      },
      "", __LINE__);

  // Null on a first attach. A device that stays the same is also detached here and attached again
  // below.
  if (mDevice != nullptr) {
    mDevice->ClearIOProcStreamUsage();
    mDevice->SetClientIOProc(nullptr, nullptr);
  }
  mDevice = inState.mDevice;

  void* workgroup = mIOWorkgroup != nullptr ? mIOWorkgroup->GetHandle() : nullptr;
  if (workgroup != nullptr) {
    OX_LOG(kLogLevel_Details, kArea, "Setting work group interval handle %p on AggregateDevice %s, OXT %s", workgroup,
           UIDText(*mDevice).c_str(), mIdentityText.c_str());
    if (mDevice->HasProperty(kWorkgroupAddress) && mDevice->IsPropertySettable(kWorkgroupAddress)) {
      // The value is the handle itself, so the data is the address of the pointer variable and the
      // size is that of a pointer.
      mDevice->SetPropertyData(kWorkgroupAddress, 0, nullptr, sizeof(workgroup), &workgroup);
    }
  }
  mDevice->SetClientIOProc(&Orvex_Device::ClientIOProcTrampoline, this);

  SetVisibilityAndRecordChange(inState.mVisibility, ioChanges);
  mRouteFlag = inState.mSharing == 1;
  OX_LOG(kLogLevel_Note, kArea, "AggregateDevice %s, OXT %s, configuration: sharing %s", UIDText(*mDevice).c_str(),
         mIdentityText.c_str(), mRouteFlag ? "on" : "off");

  // Needed although SetVisibilityAndRecordChange may have done it: that method returns early when
  // the visibility is unchanged, while the device or the sharing flag may be new.
  UpdateDescription();
  OX_LOG(kLogLevel_Details, kArea, "Reconfigured Orvex_Device: %s.", GetDescription().c_str());
}

void Orvex_Device::SetVisibilityAndRecordChange(uint32_t inVisibility, ObjectPublicationChanges& ioChanges) {
  // An unchanged value must not put the device on the list of changed ones.
  if (mVisibility == inVisibility) return;
  mVisibility = inVisibility;
  UpdateDescription();
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Device ID: %u", GetObjectID());
  ioChanges.AddChangedDevice(GetObjectID());
}

}  // namespace ox
