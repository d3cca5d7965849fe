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
#include "plugin/PlugInRequestData.h"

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
    mRequest = ox::PlugInRequestData{reinterpret_cast<uintptr_t>(request.get()), 0, 0, &mReply, 0, 0};
    const CorvailStatus status = Set(Addr("rtcf"), sizeof(mRequest), &mRequest);
    mHost->WaitForSerializer(mPlugInID);
    return status;
  }
  CorvailStatus ChangeCategory(const char* inCategory, const char* inMode = "imdf") {
    return RouteChange({{"category", routeconfigurationtest::Code(inCategory)},
                        {"mode", routeconfigurationtest::Code(inMode)}});
  }
  QBDictionaryRef Reply() const { return static_cast<QBDictionaryRef>(mReply); }
  void ReleaseReply() {
    if (mReply != nullptr) QBRelease(mReply);
    mReply = nullptr;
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

  ox::PlugInRequestData mRequest{};
  QBTypeRef mReply = nullptr;
};

}  // namespace genericproducttest
