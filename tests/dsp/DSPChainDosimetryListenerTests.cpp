// The headphone device listeners of a chain with a level meter: a device volume change reaches
// the meter, and the chain's destruction takes its listeners off the device.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "PhysicalTestSupport.h"
#include "TestPorts.h"
#include "VolumeTestSupport.h"
#include "dsp/DSPChain.h"
#include "physical/DeviceManager.h"
#include "dsp/PlaybackDosimetry.h"

namespace {

using corvail::FourCC;
using physicaltest::Addr;

class DosimetryListenerTest : public physicaltest::PhysicalTest {
 protected:
  void SetUp() override {
    oxtest::SetUpVolumeTests();
    PhysicalTest::SetUp();
  }
};

TEST_F(DosimetryListenerTest, TheHeadphoneVolumeReachesTheMeterUntilTheChainGoes) {
  const CorvailObjectID id = AddDevice(
      physicaltest::DeviceJson("Null_Device", ", \"controls\": [{\"type\": \"volume\", \"scope\": \"output\"}]"));
  StartWithTestDevices();
  ox::PhysicalDevice* const device = ox::DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Null_Device"));
  ASSERT_NE(device, nullptr);
  device->AddPropertyListeners({Addr("vold", "outp")});  // the device follows its volume, not 'usdv'

  auto chain = ox::MakeSharedDSPChain(new ox::DSPChain("headphones"));
  chain->AddDSPProcessor(
      ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kLevelMeterSubType, 0));
  auto port = std::make_shared<oxtest::TestPort>(FourCC("phpB"), 0, device, FourCC("pc!w"));
  port->mEndpointType = ox::Option<uint32_t>(FourCC("ephp"));
  chain->SetPorts({port});
  chain->InitializeDSPChain(nullptr);
  EXPECT_EQ(physicaltest::CountStartingWith(mSink, "PlaybackDosimetry : registered device property(vold) listener "
                                                   "with device [" + std::to_string(id) + "]"),
            1u);
  EXPECT_EQ(physicaltest::CountStartingWith(mSink, "PlaybackDosimetry : could not register device property(usdv)"),
            1u);

  ASSERT_EQ(mHost->ChangeObjectProperty(id, Addr("vold", "outp"), corvail::PropertyValue::Of(-12.5f)), 0);
  const ox::PhysicalDevice::PropertyNotification change{Addr("vold", "outp"), id, device->CopyUID()};
  // Delivered the way the device manager delivers the host's own notice of the change, which
  // may arrive meanwhile: under the manager's lock, so both keep one lock order.
  const auto deliver = [&] {
    bool handled = false;
    ox::DeviceManager::GetInstance().ExecuteWithDevice(QBSTR("Null_Device"), [&](ox::PhysicalDevice* inDevice) {
      handled = inDevice->HandlePropertyChange(change);
      return handled;
    });
    return handled;
  };
  EXPECT_TRUE(deliver());
  float level = 0.0f;
  ASSERT_EQ(chain->GetDSPParameter(FourCC("splm"), 0, level, 0), 0);
  EXPECT_FLOAT_EQ(level, -12.5f);

  chain.reset();
  EXPECT_FALSE(deliver());  // no client left behind the selector
}

TEST_F(DosimetryListenerTest, NotificationsOfOtherShapesOrDevicesAreRefused) {
  auto chain = ox::MakeSharedDSPChain(new ox::DSPChain("headphones"));
  const CorvailPropertyAddress address = Addr("vold", "outp");
  struct Case {
    uint32_t count;
    const CorvailPropertyAddress* addresses;
    const char* text;
  };
  for (const Case& c :
       {Case{2, &address,
             "PlaybackDosimetry : DeviceVolumeChangeHandler called with %u property addresses? should be 1. deviceID: "
             "%u client: %p"},
        Case{1, nullptr,
             "PlaybackDosimetry : DeviceVolumeChangeHandler called with NULL property addresses?  deviceID: %u "
             "client: %p"}}) {
    try {
      ox::PlaybackDosimetry::DeviceVolumeChangeHandler(7, c.count, c.addresses, chain.get());
      ADD_FAILURE() << c.count;
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), c.text);
    }
  }
  EXPECT_EQ(ox::PlaybackDosimetry::DeviceVolumeChangeHandler(7, 1, &address, chain.get()),
            static_cast<CorvailStatus>(FourCC("!dvc")));
}

}  // namespace
