// What the tests of ports over host devices share: a device of the in-process host with the
// properties a test gives, a jack device whose 'jack' states a test changes as the hardware
// would, and ports torn down as their device would.
// Test threads only; every test case runs in a process of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "PortTestSupport.h"
#include "dispatch/Queue.h"
#include "physical/Device_HAL_Common.h"
#include "ports/Port_WiredBase_Kelvane.h"
#include "services/NotificationManager.h"

namespace porttest {

// A host device kind with nothing of its own.
class HostDevice : public ox::Device_HAL_Common {
 public:
  HostDevice(CorvailObjectID inID, const std::string& inUID)
      : Device_HAL_Common(inID, QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8)) {}
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t) const override { return 0; }
};

// Torn down when it goes, as its device would before destroying it.
template <class Kind>
class Owned : public Kind {
 public:
  using Kind::Kind;
  ~Owned() override {
    if (!this->IsTornDown()) this->TearDown();
  }
};

// The jacks a device has, and its 'head' earpiece design (none: no 'head' at all).
struct JackFacts {
  bool mInputJack = true;
  bool mOutputJack = true;
  int mEarpieceDesign = -1;
};

class HostDeviceTest : public PortsTest {
 protected:
  // The properties are the profile's JSON entries, comma separated.
  std::shared_ptr<HostDevice> MakeHostDevice(const std::string& inProperties) {
    std::string error;
    const std::string uid = "HostDevice-" + std::to_string(++mDevices);
    mDeviceID = mHost->AddDevice(R"({"uid": ")" + uid + R"(", "name": "Device", "transportType": "bltn",
                                    "streams": [], "properties": [)" + inProperties + "]}",
                                 &error);
    EXPECT_NE(mDeviceID, 0u) << error;
    mHost->WaitForIdle();
    return std::make_shared<HostDevice>(mDeviceID, uid);
  }

  // Waits (10 s at most) for the condition.
  static bool WaitUntil(const std::function<bool()>& inCondition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!inCondition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  CorvailObjectID mDeviceID = 0;  // the last one made
  int mDevices = 0;
};

class JackTest : public HostDeviceTest {
 protected:
  std::shared_ptr<HostDevice> MakeDevice(const JackFacts& inFacts = {}) {
    std::string properties;
    const auto add = [&](const std::string& inProperty) { properties += (properties.empty() ? "" : ",") + inProperty; };
    if (inFacts.mInputJack) add(R"({"selector": "jack", "scope": "inpt", "value": {"u32": 0}})");
    if (inFacts.mOutputJack) add(R"({"selector": "jack", "scope": "outp", "value": {"u32": 0}})");
    if (inFacts.mEarpieceDesign >= 0) {
      add(R"({"selector": "head", "value": {"plist": {"earpiece design": )" + std::to_string(inFacts.mEarpieceDesign) +
          "}}}");
    }
    return MakeHostDevice(properties);
  }

  // The hardware reports the jacks; returns once the host has announced it.
  void Plug(uint32_t inInput, uint32_t inOutput) {
    const CorvailPropertyAddress input{FourCC("jack"), FourCC("inpt"), 0};
    const CorvailPropertyAddress output{FourCC("jack"), FourCC("outp"), 0};
    mHost->ChangeObjectProperty(mDeviceID, input, corvail::PropertyValue::Of<uint32_t>(inInput));
    mHost->ChangeObjectProperty(mDeviceID, output, corvail::PropertyValue::Of<uint32_t>(inOutput));
    mHost->WaitForIdle();
    // The handlers' updates run on the notification queue and read the device: let them finish
    // before the test goes on, so none outlives the device.
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  }
};

}  // namespace porttest
