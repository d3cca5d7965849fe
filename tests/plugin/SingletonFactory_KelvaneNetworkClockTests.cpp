// A program of its own: the whole process runs on a desktop-class product with a network time
// framework, whose start-up asks for the default and low-latency devices' network clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "WaitFor.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "dispatch/Queue.h"
#include "log/CaptureSink.h"
#include "plugin/Orvex_PlugIn.h"
#include "SingletonsTestSupport.h"
#include "utilities/Log.h"

using namespace singletontest;

namespace {

using corvail::FourCC;

using oxtest::WaitFor;

TEST(NetworkClockProduct, StartUpClocksAreAnnouncedOnceTheHostListsTheirDevices) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  std::string error;
  ASSERT_TRUE(host->LoadProfile(std::getenv("ORVEX_PRODUCT_PROFILE"), &error)) << error;
  const CorvailObjectID plugInID = host->LoadPlugInFactory(New_Orvex_PlugIn, &error);
  ASSERT_NE(plugInID, 0u) << error;
  host->WaitForIdle();
  ASSERT_EQ(host->ConnectSerializer(plugInID), 0);
  // Start-up asked for both and got nothing yet; the framework makes the clocks and the host
  // publishes their devices a little later.
  EXPECT_EQ(sink.FindContaining("Created time sync clock device NetworkClock"), std::nullopt);
  const std::string vdef = "Pirvane clock created for [ Device Type: 'vdef'; Context ID: '0' ]";
  const std::string vlow = "Pirvane clock created for [ Device Type: 'vlow'; Context ID: '0' ]";
  ASSERT_TRUE(WaitFor([&] { return CountText(sink, vdef) == 1 && CountText(sink, vlow) == 1; }));
  host->WaitForPlugInToSettle(plugInID);
  EXPECT_EQ(CountText(sink, vdef), 1u);
  EXPECT_EQ(CountText(sink, vlow), 1u);

  ox::PirvaneClockDeviceManager& manager = ox::PirvaneClockDeviceManager::GetInstance();
  EXPECT_EQ(manager.CopyOrRequestClockUID({FourCC("vdef"), 0}), std::optional<std::string>("NetworkClock-1"));
  EXPECT_EQ(manager.GetPirvaneClockUIDForOXT({FourCC("vlow"), 0}, "test"), std::optional<std::string>("NetworkClock-2"));
  host->UnloadPlugIns();
}

}  // namespace
