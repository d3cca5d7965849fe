// What the common-host-device tests share: a device kind over Device_HAL_Common, ports of such a
// device, and the singletons over the phone profile with a serializer.
// Test threads only; every test case runs in a process of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "PhysicalTestSupport.h"
#include "TestSerializer.h"
#include "physical/Device_HAL_Common.h"
#include "ports/BasicPort.h"

namespace physicaltest {

inline ox::VLQBString Text(const std::string& inText) {
  return ox::VLQBString(QBStringCreateWithCString(nullptr, inText.c_str(), kQBStringEncodingUTF8));
}

class TestHALDevice : public ox::Device_HAL_Common {
 public:
  TestHALDevice(CorvailObjectID inID, const std::string& inUID)
      : Device_HAL_Common(inID, QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8)) {}
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t) const override { return 0; }
};

// A basic port of a device; it may refuse to initialise. Torn down when it goes, as a device
// kind would.
class DevicePort : public ox::BasicPort {
 public:
  DevicePort(ox::PhysicalDevice* inDevice, const std::string& inUID, uint16_t inFlags = 0, bool inInstantiates = true)
      : BasicPort(ox::PortTypeDescriptor{FourCC("pspk"), FourCC("pcbi"), {}, {FourCC("vdwc")}, inFlags}, inDevice, {},
                  ox::PortLocalizedName{Text(inUID), {}, {}}, Text(inUID), {}, ""),
        mInstantiates(inInstantiates) {}
  ~DevicePort() override {
    if (!IsTornDown()) TearDown();
  }
  bool Instantiate() override { return mInstantiates && BasicPort::Instantiate(); }

 private:
  bool mInstantiates;
};

// The phone's hardware, the singletons and a serializer that runs commands at once.
class DeviceHALTest : public PhysicalTest {
 protected:
  void SetUp() override {
    PhysicalTest::SetUp();
    std::string error;
    ASSERT_TRUE(mHost->LoadProfile(ORVEX_PHONE_PROFILE, &error)) << error;
    mHost->WaitForIdle();
    ox::SingletonFactory_Kelvane::CreateSingletons();
    mStarted = true;
    mSerializer.Install();
  }

  std::shared_ptr<TestHALDevice> Make(const std::string& inUID) {
    const CorvailObjectID id = mHost->FindDeviceByUID(inUID);
    EXPECT_NE(id, 0u) << inUID;
    return std::make_shared<TestHALDevice>(id, inUID);
  }
  // A device of the JSON form, wrapped and initialised.
  std::shared_ptr<TestHALDevice> AddAndMake(const std::string& inJson) {
    const CorvailObjectID id = AddDevice(inJson);
    mHost->WaitForIdle();
    auto device = std::make_shared<TestHALDevice>(id, QBStringToStdString(Uid(id).Get()));
    device->Initialize();
    return device;
  }
  static ox::VLQBString Uid(CorvailObjectID inID) {
    const auto uid = ox::HALGetPropertyObject<TL::QB::StringRef>(inID, Addr("uid "));
    return ox::VLQBString(static_cast<QBStringRef>(QBRetain(uid.value.Value().get())));
  }
  static int32_t HogOwner(CorvailObjectID inID) {
    int32_t owner = 0;
    uint32_t size = sizeof(owner);
    const CorvailPropertyAddress address = Addr("oink");
    CorvailObjectGetPropertyData(inID, &address, 0, nullptr, &size, &owner);
    return owner;
  }
  void SetList(CorvailObjectID inID, const CorvailPropertyAddress& inAddress, const std::vector<uint32_t>& inList) {
    ASSERT_EQ(mHost->ChangeObjectProperty(inID, inAddress, corvail::PropertyValue::Array(inList)), 0);
  }

  oxtest::TestSerializer mSerializer;
};

}  // namespace physicaltest
