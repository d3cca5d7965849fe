// Recording routes of a loaded plug-in on the generic product: a client asks for a record or a
// play-and-record category and the route reaches the codec through its published controls.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "GenericProductTestSupport.h"
#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "device/Orvex_Control.h"
#include "device/Orvex_Device.h"

namespace {

using namespace genericproducttest;

class RecordRoute : public GenericProductPlugIn {
 protected:
  ox::Orvex_Device& DefaultDevice() {
    ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice({FourCC("vdef"), 0});
    EXPECT_NE(device, nullptr);
    return *device;
  }
};

// The product's codec publishes no microphone port yet, so recording falls back to the null
// device's input: the fallback handlers still realise both categories over one device.
TEST_F(RecordRoute, RecordAndPlayAndRecordCategoriesGetASingleDeviceAggregateFromTheFallbackHandlers) {
  struct Case {
    const char* mCategory;
    std::set<uint32_t> mPortTypes;
  };
  for (const Case& c : {Case{"crec", {FourCC("pnli")}}, Case{"cpar", {FourCC("pnli"), FourCC("pnul")}}}) {
    ASSERT_EQ(ChangeCategory(c.mCategory), 0) << c.mCategory;
    ox::AggregateDevice* const aggregate = DefaultDevice().GetRouteDevice();
    ASSERT_NE(aggregate, nullptr) << c.mCategory;
    EXPECT_NE(dynamic_cast<ox::AggregateDevice_SingleDevice*>(aggregate), nullptr) << c.mCategory;
    EXPECT_EQ(aggregate->CopyRoutePortTypes(), c.mPortTypes) << c.mCategory;
    EXPECT_EQ(aggregate->GetNumberStreams(false), 1u) << c.mCategory;
    EXPECT_EQ(aggregate->GetNumberStreams(true), c.mPortTypes.size() - 1) << c.mCategory;
    ASSERT_NE(DefaultDevice().GetInputVolumeControl(), nullptr) << c.mCategory;
    EXPECT_NE(DefaultDevice().GetInputVolumeControl()->GetDispatchControl(), nullptr) << c.mCategory;
  }
}

}  // namespace
