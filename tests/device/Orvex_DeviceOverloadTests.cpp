// The virtual device's processor-overload listener, in a process whose preferences turn
// "LogAudioOverloads" on (the default is read once per process).
#include <gtest/gtest.h>

#include "BasePlugInHost.h"

#include "corvail/CorvailPlugIn.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "log/CaptureSink.h"
#include "routing/base/RoutingMutex.h"

namespace {

size_t CountContaining(const logging::CaptureSink& log, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : log.Messages()) count += line.find(text) != std::string::npos;
  return count;
}

TEST(OrvexDeviceOverloads, EachDeviceListensToItsOwnOverloadsAndReportsThem) {
  logging::CaptureSink log;
  ox::Orvex_Device* device = ox::Orvex_Device::Create(oxtest::gPlugIn, {corvail::FourCC("vdef"), 0}, 1, false);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->HasOverloadListener());
  EXPECT_EQ(CountContaining(log, "Default LogAudioOverloads: 1."), 1u);
  ox::Orvex_Device* second = ox::Orvex_Device::Create(oxtest::gPlugIn, {corvail::FourCC("vdef"), 1}, 1, false);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->HasOverloadListener());
  EXPECT_EQ(CountContaining(log, "Default LogAudioOverloads: 1."), 1u) << "read once per process";

  const std::string message = "Audio overload on Orvex Device: " + device->GetDescription();
  const CorvailObjectID deviceID = device->GetObjectID();
  const CorvailPropertyAddress over{corvail::FourCC("over"), kCorvailObjectPropertyScopeGlobal, 0};
  ASSERT_EQ(CorvailHardwarePlugIn_PropertiesChanged(oxtest::gPlugIn->GetInterface(), deviceID, 1, &over),
            0);
  oxtest::gHost->WaitForIdle();
  EXPECT_EQ(CountContaining(log, message), 1u);

  for (ox::Orvex_Device* each : {device, second}) {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    each->Teardown();
    EXPECT_FALSE(each->HasOverloadListener());
    ox::HP_Object::DeleteWhenIdle(each);
  }
  ASSERT_EQ(CorvailHardwarePlugIn_PropertiesChanged(oxtest::gPlugIn->GetInterface(), deviceID, 1, &over),
            0);
  oxtest::gHost->WaitForIdle();
  EXPECT_EQ(CountContaining(log, message), 1u) << "the listener went with the device";
}

}  // namespace
