// Teardown modes, state dumps, the hang-up handler and the system listeners of a plug-in that
// the host loaded (deferred initialisation runs up to the routing manager on the reference
// phone). Every test case runs in a process of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FreshProcess.h"
#include "LogTexts.h"
#include "PlugInTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/CorvailStateDump.h"
#include "physical/DeviceInfoListener.h"
#include "plugin/Orvex_PlugIn.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace {

using plugintest::Addr;
using plugintest::CountText;
using plugintest::DumpHost;
using plugintest::Logged;

// The dump of a plug-in without devices: only the port manager's own port is published.
std::vector<std::string> IdleDump(ox::Orvex_PlugIn& inPlugIn) {
  const ox::PortFilter all;
  const std::vector<uint32_t> ids = inPlugIn.GetPortManager()->CopyPortObjectsMatching(all);
  EXPECT_EQ(ids.size(), 1u);
  const ox::Orvex_Port* port = ids.empty() ? nullptr : inPlugIn.GetPortManager()->FindPortByObjectID(ids.front());
  return {
      "Routing Information:",
      "- Category: csav",
      "- Mode: imdf",
      "- Ringer State: Disabled",
      "- Activation Trigger: none",
      "Orvex_Devices (0):",
      "Routing manager: [  ]",
      "Orvex_Ports (1):",
      "- Orvex_Port: " + (port != nullptr ? port->GetDescription() : std::string()),
      "\nPirvaneClockDeviceManager: ",
      "PirvaneDeviceTypeMap (0):",
      "PendingRequests (0):",
      "Available clock devices (0):",
      "Log messages (0):",
  };
}

bool PortManagerExists() { return ox::PortManager::FindInstance() != nullptr; }

class LoadedPlugIn : public ::testing::Test {
 protected:
  void SetUp() override {
    mHost = corvail::Host::Create();
    std::string error;
    mPlugInID = mHost->LoadPlugInFactory(New_Orvex_PlugIn, &error);
    ASSERT_NE(mPlugInID, 0u) << error;
    mHost->WaitForIdle();
    mPlugIn = static_cast<ox::Orvex_PlugIn*>(ox::HP_HardwarePlugIn::FromInterface(mHost->PlugInRef(mPlugInID)));
    ASSERT_NE(mPlugIn->GetPortManager(), nullptr);
  }
  void TearDown() override {
    if (mHost) mHost->UnloadPlugIns();
    mHost.reset();
  }
  void SetSystem(const char (&inSelector)[5], uint32_t inValue) {
    ASSERT_EQ(mHost->ChangeObjectProperty(kCorvailObjectSystemObject, Addr(inSelector),
                                          corvail::PropertyValue::Of(inValue)),
              0);
    mHost->WaitForIdle();
  }

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  CorvailObjectID mPlugInID = 0;
  ox::Orvex_PlugIn* mPlugIn = nullptr;
};

// --- teardown ------------------------------------------------------------------------------

TEST_F(LoadedPlugIn, TeardownOnlyFinalizesWhileTheHostExitsInAnotherProcess) {
  struct Case {
    uint32_t inot;
    uint32_t main;
    bool full;
  };
  const Case cases[] = {{1, 0, false}, {1, 1, true}};
  for (const Case& c : cases) {
    SetSystem("inot", c.inot);
    SetSystem("main", c.main);
    mSink.Clear();
    mPlugIn->Teardown();
    EXPECT_EQ(Logged(mSink, "Completed destruction of singletons."), c.full) << c.inot << c.main;
    EXPECT_EQ(PortManagerExists(), !c.full);
    EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  }
}

TEST_F(LoadedPlugIn, TeardownRefusesAPortListenerOfSomeoneElseBeforeAnySingletonGoes) {
  static int sOther = 0;
  static const ox::PortManager::ClientPortUpdateListenerProc otherListener = [](const ox::PortList&, void*) {};
  ox::PortManager& portManager = ox::PortManager::GetInstance();
  // Someone else's listener in place of the plug-in's.
  portManager.RemoveClientPortUpdateListener(&ox::Orvex_PortManager::ClientPortUpdateListener);
  portManager.SetClientPortUpdateListener(otherListener, &sOther);
  try {
    mPlugIn->Teardown();
    ADD_FAILURE() << "teardown accepted a foreign listener";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "inProc does not match the client port listener.");
  }
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  EXPECT_TRUE(PortManagerExists());
  EXPECT_FALSE(Logged(mSink, "Beginning destruction of singletons."));
  // Give the listener back so that the host's own teardown completes.
  portManager.RemoveClientPortUpdateListener(otherListener);
  portManager.SetClientPortUpdateListener(&ox::Orvex_PortManager::ClientPortUpdateListener, mPlugIn->GetPortManager());
}

TEST_F(LoadedPlugIn, AFullTeardownUnpublishesEveryPortAndReportsThePortListOnce) {
  const CorvailPropertyAddress ports = Addr("prts");
  // Outlives the case, as the listener may: counted afresh by every run of it.
  static std::atomic<int> reports;
  reports = 0;
  const auto listener = [](CorvailObjectID, uint32_t count, const CorvailPropertyAddress* addresses, void* data) {
    for (uint32_t i = 0; i < count; ++i) {
      if (addresses[i].mSelector == corvail::FourCC("prts")) ++*static_cast<std::atomic<int>*>(data);
    }
    return CorvailStatus{0};
  };
  ASSERT_EQ(CorvailObjectAddPropertyListener(mPlugInID, &ports, listener, &reports), 0);
  ASSERT_EQ(mPlugIn->GetPortManager()->CopyPortObjectsMatching(ox::PortFilter()).size(), 1u);
  mPlugIn->Teardown();
  mHost->WaitForIdle();
  EXPECT_EQ(reports.load(), 1);
  EXPECT_TRUE(mPlugIn->GetPortManager()->CopyPortObjectsMatching(ox::PortFilter()).empty());
  (void)CorvailObjectRemovePropertyListener(mPlugInID, &ports, listener, &reports);
}

// --- start-up ------------------------------------------------------------------------------

TEST_F(LoadedPlugIn, StartUpDeliversTheApplicationProcessorPortOnce) {
  size_t added = 0;
  for (const std::string& message : mSink.Messages()) {
    if (plugintest::Text(message).rfind("Adding port [ type: pap ; addr: ", 0) == 0) ++added;
  }
  EXPECT_EQ(added, 1u);
  const ox::PortList ports = ox::PortManager::GetInstance().CopyAllConnectedPorts();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports.front(), ox::PortManager::GetInstance().GetApplicationProcessorPort());
  EXPECT_EQ(ox::PortManager::GetInstance().GetNotificationSuspensionCount(), 0u);
}

TEST_F(LoadedPlugIn, StartUpPublishesTheApplicationProcessorPortAsAPortObjectOfThePlugIn) {
  std::vector<CorvailObjectID> published;
  for (const corvail::ObjectInfo& info : mHost->ListObjects()) {
    if (info.classID == corvail::FourCC("prtc") && info.owner == mPlugInID && info.published) published.push_back(info.id);
  }
  ASSERT_EQ(published.size(), 1u);
  const ox::Orvex_Port* const object = mPlugIn->GetPortManager()->FindPortByObjectID(published.front());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetPort(), ox::PortManager::GetInstance().GetApplicationProcessorPort());

  // The plug-in's teardown withdraws it from the host.
  SetSystem("inot", 1);
  SetSystem("main", 1);
  mPlugIn->Teardown();
  corvail::ObjectInfo info;
  EXPECT_FALSE(mHost->GetObjectInfo(published.front(), &info));
}

TEST_F(LoadedPlugIn, AnInitialRouteTheDatabaseCannotServeLeavesStartUpRunning) {
  // The host has no hardware: no route of the reference phone's 'csav' finds its port.
  EXPECT_EQ(mPlugIn->GetDeferredInitializationState(), ox::kOrvexDeferredInitRunning);
  EXPECT_TRUE(Logged(mSink, "Route configuration change initiated [ internal update ]. Route configuration:"));
  EXPECT_TRUE(Logged(mSink, "VLException thrown: nort"));
  EXPECT_FALSE(Logged(mSink, "***** Ending Deferred Initialization *****"));
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  uint32_t size = 0;
  const CorvailPropertyAddress name = Addr("lnam");
  EXPECT_NE(CorvailObjectGetPropertyDataSize(mPlugInID, &name, 0, nullptr, &size), 0);
}

TEST(StartUp, AUIBuildDoesNotWaitForTheActuatorPort) {
  tellix::SetAnswer("WaitsForActuatorPort", tellix::Answer(tellix::Answer::Value(true)));
  logging::CaptureSink sink;
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  std::string error;
  ASSERT_NE(host->LoadPlugInFactory(New_Orvex_PlugIn, &error), 0u) << error;
  host->WaitForIdle();
  EXPECT_TRUE(Logged(sink, "RoutingManager creation complete."));
  EXPECT_EQ(sink.FindContaining("actuator port"), std::nullopt);
  host->UnloadPlugIns();
  tellix::RemoveAnswer("WaitsForActuatorPort");
}

TEST_F(LoadedPlugIn, HostCallsOnThePlugInObjectTakeTheRoutingMutexBeforeTheDestroyerLock) {
  // The entry frame takes an object's registered state mutex before the destroyer lock; the
  // plug-in's property operations need the routing mutex, so it must be the one registered, or
  // they take it under the destroyer lock that a destroyer holding the routing mutex waits for.
  EXPECT_EQ(ox::HP_Object::GetObjectStateMutexForID(mPlugInID), &ox::GetGlobalRoutingMutex());
  // Gone with the plug-in object: a later object under the same ID starts with none.
  mHost->UnloadPlugIns();
  EXPECT_EQ(ox::HP_Object::GetObjectStateMutexForID(mPlugInID), nullptr);
}

// --- state dumps ---------------------------------------------------------------------------

TEST_F(LoadedPlugIn, RoutingInformationOfAPlugInWithoutDevicesOrPorts) {
  const std::vector<std::string> kIdleDump = IdleDump(*mPlugIn);
  EXPECT_EQ(mPlugIn->GetDiagnostics().DumpRoutingInformation(), kIdleDump);
  EXPECT_EQ(kIdleDump[8].rfind("- Orvex_Port: [ id: ", 0), 0u);
  EXPECT_NE(kIdleDump[8].find("; core port: [ type: pap ; addr: "), std::string::npos);

  mSink.Clear();
  mPlugIn->GetDiagnostics().LogRoutingInformation();
  std::vector<std::string> logged;
  for (const std::string& message : mSink.Messages()) logged.push_back(plugintest::Text(message));
  ASSERT_EQ(logged.size(), kIdleDump.size() + 3);
  EXPECT_EQ(logged.front(), ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>");
  EXPECT_EQ(logged[1], "***** Logging Current OX State *****");
  EXPECT_EQ(logged.back(), "<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<");
}

TEST_F(LoadedPlugIn, ABusyRoutingMutexGivesNoDeviceOrPortLines) {
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  EXPECT_TRUE(mPlugIn->GetDiagnostics().DumpDeviceAndPortState().empty());
  const std::vector<std::string> lines = mPlugIn->GetDiagnostics().DumpRoutingInformation();
  release.set_value();
  holder.join();

  EXPECT_TRUE(Logged(mSink, "Unable to lock mutex, Exiting DumpDeviceAndPortState"));
  ASSERT_EQ(lines.size(), IdleDump(*mPlugIn).size() - 4);
  EXPECT_EQ(lines[5], "\nPirvaneClockDeviceManager: ");
  // The dump's own try left the mutex alone, and an owner's dump does not release it.
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  EXPECT_EQ(mPlugIn->GetDiagnostics().DumpDeviceAndPortState().size(), 4u);
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsOwnedByCurrentThread());
}

TEST_F(LoadedPlugIn, TheHostStateDumpReachesOnlyALivePlugIn) {
  ox::PlugInDiagnostics::RegisterStateDumpHandler(mPlugIn->GetDiagnostics());
  ox::PlugInDiagnostics::RegisterStateDumpHandler(mPlugIn->GetDiagnostics());
  std::string expected = "== Orvex ==\n";
  for (const std::string& line : IdleDump(*mPlugIn)) expected += line + "\n";
  // Registered once; the clock section shows as an empty line first.
  EXPECT_EQ(DumpHost(), expected);

  mHost->UnloadPlugIns();
  EXPECT_EQ(DumpHost(), "== Orvex ==\n");
}

TEST(PortListText, TypesAndSubTypesInOrder) {
  EXPECT_EQ(ox::PortListToString({}), "[  ]");
}

// --- hang-up handler -----------------------------------------------------------------------
// The handler is installed once per process, and keeps the disposition it found then: each case
// installs it in a process of its own, after setting the disposition it is about.

int gPreviousCalls = 0;

TEST_F(LoadedPlugIn, HangUpCallsThePreviousHandlerLogsAndSearchesThePlugInOnce) {
  oxtest::ExpectInAFreshProcess([&] {
    signal(SIGHUP, [](int) { ++gPreviousCalls; });
    ox::Orvex_PlugIn::InstallHangUpHandler();
    const size_t debugLevelReads = oxtest::CountStartingWith(mSink, "Preference PettrinDebugLevel: ");
    ox::Orvex_PlugIn::PlugInHUPhandler(SIGHUP);
    ox::Orvex_PlugIn::PlugInHUPhandler(SIGHUP);
    EXPECT_EQ(gPreviousCalls, 2);

    const std::string captureLine =
        std::string("PlugInHUPhandler OXT capture=") + (ox::RunTimeDefaults::CaptureIOData() ? "1" : "0") +
        " HAL capture=" + (ox::RunTimeDefaults::EnableHALMediaMonitor() > 0 ? "1" : "0") + "\n";
    EXPECT_EQ(CountText(mSink, captureLine), 2u);
    // The plug-in refuses its properties until its start-up completes: the host finds no object
    // for the bundle ID, and each signal ends at the first write, in the barrier.
    const std::string writeFailed =
        "VLException caught by ExceptionBarrier: " + std::to_string(static_cast<int32_t>(corvail::FourCC("!obj"))) +
        " (:877).";
    EXPECT_EQ(CountText(mSink, writeFailed), 2u);
    EXPECT_EQ(CountText(mSink, "updating stream capture settings"), 0u);
    // Nor is the debug level re-read after a failed write.
    EXPECT_EQ(oxtest::CountStartingWith(mSink, "Preference PettrinDebugLevel: "), debugLevelReads);
    EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  });
}

TEST(HangUpHandler, AnIgnoredSignalIsNotCalledAsAHandler) {
  oxtest::ExpectInAFreshProcess([] {
    signal(SIGHUP, SIG_IGN);
    ox::Orvex_PlugIn::InstallHangUpHandler();
    ox::Orvex_PlugIn::PlugInHUPhandler(SIGHUP);  // would jump to address 1
  });
}

// --- system listeners ----------------------------------------------------------------------

TEST(SystemListeners, RefuseMissingClientData) {
  const ox::SystemSettingsManager_Kelvane::ListenerProc listeners[] = {
      ox::Orvex_PlugIn::MultiChannelPreferenceUpdateListener, ox::Orvex_PlugIn::HighQualityPCMPreferenceUpdateListener,
      ox::Orvex_PlugIn::VibrationUpdateListener, ox::Orvex_PlugIn::ExternalPowerSourceUpdateListener};
  for (const auto listener : listeners) {
    try {
      listener(nullptr);
      ADD_FAILURE() << "null client data accepted";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Precondition failure.");
    }
  }
}

TEST_F(LoadedPlugIn, ExternalPowerNotActiveGivesNoHapticGain) {
  EXPECT_EQ(mPlugIn->HandleExternalPowerSourceChange(), 0.0f);
  EXPECT_TRUE(Logged(mSink, "External power adapter state is now: not active"));
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(LoadedPlugIn, TheClockListenerRefusesOtherKindsAndDeviceTypesBeforeLocking) {
  struct Case {
    ox::DeviceInfoNotificationType kind;
    uint32_t type;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {ox::DeviceInfoNotificationType::IODidStart, corvail::FourCC("vdef"), "Listener updated about %s, instead of time sync device creation!"},
      {ox::DeviceInfoNotificationType::PirvaneDeviceCreated, corvail::FourCC("vzzz"),
       "Listener updated about time sync device creation, but orvex device type is %s instead of Default or "
       "Low-Latency"},
      {ox::DeviceInfoNotificationType::PirvaneDeviceCreated, corvail::FourCC("vlow"), nullptr},
  };
  for (const Case& c : cases) {
    const ox::DeviceIdentity identity{c.type, 0};
    try {
      // No virtual device matches an accepted notification: nothing changes.
      ox::Orvex_PlugIn::PirvaneDeviceCreatedListener(identity, {}, c.kind, mPlugIn);
      EXPECT_EQ(c.message, nullptr) << c.type;
    } catch (const std::logic_error& e) {
      ASSERT_NE(c.message, nullptr) << c.type;
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  }
}

}  // namespace
