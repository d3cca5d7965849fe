// The virtual device in the in-process host on fake route devices, for the tests of its
// properties and of its streams: creation and teardown, attaches as a route change makes them,
// reads, writes, and published port objects of the route's ports. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include "BasePlugInHost.h"
#include "CallChecks.h"
#include "DeviceTeardown.h"
#include "FakeRouteDevice.h"
#include "TestPorts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "fennick/QBArray.h"
#include "fennick/QBNumber.h"
#include "log/CaptureSink.h"
#include "objects/ObjectPublicationChanges.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/NotificationManager.h"
#include "streams/DeviceState.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/ExternalHardwareVolumeHandler.h"

namespace oxtest {

using corvail::FourCC;
using ox::Orvex_Device;

inline std::vector<uint32_t> ArrayValues(QBArrayRef array) {
  std::vector<uint32_t> values;
  for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
    uint32_t value = 0;
    QBNumberGetValue(static_cast<QBNumberRef>(QBArrayGetValueAtIndex(array, i)), kQBNumberSInt32Type, &value);
    values.push_back(value);
  }
  return values;
}

class DevicePropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDevice = Orvex_Device::Create(gPlugIn, {FourCC("vdef"), 0}, 1, false);
    ASSERT_NE(mDevice, nullptr);
  }
  void TearDown() override {
    if (mDevice == nullptr) return;
    for (auto& route : mRoutes) route->mRunning = false;
    TearDownDevice(mDevice);
    mDevice = nullptr;
  }

  // A route device whose client streams have the given formats (inputs first).
  std::shared_ptr<FakeRouteDevice> NewRoute(std::vector<CorvailStreamBasicDescription> inputs,
                                            std::vector<CorvailStreamBasicDescription> outputs,
                                            const ox::AggregateRouteRecord& record = {},
                                            std::set<uint32_t> portTypes = {}) {
    auto route = std::make_shared<FakeRouteDevice>(record, std::move(portTypes));
    for (const auto& format : inputs) route->mInputStreams.push_back(AddStream(*route, format));
    for (const auto& format : outputs) route->mOutputStreams.push_back(AddStream(*route, format));
    mRoutes.push_back(route);
    return route;
  }
  FakeStream* AddStream(FakeRouteDevice& route, const CorvailStreamBasicDescription& format) {
    mStreams.push_back(std::make_unique<FakeStream>(route, format));
    return mStreams.back().get();
  }

  // The attach as a route update makes it: routing mutex and IO monitor held.
  void Attach(const ox::DeviceState& state, ox::ObjectPublicationChanges& changes) {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    mDevice->Reconfigure(state, {}, changes);
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  ox::DeviceState Attach(std::shared_ptr<FakeRouteDevice> route) {
    ox::DeviceState state = oxtest::MakeDeviceState(mDevice->GetIdentity(), route);
    ox::ObjectPublicationChanges changes;
    Attach(state, changes);
    changes.DetachDestroyedObjects();
    return state;
  }

  uint32_t Size(const CorvailPropertyAddress& address, uint32_t qualifierSize = 0, const void* qualifier = nullptr) {
    return mDevice->GetPropertyDataSize(address, qualifierSize, qualifier);
  }
  template <class T>
  void Write(const CorvailPropertyAddress& address, const T& value) {
    mDevice->SetPropertyData(address, 0, nullptr, sizeof(T), &value, nullptr);
  }
  void WriteHandler(const char (&selector)[5], uint64_t callback) {
    const ox::ExternalVolumeHandlerRecord record{callback, 7};
    Write(Address(selector, "outp"), record);
  }
  QBArrayRef ReadArray(const CorvailPropertyAddress& address, uint32_t qualifierSize = 0,
                       const void* qualifier = nullptr) {
    QBArrayRef array = nullptr;
    uint32_t size = sizeof(array);
    mDevice->GetPropertyData(address, qualifierSize, qualifier, size, &array);
    mHeld.emplace_back(array);
    return array;
  }

  Orvex_Device* mDevice = nullptr;
  std::vector<std::shared_ptr<FakeRouteDevice>> mRoutes;
  std::vector<std::unique_ptr<FakeStream>> mStreams;
  std::vector<TL::QB::ObjectRef> mHeld;
  int mCycles = 0;
  logging::CaptureSink mLog;
};

// Published port objects of the route's ports: the port object manager publishes them as the
// PortManager connects them.
class DevicePortTest : public DevicePropertyTest {
 protected:
  void SetUp() override {
    // The factory makes the notification manager with the rest.
    ox::NotificationManager::Destroy();
    ox::SingletonFactory_Kelvane::CreateSingletons();
    DevicePropertyTest::SetUp();
    mManager = std::make_unique<ox::Orvex_PortManager>(*gPlugIn, ox::GetGlobalRoutingMutex());
  }
  void TearDown() override {
    DevicePropertyTest::TearDown();
    mManager->Teardown();
    for (const std::shared_ptr<oxtest::TestPort>& port : mPorts) {
      port->mConnected = false;
      ox::PortManager::GetInstance().UpdatePortConnectionState(port);
    }
    ox::SingletonFactory_Kelvane::DestroySingletons();
    mManager.reset();
    ox::NotificationManager::Create("OX");
  }
  // Connected through the PortManager, and so published.
  void Connect(const std::shared_ptr<oxtest::TestPort>& port) {
    mPorts.push_back(port);
    ox::PortManager::GetInstance().UpdatePortConnectionState(port);
  }
  // A visible output port, what the device's port lists take, connected and so published.
  std::shared_ptr<oxtest::TestPort> Publish(ox::PhysicalDevice* owner, CorvailObjectID& outID) {
    auto port = std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, owner, FourCC("pcwi"),
                                                   "port-" + std::to_string(mPorts.size()), ox::kPortFlag_Visible);
    Connect(port);
    outID = mManager->GetObjectIDForPort(port, ox::PortFilter());
    EXPECT_NE(outID, 0u);
    return port;
  }
  std::vector<std::string> DeviceAddresses(ox::ObjectPublicationChanges& changes) const {
    std::vector<std::string> texts;
    for (const CorvailPropertyAddress& address : changes.GetChangedProperties().AddressesOf(mDevice)) {
      texts.push_back(corvail::FourCCToString(address.mSelector) + "/" + corvail::FourCCToString(address.mScope));
    }
    return texts;
  }
  void AttachWithPorts(const ox::DeviceState& state, const ox::PortList& ports, ox::ObjectPublicationChanges& changes) {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    mDevice->Reconfigure(state, ports, changes);
    mDevice->GetIOMonitor()->Unlock_Normal();
  }

  std::unique_ptr<ox::Orvex_PortManager> mManager;
  std::vector<std::shared_ptr<oxtest::TestPort>> mPorts;
  oxtest::TestPhysicalDevice mSpeaker{77};
  oxtest::TestPhysicalDevice mReceiver{78};
};

}  // namespace oxtest
