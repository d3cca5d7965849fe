#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "LogTexts.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "ports/BluetoothProfile_HFP.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;

TEST(BluetoothProfile_HFP, EachProfileObjectMakesItsVolumeControlOnce) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  ox::BluetoothProfile_HFP first;
  ox::BluetoothProfile_HFP second;
  EXPECT_EQ(first.GetVolumeControl(), nullptr);
  std::thread racer([&] { first.EnsureVolumeControl(); });
  first.EnsureVolumeControl();
  racer.join();
  const std::shared_ptr<ox::VolumeControl> control = first.GetVolumeControl();
  ASSERT_NE(control, nullptr);
  first.EnsureVolumeControl();
  EXPECT_EQ(first.GetVolumeControl(), control);
  second.EnsureVolumeControl();
  EXPECT_NE(second.GetVolumeControl(), control);
  EXPECT_EQ(oxtest::CountText(sink, "Created a bluetooth volume control for port type phpb"), 2u);
}

TEST(BluetoothProfile_HFP, ServesTheHeadsetMicrophoneAndCarPortsInThatOrder) {
  const ox::BluetoothProfile_HFP first;
  const ox::BluetoothProfile_HFP second;
  EXPECT_EQ(first.GetPortTypes(), std::vector<uint32_t>({FourCC("phpb"), FourCC("pmbt"), FourCC("phft")}));
  EXPECT_EQ(&first.GetPortTypes(), &second.GetPortTypes());
}

}  // namespace
