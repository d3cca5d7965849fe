// A plug-in loaded on the generic product: the host has the product's simulated hardware, start-up
// establishes the initial route on the fallback routing database and completes, and the host's
// serializer runs the internal updates. Requests go through the host as a client writes them.
// Test threads only; every test case runs in a process of its own (ORVEX_PRODUCT_PROFILE names
// the product).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PlugInPropertyTestSupport.h"
#include "orvex/OrvexPlugInProperties.h"
#include "TestDeviceFactory.h"
#include "aggregate/AggregateDevice.h"
#include "device/Orvex_Device.h"
#include "devices/Device_Null_Kelvane.h"
#include "orvex/OrvexPlugInProperties.h"

namespace genericproducttest {

using corvail::FourCC;
using plugintest::Addr;
using routeconfigurationtest::Raw;

class GenericProductPlugIn : public propertytest::PlugInProperties {
 protected:
  GenericProductPlugIn() {
    const char* const profile = std::getenv("ORVEX_PRODUCT_PROFILE");
    mProfile = profile != nullptr ? profile : "";
  }
  void SetUp() override {
    ASSERT_FALSE(mProfile.empty()) << "ORVEX_PRODUCT_PROFILE names no product";
    PlugInProperties::SetUp();
    if (HasFatalFailure()) return;
    Started().mKeepUpdates = false;
    ASSERT_EQ(mHost->ConnectSerializer(mPlugInID), 0);
    // The hardware adopted once the serializer is there brings the route to its speaker.
    mHost->WaitForPlugInToSettle(mPlugInID);
  }
  void TearDown() override {
    ReleaseReply();
    PlugInProperties::TearDown();
  }

  // A client's route configuration request; the reply, when there is one, stays until the next.
  CorvailStatus RouteChange(const routeconfigurationtest::Entries& inEntries) {
    ReleaseReply();
    const TL::QB::ObjectRef request = routeconfigurationtest::Dictionary(inEntries);
    mRequest = PlugInRequestData{reinterpret_cast<uintptr_t>(request.get()), 0, 0, &mReply, 0, 0};
    const CorvailStatus status = Set(Addr("rtcf"), sizeof(mRequest), &mRequest);
    mHost->WaitForSerializer(mPlugInID);
    return status;
  }
  CorvailStatus ChangeCategory(const char* inCategory, const char* inMode = "imdf") {
    return RouteChange({{kOrvexPlugInRouteConfigurationCategoryKey, routeconfigurationtest::Code(inCategory)},
                        {kOrvexPlugInRouteConfigurationModeKey, routeconfigurationtest::Code(inMode)}});
  }
  QBDictionaryRef Reply() const { return static_cast<QBDictionaryRef>(mReply); }
  ox::Orvex_Device& DefaultDevice() {
    ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice({FourCC("vdef"), 0});
    EXPECT_NE(device, nullptr);
    return *device;
  }
  // The route device behind the default virtual device.
  ox::AggregateDevice& DefaultRouteDevice() {
    ox::Orvex_Device& device = DefaultDevice();
    EXPECT_NE(device.GetRouteDevice(), nullptr);
    return *device.GetRouteDevice();
  }
  void ReleaseReply() {
    if (mReply != nullptr) QBRelease(mReply);
    mReply = nullptr;
  }

  // For programs with the test device factory, before SetUp: the host's null device and the
  // test's physical device kind for the host device with the UID; no other host device is adopted.
  template <class Device>
  static void MakeNullDeviceAnd(const std::string& inUID) {
    oxtest::SetDeviceMaker([inUID](CorvailObjectID inID, const std::string& inDeviceUID) -> std::shared_ptr<ox::PhysicalDevice> {
      // The device takes over the UID reference.
      const auto uid = [&] { return QBStringCreateWithCString(nullptr, inDeviceUID.c_str(), kQBStringEncodingUTF8); };
      if (inDeviceUID == "Null_Device") return std::make_shared<ox::Device_Null_Kelvane>(inID, uid());
      if (inDeviceUID == inUID) return std::make_shared<Device>(inID, uid());
      return nullptr;
    });
  }
  // A host device with one stereo output stream, named by its UID. The device manager hears of it
  // on the host's listener thread and updates the ports on its queue, which submits the route
  // update to the serializer: this returns once the plug-in has settled.
  void AddStereoOutputDevice(const std::string& inUID) {
    std::string error;
    ASSERT_NE(mHost->AddDevice("{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID +
                                   "\", \"transportType\": \"bltn\", \"nominalSampleRate\": 48000, "
                                   "\"availableSampleRates\": [48000], \"streams\": [{\"direction\": \"output\", "
                                   "\"channels\": 2, \"format\": \"f32\"}]}",
                               &error),
              0u)
        << error;
    mHost->WaitForPlugInToSettle(mPlugInID);
  }
  // The ID of the one published output port of a type.
  uint32_t OutputPortID(const char* inType) {
    const uint32_t type = Raw(inType);
    QBArrayRef array = nullptr;
    uint32_t size = sizeof(array);
    EXPECT_EQ(Get(Addr("prts", "outp"), size, &array, sizeof(type), &type), 0);
    const TL::QB::ArrayRef owned(array);
    EXPECT_EQ(QBArrayGetCount(array), 1);
    return QBArrayGetCount(array) == 1 ? TL::QB::convert_to_UInt32(QBArrayGetValueAtIndex(array, 0)) : 0;
  }

  // The routed device types that 'spct' answers.
  std::vector<uint32_t> RoutedTypes() {
    uint32_t size = 0;
    EXPECT_EQ(Size(Addr("spct"), size), 0);
    std::vector<uint32_t> types(size / 4);
    EXPECT_EQ(Get(Addr("spct"), size, types.data()), 0);
    types.resize(size / 4);
    return types;
  }

  PlugInRequestData mRequest{};
  QBTypeRef mReply = nullptr;
};

}  // namespace genericproducttest
