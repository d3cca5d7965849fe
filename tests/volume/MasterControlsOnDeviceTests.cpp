// The master mute and volume controls that a host device's wrapper builds over its channel
// elements, driven against the in-process host.
#include "DeviceHALTestSupport.h"
#include "volume/MasterVolumeControl_HAL_Common.h"
#include "volume/MuteControl_HAL_Common.h"

namespace physicaltest {
namespace {

uint32_t MuteOf(CorvailObjectID device, uint32_t element) {
  return ox::HALGetPropertyValue<uint32_t>(device, Addr("mute", "outp", element)).value.Value();
}

TEST_F(DeviceHALTest, AChannelMuteTheHostRefusesStopsTheMasterAfterTheChannelsBefore) {
  auto device = AddAndMake(DeviceJson("Channels", ", \"controls\": [{\"type\": \"mute\", \"element\": 1}, "
                                                  "{\"type\": \"mute\", \"element\": 2, \"settable\": false}]"));
  const std::shared_ptr<ox::MuteControl> mute = device->CreateOutputMuteControls(2);
  auto* const master = dynamic_cast<ox::MasterMuteControl_HAL_Common*>(mute.get());
  ASSERT_NE(master, nullptr);
  try {
    master->EnableSoftwareMute();
    ADD_FAILURE() << "no exception";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), static_cast<int32_t>(FourCC("nope")));
  }
  EXPECT_EQ(MuteOf(device->GetObjectID(), 1), 1u);
  EXPECT_EQ(MuteOf(device->GetObjectID(), 2), 0u);
  EXPECT_FALSE(master->IsMuted());
}

}  // namespace
}  // namespace physicaltest
