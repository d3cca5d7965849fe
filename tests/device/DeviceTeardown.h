// The end of a test's virtual device, in the plug-in's order: its caches let go of their listeners
// without the routing mutex, then the device is torn down under it and deleted once idle.
#pragma once

#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "hal/HP_Object.h"
#include "routing/base/RoutingMutex.h"

namespace oxtest {

inline void TearDownDevice(ox::Orvex_Device* device) {
  ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
  {
    ox::VLMutex::Unlocker free(ox::GetGlobalRoutingMutex());
    if (device->GetPropertyManager() != nullptr) device->GetPropertyManager()->Teardown();
  }
  device->Teardown();
  ox::HP_Object::DeleteWhenIdle(device);
}

}  // namespace oxtest
