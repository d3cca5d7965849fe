// What the tests of the client-stream-cache kinds share: ports of the route on the devices, a
// route whose connections join them to the client port, and host devices at a rate of the
// test's. Test threads only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common2Fixture.h"
#include "TestPorts.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RoutingTypes.h"

namespace oxtest {

// One entry per physical stream of the direction: its client stream index, or disabled.
inline std::vector<uint32_t> EntryIndexes(const ox::AggregateDevice_Common2& inKind, bool inIsOutput) {
  std::vector<uint32_t> indexes;
  for (const auto& entry : inKind.GetUnderlyingStreamCache(inIsOutput)) {
    indexes.push_back(entry == nullptr ? ox::kDisabledStreamIndex : entry->GetClientStreamIndex());
  }
  return indexes;
}

inline CorvailStreamRangedDescription FloatFormat(double inRate, uint32_t inChannels) {
  CorvailStreamRangedDescription f{};
  f.mFormat = mirelon::FloatFormat(inRate, inChannels, true);
  f.mSampleRateRange = {inRate, inRate};
  return f;
}

class Common2KindTest : public Common2Test {
 protected:
  // A port of the type on the device, joined to the client port by a connection of the route.
  std::shared_ptr<TestPort> MakePort(const char (&inType)[5], ox::PhysicalDevice& inDevice, bool inIsInput) {
    auto port = std::make_shared<TestPort>(FourCC(inType), 0, &inDevice, FourCC("pcwi"), inType,
                                           static_cast<uint16_t>(ox::kPortFlag_Visible | (inIsInput ? ox::kPortFlag_Input : 0)));
    mPorts.push_back(port);
    mRoute.mConnections.emplace_back(inIsInput ? port : mClient, inIsInput ? mClient : port, nullptr, false,
                                     &ox::kEmptyConnectionPropertiesMap());
    return port;
  }

  // A host device at the rate, in the formats given, whose table device takes only that rate.
  template <class Device = CacheDevice>
  std::shared_ptr<Device> AddRatedDevice(const std::string& inUID, double inRate,
                                         const std::vector<CorvailStreamRangedDescription>& inInputs,
                                         const std::vector<CorvailStreamRangedDescription>& inOutputs,
                                         const std::string& inExtraJson = "") {
    const std::string rate = std::to_string(static_cast<int>(inRate));
    const std::string json = R"({"uid": ")" + inUID + R"(", "nominalSampleRate": )" + rate +
                             R"(, "availableSampleRates": [)" + rate + R"(], "bufferFrameSize": 512, "streams": [)" +
                             StreamsJson(inInputs, inOutputs) + "]" + inExtraJson + "}";
    auto device = AddTableDevice<Device>(json, inUID, inInputs, inOutputs);
    device->mRate = inRate;
    device->mRates = {inRate};
    return device;
  }

  size_t HostAggregateCount() const {
    size_t count = 0;
    for (const corvail::ObjectInfo& object : mHost->ListObjects()) {
      count += object.classID == kCorvailAggregateDeviceClassID ? 1 : 0;
    }
    return count;
  }

  ox::ConcreteRoute mRoute;
  ox::DiagnosticsContext mContext;
  std::shared_ptr<ox::Port> mClient = std::make_shared<TestPort>(FourCC("pap "));
  std::vector<std::shared_ptr<TestPort>> mPorts;
};

}  // namespace oxtest
