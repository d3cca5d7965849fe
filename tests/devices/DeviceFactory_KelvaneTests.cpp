/*
 * Starts the singletons over the simulated phone host and checks that "Actuator" and "Null_Device"
 * are each offered to the factory once and skipped, which leaves the device manager empty.
 */
#include <gtest/gtest.h>

#include "LogTexts.h"
#include "corvail/CorvailHost.h"
#include "log/CaptureSink.h"
#include "physical/DeviceManager.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/Log.h"

namespace {

// The program hands in the test device factory with no kinds installed.
TEST(DeviceFactory, ThePhoneOffersItsStartUpDevicesAndNoKindTakesThemYet) {
  ox::InitializeLogging();
  // The sink has to exist before CreateSingletons, since the lines counted below are logged during
  // start-up.
  logging::CaptureSink sink;
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  std::string error;
  ASSERT_TRUE(host->LoadProfile(ORVEX_PHONE_PROFILE, &error)) << error;
  const CorvailObjectID actuator = host->FindDeviceByUID("Actuator");
  const CorvailObjectID nullDevice = host->FindDeviceByUID("Null_Device");
  ASSERT_NE(actuator, 0u);
  ASSERT_NE(nullDevice, 0u);

  ox::SingletonFactory_Kelvane::CreateSingletons();
  for (const auto& [id, uid] : {std::pair<CorvailObjectID, std::string>{actuator, "Actuator"}, {nullDevice, "Null_Device"}}) {
    EXPECT_EQ(oxtest::CountText(sink, "PhysicalDevice to add could not be created. Skipping. ID: " +
                                          std::to_string(id) + "; UID: " + uid + "."),
              1u);
  }
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Creating Device ID: "), 2u);  // the others wait for all devices
  EXPECT_TRUE(ox::DeviceManager::GetInstance().CopyDevices().empty());
  // No fixture cleans up here. The singletons go before the host, which is destroyed at the end of
  // the scope, the same order as in DeviceKindTest::TearDown.
  ox::SingletonFactory_Kelvane::DestroySingletons();
}

}  // namespace
