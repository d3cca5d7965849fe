// The singleton factory, the managers it builds and the first stage of deferred initialisation,
// on the reference phone. The managers exist once per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "corvail/CorvailHost.h"
#include "dispatch/Queue.h"
#include "corvail/FourCC.h"
#include "corvail/HostObject.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "notify/Notify.h"
#include "physical/DeviceInfoListener.h"
#include "physical/DeviceManager.h"
#include "objects/ObjectDestructionManager.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/ApplicationProcessorPort.h"
#include "ports/PortManager.h"
#include "services/FlexlidEventListener.h"
#include "services/NotificationManager.h"
#include "services/OstrelManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "SingletonsTestSupport.h"
#include "TestSerializer.h"
#include "utilities/AsyncExecution.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

using namespace singletontest;
using ox::SingletonFactory_Kelvane;

namespace {
// Runs the singleton factory, a few managers on their own and a plug-in's deferred initialisation,
// and judges them mostly by the lines a CaptureSink collects and by whether GetInstance() answers
// or throws. The accessory audio calls are defined here; their answers and counters are globals
// that a listener resets before each case. The factory's managers belong to the process, so a case
// must leave none behind: the fixture's TearDown() unloads the plug-ins and destroys what remains.
// Cases whose managers cannot be destroyed, or that need an untouched process, run in a child
// process.
auto* const gRingerSwitchOn = ::testing::AddGlobalTestEnvironment(new oxtest::RingerSwitchOnEnvironment);
}  // namespace

// The accessory audio service of this test program: answers as told and counts the calls.
namespace {
// 1 accepts a registration; a case sets 0 to make the service refuse it, and must do so before
// CreateSingletons(), which does the registering.
uint32_t gStateRegistrationResult = 1;
uint32_t gVolumeRegistrationResult = 1;
int gStateRegistrations = 0;
int gStateUnregistrations = 0;
int gVolumeUnregistrations = 0;

// The service answers and counts start afresh with each case.
class AccessoryServiceReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    gStateRegistrationResult = 1;
    gVolumeRegistrationResult = 1;
    gStateRegistrations = 0;
    gStateUnregistrations = 0;
    gVolumeUnregistrations = 0;
  }
};
// Runs during static initialisation, before the tests start. Append() hands the object to
// GoogleTest, which deletes it; the pointer kept here must not be deleted.
auto* const gAccessoryServiceReset = [] {
  auto* const reset = new AccessoryServiceReset;
  ::testing::UnitTest::GetInstance()->listeners().Append(reset);
  return reset;
}();
}  // namespace

extern "C" {
// C linkage gives these functions the plain names the callers link against. The callback and its
// run loop are dropped, so no state change is ever reported back. A refused registration is
// counted too.
uint32_t OstrelAudioRegisterDeviceStateChangedCallback(OstrelAudioCallback, void*, QBRunLoopRef) {
  ++gStateRegistrations;
  return gStateRegistrationResult;
}
uint32_t OstrelAudioRegisterVolumeControlSupportChangedCallback(OstrelAudioCallback, void*, QBRunLoopRef) {
  return gVolumeRegistrationResult;
}
// The two unregister calls succeed regardless of what was registered; the counters let the cases
// check that an accepted registration is undone once and a refused one not at all.
uint32_t OstrelAudioUnregisterDeviceStateChangedCallback(void) {
  ++gStateUnregistrations;
  return 1;
}
uint32_t OstrelAudioUnregisterVolumeControlSupportChangedCallback(void) {
  ++gVolumeUnregistrations;
  return 1;
}
}

namespace {

// The order is part of the expectation: the cases compare the whole list with the matching lines
// of the log, so a manager made too early or too late fails just as a missing one does.
const std::vector<std::string> kCreationLines = {
    "Beginning instantiation of singletons.",      "Attempting to create notification manager.",
    "Attempting to create SystemSettingsManager.", "Attempting to create ObjectDestructionManager.",
    "Creating PirvaneClockDeviceManager.",         "Attempting to create realtime messenger",
    "Attempting to create OstrelManager.",         "Attempting to create DeviceInfoListener.",
    "Attempting to create PortManager.",           "Attempting to create DeviceManager.",
    "Completed instantiation of singletons.",
};

// The creation order backwards, so that a manager goes before those made ahead of it. The realtime
// messenger has a creation line but none here, because it stays for the life of the process.
const std::vector<std::string> kDestructionLines = {
    "Beginning destruction of singletons.",         "Attempting to destroy DeviceManager.",
    "Attempting to destroy PortManager.",           "Attempting to destroy DeviceInfoListener.",
    "Attempting to destroy OstrelManager.",         "Destroying PirvaneClockDeviceManager.",
    "Attempting to destroy ObjectDestructionManager.", "Attempting to destroy SystemSettingsManager.",
    "Attempting to destroy notification manager.",  "Completed destruction of singletons.",
};

// A port of the manager's own kind, built outside the factory.
std::shared_ptr<ox::ApplicationProcessorPort> MakeTestPort() {
  const ox::VLQBString name(QBStringCreateWithCString(nullptr, "AP", kQBStringEncodingUTF8));
  // The type 'pap ' matters: the deletion case searches the log for assertions about ports of that
  // type, so this port must have it to be noticed.
  return std::make_shared<ox::ApplicationProcessorPort>(ox::PortTypeDescriptor{corvail::FourCC("pap "), 0, {}, {}, 0},
                                                        nullptr, ox::PortLocalizedName{name, {}, {}}, name);
}

// Tells whether a singleton is missing, as GetInstance() throws std::logic_error then. Any other
// exception is not swallowed but passes on and fails the case.
template <class Accessor>
bool Throws(Accessor accessor) {
  try {
    accessor();
  } catch (const std::logic_error&) {
    return true;
  }
  return false;
}

// Gives each case its own host and its own log capture, and makes sure the process-wide managers
// are gone before the next case starts.
class SingletonFactoryTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object exists, so logging is ready when mSink is constructed.
  // Other cases call it again in the same process, so it has to bear repetition.
  static void SetUpTestSuite() { ox::InitializeLogging(); }
  void SetUp() override { mHost = corvail::Host::Create(); }
  // The managers exist once per process: a case that made them and did not destroy them (or
  // stopped early) leaves none behind for the next.
  void TearDown() override {
    // The plug-ins go first, while the managers they use still exist. Unloading a started plug-in
    // destroys the singletons itself, and the next line then finds nothing to do.
    mHost->UnloadPlugIns();
    // This pointer stands for a complete set: it stays null when creation stopped early, and
    // DestroySingletons() refuses to work without it.
    if (SingletonFactory_Kelvane::sFlexlidEventListener != nullptr) SingletonFactory_Kelvane::DestroySingletons();
    mHost.reset();
  }

  std::unique_ptr<corvail::Host> mHost;
  logging::CaptureSink mSink;
};

TEST_F(SingletonFactoryTest, CreatesInOrderRefusesASecondRunAndDestroysInReverse) {
  SingletonFactory_Kelvane::CreateSingletons();
  EXPECT_EQ(TextsAmong(mSink, kCreationLines), kCreationLines);
  // The addresses are kept to show, after the refused second run, that the same objects are still
  // in place.
  ox::SystemSettingsManager_Kelvane* const settings = &ox::SystemSettingsManager_Kelvane::GetInstance();
  ox::PortManager* const ports = &ox::PortManager::GetInstance();
  ASSERT_NE(SingletonFactory_Kelvane::sOstrelRunLoopThread, nullptr);
  ASSERT_NE(SingletonFactory_Kelvane::sFlexlidEventListener, nullptr);
  // The kind of listener depends on the product, and only the dynamic type tells the null listener
  // from the working one.
  EXPECT_NE(dynamic_cast<ox::FlexlidEventListenerNull*>(SingletonFactory_Kelvane::sFlexlidEventListener), nullptr)
      << "no secure microphone";
  EXPECT_TRUE(ox::OstrelManager::GetInstance().IsFollowingService());
  // Creation suspends port notifications for a while; a count above 0 here would mean a suspension
  // without its matching resume.
  EXPECT_EQ(ports->GetNotificationSuspensionCount(), 0u);
  EXPECT_TRUE(ox::DeviceManager::GetInstance().GetDeviceListener().IsListening());

  mSink.Clear();
  // The second run stops at the first manager it finds alive. The factory catches the exception
  // and logs it, so the call returns normally and the existing set is left alone.
  SingletonFactory_Kelvane::CreateSingletons();
  EXPECT_EQ(CountText(mSink, "std::exception thrown: sNotificationManager is not NULL!"), 1u);
  EXPECT_EQ(CountText(mSink, "Attempting to create SystemSettingsManager."), 0u);
  // The completion line comes even after a refused run, so on its own it is no proof of success.
  EXPECT_EQ(CountText(mSink, "Completed instantiation of singletons."), 1u);
  EXPECT_EQ(&ox::SystemSettingsManager_Kelvane::GetInstance(), settings);
  EXPECT_EQ(&ox::PortManager::GetInstance(), ports);

  mSink.Clear();
  SingletonFactory_Kelvane::DestroySingletons();
  EXPECT_EQ(TextsAmong(mSink, kDestructionLines), kDestructionLines);
  // One unregistration for each of the two registrations made at creation: neither forgotten nor
  // done twice.
  EXPECT_EQ(gStateUnregistrations, 1);
  EXPECT_EQ(gVolumeUnregistrations, 1);
  EXPECT_EQ(SingletonFactory_Kelvane::sOstrelRunLoopThread, nullptr);
  EXPECT_EQ(SingletonFactory_Kelvane::sFlexlidEventListener, nullptr);
  // The pointers must be null again and not left dangling; otherwise GetInstance() would hand out
  // a destroyed object and the next creation would be refused.
  EXPECT_TRUE(Throws([] { ox::DeviceManager::GetInstance(); }));
  EXPECT_TRUE(Throws([] { ox::DeviceInfoListener::GetInstance(); }));
  EXPECT_TRUE(Throws([] { ox::PortManager::GetInstance(); }));
  EXPECT_TRUE(Throws([] { ox::OstrelManager::GetInstance(); }));
  EXPECT_TRUE(Throws([] { ox::PirvaneClockDeviceManager::GetInstance(); }));
  EXPECT_TRUE(Throws([] { ox::ObjectDestructionManager::GetInstance(); }));
  EXPECT_TRUE(Throws([] { ox::SystemSettingsManager_Kelvane::GetInstance(); }));
  EXPECT_NE(ox::GetRealtimeMessenger(), nullptr);  // never destroyed
}

TEST_F(SingletonFactoryTest, PortManagerOwnsTheConnectedApplicationProcessorPort) {
  SingletonFactory_Kelvane::CreateSingletons();
  ox::PortManager& manager = ox::PortManager::GetInstance();
  const std::shared_ptr<ox::Port> port = manager.GetApplicationProcessorPort();
  // Stops the case here if there is no port, since the lines below dereference it.
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->GetPortType(), corvail::FourCC("pap "));
  EXPECT_EQ(port->GetConnectionType(), corvail::FourCC("pcxx"));
  EXPECT_EQ(port->GetVirtualDeviceTypes(), std::set<uint32_t>{corvail::FourCC("vdwc")});
  EXPECT_EQ(port->GetFlags(), 0x620);
  EXPECT_EQ(port->GetOwningDevice(), nullptr);
  EXPECT_EQ(ox::QBStringToStdString(port->CopyName().Get()), "Application Processor");
  EXPECT_EQ(ox::QBStringToStdString(port->CopyUID().Get()), "Application Processor");
  EXPECT_TRUE(port->IsConnected());
  EXPECT_TRUE(manager.IsConnected(*port));  // the batch held while suspended was delivered
  EXPECT_EQ(manager.GetNotificationSuspensionCount(), 0u);
  // The description is built from the live port, so the line can match only this port; one match
  // means that it was not announced twice.
  EXPECT_EQ(CountText(mSink, "Adding port " + port->GetDescription()), 1u);
  EXPECT_EQ(port->GetShortDescription(), "[ type: pap ; conn: 1; rout: 1 ]");
}

TEST_F(SingletonFactoryTest, PortsDeletedOutsideADestructionCommandAreReported) {
  SingletonFactory_Kelvane::CreateSingletons();
  // The port's address stands between the two pieces and changes from run to run, so the text is
  // split into a fixed start and a fixed reason.
  const std::string line = "ASSERTION FAILURE: \"A Port of type 'pap ' at ";
  const std::string reason = " is being destroyed by something other than the Object Destruction Handler\"";
  const auto reported = [&] {
    const std::vector<std::string> texts = Texts(mSink);
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
      // rfind() with position 0 looks only at the beginning of the text, so the first half is a
      // starts-with test; the second half may stand anywhere after it.
      return t.rfind(line, 0) == 0 && t.find(reason) != std::string::npos;
    });
  };
  ox::ObjectPtrList doomed;
  {
    // The inner scope drops the local reference, leaving the list as the port's only owner on this
    // side.
    const std::shared_ptr<ox::ApplicationProcessorPort> port = MakeTestPort();
    port->TearDown();
    doomed.push_back(port);
  }
  // The list still holds its own reference after this call, so the port cannot go before doomed is
  // cleared.
  ox::ObjectDestructionManager::GetInstance().DestroyObjects(doomed, true);
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});  // packed, held by the settings manager
  doomed.clear();  // the command's copy is now the last reference
  oxtest::TestSerializer serializer;
  // Installing the serializer lets the held commands run. The port's last reference then goes
  // inside the destruction command, which is what keeps the assertion silent.
  serializer.Install();
  EXPECT_EQ(serializer.ReceivedCount(), 2);  // the start-up's port update, then the destruction
  EXPECT_EQ(reported(), 0);

  // The port manager's own port is torn down, leaves the registry and ends in a managed
  // destruction too.
  SingletonFactory_Kelvane::DestroySingletons();
  EXPECT_EQ(reported(), 0);
  EXPECT_EQ(CountText(mSink, "mConnectedPorts is not empty on destruction."), 0u);
  // Looks at the start of the text alone and so covers any assertion of this kind, whatever reason
  // it gives. The log was never cleared, so the whole case is covered.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "ASSERTION FAILURE: \"A Port of type 'pap ' at "), 0u);
}

// A start-up that failed before a client set up the serializer: the start-up's port update is
// still held, the last owner of the manager's own port, and goes while the destruction manager
// sees it go.
TEST_F(SingletonFactoryTest, CommandsHeldForASerializerThatNeverCameLetTheirPortsGoManaged) {
  // Destruction follows at once, with no serializer installed in between, so the held port update
  // is never run and has to be dropped by the teardown.
  SingletonFactory_Kelvane::CreateSingletons();
  SingletonFactory_Kelvane::DestroySingletons();
  EXPECT_EQ(TextsAmong(mSink, kDestructionLines), kDestructionLines);
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "ASSERTION FAILURE: \"A Port of type 'pap ' at "), 0u);
}

// A second plug-in in the same process: the singletons come back after a full destruction,
// while the process-wide pieces (messenger, relay, issue-detector table) stay as they were. The
// library is looked for once per process: in a fresh one.
TEST_F(SingletonFactoryTest, CreatesAgainAfterDestructionAndKeepsTheProcessWidePieces) {
  oxtest::ExpectInAFreshProcess([&] {
    SingletonFactory_Kelvane::CreateSingletons();
    // No issue-detector library: one line per path tried (both map to the one missing file), the
    // factory goes on.
    const std::vector<std::string> messages = mSink.Messages();
    EXPECT_EQ(std::count_if(
                  messages.begin(), messages.end(),
                  [](const std::string& m) { return m.find("dlerror : libGorvane Pelvar: ") != std::string::npos; }),
              1);
    // Both addresses are taken before the destruction and compared after the second creation: a
    // new object in either place would mean that a process-wide piece was rebuilt.
    ox::RealtimeMessenger* const messenger = ox::GetRealtimeMessenger();
    ox::VudirOdadozPropertyListenerRelay* const relay = &ox::VudirOdadozPropertyListenerRelay::GetInstance();
    SingletonFactory_Kelvane::DestroySingletons();
    EXPECT_TRUE(Throws([] { ox::NotificationManager::GetInstance(); }));

    // Without clearing, the lines of the first run would mix with those of the second and the
    // ordered comparison would fail.
    mSink.Clear();
    SingletonFactory_Kelvane::CreateSingletons();
    EXPECT_EQ(TextsAmong(mSink, kCreationLines), kCreationLines);
    for (const std::string& text : Texts(mSink)) {
      // The word appears when the factory catches an exception, so its absence shows that the
      // second run met no manager left over from the first.
      EXPECT_EQ(text.find("thrown"), std::string::npos) << text;
      EXPECT_EQ(text.find("dlerror"), std::string::npos) << text;  // never a second attempt
    }
    EXPECT_NE(SingletonFactory_Kelvane::sFlexlidEventListener, nullptr);
    EXPECT_FALSE(Throws([] { ox::DeviceManager::GetInstance(); }));
    EXPECT_EQ(ox::GetRealtimeMessenger(), messenger);
    EXPECT_EQ(&ox::VudirOdadozPropertyListenerRelay::GetInstance(), relay);

    mSink.Clear();
    SingletonFactory_Kelvane::DestroySingletons();
    EXPECT_EQ(TextsAmong(mSink, kDestructionLines), kDestructionLines);
    EXPECT_TRUE(Throws([] { ox::NotificationManager::GetInstance(); }));
  });
}

TEST_F(SingletonFactoryTest, NotificationManagerDestroyRefusesAMissingOne) {
  ox::NotificationManager::Create("OX");
  ox::NotificationManager::Destroy();
  try {
    // The first Destroy() must have reset the pointer: the second has to throw and not delete the
    // same object again.
    ox::NotificationManager::Destroy();
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "sNotificationManager is NULL!");
  }
  ox::NotificationManager::Create("OX");  // a fresh one may follow
  EXPECT_NE(ox::NotificationManager::GetInstance().GetQueue(), nullptr);
  // Needed here: TearDown() looks only at the cover listener, which this case never makes, so a
  // manager left alive would make the next CreateSingletons() refuse.
  ox::NotificationManager::Destroy();
}

// Which accessory registration answers "not 1", and what the factory then leaves behind: managers
// that cannot be destroyed, so each case runs in a fresh process.
struct AccessoryFailure {
  const char* name;
  // 1 lets the registration through and 0 refuses it; each row refuses exactly one of the two.
  uint32_t stateResult;
  uint32_t volumeResult;
  // The full text the factory logs for the exception it caught; it names the registration that was
  // refused.
  const char* caught;
  int unregistrationsOfTheFirst;  // the first registration never outlives a failed manager
};

// Adds the parameter to the fixture above, so host, log capture and clean-up are the same as in
// the other cases.
class AccessoryFailureTest : public SingletonFactoryTest, public ::testing::WithParamInterface<AccessoryFailure> {};

TEST_P(AccessoryFailureTest, StopsTheFactoryAndLeavesTheRunLoopThread) {
  oxtest::ExpectInAFreshProcess([&] {
    // Set inside the child, after the listener's reset and before the factory registers anything.
    // The parent's values stay as they were.
    gStateRegistrationResult = GetParam().stateResult;
    gVolumeRegistrationResult = GetParam().volumeResult;
    SingletonFactory_Kelvane::CreateSingletons();
    EXPECT_EQ(CountText(mSink, GetParam().caught), 1u);
    EXPECT_EQ(CountText(mSink, "Completed instantiation of singletons."), 1u);
    // Shows whether the failed manager cleaned up after itself: an accepted first registration
    // must be undone although the object was never completed, or the service would keep a callback
    // to it.
    EXPECT_EQ(gStateUnregistrations, GetParam().unregistrationsOfTheFirst);
    EXPECT_NE(SingletonFactory_Kelvane::sOstrelRunLoopThread, nullptr);
    // These four come at or after the failing step in the creation order, so none of them may
    // exist. The managers made earlier do, as the settings manager below shows.
    EXPECT_TRUE(Throws([] { ox::OstrelManager::GetInstance(); }));
    EXPECT_TRUE(Throws([] { ox::DeviceInfoListener::GetInstance(); }));
    EXPECT_TRUE(Throws([] { ox::PortManager::GetInstance(); }));
    EXPECT_TRUE(Throws([] { ox::DeviceManager::GetInstance(); }));
    EXPECT_EQ(SingletonFactory_Kelvane::sFlexlidEventListener, nullptr);

    // The missing cover listener stops destruction at its first step: nothing is destroyed.
    mSink.Clear();
    // The exception is caught and logged inside the factory, so the call returns and the process
    // stays usable for the checks that follow.
    SingletonFactory_Kelvane::DestroySingletons();
    EXPECT_EQ(CountText(mSink, "std::exception thrown: Precondition failure."), 1u);
    EXPECT_EQ(CountText(mSink, "Attempting to destroy DeviceManager."), 0u);
    EXPECT_FALSE(Throws([] { ox::SystemSettingsManager_Kelvane::GetInstance(); }));
    EXPECT_NE(SingletonFactory_Kelvane::sOstrelRunLoopThread, nullptr);
  });
}

// In the first row the first registration is refused, so there is nothing to undo: 0. In the
// second it is accepted and the next one is refused, so the first is taken back: 1. The lambda
// makes each name part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Registrations, AccessoryFailureTest,
    ::testing::Values(
        AccessoryFailure{"DeviceState", 0, 1,
                         "std::exception thrown: OstrelAudioRegisterDeviceStateChangedCallback() returned FALSE.", 0},
        AccessoryFailure{"VolumeControlSupport", 1, 0,
                         "std::exception thrown: OstrelAudioRegisterVolumeControlSupportChangedCallback() returned "
                         "FALSE.",
                         1}),
    [](const ::testing::TestParamInfo<AccessoryFailure>& inInfo) { return std::string(inInfo.param.name); });

TEST_F(SingletonFactoryTest, ClockListListenerGoesWithItsManager) {
  SingletonFactory_Kelvane::CreateSingletons();
  const CorvailPropertyAddress clockList{corvail::FourCC("clk#"), corvail::FourCC("glob"), 0};
  mHost->ChangeObjectProperty(kCorvailObjectSystemObject, clockList, corvail::PropertyValue::Of(uint32_t{1}));
  // The host's listeners are given time to run before the log is read; counting at once could miss
  // the line.
  mHost->WaitForIdle();
  EXPECT_EQ(CountText(mSink, "ClockDeviceList listener activated"), 1u);

  SingletonFactory_Kelvane::DestroySingletons();
  // The value goes from 1 to 2, so there is a change to report once more, this time with no
  // manager to receive it.
  mHost->ChangeObjectProperty(kCorvailObjectSystemObject, clockList, corvail::PropertyValue::Of(uint32_t{2}));
  mHost->WaitForIdle();
  // The log was not cleared, so the count stays at 1 when the second change reached no listener. A
  // listener left behind would raise it to 2 or run into the missing manager, which the next check
  // looks for.
  EXPECT_EQ(CountText(mSink, "ClockDeviceList listener activated"), 1u);
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::logic_error) [sPirvaneClockDeviceManager is NULL]: "
                             "\"sPirvaneClockDeviceManager is NULL!\""),
            0u);
}

// --- deferred initialisation through the host ------------------------------------------------

TEST_F(SingletonFactoryTest, DeferredInitializationRunsOnceAndMakesTheRoutingManager) {
  // Must exist before the plug-in is loaded, as the posts checked below are made during start-up.
  notify::PostRecorder posts;
  std::string error;
  const CorvailObjectID plugInID = mHost->LoadPlugInFactory(New_Orvex_PlugIn, &error);
  ASSERT_NE(plugInID, 0u) << error;
  mHost->WaitForIdle();  // the host announced 'inot' = 0: deferred initialisation has run
  auto* const plugIn = static_cast<ox::Orvex_PlugIn*>(ox::HP_HardwarePlugIn::FromInterface(mHost->PlugInRef(plugInID)));

  const std::vector<std::string> steps = {
      "***** Beginning Deferred Initialization *****", "Completed instantiation of singletons.",
      "Orvex_PortManager creation complete.",          "Instantiated Orvex_IONotificationManager.",
      "Sending notification of IO count of 0.",        "Sending notification of active ports of 0.",
      "Orvex_IONotificationManager creation complete.", "RoutingManager creation complete.",
  };
  // Checks the order as well: the singletons come first, since the later managers build on them,
  // and the routing manager comes last.
  EXPECT_EQ(TextsAmong(mSink, steps), steps);
  // The start-up delivers the application-processor port, once.
  const std::vector<std::string> texts = Texts(mSink);
  // Matched by its beginning because the port's address follows and differs in every run.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.rfind("Adding port [ type: pap ; addr: ", 0) == 0; }),
            1);
  EXPECT_EQ(plugIn->GetDeferredInitializationState(), static_cast<uint32_t>(ox::kOrvexDeferredInitRunning));
  // Stops here when there is no routing manager, because the next line calls through the pointer.
  ASSERT_NE(plugIn->GetRoutingManager(), nullptr);
  EXPECT_FALSE(plugIn->GetRoutingManager()->GetRoutingHandlerDispatcher().GetRoutingHandlers().empty());
  EXPECT_EQ(CountText(mSink, "std::exception thrown: routing handler list is empty"), 0u);
  ASSERT_NE(plugIn->GetIONotificationManager(), nullptr);
  ASSERT_NE(plugIn->GetPortManager(), nullptr);

  // Both states start at 0 although neither changed: once at registration, once forced.
  const std::vector<notify::PostRecord> ioRunning = posts.PostsOf("quarnell.corvail.IORunning");
  const std::vector<notify::PostRecord> activePorts = posts.PostsOf("quarnell.corvail.ActivePorts");
  // The sizes are asserted first, since the loop reads elements 0 and 1 of both lists.
  ASSERT_EQ(ioRunning.size(), 2u);
  ASSERT_EQ(activePorts.size(), 2u);
  for (const auto* posted : {&ioRunning, &activePorts}) {
    EXPECT_EQ((*posted)[0].state, 0u);
    EXPECT_EQ((*posted)[1].state, 0u);
  }

  {
    ox::PortManager& portManager = ox::PortManager::GetInstance();
    // The listener is read under the manager's own mutex. The block ends the lock before the
    // waiting and unloading below, which may need the same mutex on other threads.
    ox::VLMutex::Locker locker(portManager.GetMutex());
    EXPECT_TRUE(portManager.HasClientPortUpdateListener());
  }
  // The phone is neither product 2 to 5 nor of device class 4: no clock devices are asked for.
  EXPECT_EQ(ox::DeviceInfoListener::GetInstance().CountListeners(), 0u);

  // What the start-up set going has run: what the sink hears next is the second call's.
  mHost->WaitForPlugInToSettle(plugInID);
  mSink.Clear();
  // A second call must do nothing at all. An empty log shows this better than the absence of
  // certain lines, as a repeated step of any kind would log something.
  plugIn->DeferredInitialization();
  EXPECT_TRUE(mSink.Messages().empty());

  mHost->UnloadPlugIns();
  EXPECT_TRUE(Throws([] { ox::PortManager::GetInstance(); }));
  // Teardown left no client listener behind in the PortManager.
  EXPECT_EQ(CountText(mSink, "mClientListener is not NULL on destruction."), 0u);
}

// --- the managers on their own ---------------------------------------------------------------

class CountingCommand : public ox::SystemSettingsCommand {
 public:
  // Writes its number when run and the negative when destroyed, so one list shows whether, and in
  // which order, commands ran and went.
  CountingCommand(std::vector<int>& ioLog, int inNumber) : mLog(ioLog), mNumber(inNumber) {}
  ~CountingCommand() override { mLog.push_back(-mNumber); }
  ox::Orvex_PlugIn::PluginRouteUpdateResult Execute() override {
    mLog.push_back(mNumber);
    return ox::Orvex_PlugIn::PluginRouteUpdateResult(corvail::FourCC("rred"));
  }
  std::string Description() const override { return "counting"; }

 private:
  // Held by reference, so the list must outlive each command, including those that are destroyed
  // without having run.
  std::vector<int>& mLog;
  int mNumber;
};


TEST(SystemSettingsManager, HoldsCommandsUntilTheFirstValidContextThenAbandonsWithoutOne) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  const std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  SingletonFactory_Kelvane::CreateSingletons();  // the notifier queue the manager observes on
  {
    // Declared before the manager and therefore destroyed after it: commands still held write to
    // this list from their destructors.
    std::vector<int> log;
    // A manager of the case's own beside the factory's singleton, so no start-up command of the
    // factory gets into the counts.
    ox::SystemSettingsManager_Kelvane manager;
    oxtest::TestSerializer serializer(&manager);
    manager.SubmitCommand(std::make_unique<CountingCommand>(log, 1));
    manager.SubmitCommand(std::make_unique<CountingCommand>(log, 2));
    manager.SubmitCommand(std::make_unique<CountingCommand>(log, 3));
    // Neither run nor destroyed: a destroyed command would have left a negative number.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(manager.IsSerializationContextValid());

    // A serializer without a routing manager is no context: the commands stay held.
    manager.SetSerializationContext(nullptr, serializer.GetHandle());
    EXPECT_FALSE(manager.IsSerializationContextValid());
    EXPECT_TRUE(log.empty());

    manager.SetSerializationContext(&oxtest::TestRoutingManager(), serializer.GetHandle());
    // Each command is destroyed before the next one runs, and they run in the order of submission.
    // Had all three been kept until the end, the list would read 1, 2, 3, -1, -2, -3.
    EXPECT_EQ(log, (std::vector<int>{1, -1, 2, -2, 3, -3}));
    EXPECT_EQ(CountText(sink, "Dispatching 3 cached commands to the serializer (plus any others that come in "
                              "before dispatching completes)"),
              1u);
    manager.SubmitCommand(std::make_unique<CountingCommand>(log, 4));
    // Three held commands and the one just submitted: with a valid context a command goes straight
    // to the serializer.
    EXPECT_EQ(serializer.ReceivedCount(), 4);

    // Another valid context replaces it and dispatches nothing more.
    oxtest::TestSerializer other(&manager);
    manager.SetSerializationContext(&oxtest::TestRoutingManager(), other.GetHandle());
    // The cache was emptied by the first valid context, so the new serializer must not receive the
    // old commands a second time.
    EXPECT_EQ(other.ReceivedCount(), 0);
    EXPECT_EQ(manager.GetSerializationContext().mSerializerHandle, other.GetHandle());

    // Takes the context away. Holding applies only before the first valid context, so from here on
    // a command is abandoned.
    manager.SetSerializationContext(nullptr, 0);
    // Drops the entries of commands 1 to 4, so that the list shows the fate of command 5 alone.
    log.clear();
    manager.SubmitCommand(std::make_unique<CountingCommand>(log, 5));
    EXPECT_EQ(log, (std::vector<int>{-5}));  // destroyed unrun
    EXPECT_EQ(CountText(sink, "Cannot find valid serialization listener - abandoning command"), 1u);
    EXPECT_FALSE(manager.IsInternalBuild());  // the phone is no internal build
  }
  // Runs after the inner block has ended the case's own manager, because that manager observes on
  // the queue destroyed here.
  SingletonFactory_Kelvane::DestroySingletons();
}

// Folds device type, value and kind into one number, so a single comparison checks all three. The
// client data must point to a std::vector<uint32_t>, as the cast cannot verify it.
void RecordNotification(const ox::DeviceIdentity& inDevice, const std::set<uint32_t>& inValues,
                        ox::DeviceInfoNotificationType inType, void* inClientData) {
  for (const uint32_t value : inValues) {
    static_cast<std::vector<uint32_t>*>(inClientData)
        ->push_back(inDevice.mDeviceType + value + static_cast<uint32_t>(inType));
  }
}

TEST(DeviceInfoListener, RefusesDuplicatesAndCallsOnlyForItsKindsAndValues) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  ox::DeviceInfoListener listener;
  std::vector<uint32_t> calls;
  const ox::DeviceInfoListenerRecord registration{
      {100}, {ox::DeviceInfoNotificationType::PirvaneDeviceCreated}, &RecordNotification, &calls};
  listener.AddListener(registration);
  // The same record again is refused with a log line and no exception; accepted, it would have
  // doubled every call.
  listener.AddListener(registration);
  EXPECT_EQ(CountText(sink, "Specified listener already exists!"), 1u);
  EXPECT_EQ(listener.CountListeners(), 1u);

  listener.NotifyListeners({1000, 0}, {100}, ox::DeviceInfoNotificationType::PirvaneDeviceCreated, 0);
  listener.NotifyListeners({1000, 0}, {100}, ox::DeviceInfoNotificationType::IODidStart, 0);  // another kind
  listener.NotifyListeners({1000, 0}, {200}, ox::DeviceInfoNotificationType::PirvaneDeviceCreated, 0);  // another value
  // Delivery is asynchronous. Waiting makes the list complete and keeps this thread from reading
  // it while a notification is being added.
  listener.WaitForDelivery();
  // 1000 for the device, 100 for the value and 5 for the kind. One entry shows that the duplicate
  // was not called and that the other kind and the other value were filtered out.
  EXPECT_EQ(calls, (std::vector<uint32_t>{1105}));

  listener.RemoveListener(registration);
  // Removing a record that is no longer there is logged and does no harm to the list.
  listener.RemoveListener(registration);
  EXPECT_EQ(CountText(sink, "Specified listener does not exist"), 1u);
  EXPECT_STREQ(ox::DeviceInfoListener::NotificationTypeToString(ox::DeviceInfoNotificationType::PirvaneDeviceCreated),
               "PirvaneDeviceCreated");
}

void IgnorePortUpdate(const ox::PortList&, void*) {}
// Does the same as the one above but has another address, and the procedure's address is what the
// manager compares.
void OtherPortUpdate(const ox::PortList&, void*) {}

TEST(PortManager, ClientListenerIsClearedOnlyByItsOwnProcedure) {
  ox::InitializeLogging();
  ox::PortManager manager;
  int clientData = 0;
  manager.SetClientPortUpdateListener(&IgnorePortUpdate, &clientData);
  try {
    // A foreign procedure must not clear the listener. The exception leaves it in place, as the
    // check after the catch confirms.
    manager.RemoveClientPortUpdateListener(&OtherPortUpdate);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "inProc does not match the client port listener.");
  }
  EXPECT_TRUE(manager.HasClientPortUpdateListener());
  manager.RemoveClientPortUpdateListener(&IgnorePortUpdate);
  EXPECT_FALSE(manager.HasClientPortUpdateListener());
}

TEST(PortManager, WarnsAboutWhatIsLeftOnDestruction) {
  ox::InitializeLogging();
  // Stands outside the inner block so that it is still collecting when the manager's destructor
  // logs its warnings.
  logging::CaptureSink sink;
  {
    ox::PortManager manager;
    int clientData = 0;
    manager.SetClientPortUpdateListener(&IgnorePortUpdate, &clientData);
    manager.SuspendNotifications();
    manager.SuspendNotifications();
    // Suspensions are counted: two suspensions and one resume leave 1, so the manager is destroyed
    // while still suspended.
    manager.ResumeNotifications(false);
    EXPECT_EQ(manager.GetNotificationSuspensionCount(), 1u);
  }
  EXPECT_EQ(CountText(sink, "mClientListener is not NULL on destruction."), 1u);
  EXPECT_EQ(CountText(sink, "Notifications are suspended on destruction"), 1u);
  // No port was ever added, so this warning must stay away while the other two appear.
  EXPECT_EQ(CountText(sink, "mConnectedPorts is not empty on destruction."), 0u);
}

}  // namespace
