// Port filters, the connected-port registry and its queries, port updates and their batching,
// suspension, delivery with and without the routing-command serializer, and partners.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "PortTestSupport.h"
#include "TestSerializer.h"
#include "dispatch/Queue.h"
#include "physical/DeviceInfoListener.h"
#include "ports/Orvex_PortManager.h"
#include "utilities/StandardUtilities.h"

namespace {

// Registered during static initialisation, so it is set up before the first test runs. GoogleTest
// takes ownership of the environment, which must not be deleted here.
auto* const gRingerSwitchOn = ::testing::AddGlobalTestEnvironment(new oxtest::RingerSwitchOnEnvironment);

using namespace porttest;


std::vector<std::string> Descriptions(const std::vector<std::unique_ptr<ox::SystemSettingsCommand>>& inCommands) {
  std::vector<std::string> texts;
  for (const auto& command : inCommands) texts.push_back(command->Description());
  return texts;
}

// The calls of a client listener: each list, and whether its ports were connected.
struct ListenerCalls {
  std::vector<ox::PortList> lists;
  std::vector<bool> connected;
  bool throws = false;
};

// Samples the connection state during the call, from the first port alone, because the port may
// change before the test looks. An empty list records false. The call is recorded before any
// throw, so a refused delivery still shows up in the lists.
void RecordClientCall(const ox::PortList& inPorts, void* inClientData) {
  auto* const calls = static_cast<ListenerCalls*>(inClientData);
  calls->lists.push_back(inPorts);
  calls->connected.push_back(!inPorts.empty() && inPorts.front()->IsConnected());
  if (calls->throws) throw std::runtime_error("client refused");
}

// A second function with its own address, needed because the manager tells listeners apart by
// function as well as by client data.
void IgnoreClientCall(const ox::PortList&, void*) {}

// The client listener, recording its calls for as long as it lives.
struct RecordingListener : ListenerCalls {
  RecordingListener() { ox::PortManager::GetInstance().SetClientPortUpdateListener(&RecordClientCall, this); }
  ~RecordingListener() { ox::PortManager::GetInstance().RemoveClientPortUpdateListener(&RecordClientCall); }
  // The manager holds this object's address as client data, and the destructor removes the
  // listener, so a copy would unregister the original's listener when it died.
  RecordingListener(const RecordingListener&) = delete;
  RecordingListener& operator=(const RecordingListener&) = delete;
};

// Installed, and keeps each command until the test takes it.
struct HoldingSerializer : oxtest::TestSerializer {
  HoldingSerializer() {
    // Must be cleared before Install, which hands over commands that were waiting for a
    // serializer; otherwise they could run before a test takes them.
    mRunAtOnce = false;
    Install();
  }
};

// --- filters ---------------------------------------------------------------------------------

TEST_F(PortsTest, FilterMatchingTable) {
  PortFacts routableFacts;
  routableFacts.mFlags = ox::kPortFlag_CanSetRoutable | ox::kPortFlag_Input;
  // With no device types listed, a filter that names a particular device must reject this port, as
  // the 'vdef' row expects.
  routableFacts.mVirtualDeviceTypes = {};
  const auto connectedNotRoutable = std::make_shared<TestRoutablePort>(routableFacts, false);
  connectedNotRoutable->Instantiate();
  PortFacts anyDeviceFacts;
  anyDeviceFacts.mType = FourCC("prec");
  anyDeviceFacts.mUID = "receiver";
  const auto anyDevice = MakeConnectedPort(anyDeviceFacts);
  // Has the same facts as the receiver but is never instantiated, so rows where the two differ
  // turn on the connection state or what follows from it.
  const auto unconnected = MakePort(anyDeviceFacts);

  // The default device 'vdwc' works as a wildcard: the \"connected\" row uses it and still accepts
  // the port that serves no device type.
  const auto filter = [](uint32_t inCriteria, uint32_t inDevice = FourCC("vdwc")) {
    ox::PortFilter f;
    f.mCriteria = inCriteria;
    f.mVirtualDeviceType = inDevice;
    return f;
  };
  ox::PortFilter byUID;
  byUID.mUID = ox::Option<std::string>("receiver");
  ox::PortFilter byType;
  byType.mPortTypes = {FourCC("pspk"), FourCC("prec")};
  // Criteria are two-bit fields, field n starting at bit 2n. Clearing field 2 removes 0x30,
  // turning 0x2AAAAAA into 0x2AAAA8A, while the other fields keep the value 2, which asks for
  // nothing.
  ox::PortFilter inputsOnly = filter(0x2AAAAAA & ~(3u << 4));  // field 2 is 0: reject ports without bit 0
  ox::PortFilter forbidBuiltIn;
  // None of the three ports sets a connection type, so they share the default one, and forbidding
  // it rejects the whole row.
  forbidBuiltIn.mConnectionTypeFilter = ox::FourCCFilter<uint32_t>(ox::kFourCCFilterKind_Forbid, {FourCC("pcbi")});

  struct Case {
    const char* name;
    ox::PortFilter filter;
    bool routableInput;  // the routable port, connected but not routable, serving no device type
    bool receiver;       // connected, serving every device type
    bool unconnected;
  };
  const std::vector<Case> cases = {
      {"match all", ox::PortFilter(), true, true, true},
      {"connected", filter(ox::PortFilter::kConnectedCriteria), true, true, false},
      {"connected and routable", filter(ox::PortFilter::kConnectedRoutableCriteria), false, true, false},
      {"field value 3 rejects nothing", filter(0x2AAAAAB), true, true, true},
      {"a device type", filter(0x2AAAAAA, FourCC("vdef")), false, true, true},
      {"uid", byUID, false, true, true},
      {"types", byType, true, true, true},
      {"input flag", inputsOnly, true, false, false},
      {"connection type", forbidBuiltIn, false, false, false},
  };
  // The trace adds the row's name to a failure, since the three expectations are the same lines
  // for each row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ox::PortFilter::Matches(*connectedNotRoutable, c.filter), c.routableInput);
    EXPECT_EQ(ox::PortFilter::Matches(*anyDevice, c.filter), c.receiver);
    EXPECT_EQ(ox::PortFilter::Matches(*unconnected, c.filter), c.unconnected);
  }
}

TEST(PortFilter, EqualityLeavesOutTheConnectionTypeAndValueZeroIsNotMatchAll) {
  ox::PortFilter a;
  ox::PortFilter b;
  b.mConnectionTypeFilter = ox::FourCCFilter<uint32_t>(ox::kFourCCFilterKind_Require, {FourCC("pcwi")});
  EXPECT_EQ(a, b);
  // Neither filter sorts before the other, so an ordered container would take them for one key.
  // Code that stores results per filter has to tell connection types apart by other means.
  EXPECT_FALSE(a < b || b < a);
  // True even though b requires 'pcwi', so a match-all answer alone does not allow a query to skip
  // the port-by-port check.
  EXPECT_TRUE(ox::PortFilter::IsMatchAll(b));
  ox::PortFilter zero;
  zero.mValue = ox::Option<uint32_t>(0u);
  // An option holding 0 is present, which differs from an absent one: it still restricts the
  // match.
  EXPECT_FALSE(ox::PortFilter::IsMatchAll(zero));
  EXPECT_TRUE(a < zero);  // absent before present
  ox::PortFilter typed;
  typed.mPortTypes = {FourCC("pspk")};
  EXPECT_TRUE(ox::PortFilter::IsTypeOnly(typed));
  EXPECT_FALSE(ox::PortFilter::IsTypeOnly(a));
  // The port types are still set, but one further criterion is enough to end the type-only status.
  typed.mCriteria = ox::PortFilter::kConnectedCriteria;
  EXPECT_FALSE(ox::PortFilter::IsTypeOnly(typed));
}

// --- the registry and its queries ------------------------------------------------------------------

TEST_F(PortsTest, QueriesKeepRegistryOrderAndFilterPerType) {
  ox::PortManager& manager = Manager();
  // This port is in the registry before the test adds anything, so it heads the full list expected
  // below.
  const auto ap = manager.GetApplicationProcessorPort();
  PortFacts speaker;
  PortFacts receiver;
  receiver.mType = FourCC("prec");
  const auto first = MakeConnectedPort(speaker);
  const auto second = MakeConnectedPort(receiver);
  const auto third = MakeConnectedPort(speaker);
  // Reported one at a time, so the registry order follows the order of these calls.
  for (const auto& port : {first, second, third}) manager.UpdatePortConnectionState(port);
  EXPECT_EQ(manager.CopyAllConnectedPorts(), (ox::PortList{ap, first, second, third}));
  ox::PortFilter speakers;
  speakers.mPortTypes = {FourCC("pspk")};
  EXPECT_EQ(manager.CopyConnectedPortsMatching(speakers), (ox::PortList{first, third}));
  ox::PortFilter none;
  none.mPortTypes = {FourCC("phdm")};
  EXPECT_TRUE(manager.GetConnectedPortsMatching(none).empty());

  // A connected port reported again moves to the end.
  manager.UpdatePortConnectionState(first);
  // The registry went from ap, first, second, third to ap, second, third, first, so the two
  // speakers now come out as third, first.
  EXPECT_EQ(manager.CopyConnectedPortsMatching(speakers), (ox::PortList{third, first}));
  EXPECT_EQ(manager.CopyAllConnectedPorts().back(), first);
}

TEST_F(PortsTest, FirstMatchCacheAppliesThePredicateAndExclusionsOnEveryCall) {
  ox::PortManager& manager = Manager();
  const auto first = MakeConnectedPort();
  const auto second = MakeConnectedPort();
  manager.UpdatePortConnectionState(first);
  manager.UpdatePortConnectionState(second);
  ox::PortFilter speakers;
  speakers.mPortTypes = {FourCC("pspk")};
  // Compares addresses, not contents: the two ports are built from equal facts and differ only in
  // identity.
  const auto notFirst = [&first](const ox::Port& inPort) { return &inPort != first.get(); };
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(speakers, {}, notFirst), second);
  // The first call's predicate does not answer the second.
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(speakers, {}, nullptr), first);
  // Exclusions are raw pointers compared against the cached matches; first is skipped for this
  // call only.
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(speakers, {first.get()}, nullptr), second);
  // With each match excluded the answer is null; the query does not fall back to an excluded port.
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(speakers, {first.get(), second.get()}, nullptr), nullptr);
  // A change of the registry empties the cache.
  const auto third = MakeConnectedPort();
  manager.UpdatePortConnectionState(third);
  // Only a list rebuilt after the last update can contain third; a stale cache holding first and
  // second would give null again.
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(speakers, {first.get(), second.get()}, nullptr), third);
  ox::PortFilter hdmi;
  hdmi.mPortTypes = {FourCC("phdm")};
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(hdmi, {}, nullptr), nullptr);
}

TEST_F(PortsTest, QueriesAndTheirCacheHonourTheConnectionTypeFilter) {
  ox::PortManager& manager = Manager();
  PortFacts wiredFacts;
  wiredFacts.mConnectionType = FourCC("pcwi");
  const auto builtIn = MakeConnectedPort();
  const auto wired = MakeConnectedPort(wiredFacts);
  manager.UpdatePortConnectionState(builtIn);
  manager.UpdatePortConnectionState(wired);
  const ox::FourCCFilter<uint32_t> wiredOnly(ox::kFourCCFilterKind_Require, {FourCC("pcwi")});
  ox::PortFilter anyType;
  // Nothing else is set, so this filter compares equal to a default one. Taking a match-all
  // shortcut would wrongly return the built-in speaker and the application processor port too.
  anyType.mConnectionTypeFilter = wiredOnly;
  ox::PortFilter speakers;
  speakers.mPortTypes = {FourCC("pspk")};
  ox::PortFilter wiredSpeakers = speakers;
  wiredSpeakers.mConnectionTypeFilter = wiredOnly;
  // Equal to the match-all and type-only filters, yet matched port by port.
  EXPECT_EQ(manager.CopyConnectedPortsMatching(anyType), (ox::PortList{wired}));
  // A lookup by port type alone would give both speakers, as they share the type 'pspk'; the
  // connection type has to be checked on each.
  EXPECT_EQ(manager.CopyConnectedPortsMatching(wiredSpeakers), (ox::PortList{wired}));
  // Each keeps its own cached matches.
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(speakers, {}, nullptr), builtIn);
  // This filter equals the one just cached, so a cache keyed by filter equality alone would answer
  // with the built-in port.
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(wiredSpeakers, {}, nullptr), wired);
  // Asked again to show that the wired query did not overwrite the entry of the unrestricted one.
  EXPECT_EQ(manager.FindFirstConnectedPortMatching(speakers, {}, nullptr), builtIn);
}

TEST_F(PortsTest, OneClientListenerAtATime) {
  ox::PortManager& manager = Manager();
  int first = 0;
  int second = 0;
  manager.SetClientPortUpdateListener(&IgnoreClientCall, &first);
  // The second listener is refused even though both its function and its data differ from the
  // first; an owner has to remove its listener before another can be set.
  EXPECT_EQ(ErrorOf([&] { manager.SetClientPortUpdateListener(&RecordClientCall, &second); }),
            "The ClientPortUpdateListenerProc has already been set");
  EXPECT_TRUE(manager.IsClientPortUpdateListener(&IgnoreClientCall, &first));
  // The manager is shared between tests and holds the address of a local, so the slot is freed
  // before returning.
  manager.RemoveClientPortUpdateListener(&IgnoreClientCall);
}

TEST_F(PortsTest, AConnectionDeliveredTwiceIsRefusedByTheRegistry) {
  HoldingSerializer serializer;
  // Throws away the commands that were waiting before the serializer was installed, so the next
  // Take returns only this test's own.
  serializer.Take();
  const auto port = MakeConnectedPort();
  // Both updates find the port unregistered: the registry changes only when their commands run.
  Manager().UpdatePortConnectionState(port);
  Manager().UpdatePortConnectionState(port);
  auto commands = serializer.Take();
  ASSERT_EQ(commands.size(), 2u);
  commands[0]->Execute();
  // The second command checks the registry when it runs, by which time the first has added the
  // port, and it throws instead of adding a duplicate.
  EXPECT_EQ(ErrorOf([&] { commands[1]->Execute(); }), "Port %s is already in the container");
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::logic_error): \"Port " + port->GetDescription() +
                                 " is already in the container\""),
            1u);
  // The two are the application processor port and this one, registered once.
  EXPECT_EQ(Manager().CopyAllConnectedPorts().size(), 2u);  // unchanged by the refusal
}

// --- updates and their classification -----------------------------------------------------------

TEST_F(PortsTest, NullAndDisconnectedRoutablePortsAreRefused) {
  ox::PortManager& manager = Manager();
  EXPECT_EQ(ErrorOf([&] { manager.UpdatePortConnectionState(nullptr); }), "Precondition failure.");
  // The null sits inside the map's list here, so the check on the list's entries catches it and
  // gives its own message.
  EXPECT_EQ(ErrorOf([&] { manager.UpdatePorts({{FourCC("fcru"), {nullptr}}}, false); }), "Encountered a NULL port");

  // A kind that claims routability while disconnected.
  class Liar : public TestBasicPort {
   public:
    Liar() : TestBasicPort(PortFacts{}) {}
    bool IsRoutable() const override { return true; }
  };
  // Never instantiated, so it is disconnected while its override claims to be routable, a pair of
  // states the manager rejects.
  const auto liar = std::make_shared<Liar>();
  EXPECT_EQ(ErrorOf([&] { manager.UpdatePortConnectionState(liar); }),
            "Illegal state. Port claims to be disconnected and routable.");
  // The state is checked before the registry is touched, so the refused port leaves no trace in
  // it.
  EXPECT_FALSE(manager.IsConnected(*liar));
}

TEST_F(PortsTest, SkippedNotificationOnlyReordersTheRegistry) {
  ox::PortManager& manager = Manager();
  const auto known = MakeConnectedPort();
  manager.UpdatePortConnectionState(known);
  const auto fresh = MakeConnectedPort();
  // The last argument skips the notification. In this mode fresh is not added although it is
  // listed under 'fcru'; only ports already registered are moved.
  manager.UpdatePorts({{FourCC("fcru"), {fresh, known}}}, true);
  EXPECT_FALSE(manager.IsConnected(*fresh));
  EXPECT_EQ(manager.CopyAllConnectedPorts().back(), known);
}

// Which ports the client listener heard of, with and without a suspension around them.
struct ConnectionCase {
  const char* name;
  bool suspended;
  bool disconnectsToo;
  std::vector<bool> heard;  // per call: connected ports (true) or disconnected ones (false)
  bool connectedAtTheEnd;
};

class PortConnectionTest : public PortsTest, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(PortConnectionTest, ReachesTheClientAndTheRegistryWhenDelivered) {
  const ConnectionCase& c = GetParam();
  ox::PortManager& manager = Manager();
  ListenerCalls calls;
  manager.SetClientPortUpdateListener(&RecordClientCall, &calls);
  const auto port = MakePort();
  // Suspended before the port connects, so that both the connection and any disconnection fall
  // into the same held batch.
  if (c.suspended) manager.SuspendNotifications();
  port->Instantiate();
  manager.UpdatePortConnectionState(port);
  if (c.suspended) {
    // While suspended, an update changes neither side: the client is not called and the registry
    // does not yet know the port.
    EXPECT_TRUE(calls.lists.empty());
    EXPECT_FALSE(manager.IsConnected(*port));
  }
  if (c.disconnectsToo) {
    // The port is torn down first and then reported, because the manager reads the direction of
    // the change from the port's present state.
    port->TearDown();
    manager.UpdatePortConnectionState(port);
  }
  if (c.suspended) manager.ResumeNotifications(true);
  // Disconnections reach the client through the serializer.
  oxtest::TestSerializer serializer;
  // Installing it late is enough, as commands queued without a serializer are handed over at this
  // point.
  serializer.Install();
  // The recorded flags double as an account of order: true then false means the client heard the
  // connection before the disconnection.
  EXPECT_EQ(calls.connected, c.heard);
  EXPECT_EQ(manager.IsConnected(*port), c.connectedAtTheEnd);
  // The manager holds the address of the local calls, so the listener is removed before that goes
  // out of scope.
  manager.RemoveClientPortUpdateListener(&RecordClientCall);
}

// The last case differs from the one before it only by the suspension: a connection and a
// disconnection held together cancel out, so nothing is heard, whereas apart they make two calls.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortConnectionTest,
    ::testing::Values(ConnectionCase{"AtOnce", false, false, {true}, true},
                      ConnectionCase{"HeldUntilResumed", true, false, {true}, true},
                      ConnectionCase{"ConnectedThenDisconnected", false, true, {true, false}, false},
                      ConnectionCase{"CancelledWithinASuspension", true, true, {}, false}),
    [](const ::testing::TestParamInfo<ConnectionCase>& inInfo) { return std::string(inInfo.param.name); });

TEST_F(PortsTest, HeldBatchKeepsTheLatestOfRepeatsAndPropertyUpdates) {
  ox::PortManager& manager = Manager();
  const auto a = MakeConnectedPort();
  const auto b = MakeConnectedPort();
  manager.SuspendNotifications();
  manager.UpdatePortConnectionState(a);
  manager.UpdatePortConnectionState(b);
  // The held order was a, b; the repeat drops the earlier a and appends the later one, which
  // leaves b, a.
  manager.UpdatePortConnectionState(a);  // a repeat: held once, at its later place
  manager.UpdatePort(FourCC("ppup"), a, false);
  manager.UpdatePort(FourCC("ppup"), b, false);
  // Property updates are held under their own key and follow the same rule: a, b, a becomes b, a.
  manager.UpdatePort(FourCC("ppup"), a, false);
  // Counted once because only the repeated connection is logged this way; the repeated property
  // update for a is merged without this message.
  EXPECT_EQ(CountStartingWith(mSink, "The following ports are being redundantly connected or disconnected. Ignoring "
                                     "prior connections/disconnections. "),
            1u);
  manager.ResumeNotifications(false);
  // The registry takes the batch's order, not the order in which the ports were first reported.
  EXPECT_EQ(manager.CopyAllConnectedPorts(), (ox::PortList{manager.GetApplicationProcessorPort(), b, a}));

  HoldingSerializer serializer;
  const std::vector<std::string> descriptions = Descriptions(serializer.Take());
  // One routing command was already waiting ahead of this batch, so the batch is the one at index
  // 1.
  ASSERT_EQ(descriptions.size(), 2u);
  EXPECT_EQ(descriptions[1], "Port update(s): { ncru: " + ox::DescribePortList({b, a}) +
                                 ", ppup: " + ox::DescribePortList({b, a}) + " }");
}

TEST_F(PortsTest, AnUnregisteredDisconnectionNeverReachesRouting) {
  const auto port = MakePort();  // never connected
  Manager().UpdatePortConnectionState(port);
  // The port is neither registered nor connected, so there is nothing to take out of the registry;
  // this is logged and does not throw.
  EXPECT_EQ(CountStartingWith(mSink, "Unable to locate the disconnected Port at "), 1u);
  EXPECT_EQ(CountText(mSink, "Disconnected port " + ox::ObjectAddressText(port.get()) +
                                 " not in connected ports list. Removing from the update map"),
            1u);
  HoldingSerializer serializer;
  const std::vector<std::string> descriptions = Descriptions(serializer.Take());
  ASSERT_EQ(descriptions.size(), 2u);
  // The update is still queued, but the unknown port has been taken out of its list, leaving the
  // 'ncru' key with nothing under it.
  EXPECT_EQ(descriptions[1], "Port update(s): { ncru: {  } }");
}

// --- suspension ---------------------------------------------------------------------------------

TEST_F(PortsTest, NestedBlockingResumeTimesOutAndTheOuterOneDelivers) {
  RecordingListener calls;
  const auto port = MakeConnectedPort();
  {
    ox::PortManager::NotificationSuspender outer(true, nullptr);
    {
      // Ending this scope lowers the count from 2 to 1, so notifications stay suspended. The
      // blocking wait cannot succeed, because the outer suspender belongs to the same thread, and
      // it has to give up after its 50 ms.
      ox::PortManager::NotificationSuspender inner(true, nullptr);
      Manager().UpdatePortConnectionState(port);
    }
    EXPECT_EQ(CountText(mSink, "Timed out while waiting 50 ms for notifications to resume. Continuing thread execution."),
              1u);
    // The inner resume timed out without delivering, so the update is still held for the outer
    // one.
    EXPECT_TRUE(calls.lists.empty());
  }
  EXPECT_EQ(calls.lists, std::vector<ox::PortList>{{port}});
  // The count is back at 0 after both scopes, and a resume without a matching suspension is
  // refused.
  EXPECT_EQ(ErrorOf([] { Manager().ResumeNotifications(false); }), "Precondition failure.");
}

TEST_F(PortsTest, SuspenderReleasesTheClientMutexAroundTheDelivery) {
  ox::VLMutex clientMutex("client mutex");
  // Starts as true so that the check below fails if the listener is never called at all.
  bool heldDuringDelivery = true;
  struct Probe {
    ox::VLMutex* mutex;
    bool* held;
  } probe{&clientMutex, &heldDuringDelivery};
  // The listener is a plain function pointer, so the lambda captures nothing and gets the mutex
  // and the result flag through its client data.
  Manager().SetClientPortUpdateListener(
      [](const ox::PortList&, void* inData) {
        auto* const p = static_cast<Probe*>(inData);
        *p->held = !p->mutex->IsFree();
      },
      &probe);
  // Locked before the suspender exists, as the blocking suspender is handed a mutex its caller
  // already owns.
  ox::VLMutex::Locker locker(clientMutex);
  {
    ox::PortManager::NotificationSuspender suspender(true, &clientMutex);
    // Held until the suspender's scope ends, so the delivery happens inside its destructor, after
    // it has released the client mutex.
    Manager().UpdatePortConnectionState(MakeConnectedPort());
  }
  EXPECT_FALSE(heldDuringDelivery);
  // The mutex is taken again before the destructor returns, so the caller's locker still releases
  // a mutex it owns.
  EXPECT_TRUE(clientMutex.IsOwnedByCurrentThread());
  {
    // Without blocking there is no wait to release the mutex for; the pair is accepted but logged,
    // and it does not throw.
    ox::PortManager::NotificationSuspender odd(false, &clientMutex);
  }
  EXPECT_EQ(CountStartingWith(mSink, "Unexpected configuration: non-blocking with non-null client mutex"), 1u);
}

TEST_F(PortsTest, SuspenderWhoseResumeFailsDoesNotThrow) {
  {
    ox::PortManager::NotificationSuspender suspender(false, nullptr);
    // Brings the count from 1 to 0 early, so the resume in the suspender's destructor finds no
    // suspension left and fails its precondition.
    Manager().ResumeNotifications(false);  // someone else ended it
  }
  // The failure shows only in the log: an exception leaving a destructor would normally end the
  // program, so it is caught there.
  EXPECT_EQ(CountText(mSink, "PRECONDITION FAILURE (std::logic_error)."), 1u);
  // The failed resume leaves the count at 0; an unsigned count lowered once more would wrap round
  // and suspend notifications for good.
  EXPECT_EQ(Manager().GetNotificationSuspensionCount(), 0u);
}

TEST_F(PortsTest, AFailedDeliveryDropsItsBatch) {
  RecordingListener calls;
  calls.throws = true;
  const auto refused = MakeConnectedPort();
  Manager().SuspendNotifications();
  Manager().UpdatePortConnectionState(refused);
  // The client's exception passes through the resume to its caller, after the manager has
  // discarded the batch.
  EXPECT_EQ(ErrorOf([] { Manager().ResumeNotifications(false); }), "client refused");
  EXPECT_EQ(CountStartingWith(mSink, "Dropping the held port updates after a failed delivery: "), 1u);

  calls.throws = false;
  const auto next = MakeConnectedPort();
  Manager().SuspendNotifications();
  Manager().UpdatePortConnectionState(next);
  Manager().ResumeNotifications(false);
  // The recorder also kept the refused call, so only the last list is compared. It holds next
  // alone; a batch kept after the failure would have brought refused along.
  EXPECT_EQ(calls.lists.back(), ox::PortList{next});
  EXPECT_TRUE(Manager().IsConnected(*next));
  EXPECT_FALSE(Manager().IsConnected(*refused));
}

// --- delivery ---------------------------------------------------------------------------------

void RecordPortTypes(const ox::DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues,
                     ox::DeviceInfoNotificationType inType, void* inClientData) {
  // The cast has to name exactly the type of the local vector registered as client data, since a
  // void pointer carries no type to check.
  auto* const seen = static_cast<std::vector<std::pair<uint32_t, std::set<uint32_t>>>*>(inClientData);
  EXPECT_EQ(inType, ox::DeviceInfoNotificationType::PortsConnected);
  seen->emplace_back(inIdentity.mDeviceType, inValues);
}

TEST_F(PortsTest, WithoutASerializerTheRegistryChangesAtOnceAndRoutingWaits) {
  std::vector<std::pair<uint32_t, std::set<uint32_t>>> seen;
  const ox::DeviceInfoListenerRecord registration{
      {}, {ox::DeviceInfoNotificationType::PortsConnected}, &RecordPortTypes, &seen};
  // The same record is passed to RemoveListener at the end, which has to happen before seen goes
  // out of scope.
  ox::DeviceInfoListener::GetInstance().AddListener(registration);
  RecordingListener calls;
  PortFacts facts;
  facts.mFlags = ox::kPortFlag_Cacheable;
  const auto port = MakeConnectedPort(facts);
  Manager().UpdatePortConnectionState(port);
  // No serializer is installed, so the registry and the client listener are updated within the
  // call above, with only the routing part left for later.
  EXPECT_TRUE(Manager().IsConnected(*port));
  EXPECT_EQ(calls.lists, std::vector<ox::PortList>{{port}});
  EXPECT_EQ(CountText(mSink, "synchronously updating Ports: { 'fcru': " + ox::DescribePortList({port}) + " }"), 1u);
  // These notifications arrive asynchronously; reading seen without waiting could find it empty or
  // half written.
  ox::DeviceInfoListener::GetInstance().WaitForDelivery();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, FourCC("vdef"));
  // The new port accounts for 'pspk' only. The set also holds 'pap ', so a listener gets more than
  // the type that has just changed.
  EXPECT_EQ(seen[0].second, (std::set<uint32_t>{FourCC("pap "), FourCC("pspk")}));

  EXPECT_EQ(CountStartingWith(mSink, "Port update with port map "), 0u);
  HoldingSerializer serializer;
  auto commands = serializer.Take();
  // One command was waiting before this test's update and is executed with it, which is why two
  // port updates are counted below.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1]->Description(), "Port update(s): { fcru: " + ox::DescribePortList({port}) + " }");
  for (auto& command : commands) command->Execute();
  EXPECT_EQ(CountStartingWith(mSink, "Port update with port map "), 2u);
  ox::DeviceInfoListener::GetInstance().RemoveListener(registration);
}

TEST_F(PortsTest, WithASerializerOneCommandCarriesTheWholeUpdate) {
  HoldingSerializer serializer;
  serializer.Take();
  RecordingListener calls;
  const auto gone = MakeConnectedPort();
  const auto fresh = MakeConnectedPort();
  Manager().UpdatePortConnectionState(gone);
  // Running the command is what registers gone; without it the later disconnection would concern
  // an unknown port.
  serializer.Take().front()->Execute();
  // Forgets the first connection, and the log is cleared with it, so the final checks see only the
  // combined update.
  calls.lists.clear();
  mSink.Clear();

  {
    // Both changes fall within one suspension, so its end produces a single command in place of
    // two.
    ox::PortManager::NotificationSuspender suspender(false, nullptr);
    gone->TearDown();
    Manager().UpdatePortConnectionState(gone);
    Manager().UpdatePortConnectionState(fresh);
  }
  auto commands = serializer.Take();
  ASSERT_EQ(commands.size(), 1u);
  // Only the start is compared, up to the opening of the 'ncru' list.
  EXPECT_EQ(commands[0]->Description().rfind("Notify Ports and Update Route in PortManager: { 'ncru': { ", 0), 0u);
  // The port itself is already torn down, yet the registry keeps it until the command has run.
  EXPECT_TRUE(Manager().IsConnected(*gone));  // nothing changes before the command runs
  EXPECT_FALSE(Manager().IsConnected(*fresh));
  EXPECT_EQ(CountStartingWith(mSink, "Port update with port map "), 0u);

  commands[0]->Execute();
  EXPECT_FALSE(Manager().IsConnected(*gone));
  EXPECT_TRUE(Manager().IsConnected(*fresh));
  EXPECT_EQ(CountStartingWith(mSink, "Port update with port map "), 1u);
  // Connections first, disconnections last.
  EXPECT_EQ(calls.lists, (std::vector<ox::PortList>{{fresh}, {gone}}));
}

// A port that connects and goes again before its connection's command runs reaches neither the
// client listener nor the registry; nor does its disconnection after it.
TEST_F(PortsTest, AConnectionGoneBeforeItsCommandRunsReachesNobody) {
  HoldingSerializer serializer;
  serializer.Take();
  RecordingListener calls;
  const auto port = MakeConnectedPort();
  Manager().UpdatePortConnectionState(port);
  // Taken before the teardown, so that each command stands for one change and the test decides
  // when it runs.
  auto connection = serializer.Take();
  port->TearDown();
  Manager().UpdatePortConnectionState(port);
  auto disconnection = serializer.Take();
  ASSERT_EQ(connection.size(), 1u);
  ASSERT_EQ(disconnection.size(), 1u);

  // The command looks at the port's state when it runs, finds it disconnected again, and so
  // neither registers nor announces it.
  connection.front()->Execute();
  EXPECT_FALSE(Manager().IsConnected(*port));
  // The port never got into the registry, so its disconnection has nothing to remove and nobody to
  // tell.
  disconnection.front()->Execute();
  EXPECT_TRUE(calls.lists.empty());
  EXPECT_FALSE(Manager().IsConnected(*port));
}

// A registered port that goes and comes back before its disconnection's command runs stays
// registered: the client listener hears nothing, and its return goes to routing as a refresh.
TEST_F(PortsTest, ADisconnectionBackBeforeItsCommandRunsKeepsThePortRegistered) {
  HoldingSerializer serializer;
  serializer.Take();
  RecordingListener calls;
  const auto port = MakeConnectedPort();
  Manager().UpdatePortConnectionState(port);
  // Registers the port first: the case is about a known port that goes away and returns.
  serializer.Take().front()->Execute();
  calls.lists.clear();
  port->TearDown();
  Manager().UpdatePortConnectionState(port);
  auto disconnection = serializer.Take();
  // The port is connected again before the disconnection's command has run, though that command
  // was made while it was down.
  port->Instantiate();
  Manager().UpdatePortConnectionState(port);
  auto refresh = serializer.Take();
  ASSERT_EQ(disconnection.size(), 1u);
  ASSERT_EQ(refresh.size(), 1u);

  // Acting on the state at queueing time would drop a port that is present again; the command sees
  // it connected and leaves it registered.
  disconnection.front()->Execute();
  refresh.front()->Execute();
  EXPECT_TRUE(Manager().IsConnected(*port));
  EXPECT_TRUE(calls.lists.empty());
}

TEST_F(PortsTest, RoutingRefusesAMapWithoutItsKeys) {
  // A map whose keys are all unknown is refused, so a mistyped key cannot pass for an update with
  // nothing to do.
  EXPECT_EQ(ErrorOf([] { oxtest::TestRoutingManager().HandlePortUpdate({{FourCC("zzzz"), {}}}, {}); }),
            "inPortUpdateMap contains no supported keys.");
}

// --- routability ------------------------------------------------------------------------------

TEST_F(PortsTest, RoutabilityPullsInSiblingsAndPartnersAndSendsOneUpdate) {
  HoldingSerializer serializer;
  serializer.Take();
  PortFacts facts;
  facts.mFlags = ox::kPortFlag_CanSetRoutable | ox::kPortFlag_RoutabilityToSiblings | ox::kPortFlag_RoutabilityToPartners;
  const auto asked = std::make_shared<TestRoutablePort>(facts, false);
  const auto sibling = std::make_shared<TestRoutablePort>(facts, false);
  const auto partner = std::make_shared<TestRoutablePort>(facts, false);
  // Not instantiated and never reported, so it is a sibling that the manager does not have
  // available.
  const auto absentSibling = MakePort();
  for (const auto& port : {asked, sibling, partner}) {
    port->Instantiate();
    Manager().UpdatePortConnectionState(port);
    // Each connection's command runs here, which registers the port and leaves the serializer
    // empty for the single update counted below.
    for (auto& command : serializer.Take()) command->Execute();
  }
  asked->AddSiblingPort(sibling);
  asked->AddSiblingPort(absentSibling);
  // Partners are linked by hand here, while the partner test further down relies on matching keys.
  ASSERT_TRUE(asked->AddPartner(partner));

  const CorvailPropertyAddress routability{FourCC("pisr"), FourCC("glob"), 0};
  int heard = 0;
  // Listens on the sibling, not on the port asked for, to show that a port pulled in reports its
  // own change of routability.
  ASSERT_TRUE(sibling->RegisterRelayedListener(
      routability, [](CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inData) -> CorvailStatus {
        ++*static_cast<int*>(inData);
        return 0;
      },
      &heard));
  const auto stranger = MakeConnectedPort();
  // stranger is connected but was never reported to the manager, so it is skipped while the rest
  // of the list is still handled.
  Manager().SetPortsRoutable({stranger, asked}, true, false);
  EXPECT_EQ(CountText(mSink, "Skipping 1 ports from input list, as these ports are not available"), 1u);
  // A sibling that is not available is logged by itself, apart from the count kept for the
  // caller's own list.
  EXPECT_EQ(CountText(mSink, "Port not available: " + ox::ObjectAddressText(absentSibling.get()) + ". Skipping ... "), 1u);
  EXPECT_TRUE(asked->IsRoutable());
  EXPECT_TRUE(sibling->IsRoutable());
  EXPECT_TRUE(partner->IsRoutable());
  EXPECT_EQ(heard, 1);
  const auto commands = serializer.Take();
  // Four ports are involved, yet they share one command, so routing is worked out once for the
  // whole group.
  ASSERT_EQ(commands.size(), 1u);
  // The ports pulled in come before the one asked for. The absent sibling is still listed, by its
  // address, although its routability was skipped.
  EXPECT_EQ(commands[0]->Description(),
            "Notify Ports and Update Route in PortManager: { 'fcru': { " + partner->GetDescription() + ", " +
                sibling->GetDescription() + ", " + ox::ObjectAddressText(absentSibling.get()) + ", " +
                asked->GetDescription() + " } }");

  const auto unconnected = std::make_shared<TestRoutablePort>(facts, false);
  // Never instantiated, so it is disconnected, and a disconnected port must not become routable;
  // the port itself refuses with an exception.
  EXPECT_EQ(ErrorOf([&] { unconnected->SetRoutable(true); }), "VLException");
  // The relay holds the address of the local counter, so it has to go before the counter does.
  sibling->UnregisterRelayedListener(routability, nullptr, &heard);
}

// --- partners ---------------------------------------------------------------------------------

TEST_F(PortsTest, PortsWithOnePartnerKeyPairUpButSiblingsDoNot) {
  PortFacts keyed;
  keyed.mPartnerKey = "headset-1";
  const auto first = MakeConnectedPort(keyed);
  const auto second = MakeConnectedPort(keyed);
  const auto sibling = MakeConnectedPort(keyed);
  // Linked before any matching takes place, because the sibling relation is what later keeps these
  // two from becoming partners despite their common key.
  second->AddSiblingPort(sibling);
  Manager().UpdatePortConnectionState(first);
  Manager().UpdatePortConnectionState(sibling);
  // Reporting sibling paired it with first. second has the same key but has not been reported, so
  // it is not a candidate yet.
  EXPECT_EQ(first->CopyPartnerPorts(), ox::PortList{sibling});
  // A held connection is a candidate already.
  Manager().SuspendNotifications();
  const auto held = MakeConnectedPort(keyed);
  Manager().UpdatePortConnectionState(held);
  // second is never reported, so its matching is asked for directly. It should find first in the
  // registry and held in the batch, and pass over its sibling.
  Manager().MatchPartnerPorts(second);
  Manager().ResumeNotifications(false);
  const ox::PortList partners = second->CopyPartnerPorts();
  // Exactly one entry each: a partner must not be listed twice, even though several matching
  // rounds have run by now.
  EXPECT_EQ(std::count(partners.begin(), partners.end(), first), 1);
  EXPECT_EQ(std::count(partners.begin(), partners.end(), held), 1);
  EXPECT_EQ(std::count(partners.begin(), partners.end(), sibling), 0);
  // A port's own key always equals itself, so it has to be left out of its own candidates.
  EXPECT_EQ(std::count(partners.begin(), partners.end(), second), 0);
  const ox::PortList firsts = first->CopyPartnerPorts();
  // Pairing works both ways: first was not the port being matched, yet it has gained second as a
  // partner.
  EXPECT_EQ(std::count(firsts.begin(), firsts.end(), second), 1);
}

}  // namespace
