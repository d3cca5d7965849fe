// A program of its own: the whole process runs on the clock product's profile.
// Deferred initialisation on a product that asks for network clock devices (product 2, with a
// secure microphone). Each test case runs in its own process (ctest).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "corvail/CorvailHost.h"
#include "log/CaptureSink.h"
#include "physical/DeviceInfoListener.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "services/FlexlidEventListener.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "SingletonsTestSupport.h"
#include "utilities/Log.h"

using namespace singletontest;

namespace {

TEST(ClockProduct, ClockDevicesThatCannotBeMadeLeaveTheListenerRegistered) {
  ox::InitializeLogging();
  ASSERT_EQ(ox::PlatformUtilities_Kelvane::GetProductType(), 2u);
  logging::CaptureSink sink;
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  std::string error;
  const CorvailObjectID plugInID = host->LoadPlugInFactory(New_Orvex_PlugIn, &error);
  ASSERT_NE(plugInID, 0u) << error;
  host->WaitForIdle();
  auto* const plugIn = static_cast<ox::Orvex_PlugIn*>(ox::HP_HardwarePlugIn::FromInterface(host->PlugInRef(plugInID)));

  // No network time-sync framework here: neither clock device exists, nothing is logged about
  // them and the plug-in keeps listening for clock devices created later.
  EXPECT_EQ(sink.FindContaining("Created time sync clock device"), std::nullopt);
  EXPECT_EQ(ox::DeviceInfoListener::GetInstance().CountListeners(), 1u);
  EXPECT_EQ(plugIn->GetDeviceInfoListenerRegistration().mClientData, plugIn);
  EXPECT_EQ(CountText(sink, "Orvex_IONotificationManager creation complete."), 1u);

  ASSERT_NE(ox::SingletonFactory_Kelvane::sFlexlidEventListener, nullptr);
  EXPECT_NE(dynamic_cast<ox::FlexlidEventListenerImpl*>(ox::SingletonFactory_Kelvane::sFlexlidEventListener), nullptr);

  host->UnloadPlugIns();
  EXPECT_EQ(ox::SingletonFactory_Kelvane::sFlexlidEventListener, nullptr);
}

}  // namespace
