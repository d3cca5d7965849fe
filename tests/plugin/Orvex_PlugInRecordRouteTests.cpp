// Recording routes of a loaded plug-in on the generic product: a client asks for a record or a
// play-and-record category and the route reaches the codec through its published controls.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "GenericProductTestSupport.h"
#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "device/Orvex_Control.h"
#include "device/Orvex_Device.h"
#include "devices/CodecMicrophonePowerIODelegate.h"
#include "physical/HardwareVolumeRange.h"
#include "physical/PhysicalDevice.h"
#include "volume/VolumeControl.h"

namespace {

using namespace genericproducttest;

class RecordRoute : public GenericProductPlugIn {
 protected:
  static size_t MicrophonePowerDelegates(const ox::AggregateDevice& inAggregate) {
    size_t count = 0;
    for (const auto& delegate : inAggregate.GetIODelegates()) {
      if (std::dynamic_pointer_cast<ox::CodecMicrophonePowerIODelegate>(delegate) != nullptr) ++count;
    }
    return count;
  }
  float CodecInputDecibels() {
    const CorvailObjectID codec = mHost->FindDeviceByUID("Codec");
    EXPECT_NE(codec, 0u);
    const CorvailPropertyAddress address{FourCC("vold"), FourCC("inpt"), 0};
    float decibels = 1000.0f;
    uint32_t size = sizeof(decibels);
    EXPECT_EQ(CorvailObjectGetPropertyData(codec, &address, 0, nullptr, &size, &decibels), 0);
    return decibels;
  }
};

// Both categories record from the codec's built-in microphone, which the codec powers while the
// route's IO runs; the playback route that start-up made does not.
TEST_F(RecordRoute, RecordAndPlayAndRecordCategoriesCaptureFromTheCodecsBuiltInMicrophone) {
  ox::AggregateDevice* const playback = DefaultDevice().GetRouteDevice();
  ASSERT_NE(playback, nullptr);
  EXPECT_EQ(MicrophonePowerDelegates(*playback), 0u);
  struct Case {
    const char* mCategory;
    std::set<uint32_t> mPortTypes;
    bool mSingleDevice;  // else the codec's tap stream makes it a two-association aggregate
  };
  for (const Case& c : {Case{"crec", {FourCC("pmbi")}, true}, Case{"cpar", {FourCC("pmbi"), FourCC("prec")}, false}}) {
    ASSERT_EQ(ChangeCategory(c.mCategory), 0) << c.mCategory;
    ox::AggregateDevice* const aggregate = DefaultDevice().GetRouteDevice();
    ASSERT_NE(aggregate, nullptr) << c.mCategory;
    EXPECT_EQ(dynamic_cast<ox::AggregateDevice_SingleDevice*>(aggregate) != nullptr, c.mSingleDevice) << c.mCategory;
    EXPECT_EQ(dynamic_cast<ox::AggregateDevice_Simple2*>(aggregate) != nullptr, !c.mSingleDevice) << c.mCategory;
    EXPECT_EQ(aggregate->CopyRoutePortTypes(), c.mPortTypes) << c.mCategory;
    ASSERT_NE(aggregate->GetMasterPhysicalDevice(), nullptr) << c.mCategory;
    EXPECT_EQ(ox::DeviceUIDText(*aggregate->GetMasterPhysicalDevice()), "Codec") << c.mCategory;
    EXPECT_EQ(aggregate->GetNumberStreams(false), 1u) << c.mCategory;
    EXPECT_EQ(aggregate->GetNumberStreams(true), c.mPortTypes.size() - 1) << c.mCategory;
    EXPECT_EQ(MicrophonePowerDelegates(*aggregate), 1u) << c.mCategory;
    ASSERT_NE(DefaultDevice().GetInputVolumeControl(), nullptr) << c.mCategory;
    EXPECT_NE(DefaultDevice().GetInputVolumeControl()->GetDispatchControl(), nullptr) << c.mCategory;
  }
}

// The codec's input gain spans -24..24 dB: a client's -10 dB lies inside it, so the mixed control
// sends it all to the hardware.
TEST_F(RecordRoute, AnInputVolumeOnTheVirtualDeviceReachesTheCodecsGain) {
  ASSERT_EQ(ChangeCategory("crec"), 0);
  ASSERT_NE(CodecInputDecibels(), -10.0f);
  const CorvailPropertyAddress volume{FourCC("vold"), FourCC("inpt"), 0};
  const float decibels = -10.0f;
  ASSERT_EQ(CorvailObjectSetPropertyData(DefaultDevice().GetObjectID(), &volume, 0, nullptr, sizeof(decibels),
                                         &decibels),
            0);
  mHost->WaitForIdle();
  EXPECT_FLOAT_EQ(CodecInputDecibels(), -10.0f);
  float readBack = 0.0f;
  uint32_t size = sizeof(readBack);
  ASSERT_EQ(CorvailObjectGetPropertyData(DefaultDevice().GetObjectID(), &volume, 0, nullptr, &size, &readBack), 0);
  EXPECT_FLOAT_EQ(readBack, -10.0f);
}

}  // namespace
