/*
 * Checks the plug-in from its factory to its last release: which types the factory accepts, what a
 * new object holds, and when deferred initialization runs. Objects are counted by hand, so a test
 * that builds one also releases it, and the factory tests follow the instance count to see objects
 * come and go. InitializeWithObjectID leaves a listener for the host's 'inot' property in place; a
 * reported 0 starts deferred initialization, and property operations throw until the object is
 * initialized. Teardown or the last release withdraws that listener, after which host changes no
 * longer reach the object.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "PlugInTestSupport.h"
#include "corvail/CorvailHost.h"
#include "corvail/CorvailPlugIn.h"
#include "fennick/QBUUID.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/base/RoutingMutex.h"

namespace {

using plugintest::Addr;
using plugintest::CountText;
using plugintest::Logged;

// Logged when deferred initialization starts, so counting it in the sink tells how many times a
// run began.
const char* const kBeginning = "***** Beginning Deferred Initialization *****";

// A plain cast of the reference would give a wrong address, since it points at a field inside the
// object. The downcast is unchecked and holds only for references that New_Orvex_PlugIn returned.
ox::Orvex_PlugIn* PlugInOf(void* inRef) {
  return static_cast<ox::Orvex_PlugIn*>(ox::HP_HardwarePlugIn::FromInterface(inRef));
}

// The count covers the whole process, so the tests compare it with a value taken beforehand
// instead of expecting fixed numbers.
uint32_t HardwareInstances() { return CorvailPlugInInstanceCountForFactory(CorvailHardwarePlugInTypeUUID()); }

TEST(PlugInFactory, OtherTypesGiveNullAndRegisterNothing) {
  QBUUIDRef random = QBUUIDCreate(nullptr);
  // One byte off the hardware plug-in type.
  QBUUIDRef nearMiss = QBUUIDCreateWithBytes(nullptr, 0xF8, 0xBB, 0x1C, 0x28, 0xBA, 0xE8, 0x11, 0xD6, 0x9C, 0x31, 0x00,
                                             0x03, 0x93, 0x15, 0xCD, 0x47);
  const uint32_t before = HardwareInstances();
  // The cast gives the list one element type; a bare nullptr beside two QBUUIDRef values would not
  // compile here.
  for (QBUUIDRef type : {static_cast<QBUUIDRef>(nullptr), random, nearMiss}) {
    EXPECT_EQ(New_Orvex_PlugIn(nullptr, type), nullptr);
    EXPECT_EQ(CorvailPlugInInstanceCountForFactory(type), 0u);
  }
  // An object built for a wrong type and then dropped without release would show up as a higher
  // count.
  EXPECT_EQ(HardwareInstances(), before);
  // Both identifiers came from Create functions, so the test owns them and has to release them.
  QBRelease(random);
  QBRelease(nearMiss);
}

// With two objects alive the count is two above the start. Adding and dropping a reference to the
// first leaves it there; the release that returns 0 takes it to one above, and releasing the
// second brings it back to the start.
TEST(PlugInFactory, EachCallBuildsAnObjectThatTheLastReleaseDestroys) {
  const uint32_t before = HardwareInstances();
  void* first = New_Orvex_PlugIn(nullptr, CorvailHardwarePlugInTypeUUID());
  void* second = New_Orvex_PlugIn(nullptr, CorvailHardwarePlugInTypeUUID());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ox::Orvex_PlugIn* plugIn = PlugInOf(first);

  // The reference is the interface-table field, not the object, and it leads to the table.
  EXPECT_EQ(first, static_cast<void*>(plugIn->GetInterface()));
  EXPECT_NE(first, static_cast<void*>(plugIn));
  EXPECT_NE(*static_cast<CorvailHardwarePlugInInterface**>(first), nullptr);
  EXPECT_NE(PlugInOf(second), plugIn);
  // The factory hands over one reference, which the caller must release.
  EXPECT_EQ(plugIn->GetReferenceCount(), 1u);
  EXPECT_EQ(plugIn->GetClassID(), corvail::FourCC("aplg"));
  EXPECT_EQ(HardwareInstances(), before + 2);

  EXPECT_EQ(plugIn->AddRef(), 2u);
  EXPECT_EQ(plugIn->Release(), 1u);
  EXPECT_EQ(HardwareInstances(), before + 2);
  // From here on both first and plugIn dangle; only second may still be used.
  EXPECT_EQ(plugIn->Release(), 0u);
  EXPECT_EQ(HardwareInstances(), before + 1);
  EXPECT_EQ(PlugInOf(second)->Release(), 0u);
  EXPECT_EQ(HardwareInstances(), before);
}

// Looks at the object straight after construction, before InitializeWithObjectID, so these values
// come from the constructor alone.
TEST(PlugInObject, StartsWithTheDefaultRouteAndTheClockRegistration) {
  void* ref = New_Orvex_PlugIn(nullptr, CorvailHardwarePlugInTypeUUID());
  ox::Orvex_PlugIn* plugIn = PlugInOf(ref);
  EXPECT_EQ(plugIn->GetCurrentCategoryAndMode().mCategory, corvail::FourCC("csav"));
  EXPECT_EQ(plugIn->GetCurrentCategoryAndMode().mMode, corvail::FourCC("imdf"));
  EXPECT_FALSE(plugIn->GetCurrentCategoryAndMode().mOutputMode.HasValue());
  EXPECT_EQ(plugIn->GetClientRequestedActivationInfo().mTrigger, corvail::FourCC("none"));
  const ox::DeviceInfoListenerRecord& registration = plugIn->GetDeviceInfoListenerRegistration();
  EXPECT_TRUE(registration.mValues.empty());
  EXPECT_EQ(registration.mTypes,
            std::set<ox::DeviceInfoNotificationType>{ox::DeviceInfoNotificationType::PirvaneDeviceCreated});
  EXPECT_EQ(registration.mProc, &ox::Orvex_PlugIn::PirvaneDeviceCreatedListener);
  // The callback receives the object through its client data, so this must be the very object that
  // registered.
  EXPECT_EQ(registration.mClientData, plugIn);
  // The state mutex is the one routing mutex, whoever asks.
  EXPECT_EQ(plugIn->GetObjectStateMutex(), &ox::GetGlobalRoutingMutex());
  EXPECT_STREQ(plugIn->GetObjectStateMutex()->GetName(), "Global Routing Mutex");
  plugIn->Release();
}

// The object is constructed but never initialized. The refusal reaches the caller as a C++
// exception, not as a status, and it comes whether the operation reads, writes or only asks.
TEST(PlugInObject, PropertyOperationsRefuseBeforeDeferredInitialization) {
  void* ref = New_Orvex_PlugIn(nullptr, CorvailHardwarePlugInTypeUUID());
  ox::Orvex_PlugIn* plugIn = PlugInOf(ref);
  const CorvailPropertyAddress address = Addr("prts");
  uint32_t size = 4;
  uint32_t value = 0;
  // Wrapping each call lets one loop give every operation its own try block, so the throw of one
  // does not keep the others from running.
  const std::function<void()> operations[] = {
      [&] { plugIn->HasProperty(address); },
      [&] { plugIn->IsPropertySettable(address); },
      [&] { plugIn->GetPropertyDataSize(address, 0, nullptr); },
      [&] { plugIn->GetPropertyData(address, 0, nullptr, size, &value); },
      [&] { plugIn->SetPropertyData(address, 0, nullptr, sizeof(value), &value, nullptr); },
  };
  for (const auto& operation : operations) {
    try {
      operation();
      // Records the failure without leaving the loop, so the remaining operations are still tried.
      ADD_FAILURE() << "the operation did not refuse";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Orvex PlugIn is not initialized yet");
    }
    // The refusal leaves the routing mutex as it found it.
    EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  }
  plugIn->Release();
}

// A plug-in built by the factory and initialised by hand, so that the test decides when the
// host reports the end of its start-up ('inot' starts at 1).
class PlugInLifecycle : public ::testing::Test {
 protected:
  // The host has to exist first, because initializing the plug-in registers its listener on the
  // host's system object.
  void SetUp() override {
    mHost = corvail::Host::Create();
    mRef = New_Orvex_PlugIn(nullptr, CorvailHardwarePlugInTypeUUID());
    mPlugIn = PlugInOf(mRef);
    mPlugIn->InitializeWithObjectID(kPlugInID);
  }
  void TearDown() override {
    // The plug-in goes before the host it is registered with. The pointer is null when a test has
    // already given up the last reference.
    if (mPlugIn != nullptr) mPlugIn->Release();
    mHost.reset();
  }

  void ReportInitingOrExiting(uint32_t inValue) {
    ASSERT_EQ(mHost->ChangeObjectProperty(kCorvailObjectSystemObject, Addr("inot"), corvail::PropertyValue::Of(inValue)),
              0);
    // Waits until the host has delivered its notifications. Otherwise a check that nothing ran
    // could pass merely because the listener had not been called yet.
    mHost->WaitForIdle();
  }

  static constexpr CorvailObjectID kPlugInID = 4000;
  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  // mRef and mPlugIn lead to the same object and share one reference, so it is released through
  // mPlugIn alone.
  void* mRef = nullptr;
  ox::Orvex_PlugIn* mPlugIn = nullptr;
};

// The reports go 1, 0, 1, 0. The first 1 must start nothing, the first 0 starts the one run, and
// the second 0 must not start another.
TEST_F(PlugInLifecycle, DeferredInitializationRunsOnceWhenTheHostReportsZero) {
  ReportInitingOrExiting(1);
  EXPECT_EQ(mPlugIn->GetDeferredInitializationState(), ox::kOrvexDeferredInitNotStarted);
  EXPECT_FALSE(Logged(mSink, kBeginning));

  ReportInitingOrExiting(0);
  // Accepts whatever state follows the start: the test requires that the run began, not that it
  // succeeded.
  EXPECT_NE(mPlugIn->GetDeferredInitializationState(), ox::kOrvexDeferredInitNotStarted);
  EXPECT_EQ(CountText(mSink, kBeginning), 1u);
  // Whatever the first run left, the listener released the routing mutex.
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());

  ReportInitingOrExiting(1);
  ReportInitingOrExiting(0);
  // The sink was not cleared in between, so 1 is the total over both reports of 0.
  EXPECT_EQ(CountText(mSink, kBeginning), 1u);
}

TEST_F(PlugInLifecycle, TheListenerLooksOnlyAtInotAndNeedsItsObject) {
  struct Case {
    std::vector<CorvailPropertyAddress> addresses;
    void* clientData;
    bool runs;
  };
  // The state is not reset between cases, so the one that runs must come last. It puts 'inot'
  // second in its list, which fails a listener that looks only at the first address.
  const Case cases[] = {
      {{}, mPlugIn, false},
      {{Addr("user"), Addr("pmut")}, mPlugIn, false},
      {{Addr("inot")}, nullptr, false},
      {{Addr("user"), Addr("inot")}, mPlugIn, true},
  };
  // Called by hand below: the registered one goes first, then the host reports 0.
  mPlugIn->Teardown();
  ReportInitingOrExiting(0);
  ASSERT_EQ(mPlugIn->GetDeferredInitializationState(), ox::kOrvexDeferredInitNotStarted);
  for (const Case& c : cases) {
    // The listener returns 0 in every case, even without client data, where it only logs a
    // message.
    EXPECT_EQ(ox::Orvex_PlugIn::IsInitingOrExitingListener(kCorvailObjectSystemObject,
                                                           static_cast<uint32_t>(c.addresses.size()),
                                                           c.addresses.data(), c.clientData),
              0);
    EXPECT_EQ(mPlugIn->GetDeferredInitializationState() != ox::kOrvexDeferredInitNotStarted, c.runs);
  }
  EXPECT_TRUE(Logged(mSink, "Received NULL client data"));
}

// The 'inot' listener must not outlive the object it was registered with.
TEST_F(PlugInLifecycle, TeardownWithdrawsTheInotListener) {
  // Teardown does not give up the reference, so the fixture still releases the object afterwards.
  mPlugIn->Teardown();
  ReportInitingOrExiting(0);
  EXPECT_EQ(mPlugIn->GetDeferredInitializationState(), ox::kOrvexDeferredInitNotStarted);
  EXPECT_FALSE(Logged(mSink, kBeginning));
}

// Teardown is not called here, so the last release has to withdraw the listener by itself.
TEST_F(PlugInLifecycle, TheLastReleaseWithdrawsTheInotListener) {
  mPlugIn->Release();
  // Keeps the fixture from releasing the object a second time.
  mPlugIn = nullptr;
  // With the listener left behind this would run on a freed object.
  ReportInitingOrExiting(0);
  // The object is gone and its state cannot be read, so the log is what shows that no run began.
  EXPECT_FALSE(Logged(mSink, kBeginning));
}

}  // namespace
