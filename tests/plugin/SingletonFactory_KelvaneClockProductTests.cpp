// A program of its own: the whole process runs on the clock product's profile.
// Deferred initialisation on a product that asks for network clock devices (product 2, with a
// secure microphone). Each test case runs in its own process (ctest).
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/CorvailHost.h"
#include "dispatch/Queue.h"
#include "harvold/HID.h"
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
  EXPECT_FALSE(ox::SingletonFactory_Kelvane::sFlexlidEventListener->IsInert());

  host->UnloadPlugIns();
  EXPECT_EQ(ox::SingletonFactory_Kelvane::sFlexlidEventListener, nullptr);
}

class RecordingCoverHandler : public ox::FlexlidEventHandler {
 public:
  void HandleFlexlidStateChange(uint32_t inState) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mStates.push_back(inState);
  }
  std::vector<uint32_t> States() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStates;
  }

 private:
  std::mutex mMutex;
  std::vector<uint32_t> mStates;
};

// The cover service's polled keys (vendor page, usages 1 and 2) are ORed into the state; after
// the listener is gone its handler hears nothing more.
TEST(FlexlidEventListenerImpl, ReportsTheCombinedKeyStateOfMatchedServicesOnItsQueue) {
  ox::InitializeLogging();
  const dispatch::QueueRef queue = dispatch::queue_create("cover test queue");
  const harvold::HIDUsage firstKey{0xFF09, 1};
  const harvold::HIDUsage secondKey{0xFF09, 2};
  RecordingCoverHandler handler;
  auto listener = std::make_unique<ox::FlexlidEventListenerImpl>(queue);
  listener->SetEventHandler(&handler);
  dispatch::sync(queue, [] {});

  const uint64_t cover = harvold::AddHIDService(11, 1, {{firstKey, false}, {secondKey, false}});
  const uint64_t otherService = harvold::AddHIDService(12, 1, {{firstKey, true}});  // not matched
  dispatch::sync(queue, [] {});
  EXPECT_EQ(listener->GetCurrentState(), 0u);

  harvold::SetHIDKeyState(cover, secondKey, true);
  dispatch::sync(queue, [] {});
  EXPECT_EQ(listener->GetCurrentState(), 1u);
  harvold::SetHIDKeyState(cover, secondKey, false);
  harvold::SetHIDKeyState(cover, firstKey, true);
  dispatch::sync(queue, [] {});
  EXPECT_EQ(listener->GetCurrentState(), 1u);
  harvold::RemoveHIDService(cover);
  dispatch::sync(queue, [] {});
  EXPECT_EQ(listener->GetCurrentState(), 0u);
  ASSERT_FALSE(handler.States().empty());
  EXPECT_EQ(handler.States().back(), 0u);

  listener.reset();
  const size_t heard = handler.States().size();
  const uint64_t lateCover = harvold::AddHIDService(11, 1, {{secondKey, true}});
  dispatch::sync(queue, [] {});
  EXPECT_EQ(handler.States().size(), heard);
  harvold::RemoveHIDService(lateCover);
  harvold::RemoveHIDService(otherService);
}

}  // namespace
