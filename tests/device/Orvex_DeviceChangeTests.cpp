// The virtual device while what stands behind it changes: its streams following the route
// device's, its property manager, internal configuration changes and the sample-rate policy.
// In the in-process host, on fake route devices.
#include <gtest/gtest.h>

#include "BasePlugInHost.h"
#include "CallChecks.h"
#include "FakeRouteDevice.h"
#include "MessengerEnvironment.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailPlugIn.h"
#include "device/ConfigurationChangeScope.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyCache.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "device/Orvex_Stream.h"
#include "hal/HP_IOProcList.h"
#include "log/CaptureSink.h"
#include "log/Trace.h"
#include "objects/ObjectPublicationChanges.h"
#include "routing/base/RoutingMutex.h"
#include "services/NotificationManager.h"
#include "streams/DeviceState.h"
#include "streams/VirtualStream.h"
#include "utilities/AsyncExecution.h"

namespace {

using corvail::FourCC;
using ox::Orvex_Device;
using ox::Orvex_Stream;
using oxtest::Address;
using oxtest::FakeRouteDevice;
using oxtest::FakeStream;
using oxtest::Format;
using oxtest::gPlugIn;
using oxtest::LogicErrorOf;
using oxtest::StatusOf;
using oxtest::Text;
using oxtest::Texts;

constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;
constexpr auto kPatience = std::chrono::seconds(20);

auto* const gMessengerEnvironment = ::testing::AddGlobalTestEnvironment(new devicetest::MessengerEnvironment);

// A route device with the given numbers of client streams and 'thsr' / 'vcdt' / 'svcd' as asked.
struct Route {
  Route(size_t inputs, size_t outputs) : device(std::make_shared<FakeRouteDevice>()) {
    for (size_t i = 0; i < inputs; ++i) device->mInputStreams.push_back(Add());
    for (size_t i = 0; i < outputs; ++i) device->mOutputStreams.push_back(Add());
  }
  FakeStream* Add() {
    streams.push_back(std::make_unique<FakeStream>(*device));
    return streams.back().get();
  }
  std::shared_ptr<FakeRouteDevice> device;
  std::vector<std::unique_ptr<FakeStream>> streams;
};

CorvailStatus Silence(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                      CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}

class DeviceChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDevice = Orvex_Device::Create(gPlugIn, {FourCC("vdef"), 0}, 1, false);
    ASSERT_NE(mDevice, nullptr);
  }
  void TearDown() override {
    if (mDevice == nullptr) return;
    if (mRoute != nullptr) mRoute->device->mRunning = false;
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    {
      // Caches let go of their listeners only without the routing mutex.
      ox::VLMutex::Unlocker free(ox::GetGlobalRoutingMutex());
      if (mDevice->GetPropertyManager() != nullptr) mDevice->GetPropertyManager()->Teardown();
    }
    mDevice->Teardown();
    ox::HP_Object::DeleteWhenIdle(mDevice);
    mDevice = nullptr;
    mChanges.reset();
  }

  // The route device takes the device: its streams follow, and the first time the caches are made.
  void Attach(Route& route) {
    mRoute = &route;
    const ox::DeviceState state = oxtest::MakeDeviceState(mDevice->GetIdentity(), route.device);
    mChanges = std::make_unique<ox::ObjectPublicationChanges>();
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    mDevice->Reconfigure(state, {}, *mChanges);
    mDevice->GetIOMonitor()->Unlock_Normal();
  }

  // Kept until the device is gone: its streams and caches point at the route's objects.
  Route& NewRoute(size_t inputs, size_t outputs) {
    mRoutes.push_back(std::make_unique<Route>(inputs, outputs));
    return *mRoutes.back();
  }

  Orvex_Stream* StreamAt(bool isInput, size_t index) const {
    return dynamic_cast<Orvex_Stream*>(mDevice->GetStreams(isInput).at(index));
  }

  Orvex_Device* mDevice = nullptr;
  Route* mRoute = nullptr;
  std::unique_ptr<ox::ObjectPublicationChanges> mChanges;
  std::vector<std::unique_ptr<Route>> mRoutes;
  logging::CaptureSink mLog;
};

// ---------------------------------------------------------------------------------------------
TEST_F(DeviceChangeTest, EachSynchronisationRenumbersAndRepublishesEveryStream) {
  Route& first = NewRoute(1, 1);
  Attach(first);
  const CorvailObjectID oldInput = StreamAt(true, 0)->GetObjectID();
  const CorvailObjectID oldOutput = StreamAt(false, 0)->GetObjectID();

  Route& second = NewRoute(0, 2);
  Attach(second);
  EXPECT_TRUE(mDevice->GetStreams(true).empty());
  ASSERT_EQ(mDevice->GetStreams(false).size(), 2u);
  EXPECT_EQ(StreamAt(false, 0)->GetStartingChannel(), 1u);
  EXPECT_EQ(StreamAt(false, 1)->GetStartingChannel(), 2u);
  ASSERT_EQ(mChanges->GetOwnerEntries().size(), 1u);
  const auto& entry = mChanges->GetOwnerEntries().front();
  EXPECT_EQ(entry.mOwner, mDevice->GetObjectID());
  EXPECT_EQ(entry.mToUnpublish, (std::vector<CorvailObjectID>{oldInput, oldOutput}));
  EXPECT_EQ(entry.mToPublish,
            (std::vector<CorvailObjectID>{StreamAt(false, 0)->GetObjectID(), StreamAt(false, 1)->GetObjectID()}));
  const std::vector<std::string> deviceChanges = Texts(mChanges->GetChangedProperties().AddressesOf(mDevice));
  EXPECT_NE(std::find(deviceChanges.begin(), deviceChanges.end(), "suse/inpt/0"), deviceChanges.end());
  EXPECT_NE(std::find(deviceChanges.begin(), deviceChanges.end(), "suse/outp/0"), deviceChanges.end());
  EXPECT_TRUE(mLog.FindContaining("Created  output Orvex_Stream ID " + std::to_string(entry.mToPublish[0]) +
                                  " and inserted in the publish list."));
  EXPECT_TRUE(mLog.FindContaining("Deleted input Orvex_Stream ID " + std::to_string(oldInput)));

  const std::vector<CorvailObjectID> published = entry.mToPublish;
  Attach(second);
  const auto& again = mChanges->GetOwnerEntries().front();
  EXPECT_EQ(again.mToUnpublish, (std::vector<CorvailObjectID>{published[1], published[0]}))
      << "the same route device: every stream anew, the last first";
  EXPECT_NE(again.mToPublish, published);
  for (const std::string& address : Texts(mChanges->GetChangedProperties().AddressesOf(mDevice))) {
    EXPECT_EQ(address.rfind("suse", 0), std::string::npos) << "no stream usage reset";
  }
}

TEST_F(DeviceChangeTest, StreamUpdatesNeedStreamsAndBothLocksAndOnlyOutputsCanBeHaptic) {
  ox::ChangedPropertyList changes;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    EXPECT_EQ(LogicErrorOf([&] { mDevice->UpdateStreamsFromRouteDevice(changes); }), "Precondition failure.")
        << "no streams";
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  EXPECT_FALSE(mDevice->HasHapticOutputStream());

  Route& route = NewRoute(1, 1);
  for (const auto& stream : route.streams) stream->SetFormatID(FourCC("mtc+"));
  Attach(route);
  EXPECT_TRUE(mDevice->HasHapticOutputStream()) << "'mtc+' counts as 'mtb+'";
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    EXPECT_EQ(LogicErrorOf([&] { mDevice->UpdateStreamsFromRouteDevice(changes); }), "Precondition failure.")
        << "the monitor is not held";
  }
  route.streams[1]->SetFormatID(kCorvailFormatLinearPCM);
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    mDevice->UpdateStreamsFromRouteDevice(changes);
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  EXPECT_FALSE(mDevice->HasHapticOutputStream()) << "the input stream alone is not an output";
  EXPECT_FALSE(changes.AddressesOf(StreamAt(false, 0)).empty()) << "the output stream's format change is collected";
}

TEST_F(DeviceChangeTest, TheManagerRefusesDifferingStreamCountsAndReportsStaleCaches) {
  Route& twoOut = NewRoute(0, 2);
  Attach(twoOut);
  ox::DeviceState other;
  Route& oneOut = NewRoute(0, 1);
  other.mDevice = oneOut.device;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    EXPECT_EQ(LogicErrorOf([&] { ox::Orvex_DevicePropertyManager manager(*mDevice, other); }),
              "The Plugin Device and the Core Device do not have the same number of streams.");
  }

  ox::DeviceState state;
  state.mDevice = twoOut.device;
  auto* manager = new ox::Orvex_DevicePropertyManager(*mDevice, state);
  mDevice->SetPropertyManager(std::unique_ptr<ox::Orvex_DevicePropertyManager>(manager));
  // The device loses both output streams: their caches fall out of use.
  Route& none = NewRoute(0, 0);
  Attach(none);
  ox::ChangedPropertyList changes;
  state.mDevice = none.device;
  manager->UpdateForRoute(state, changes);
  EXPECT_EQ(manager->GetStaleCacheCount(), 2u);
  mLog.Clear();
  manager->BeginChanges();
  EXPECT_TRUE(mLog.FindContaining("Found 2 stale property caches (expected 0)"));
  EXPECT_EQ(manager->GetStaleCacheCount(), 0u);
  manager->EndChanges(&changes);

  const ox::HP_Object stray(0, FourCC("abcd"), nullptr);
  const uint32_t size = 512;
  EXPECT_EQ(LogicErrorOf([&] { manager->SetCachedPropertyValue(&stray, Address("fsiz"), sizeof(size), &size); }),
            "could not find property cache for given HP_Object");
}

TEST_F(DeviceChangeTest, TheManagerWritesTheClientsBufferSizeToTheNextRouteDeviceAndAnnouncesItsRate) {
  Route& first = NewRoute(0, 0);
  Attach(first);
  ox::DeviceState state;
  Route& second = NewRoute(0, 0);
  second.device->Put(Address("nsrt"), 44100.0, true);
  second.device->Put(Address("fsiz"), uint32_t{256}, true);
  state.mDevice = second.device;
  ox::Orvex_DevicePropertyManager& manager = *mDevice->GetPropertyManager();
  const uint32_t clientSize = 1024;
  manager.SetCachedPropertyValue(mDevice, Address("fsiz"), sizeof(clientSize), &clientSize);
  manager.BeginChanges();
  ox::ChangedPropertyList changes;
  manager.UpdateForRoute(state, changes);
  manager.EndChanges(&changes);
  EXPECT_EQ(second.device->Value<uint32_t>(Address("fsiz")), 1024u) << "the client's size";
  EXPECT_EQ(Texts(changes.AddressesOf(mDevice)), (std::vector<std::string>{"nsrt/glob/0"}));
}

// What the host hears of the device, in order, on its listener thread.
struct Heard {
  std::mutex mutex;
  std::vector<std::string> addresses;
};

CorvailStatus Hear(CorvailObjectID, uint32_t count, const CorvailPropertyAddress addresses[], void* data) {
  auto* heard = static_cast<Heard*>(data);
  std::lock_guard<std::mutex> lock(heard->mutex);
  for (uint32_t i = 0; i < count; ++i) heard->addresses.push_back(Text(addresses[i]));
  return 0;
}

TEST_F(DeviceChangeTest, TheRunningStateIsReportedAfterTheOtherChangesAndApartFromThem) {
  Route& route = NewRoute(0, 0);
  Attach(route);
  Heard heard;
  const CorvailPropertyAddress listened[] = {Address("goin"), Address("nsrt")};
  for (const CorvailPropertyAddress& address : listened) {
    ASSERT_EQ(CorvailObjectAddPropertyListener(mDevice->GetObjectID(), &address, Hear, &heard), 0);
  }
  ox::Orvex_DevicePropertyCache* cache = mDevice->GetPropertyManager()->FindCache(mDevice);
  ASSERT_NE(cache, nullptr);
  const CorvailPropertyAddress changed[] = {Address("goin"), Address("nsrt")};
  cache->NotifyClients(2, changed, false);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(heard.mutex);
      if (heard.addresses.size() >= 2) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::yield();
  }
  {
    std::lock_guard<std::mutex> lock(heard.mutex);
    EXPECT_EQ(heard.addresses, (std::vector<std::string>{"nsrt/glob/0", "goin/glob/0"}));
  }
  EXPECT_FALSE(mDevice->IsIOThread()) << "the notifying thread is never taken for the IO thread";
  EXPECT_FALSE(mDevice->IsReportingGoingOnCurrentThread()) << "and its own record is cleared";
  for (const CorvailPropertyAddress& address : listened) {
    EXPECT_EQ(CorvailObjectRemovePropertyListener(mDevice->GetObjectID(), &address, Hear, &heard), 0);
  }
}

// ---------------------------------------------------------------------------------------------
TEST_F(DeviceChangeTest, AScopeStopsAndRestartsWhatRanAndDoesNothingInsideAChange) {
  Route& route = NewRoute(0, 1);
  Attach(route);
  CorvailDeviceIOProcID id = mDevice->CreateIOProcID(&Silence, nullptr);
  mDevice->StartIOProc(id);
  mDevice->StartIOProc(nullptr);
  const std::vector<std::string> lines = {
      "Internal configuration change request to stop 1 null IO proc(s) on OXT ",
      "Internal configuration change request to stop 1 normal IO proc(s) on OXT ",
      "Internal configuration change request to restart 1 null IO proc(s) on OXT ",
      "Internal configuration change request to restart 1 normal IO proc(s) on OXT "};
  mLog.Clear();
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ox::ConfigurationChangeScope scope(*mDevice);
    EXPECT_TRUE(mDevice->IsConfigurationChangeInProgress());
    EXPECT_FALSE(route.device->IsNullIOProcRunning() || route.device->IsNonNullIOProcRunning());
  }
  std::vector<std::string> seen;
  for (const std::string& message : mLog.Messages()) {
    for (const std::string& line : lines) {
      if (message.find(line) != std::string::npos) seen.push_back(line);
    }
  }
  EXPECT_EQ(seen, lines);
  EXPECT_TRUE(route.device->IsNullIOProcRunning() && route.device->IsNonNullIOProcRunning());
  EXPECT_FALSE(mDevice->IsConfigurationChangeInProgress());
  EXPECT_FALSE(mDevice->GetIOMonitor()->IsHeldByCurrentThread()) << "the scope took the monitor and let it go";

  // Inside a route change on the thread that holds the monitor: the scope does nothing.
  ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
  mDevice->PrepareForRouteChange();
  mLog.Clear();
  { ox::ConfigurationChangeScope nested(*mDevice); }
  EXPECT_TRUE(mDevice->IsConfigurationChangeInProgress());
  EXPECT_FALSE(mLog.FindContaining("Internal configuration change request"));
  EXPECT_TRUE(mDevice->GetIOMonitor()->IsHeldByCurrentThread());
  mDevice->GetIOMonitor()->Unlock_Normal();
  {
    ox::VLMutex::Unlocker free(ox::GetGlobalRoutingMutex());
    mDevice->RouteChangeCompleted(nullptr);
  }
  EXPECT_TRUE(route.device->IsNullIOProcRunning() && route.device->IsNonNullIOProcRunning())
      << "what ran before the route change runs after it";
  EXPECT_FALSE(mLog.FindContaining("The IO monitor should be held"));
  mDevice->StopIOProc(nullptr);
  mDevice->StopIOProc(id);
}

TEST_F(DeviceChangeTest, ARateChangeFromAThreadOutsideARunningChangeIsAnInvariantFailure) {
  Route& route = NewRoute(0, 1);
  Attach(route);
  ox::RoutingMutex& routing = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(routing.Lock());
  mDevice->PrepareForRouteChange();
  routing.Unlock();
  std::string failure;
  std::thread other([&] {
    ox::VLMutex::Locker locker(routing);
    failure = LogicErrorOf([&] { mDevice->ApplyUnderlyingSampleRates(route.device->MakeSampleRateDescription(44100)); });
  });
  other.join();
  EXPECT_EQ(failure, "Invariant failure.");
  EXPECT_EQ(route.device->CountCalls("set rates 44100"), 0u);
  mDevice->RouteChangeFailed(nullptr);
  EXPECT_FALSE(mDevice->GetIOMonitor()->IsHeldByCurrentThread());
  EXPECT_FALSE(mDevice->IsConfigurationChangeInProgress());
}

TEST_F(DeviceChangeTest, AFailedRouteChangeLetsTheMonitorGoBeforeItTakesTheRoutingMutex) {
  Route& route = NewRoute(0, 1);
  Attach(route);
  ox::RoutingMutex& routing = ox::GetGlobalRoutingMutex();
  ASSERT_TRUE(routing.Lock());
  mDevice->PrepareForRouteChange();
  routing.Unlock();
  // A host request: the routing mutex, then the device's monitor, as its commands take them.
  std::promise<void> routingTaken;
  bool monitorTaken = false;
  std::thread request([&] {
    ox::VLMutex::Locker locker(routing);
    routingTaken.set_value();
    monitorTaken = mDevice->GetIOMonitor()->Lock_Normal();
    if (monitorTaken) mDevice->GetIOMonitor()->Unlock_Normal();
  });
  routingTaken.get_future().wait();
  mDevice->RouteChangeFailed(nullptr);
  request.join();
  EXPECT_TRUE(monitorTaken);
  EXPECT_FALSE(mDevice->GetIOMonitor()->IsHeldByCurrentThread());
  EXPECT_FALSE(mDevice->IsConfigurationChangeInProgress());
}

// ---------------------------------------------------------------------------------------------
TEST_F(DeviceChangeTest, TheTelephonyRouteBlocksNewRatesButNotTheTelephonyRate) {
  Route& route = NewRoute(0, 1);
  Attach(route);
  ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
  mDevice->UpdateSampleRateAssertion(true, Orvex_Device::kSampleRateAssertion_TelephonyRoute);
  Orvex_Stream& stream = *StreamAt(false, 0);
  EXPECT_TRUE(stream.AreSampleRateChangesBlocked());
  ox::VLStreamBasicDescription other;
  static_cast<CorvailStreamBasicDescription&>(other) = Format(44100, 2);
  EXPECT_EQ(StatusOf([&] { stream.SetPropertyData(Address("pft "), 0, nullptr, sizeof(other), &other, nullptr); }),
            kCorvailDeviceUnsupportedFormatError)
      << "a client's request is refused before the format list is asked";
  EXPECT_TRUE(mLog.FindContaining("Sample rate changes are not allowed currently."));
  EXPECT_EQ(StatusOf([&] { stream.ApplyPhysicalFormat(other); }), kNope) << "and the hardware step by the device's policy";
  EXPECT_TRUE(mLog.FindContaining("Sample rate changes are currently blocked by policy."));
  mLog.Clear();
  ox::VLStreamBasicDescription same;
  static_cast<CorvailStreamBasicDescription&>(same) = Format(48000, 1);
  EXPECT_TRUE(stream.ApplyPhysicalFormat(same)) << "formats at the current rate still go through";

  logging::TraceRecorder trace;
  EXPECT_EQ(StatusOf([&] { mDevice->SetSampleRateSynchronously(44100); }), kNope);
  EXPECT_TRUE(mLog.FindContaining("Sample rate changes are currently blocked by policy."));
  mDevice->SetSampleRateSynchronously(48000);
  EXPECT_EQ(trace.CountProbe("orvex", "NewOXTSampleRate"), 0u) << "the current rate needs no change";

  route.device->Put(Address("thsr"), 16000.0);
  route.device->Put(Address("vcdr"), 8000.0);
  route.device->Put(Address("vcdt"), FourCC("amrw"));
  route.device->Put(Address("svcd"), static_cast<void*>(nullptr), true);
  mDevice->HandleTelephonySampleRateChange();
  EXPECT_EQ(route.device->CountCalls("set rates 16000"), 1u) << "held assertions do not stop the telephony rate";
  EXPECT_EQ(trace.CountProbe("orvex", "NewOXTSampleRate"), 1u);
  EXPECT_TRUE(mLog.FindContaining("Setting vocoder sample rate to 8000.000000, vocoder type amrw"));

  mDevice->UpdateSampleRateAssertion(false, Orvex_Device::kSampleRateAssertion_TelephonyRoute);
  EXPECT_FALSE(StreamAt(false, 0)->AreSampleRateChangesBlocked());
}

TEST_F(DeviceChangeTest, AssertionsAreASetAndOnlyTheirFirstAndLastMoveTheStreamFlags) {
  Route& route = NewRoute(1, 1);
  Attach(route);
  using Kind = Orvex_Device::SampleRateAssertion;
  struct Step {
    bool assert;
    Kind kind;
    size_t held;
    bool blocked;
  };
  for (const Step& step : {Step{true, Orvex_Device::kSampleRateAssertion_SharedHardware, 1, true},
                           Step{true, Orvex_Device::kSampleRateAssertion_SharedHardware, 1, true},
                           Step{false, Orvex_Device::kSampleRateAssertion_TelephonyRoute, 1, true},
                           Step{false, Orvex_Device::kSampleRateAssertion_SharedHardware, 0, false}}) {
    mDevice->UpdateSampleRateAssertion(step.assert, step.kind);
    EXPECT_EQ(mDevice->GetSampleRateAssertionCount(), step.held);
    EXPECT_EQ(StreamAt(true, 0)->AreSampleRateChangesBlocked(), step.blocked);
    EXPECT_EQ(StreamAt(false, 0)->AreSampleRateChangesBlocked(), step.blocked);
  }
  EXPECT_TRUE(mLog.FindContaining("Unable to find assertion Telephony Route within mSampleRateAssertions"));
}

}  // namespace
