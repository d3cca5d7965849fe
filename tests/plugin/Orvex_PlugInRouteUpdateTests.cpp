// Route changes of a loaded plug-in through its one entry: the serialization-context check, the
// routing manager's result codes, the replies of unchanged routes, the application of changed
// routes to virtual devices on fake route devices, and the recovery after a failure. The route
// change operations stand in for the routing manager. Every test case runs in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeRouteDevice.h"
#include "RouteConfigurationTestSupport.h"
#include "TestSerializer.h"
#include "device/Orvex_Device.h"
#include "hal/HP_Object.h"
#include "log/Trace.h"
#include "routing/base/RoutingMutex.h"
#include "streams/DeviceState.h"
#include "volume/ControlSet.h"

namespace {

using corvail::FourCC;
using plugintest::Logged;
using namespace routeconfigurationtest;

// The code and the number together identify a virtual device: FindVirtualDevice looks it up by
// this pair, and the code comes back under "device type" in a reply. kDefault is special: a change
// that would leave no default device fails, and so does one that tries to remove it.
const ox::DeviceIdentity kDefault{FourCC("vdef"), 0};
const ox::DeviceIdentity kLowLatency{FourCC("vlrx"), 0};
const ox::DeviceIdentity kMusic{FourCC("vmus"), 0};
const ox::DeviceIdentity kSpeech{FourCC("vspd"), 0};

// Each call builds a new control, so the four sets that Entry fills in share no state with one
// another or with another entry.
std::shared_ptr<ox::ControlSet> Controls() {
  return std::make_shared<ox::ControlSet>(std::shared_ptr<ox::Object>(std::make_shared<oxtest::FakeRouteControl>()));
}

// Builds one device's line in a route result. The ports stay empty and the visibility keeps its
// default; a test that needs either sets it on the returned entry before passing it on.
ox::DeviceInfoState Entry(const ox::DeviceIdentity& inIdentity, uint32_t inContext) {
  ox::DeviceInfoState entry;
  ox::DeviceContext& context = entry.mDeviceContext;
  context.mDeviceIdentity = inIdentity;
  context.mReconfigurationContext = inContext;
  // A deactivated device is only named, so it gets no route device or controls. Every other
  // context gets fresh ones on each call, which means a later entry for the same identity brings a
  // different route device.
  if (inContext != ox::kReconfigurationContextDeactivate) {
    context.mAggregateDevice = std::make_shared<oxtest::FakeRouteDevice>();
    context.mOutputVolumeControls = Controls();
    context.mOutputMuteControls = Controls();
    context.mInputVolumeControls = Controls();
    context.mInputMuteControls = Controls();
  }
  return entry;
}

// A result code of 0 together with route info is the changed-route case. The category set here,
// cspr, is not the one clients read: the reply to such a change carries cpar.
ox::PluginRouteUpdateResult Changed(uint32_t inReason, std::vector<ox::DeviceInfoState> inEntries) {
  auto info = std::make_unique<ox::PluginRouteInfo>();
  info->mCategoryMode.mCategory = FourCC("cspr");
  info->mCategoryMode.mMode = FourCC("imdf");
  // The list is a by-value parameter, so moving from it leaves the caller's own vector intact. The
  // entries still share their route devices and controls through the shared pointers.
  info->mDeviceStates = std::move(inEntries);
  return ox::PluginRouteUpdateResult(0, inReason, std::move(info));
}

// Counts messages, not occurrences: a message that holds the text twice adds 1. The sink is not
// cleared between the changes of a test, so an expected count covers everything logged so far.
size_t CountContaining(const logging::CaptureSink& inSink, const std::string& inText) {
  size_t count = 0;
  for (const std::string& message : inSink.Messages()) count += message.find(inText) != std::string::npos ? 1 : 0;
  return count;
}

// Adds an installed serializer to the base fixture, which gets a route change past the
// serialization-context check. Tests that need the state before that check use
// PublishedPortsPlugIn directly.
class RouteUpdate : public PublishedPortsPlugIn {
 protected:
  void SetUp() override {
    PublishedPortsPlugIn::SetUp();
    mSerializer.Install();
  }
  void TearDown() override {
    // Set-up is undone in reverse: commands still waiting are taken out before the base fixture
    // goes down, and they are not executed here.
    mSerializer.Take();
    PublishedPortsPlugIn::TearDown();
  }

  // Returns the reason code and the reply dictionary. A failed change throws instead, so tests
  // that expect one wrap this call in Failure and compare the text it gives.
  std::pair<uint32_t, ox::VLQBDictionary> Perform(const ox::RouteChangeRunner::RouteChangeOperation& inOperation) {
    return mPlugIn->GetRouteChangeRunner().PerformRouteChange(inOperation);
  }
  // What the route-change preparation does for a device whose route changes.
  void Prepare(const ox::DeviceIdentity& inIdentity) {
    ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice(inIdentity);
    // A fatal assertion leaves only this helper, not the test that called it. After a failed
    // lookup the operation therefore goes on with the device neither prepared nor listed.
    ASSERT_NE(device, nullptr);
    // The two steps belong together: preparing leaves the device's IO monitor held by this thread,
    // and the list tells the runner which devices to finish and release. A device listed without
    // its monitor makes the failure handling refuse it.
    device->PrepareForRouteChange();
    mPlugIn->GetRouteChangeRunner().GetChangingDevices().insert(inIdentity);
  }
  // The default device (and the others given) created by a first route change.
  void CreateDevices(const std::vector<ox::DeviceIdentity>& inOthers = {}) {
    // The default device comes first in every list because a route change that ends without one
    // fails with "No Default OXT."
    std::vector<ox::DeviceInfoState> entries{Entry(kDefault, ox::kReconfigurationContextCreate)};
    for (const ox::DeviceIdentity& identity : inOthers) entries.push_back(Entry(identity, ox::kReconfigurationContextCreate));
    // The operation copies the list when it calls Changed. The reply is dropped, since callers
    // want only the devices.
    Perform([&] { return Changed(FourCC("rplc"), entries); });
  }
  // False both for an object the host no longer knows and for one it knows but does not publish,
  // so a false result alone does not prove that the object was destroyed.
  bool PublishedByHost(CorvailObjectID inID) {
    corvail::ObjectInfo info;
    return mHost->GetObjectInfo(inID, &info) && info.published;
  }

  // Runs the commands it is handed at once unless a test clears mRunAtOnce; then they wait until
  // Take returns them.
  oxtest::TestSerializer mSerializer;
};

// Uses the base fixture on purpose, as no serializer is installed there. The flag set by the
// operation shows that the check comes before the operation, not after it.
TEST_F(PublishedPortsPlugIn, ARouteChangeBeforeTheSerializationContextChangesNothing) {
  bool ran = false;
  EXPECT_EQ(Failure([&] { mPlugIn->GetRouteChangeRunner().PerformRouteChange([&] { ran = true; return ox::PluginRouteUpdateResult::Failed(); }); }),
            "status what");
  EXPECT_FALSE(ran);
  EXPECT_EQ(CountContaining(mSink, "Attempt to change routes prior to establishing a valid serialization context."), 1u);
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(RouteUpdate, FailedRoutingResultsFailTheChangeWithTheirStatus) {
  // One result code of the operation and the failure text it must turn into.
  struct Case {
    int32_t mResult;
    const char* mFailure;
  };
  // Codes 1 and 2 each have a status of their own, while 7 stands for any code without one and
  // ends as "what". That is why the unsupported-result message is expected once after three
  // failures.
  for (const Case& c : {Case{1, "status nort"}, Case{2, "status noct"}, Case{7, "status what"}}) {
    EXPECT_EQ(Failure([&] { Perform([&] { return ox::PluginRouteUpdateResult(c.mResult, 0, nullptr); }); }), c.mFailure);
    EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree()) << c.mResult;
  }
  EXPECT_EQ(CountContaining(mSink, "Unsupported result returned from RoutingManager: "), 1u);
  EXPECT_EQ(CountContaining(mSink, "Route change failed: nort."), 1u);
}

TEST(RouteChangeTime, IsKeptInWholeMilliseconds) {
  // The fraction is cut off, not rounded: 2900 microseconds are 2.9 milliseconds and give 2.0, and
  // 999 give 0.0. The result is a double that holds a whole number.
  for (const auto& [microseconds, milliseconds] : std::vector<std::pair<int64_t, double>>{
           {0, 0.0}, {999, 0.0}, {2900, 2.0}, {12000, 12.0}}) {
    EXPECT_EQ(ox::ElapsedMillisecondsFromMicroseconds(microseconds), milliseconds) << microseconds;
  }
}

TEST_F(RouteUpdate, AnUnchangedRouteRepliesWithTheCurrentCategoryAndMode) {
  // A result built from a reason alone means that the route did not change. The reason comes back
  // twice, as the first half of the pair and under "route change reason".
  const auto reduced = Perform([] { return ox::PluginRouteUpdateResult(FourCC("rred")); });
  EXPECT_EQ(reduced.first, FourCC("rred"));
  EXPECT_EQ(QBDictionaryGetCount(reduced.second.Get()), 3);
  EXPECT_EQ(NumberAt(reduced.second.Get(), "route change reason"), FourCC("rred"));
  EXPECT_EQ(NumberAt(reduced.second.Get(), kOrvexPlugInRouteConfigurationCategoryKey),
            mPlugIn->GetRoutingManager()->GetCurrentCategory());

  CreateDevices();
  const auto described = Perform([] { return ox::PluginRouteUpdateResult(FourCC("rdvp")); });
  // One entry more than the 3 of the first reply, which was made before the plug-in had a default
  // device. The device list is looked up below and names just that device.
  EXPECT_EQ(QBDictionaryGetCount(described.second.Get()), 4);
  const QBArrayRef devices = static_cast<QBArrayRef>(TL::QB::FindValue(described.second.Get(), "active devices"));
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(QBArrayGetCount(devices), 1);
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(RouteUpdate, AChangedRouteCreatesChangesAndThenRemovesDevices) {
  CreateDevices({kLowLatency});
  ox::Orvex_Device* const removed = mPlugIn->FindVirtualDevice(kLowLatency);
  ASSERT_NE(removed, nullptr);
  // The ID is taken while the device is still alive, because the later checks run when the pointer
  // may no longer be used.
  const CorvailObjectID removedID = removed->GetObjectID();
  EXPECT_TRUE(PublishedByHost(removedID));

  // Holding the commands back opens the gap between taking a device out of the plug-in and
  // destroying it, so that both states can be checked.
  mSerializer.mRunAtOnce = false;
  const auto reply = Perform([&] {
    // In the order the devices were made, as every other change takes their monitors.
    Prepare(kDefault);
    Prepare(kLowLatency);
    // Removal, creation and change are mixed in one result. The reply leaves the removed device
    // out and lists the others in this order: vlrx, vmus, vdef becomes vmus, vdef.
    return Changed(FourCC("rovr"), {Entry(kLowLatency, ox::kReconfigurationContextDeactivate),
                                    Entry(kMusic, ox::kReconfigurationContextCreate),
                                    Entry(kDefault, ox::kReconfigurationContextChange)});
  });
  EXPECT_EQ(reply.first, FourCC("rovr"));
  ox::Orvex_Device* const created = mPlugIn->FindVirtualDevice(kMusic);
  ASSERT_NE(created, nullptr);
  corvail::ObjectInfo info;
  ASSERT_TRUE(mHost->GetObjectInfo(created->GetObjectID(), &info));
  EXPECT_EQ(info.classID, FourCC("adev"));
  EXPECT_EQ(info.owner, 1u);
  EXPECT_TRUE(info.published);
  // Removal has two stages. When the change returns, the device can no longer be found and is
  // unpublished, but its object stays in the object map until the tracker runs.
  EXPECT_EQ(mPlugIn->FindVirtualDevice(kLowLatency), nullptr);
  EXPECT_FALSE(PublishedByHost(removedID));
  EXPECT_TRUE(mPlugIn->GetRouteChangeRunner().GetChangingDevices().empty());
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  EXPECT_FALSE(mPlugIn->FindVirtualDevice(kDefault)->GetIOMonitor()->IsHeldByCurrentThread());
  // The removed device goes when the serializer runs the tracker it was handed.
  size_t trackers = 0;
  for (std::unique_ptr<ox::SystemSettingsCommand>& command : mSerializer.Take()) {
    // Comparing from position 0 accepts only a description that starts with this text. Other
    // queued commands are passed over without being executed.
    if (command->Description().rfind("Destroying objects for Orvex_DestroyedObjectTracker ", 0) != 0) continue;
    ++trackers;
    EXPECT_NE(ox::HP_Object::GetObjectMap()->GetObject(removedID), nullptr) << "alive until the tracker runs";
    command->Execute();
  }
  EXPECT_EQ(trackers, 1u);
  EXPECT_EQ(ox::HP_Object::GetObjectMap()->GetObject(removedID), nullptr);

  // The reply: the category reported as play and record, the created and the changed device.
  EXPECT_EQ(NumberAt(reply.second.Get(), kOrvexPlugInRouteConfigurationCategoryKey), FourCC("cpar"));
  const QBArrayRef devices = static_cast<QBArrayRef>(TL::QB::FindValue(reply.second.Get(), "active devices"));
  ASSERT_NE(devices, nullptr);
  ASSERT_EQ(QBArrayGetCount(devices), 2);
  // Index 0 is the device created by this change. Its name is expected to equal its UID, and it is
  // not persisted because it did not exist before.
  const QBDictionaryRef first = static_cast<QBDictionaryRef>(QBArrayGetValueAtIndex(devices, 0));
  EXPECT_EQ(NumberAt(first, "device ID"), created->GetObjectID());
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(first, "device name")),
            TL::QB::ConvertToStdString(TL::QB::FindValue(first, "device UID")));
  EXPECT_FALSE(TL::QB::convert_to_bool(TL::QB::FindValue(first, "persisted")));
  EXPECT_EQ(mPlugIn->GetActiveRoutes().size(), 2u);
}

// The creation stands before the refused removal in the list, so it has already happened when the
// exception comes. It is not rolled back: the new device stays and is published, and the default
// device survives too.
TEST_F(RouteUpdate, AFailedDeviceChangeFailsTheRouteChangeAndStillPublishesWhatWasCreated) {
  CreateDevices();
  EXPECT_EQ(Failure([&] {
              Perform([&] {
                Prepare(kDefault);
                return Changed(FourCC("rplc"), {Entry(kMusic, ox::kReconfigurationContextCreate),
                                                Entry(kDefault, ox::kReconfigurationContextDeactivate)});
              });
            }),
            "status what");
  // The text of the inner exception reaches only the log; the caller sees the plain status "what".
  EXPECT_TRUE(Logged(mSink,
                     "Standard Library exception thrown during device creation, reconfiguration, and preparation for "
                     "destruction: Attempt to remove the default Orvex device. Not allowed.."));
  ox::Orvex_Device* const created = mPlugIn->FindVirtualDevice(kMusic);
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(PublishedByHost(created->GetObjectID()));
  EXPECT_NE(mPlugIn->FindVirtualDevice(kDefault), nullptr);
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  EXPECT_TRUE(mPlugIn->GetRouteChangeRunner().GetChangingDevices().empty());
}

// Counts the plug-in object's announced selectors; the announcements come on the listener thread.
struct Announcements {
  // Guards mCounts, which the listener thread writes while the test's thread owns the object.
  std::mutex mMutex;
  std::map<uint32_t, int> mCounts;
  // Atomic because the listener sets it before taking mMutex. It is never reset, so a single
  // announcement made under the routing mutex marks the whole run.
  std::atomic<bool> mRoutingMutexWasHeld{false};

  static CorvailStatus Listener(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress inAddresses[],
                                void* inClientData) {
    auto* const self = static_cast<Announcements*>(inClientData);
    if (!ox::GetGlobalRoutingMutex().IsFree()) self->mRoutingMutexWasHeld = true;
    std::lock_guard<std::mutex> lock(self->mMutex);
    // One call can carry several addresses. They are counted by selector alone, so the same
    // selector in two scopes would count as 2.
    for (uint32_t i = 0; i < inCount; ++i) ++self->mCounts[inAddresses[i].mSelector];
    return 0;
  }
};

TEST_F(RouteUpdate, AnOverrideAnnouncesThePlugInsRouteProperties) {
  CreateDevices();
  mHost->WaitForIdle();  // the first change's own announcements are out of the way
  Announcements announcements;
  const CorvailPropertyAddress any{FourCC("****"), FourCC("****"), 0xFFFFFFFF};
  // The listener is registered on the plug-in object, so what its devices announce for themselves
  // is not counted.
  ASSERT_EQ(CorvailObjectAddPropertyListener(mPlugInID, &any, &Announcements::Listener, &announcements), 0);
  // Created after the first route change, so only the events of the override below are recorded.
  logging::TraceRecorder trace;
  Perform([&] {
    Prepare(kDefault);
    return Changed(FourCC("rovr"), {Entry(kDefault, ox::kReconfigurationContextChange)});
  });
  // Announcements arrive on another thread. Without this wait some could still be missing, and the
  // unlocked read of mCounts below could run alongside the listener.
  mHost->WaitForIdle();
  CorvailObjectRemovePropertyListener(mPlugInID, &any, &Announcements::Listener, &announcements);
  // The whole map is compared, so an additional selector fails the test just as a missing or
  // repeated one does.
  const std::map<uint32_t, int> expected = {{FourCC("iupd"), 1}, {FourCC("rctx"), 1}, {FourCC("rtcf"), 1}};
  EXPECT_EQ(announcements.mCounts, expected);
  EXPECT_FALSE(announcements.mRoutingMutexWasHeld);
  size_t ends = 0;
  for (const logging::TraceEvent& event : trace.Events()) {
    ends += event.kind == logging::TraceEvent::Kind::Probe && event.provider == "Orvex_RouteChange" && event.name == "End";
  }
  EXPECT_EQ(ends, 1u);
}

TEST_F(RouteUpdate, AHiddenDeviceStaysOutOfTheReplyUntilItIsRevealed) {
  CreateDevices({kMusic});
  ox::DeviceInfoState hide = Entry(kMusic, ox::kReconfigurationContextHideReveal);
  // Hide and reveal share one context, and the visibility value picks between them: 0 hides.
  hide.mDeviceContext.mVisibility = 0;
  const auto hidden = Perform([&] {
    // Neither device is prepared, since persisting and hiding change no route. The persisted
    // default device is still listed in the reply, marked as persisted.
    return Changed(FourCC("rplc"), {Entry(kDefault, ox::kReconfigurationContextPersist), hide});
  });
  const QBArrayRef devices = static_cast<QBArrayRef>(TL::QB::FindValue(hidden.second.Get(), "active devices"));
  ASSERT_NE(devices, nullptr);
  ASSERT_EQ(QBArrayGetCount(devices), 1);
  const QBDictionaryRef only = static_cast<QBDictionaryRef>(QBArrayGetValueAtIndex(devices, 0));
  EXPECT_EQ(NumberAt(only, "device type"), FourCC("vdef"));
  EXPECT_TRUE(TL::QB::convert_to_bool(TL::QB::FindValue(only, "persisted")));
  // Hidden is not removed: the device can still be found in the plug-in and is only left out of
  // the reply.
  EXPECT_TRUE(mPlugIn->FindVirtualDevice(kMusic)->IsHidden());
  EXPECT_FALSE(mPlugIn->FindVirtualDevice(kMusic)->GetIOMonitor()->IsHeldByCurrentThread());
}

TEST_F(RouteUpdate, AnExceptionOfTheOperationLeavesNothingHeld) {
  CreateDevices();
  ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice(kDefault);
  ASSERT_NE(device, nullptr);
  // These are exact log texts, so the odd spelling in the last one has to match the plug-in's
  // message. The first contains the object ID, which is why the device is looked up beforehand.
  const std::vector<std::string> repairs = {
      "The IO monitor for device " + std::to_string(device->GetObjectID()) +
          " was left held after handling a route change. Unlocked it.",
      "The state mutex was left held after handling a route change. Unlocked it.",
      "Orvex_Plugin belived it had changing devices after handling a route change. Clear it."};
  for (const std::string& line : repairs) EXPECT_EQ(CountContaining(mSink, line), 0u) << "a clean change repairs nothing";

  EXPECT_EQ(Failure([&] {
              // The return type is written out because the body only throws; otherwise it would be
              // deduced as void and not fit the operation type.
              Perform([&]() -> ox::PluginRouteUpdateResult {
                Prepare(kDefault);
                throw std::runtime_error("engine failed");
              });
            }),
            "engine failed");
  // Each repair happens exactly once: the monitor, the routing mutex and the list of changing
  // devices. The exception itself passes through to the caller with its own text.
  for (const std::string& line : repairs) EXPECT_EQ(CountContaining(mSink, line), 1u) << line;
  EXPECT_FALSE(device->GetIOMonitor()->IsHeldByCurrentThread());
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  EXPECT_TRUE(mPlugIn->GetRouteChangeRunner().GetChangingDevices().empty());
}

}  // namespace

namespace {

TEST_F(RouteUpdate, TheStateDumpLogsTheDevicesAndPortsUnderTheRoutingMutex) {
  CreateDevices({kMusic});
  mPlugIn->GetDiagnostics().DumpState();
  // The 2 counts the default device and kMusic. The search for the ports stops at the bracket, so
  // their number does not matter here.
  EXPECT_EQ(CountContaining(mSink, "Orvex_Devices (2):"), 1u);
  EXPECT_EQ(CountContaining(mSink, "Orvex_Ports ("), 1u);
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

}  // namespace

namespace {

TEST_F(RouteUpdate, AFailedResultEndsTheRouteChangeOfEveryChangingDevice) {
  CreateDevices({kMusic});
  EXPECT_EQ(Failure([&] {
              Perform([&] {
                Prepare(kDefault);
                // Listed as changing without its monitor: its failure handling refuses, the others go on.
                mPlugIn->GetRouteChangeRunner().GetChangingDevices().insert(kMusic);
                return ox::PluginRouteUpdateResult(1, 0, nullptr);
              });
            }),
            "status nort");
  EXPECT_EQ(CountContaining(mSink, "route is changing on device " + ox::DeviceIdentityToString(kMusic) +
                                       ", but the IO monitor for device ID"),
            1u);
  // Only kMusic's handling throws, and the barrier keeps that exception from stopping the loop.
  // The caller still gets "nort", the status of the result, and not the precondition failure.
  EXPECT_EQ(CountContaining(mSink, "exception caught by ExceptionBarrier: Precondition failure."), 1u);
  EXPECT_FALSE(mPlugIn->FindVirtualDevice(kDefault)->GetIOMonitor()->IsHeldByCurrentThread());
  EXPECT_TRUE(mPlugIn->GetRouteChangeRunner().GetChangingDevices().empty());
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());

  // Both prepared: every monitor goes before the first device takes the routing mutex back.
  EXPECT_EQ(Failure([&] {
              // Running a second failure on the same devices also shows that the first left them
              // fit to be prepared again.
              Perform([&] {
                Prepare(kDefault);
                Prepare(kMusic);
                return ox::PluginRouteUpdateResult(1, 0, nullptr);
              });
            }),
            "status nort");
  for (const ox::DeviceIdentity& identity : {kDefault, kMusic}) {
    const ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice(identity);
    EXPECT_FALSE(device->GetIOMonitor()->IsHeldByCurrentThread());
    EXPECT_FALSE(device->IsConfigurationChangeInProgress());
  }
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(RouteUpdate, ADeviceTheRouteNoLongerNamesIsRemoved) {
  CreateDevices({kMusic});
  const CorvailObjectID music = mPlugIn->FindVirtualDevice(kMusic)->GetObjectID();
  // kMusic is prepared, and so listed as changing, but the result does not mention it. The runner
  // treats such a device as removed and adds the removal itself, which the "extra" message below
  // records.
  Perform([&] {
    Prepare(kDefault);
    Prepare(kMusic);
    // An existing device asked to be created again is changed instead.
    return Changed(FourCC("rplc"), {Entry(kDefault, ox::kReconfigurationContextCreate)});
  });
  EXPECT_EQ(mPlugIn->FindVirtualDevice(kMusic), nullptr);
  EXPECT_FALSE(PublishedByHost(music));
  EXPECT_EQ(CountContaining(mSink, "Queuing an extra OXT "), 1u);
  EXPECT_EQ(CountContaining(mSink, "Device Type: vdef already exists, modifying reconfiguration context to Change."), 1u);
  // Only the default device is left, and it is the existing one: the request to create it again
  // added no second device.
  EXPECT_EQ(mPlugIn->GetVirtualDevices().size(), 1u);
  EXPECT_EQ(ox::HP_Object::GetObjectMap()->GetObject(music), nullptr) << "destroyed by the serializer";
  EXPECT_EQ(CountContaining(mSink, "exception"), 0u);
}

// The speech-detection device, made before a device the change holds, moves to 16 kHz only once
// the change let the later one's monitor go (debug builds stop a wait against the order).
TEST_F(RouteUpdate, ThePersistingSpeechDetectionDeviceMovesTo16kHzAfterTheChangesMonitors) {
  // Its route device takes the speech-detection mark and has the detection rate.
  ox::DeviceInfoState made = Entry(kSpeech, ox::kReconfigurationContextCreate);
  // Kept before the entry is handed over, so that the properties can be put on the very route
  // device the entry refers to.
  const auto madeRoute = std::static_pointer_cast<oxtest::FakeRouteDevice>(made.mDeviceContext.mAggregateDevice);
  madeRoute->Put(oxtest::Address("sddr"), uint32_t{0}, true);
  madeRoute->Put(oxtest::Address("pdsr"), 16000.0, true);
  Perform([&] {
    return Changed(FourCC("rplc"), {Entry(kDefault, ox::kReconfigurationContextCreate), made,
                                    Entry(kMusic, ox::kReconfigurationContextCreate)});
  });
  ox::Orvex_Device* const speech = mPlugIn->FindVirtualDevice(kSpeech);
  ASSERT_NE(speech, nullptr);
  auto* const route = dynamic_cast<oxtest::FakeRouteDevice*>(speech->GetRouteDevice());
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->GetNominalSampleRate(), 16000.0) << "moved when it was made";
  // Moves the rate away from 16000, so that finding 16000 after the second change proves that this
  // change set it again.
  route->Put(oxtest::Address("nsrt"), 48000.0, true);

  const auto reply = Perform([&] {
    // The speech-detection device is left unprepared, so its own monitor is not held when the
    // change begins, unlike those of the two devices around it.
    Prepare(kDefault);
    Prepare(kMusic);
    return Changed(FourCC("rplc"), {Entry(kDefault, ox::kReconfigurationContextChange),
                                    Entry(kSpeech, ox::kReconfigurationContextPersist),
                                    Entry(kMusic, ox::kReconfigurationContextChange)});
  });
  EXPECT_EQ(reply.first, FourCC("rplc"));
  EXPECT_EQ(route->GetNominalSampleRate(), 16000.0);
  EXPECT_FALSE(speech->GetIOMonitor()->IsHeldByCurrentThread());
  EXPECT_FALSE(speech->IsConfigurationChangeInProgress());
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  // Reported as changed with the route, not persisted.
  const QBArrayRef devices = static_cast<QBArrayRef>(TL::QB::FindValue(reply.second.Get(), "active devices"));
  ASSERT_NE(devices, nullptr);
  bool found = false;
  for (QBIndex i = 0; i < QBArrayGetCount(devices); ++i) {
    const QBDictionaryRef device = static_cast<QBDictionaryRef>(QBArrayGetValueAtIndex(devices, i));
    // The device is searched for by type because its position is not what is tested. Without the
    // found flag, a reply that lacks it would pass unnoticed.
    if (NumberAt(device, "device type") != FourCC("vspd")) continue;
    found = true;
    EXPECT_FALSE(TL::QB::convert_to_bool(TL::QB::FindValue(device, "persisted")));
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(CountContaining(mSink, "exception"), 0u);
}

// Failures inside the device changes fail the route change; what was created is published anyway.
TEST_F(RouteUpdate, AMissingDefaultDeviceOrARefusedCreationFailsTheRouteChange) {
  // No default device exists yet and the result does not create one, so the change fails after
  // kMusic was made. That device stays and serves the second half of the test.
  EXPECT_EQ(Failure([&] { Perform([&] { return Changed(FourCC("rplc"), {Entry(kMusic, ox::kReconfigurationContextCreate)}); }); }),
            "status what");
  EXPECT_EQ(CountContaining(mSink, "destruction: No Default OXT."), 1u);
  ox::Orvex_Device* const music = mPlugIn->FindVirtualDevice(kMusic);
  ASSERT_NE(music, nullptr);
  EXPECT_TRUE(PublishedByHost(music->GetObjectID()));

  // The host turns down the next creation of one device object, here the default device. The
  // refusal's status, "nope", is what the route change fails with.
  mHost->RefuseObjectCreations(FourCC("adev"), 1);
  EXPECT_EQ(Failure([&] {
              Perform([&] {
                Prepare(kMusic);
                // The refused creation comes first and kMusic is already prepared by then, so the
                // failure path has to release its monitor and end its configuration change.
                return Changed(FourCC("rplc"), {Entry(kDefault, ox::kReconfigurationContextCreate),
                                                Entry(kMusic, ox::kReconfigurationContextChange)});
              });
            }),
            "status nope");
  EXPECT_EQ(CountContaining(mSink, "CorvailObjectCreate failed to create a device ID for a new Orvex device."), 1u);
  EXPECT_EQ(mPlugIn->FindVirtualDevice(kDefault), nullptr);
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  EXPECT_FALSE(music->GetIOMonitor()->IsHeldByCurrentThread());
  EXPECT_FALSE(music->IsConfigurationChangeInProgress()) << "the unchanged device ended its route change";
}

}  // namespace

namespace {

// Reads an array of numbers in its order. A missing key gives an empty vector, just like an empty
// array, so a caller cannot tell the two apart.
std::vector<uint32_t> NumbersAt(QBDictionaryRef inDictionary, const char* inKey) {
  const QBArrayRef array = static_cast<QBArrayRef>(TL::QB::FindValue(inDictionary, inKey));
  std::vector<uint32_t> numbers;
  for (QBIndex i = 0; array != nullptr && i < QBArrayGetCount(array); ++i) {
    numbers.push_back(TL::QB::convert_to_UInt32(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(array, i))));
  }
  return numbers;
}

TEST_F(RouteUpdate, TheReplyListsTheVisiblePortsOfEachDeviceByDirection) {
  CreateDevices();
  const std::shared_ptr<TestPort> speaker = Connect("pspk");
  // Visible but never connected, so without a published object; and one clients never see.
  porttest::PortFacts facts;
  facts.mType = FourCC("pmbi");
  facts.mFlags = ox::kPortFlag_Visible | ox::kPortFlag_Input;
  facts.mUID = "uid-unpublished";
  auto unpublished = std::make_shared<TestPort>(facts);
  facts.mType = FourCC("prec");
  facts.mFlags = 0;
  facts.mUID = "uid-hidden";
  auto hidden = std::make_shared<TestPort>(facts);
  ox::DeviceInfoState entry = Entry(kDefault, ox::kReconfigurationContextChange);
  // One port for each case: the speaker is visible and published, the second is visible without an
  // object, and the third has no flags and so belongs in neither list.
  entry.mPorts = {speaker, unpublished, hidden};
  const auto reply = Perform([&] {
    Prepare(kDefault);
    return Changed(FourCC("rplc"), {entry});
  });
  const QBArrayRef devices = static_cast<QBArrayRef>(TL::QB::FindValue(reply.second.Get(), "active devices"));
  ASSERT_NE(devices, nullptr);
  const QBDictionaryRef only = static_cast<QBDictionaryRef>(QBArrayGetValueAtIndex(devices, 0));
  EXPECT_EQ(NumbersAt(only, "output ports"), std::vector<uint32_t>{IDOf(speaker)});
  // A visible port without a published object is listed as 0 and not left out, so the list's
  // length still matches the number of visible input ports.
  EXPECT_EQ(NumbersAt(only, "input ports"), std::vector<uint32_t>{0});
  // Without this check the comparison of the output ports would also hold for a speaker that had
  // no published object and was reported as 0.
  EXPECT_NE(IDOf(speaker), 0u);
}

}  // namespace

namespace {

// The initial route's result reaches the result handling before any serializer exists.
TEST_F(PublishedPortsPlugIn, WithoutASerializationContextRemovedDevicesGoAtOnce) {
  const std::string manual = "Manually destroying objects because the serialization context is not valid.";
  // Calling the result handling directly skips the serialization-context check of
  // PerformRouteChange, so the caller has to take the routing mutex. The handling gives it back,
  // which is why no unlock follows and the mutex is taken again for the second result.
  ox::GetGlobalRoutingMutex().Lock();
  mPlugIn->GetRouteChangeRunner().ProcessRouteUpdateResult(Changed(FourCC("rplc"), {Entry(kDefault, ox::kReconfigurationContextCreate),
                                                             Entry(kMusic, ox::kReconfigurationContextCreate)}));
  EXPECT_EQ(CountContaining(mSink, manual), 0u) << "the first time goes unlogged";
  ox::Orvex_Device* const music = mPlugIn->FindVirtualDevice(kMusic);
  ASSERT_NE(music, nullptr);
  const CorvailObjectID musicID = music->GetObjectID();

  ox::GetGlobalRoutingMutex().Lock();
  // Does by hand what Prepare does in the other fixture, in the order in which the devices were
  // made.
  for (const ox::DeviceIdentity& identity : {kDefault, kMusic}) {
    mPlugIn->FindVirtualDevice(identity)->PrepareForRouteChange();
    mPlugIn->GetRouteChangeRunner().GetChangingDevices().insert(identity);
  }
  // kMusic is listed as changing but not named, so it is removed. With no serializer to take a
  // tracker, its object is already gone when this call returns.
  mPlugIn->GetRouteChangeRunner().ProcessRouteUpdateResult(Changed(FourCC("rplc"), {Entry(kDefault, ox::kReconfigurationContextChange)}));
  EXPECT_EQ(CountContaining(mSink, manual), 1u);
  EXPECT_EQ(ox::HP_Object::GetObjectMap()->GetObject(musicID), nullptr);
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  EXPECT_EQ(CountContaining(mSink, "exception"), 0u);
}

}  // namespace
