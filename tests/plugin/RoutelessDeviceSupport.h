// Visible virtual devices of the test's making, without a route, put into and taken out of a
// loaded plug-in's list of devices. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device/Orvex_Device.h"
#include "hal/HP_Object.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/base/RoutingMutex.h"

namespace ox {
// The plug-in's list of virtual devices, as route changes would leave it.
struct Orvex_PlugInTestAccess {
  static std::vector<Orvex_Device*>& Devices(Orvex_PlugIn& inPlugIn) { return inPlugIn.mVirtualDevices; }
};
}  // namespace ox

namespace plugintest {

class RoutelessDevices {
 public:
  void Add(ox::Orvex_PlugIn& inPlugIn, uint32_t inType) {
    ox::Orvex_Device* const device = ox::Orvex_Device::Create(&inPlugIn, {inType, 0}, 1, false);
    ASSERT_NE(device, nullptr);
    mDevices.push_back(device);
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ox::Orvex_PlugInTestAccess::Devices(inPlugIn).push_back(device);
  }
  // Before the plug-in goes.
  void RemoveAll(ox::Orvex_PlugIn& inPlugIn) {
    for (ox::Orvex_Device* device : mDevices) {
      {
        ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
        auto& devices = ox::Orvex_PlugInTestAccess::Devices(inPlugIn);
        devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
      }
      device->Teardown();
      ox::HP_Object::DeleteWhenIdle(device);
    }
    mDevices.clear();
  }

 private:
  std::vector<ox::Orvex_Device*> mDevices;
};

}  // namespace plugintest
