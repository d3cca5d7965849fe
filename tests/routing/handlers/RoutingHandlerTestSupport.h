// What the routing handler, action and utility tests share: a physical device whose properties,
// settable flags and writes are plain fields, a builder of routes from port type pairs, and the
// singletons over an in-process host whose devices become such fakes.
// Test threads only; nothing here locks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <mutex>

#include "FakePhysicalDevice.h"
#include "TestDeviceFactory.h"
#include "TestDeviceKind.h"
#include "TestPorts.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "log/CaptureSink.h"
#include "physical/DeviceManager.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "services/NotificationManager.h"
#include "utilities/Log.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/TolvaneQB.h"

namespace routingtest {

using corvail::FourCC;

// One route of test ports: each port type names one port, reused by every connection that names
// it; the category type and mode are the builder's. Keep the builder alive while the route is used.
class RouteBuilder {
 public:
  explicit RouteBuilder(uint32_t inDeviceType = FourCC("vdef"), uint32_t inContextID = 0)
      : mRoute{ox::DeviceIdentity{inDeviceType, inContextID}, 1, {}, nullptr} {}

  // The properties outlive the routes built.
  RouteBuilder& Connect(const char* inSource, const char* inDestination,
                        const ox::ConnectionPropertiesMap* inProperties = &ox::kEmptyConnectionPropertiesMap()) {
    mRoute.mConnections.emplace_back(PortFor(inSource), PortFor(inDestination), nullptr, false, inProperties);
    return *this;
  }
  RouteBuilder& Category(const char* inCategory, const char* inCategoryType = "cstd") {
    mCategory = Code(inCategory);
    mCategoryInfo = std::make_unique<ox::CategoryInfo>(ox::PrioritizedRouteList{}, Code(inCategoryType), 0, 0, 0, 0, 0, 0);
    return *this;
  }
  RouteBuilder& Mode(const char* inMode) {
    mMode = Code(inMode);
    return *this;
  }
  // The port of a type, made on first use.
  std::shared_ptr<oxtest::TestPort> PortFor(const char* inType) {
    std::shared_ptr<oxtest::TestPort>& port = mPorts[Code(inType)];
    if (port == nullptr) port = std::make_shared<oxtest::TestPort>(Code(inType));
    return port;
  }
  // Replaces the port of a type, before any connection names it.
  void UsePort(const char* inType, std::shared_ptr<oxtest::TestPort> inPort) { mPorts[Code(inType)] = std::move(inPort); }

  ox::RouteProcessingInfo Build(uint32_t inContext = ox::kReconfigurationContext_Create) const {
    ox::RouteProcessingInfo info;
    info.mProcessingInfo.mRoute = &mRoute;
    info.mProcessingInfo.mCategoryMode = ox::CategoryMode{mCategory, mMode, {}};
    info.mProcessingInfo.mCategoryInfo = mCategoryInfo.get();
    info.mProcessingInfo.mDiagnosticsContext.mDeviceIdentity = mRoute.mIdentity;
    info.mProcessingInfo.mDiagnosticsContext.mCategoryMode = info.mProcessingInfo.mCategoryMode;
    info.mReconfigurationContext = ox::Option<uint32_t>(inContext);
    return info;
  }
  const ox::ConcreteRoute& Route() const { return mRoute; }

 private:
  ox::ConcreteRoute mRoute;
  std::map<uint32_t, std::shared_ptr<oxtest::TestPort>> mPorts;
  uint32_t mCategory = FourCC("cpbk");
  uint32_t mMode = FourCC("imdf");
  std::unique_ptr<ox::CategoryInfo> mCategoryInfo;
};

// The process's singletons over an in-process host whose devices are all admitted; each becomes the
// device NewDevice makes, kept by UID. Host devices are given as JSON before SetUp.
template <class DeviceKind>
class HostDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    ConfigureHost();
    for (const std::string& json : mDeviceJson) {
      std::string error;
      const CorvailObjectID id = mHost->AddDevice(json, &error);
      ASSERT_NE(id, 0u) << error;
    }
    oxtest::SetDeviceMaker([this](CorvailObjectID inID, const std::string& inUID) { return MakeDevice(inID, inUID); });
    ox::SingletonFactory_Kelvane::CreateSingletons();
    ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(ox::DeviceManager::kAllDevicesFilter);
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  }
  void TearDown() override {
    mDevices.clear();
    ox::SingletonFactory_Kelvane::DestroySingletons();
    oxtest::SetDeviceMaker({});
    mHost.reset();
  }

  // Runs on the new host, before its devices are added.
  virtual void ConfigureHost() {}
  virtual std::shared_ptr<DeviceKind> NewDevice(CorvailObjectID inID, const std::string& inUID) = 0;
  virtual std::shared_ptr<ox::PhysicalDevice> MakeDevice(CorvailObjectID inID, const std::string& inUID) {
    std::shared_ptr<DeviceKind> device = NewDevice(inID, inUID);
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    mDevices[inUID] = device;
    return device;
  }

  std::vector<std::string> mDeviceJson;
  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::mutex mDevicesMutex;
  std::map<std::string, std::shared_ptr<DeviceKind>> mDevices;
};

// Host devices become fake physical devices (their writes reach the host).
class HostRoutingTest : public HostDevicesTest<FakePhysicalDevice> {
 protected:
  // A host device with one output stream and the given extra JSON members.
  static std::string DeviceJson(const std::string& inUID, const std::string& inExtra = "") {
    return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID +
           "\", \"transportType\": \"bltn\", \"nominalSampleRate\": 48000,"
           " \"streams\": [{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}]" +
           inExtra + "}";
  }

  std::shared_ptr<FakePhysicalDevice> NewDevice(CorvailObjectID inID, const std::string& inUID) override {
    return std::make_shared<FakePhysicalDevice>(inUID, inID);
  }

  FakePhysicalDevice& Device(const std::string& inUID) {
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    return *mDevices.at(inUID);
  }
  uint32_t HostUInt32(const std::string& inUID, const CorvailPropertyAddress& inAddress) {
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    const CorvailObjectID id = Device(inUID).GetObjectID();
    CorvailObjectGetPropertyData(id, &inAddress, 0, nullptr, &size, &value);
    return value;
  }
};

}  // namespace routingtest
