// The master mute and volume controls that a host device's wrapper builds over its channel
// elements, driven against the in-process host.
#include <cmath>

#include "DeviceHALTestSupport.h"
#include "physical/MasterVolumeControl_HAL_Common.h"
#include "physical/MuteControl_HAL_Common.h"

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

// Waits (10 s at most) for the host device's 'vold' of the element to come within a thousandth of
// a decibel of the value; output controls write it from their own queue.
bool WaitForDecibels(CorvailObjectID device, uint32_t element, float decibels) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::abs(ox::HALGetPropertyValue<float>(device, Addr("vold", "outp", element)).value.Value() - decibels) >
         1e-3f) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(DeviceHALTest, AMasterVolumeOverTwoChannelElementsReadsTheFirstAndDrivesBoth) {
  auto device = AddAndMake(DeviceJson("Channels", ", \"controls\": ["
                                                  "{\"type\": \"volume\", \"element\": 1, \"range\": [-64, 0]}, "
                                                  "{\"type\": \"volume\", \"element\": 2, \"range\": [-96, 0]}, "
                                                  "{\"type\": \"mute\", \"element\": 1}, "
                                                  "{\"type\": \"mute\", \"element\": 2}]"));
  const CorvailObjectID id = device->GetObjectID();
  const std::shared_ptr<ox::MuteControl> mute = device->CreateOutputMuteControls(2);
  const std::shared_ptr<ox::VolumeControl> volume = device->CreateOutputVolumeControls(2, mute);
  ASSERT_NE(dynamic_cast<ox::MasterVolumeControl_HAL_Common*>(volume.get()), nullptr);

  CorvailValueRange range{};
  uint32_t size = sizeof(range);
  volume->GetPropertyData(Addr("vdb#"), 0, nullptr, size, &range);
  EXPECT_EQ(range.mMinimum, -64.0);
  EXPECT_EQ(range.mMaximum, 0.0);

  std::unique_ptr<ox::VolumeControl::OwnedObject> none;
  volume->SetVolumeCurveRangeDB(range, 0, nullptr, none, 0);
  // Output controls take a scalar volume: -20 dB placed on the first channel's curve.
  float scalar = -20.0f;
  size = sizeof(scalar);
  volume->GetPropertyData(Addr("db2v"), 0, nullptr, size, &scalar);
  volume->SetPropertyData(Addr("volm"), 0, nullptr, sizeof(scalar), &scalar);
  EXPECT_TRUE(WaitForDecibels(id, 1, -20.0f));
  EXPECT_TRUE(WaitForDecibels(id, 2, -20.0f));

  volume->EnableSoftwareMute();
  EXPECT_EQ(MuteOf(id, 1), 1u);
  EXPECT_EQ(MuteOf(id, 2), 1u);
  volume->DisableSoftwareMute();
  EXPECT_EQ(MuteOf(id, 1), 0u);
  EXPECT_EQ(MuteOf(id, 2), 0u);
}

}  // namespace
}  // namespace physicaltest
