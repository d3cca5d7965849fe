// A loaded plug-in, its start-up completed, with virtual devices of the test's making: each stands
// on a fake route device whose DSP answers the test sets, with published test ports on its input
// and output sides.
// Test threads only; every test case runs in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeRouteDevice.h"
#include "PlugInPropertyTestSupport.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "objects/ObjectPublicationChanges.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/base/RoutingMutex.h"
#include "streams/DeviceState.h"

namespace ox {
// The list of virtual devices and the voice-processing record, as route changes would leave them.
struct Orvex_PlugInTestAccess {
  static std::vector<Orvex_Device*>& Devices(Orvex_PlugIn& inPlugIn) { return inPlugIn.mVirtualDevices; }
  static Orvex_VoiceProcessingHandler& VoiceProcessing(Orvex_PlugIn& inPlugIn) {
    return *inPlugIn.mVoiceProcessingHandler;
  }
  static RouteInitiationInfo& ActivationInfo(Orvex_PlugIn& inPlugIn) { return inPlugIn.mClientRequestedActivationInfo; }
  static CategoryMode& CurrentCategoryAndMode(Orvex_PlugIn& inPlugIn) { return inPlugIn.mCurrentCategoryAndMode; }
  static std::set<DeviceIdentity>& ChangingDevices(Orvex_PlugIn& inPlugIn) { return inPlugIn.mRouteChanges->mChangingDevices; }
  // The speaker-protection check over the plug-in's devices, as a route change ends it.
  static void CheckSpeakerProtection(Orvex_PlugIn& inPlugIn, const CategoryMode& inCategoryMode, bool inPartnerRoute) {
    VLMutex::Locker routing(GetGlobalRoutingMutex());
    inPlugIn.mRouteChanges->CheckSpeakerProtection(inPlugIn.mVirtualDevices, inCategoryMode, inPartnerRoute);
  }
};
}  // namespace ox

namespace followuptest {

using corvail::FourCC;
using routeconfigurationtest::Raw;

// Every answer the follow-ups ask of a port is a field.
class FollowUpPort : public routeconfigurationtest::TestPort {
 public:
  using TestPort::TestPort;
  bool SupportsBeamDirection() const override { return mBeamCapable; }
  ox::Option<float> GetBeamDirectionPreference() const override { return mBeamPreference; }
  bool SupportsTamber() const override { return mTamber; }
  bool HasDeviceIdentifiers() const override { return !mDeviceUID.empty(); }
  std::string CopyDeviceIdentifiers() const override { return mDeviceUID; }

  bool mBeamCapable = false;
  ox::Option<float> mBeamPreference;
  bool mTamber = false;
  std::string mDeviceUID;
};

class VirtualDevicesPlugIn : public propertytest::PlugInProperties {
 protected:
  void SetUp() override {
    PlugInProperties::SetUp();
    if (HasFatalFailure()) return;
    Started().mKeepUpdates = false;
  }
  void TearDown() override {
    {
      ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
      ox::Orvex_PlugInTestAccess::Devices(*mPlugIn).clear();
      for (ox::Orvex_Device* device : mDevices) {
        {
          ox::VLMutex::Unlocker free(ox::GetGlobalRoutingMutex());
          if (device->GetPropertyManager() != nullptr) device->GetPropertyManager()->Teardown();
        }
        device->Teardown();
        ox::HP_Object::DeleteWhenIdle(device);
      }
    }
    mDevices.clear();
    PlugInProperties::TearDown();
  }

  // A connected port; the publication reads the beam capability, so it is set first.
  std::shared_ptr<FollowUpPort> ConnectPort(const char* inType, bool inInput, bool inBeamCapable = false) {
    porttest::PortFacts facts;
    facts.mType = Raw(inType);
    facts.mFlags = ox::kPortFlag_Visible | (inInput ? ox::kPortFlag_Input : 0);
    facts.mUID = std::string("uid-") + inType + std::to_string(mPorts.size());
    auto port = std::make_shared<FollowUpPort>(facts);
    port->mBeamCapable = inBeamCapable;
    port->Instantiate();
    mPorts.push_back(port);
    ox::PortManager::GetInstance().UpdatePortConnectionState(port);
    return port;
  }

  // A published virtual device on a new fake route device that plays and records the ports.
  // The route record says which category and mode the route serves.
  oxtest::FakeRouteDevice& AddDevice(const char* inType, const ox::PortList& inPorts, uint32_t inContextID = 0,
                                     const ox::AggregateRouteRecord& inRecord = {}) {
    const ox::DeviceIdentity identity{Raw(inType), inContextID};
    auto route = std::make_shared<oxtest::FakeRouteDevice>(inRecord);
    // The speech-detection device names itself to its route device when attached.
    if (identity.mDeviceType == FourCC("vspd")) route->Put(oxtest::Address("sddr"), uint32_t{0}, true);
    PublishDevice(identity, route, inPorts);
    return *route;
  }

  // A published virtual device on the given route device, set up as a route change would.
  void PublishDevice(const ox::DeviceIdentity& inIdentity, const std::shared_ptr<oxtest::FakeRouteDevice>& inRoute,
                     const ox::PortList& inPorts) {
    mRoutes.push_back(inRoute);
    ox::Orvex_Device* const device = ox::Orvex_Device::Create(mPlugIn, inIdentity, 1, false);
    ASSERT_NE(device, nullptr);
    ox::ObjectPublicationChanges changes;
    {
      ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
      EXPECT_TRUE(device->GetIOMonitor()->Lock_Normal());
      device->Reconfigure(oxtest::MakeDeviceState(inIdentity, inRoute), inPorts, changes);
      device->GetIOMonitor()->Unlock_Normal();
      ox::Orvex_PlugInTestAccess::Devices(*mPlugIn).push_back(device);
    }
    changes.DetachDestroyedObjects();
    mDevices.push_back(device);
  }

  std::vector<ox::Orvex_Device*> mDevices;
  std::vector<std::shared_ptr<oxtest::FakeRouteDevice>> mRoutes;
};

}  // namespace followuptest
