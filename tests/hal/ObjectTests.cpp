/*
 * Exercises the listener relay of ox::Object from a client's request down to its callback.
 * AddListenerRelay keeps one counted record for equal requests and gives the object's register
 * hook a token as client data; ListenerRelayProc later turns that token back into the record and
 * calls the client. The tests drive this through FakeControl, by calling ListenerRelayProc
 * directly, and through an in-process host that notifies from its own thread. Two further groups
 * cover the relay map on its own and the property callers that turn exceptions into statuses.
 * Objects that relay drop their records in their destructors, so that a late token finds nothing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ObjectTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "utilities/StandardUtilities.h"

namespace {

using namespace objecttest;
using ox::Object;

// One status for several failures: no matching record, a hook that refuses, and a property of size
// 0. A test that sees it twice in a row may therefore be seeing two different causes.
constexpr CorvailStatus kWhat = static_cast<CorvailStatus>(FourCC("what"));

// The client data a hook receives is a 32-bit number dressed as a pointer, not an address. It goes
// back through uintptr_t, and it must not be dereferenced.
uint32_t TokenOf(void* clientData) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(clientData)); }

// Fixture members outlive the locals of a test body, so the recorder is still there when a control
// declared in the test is destroyed.
class ObjectRelayTest : public ::testing::Test {
 protected:
  logging::CaptureSink sink;
  RelayRecorder recorder;
  const CorvailPropertyAddress volm = Addr("volm", "outp", 0);
};

// Keeps the base hooks, so it cannot relay.
class PlainObject : public Object {
 public:
  bool HasProperty(const CorvailPropertyAddress&) const override { return true; }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 4; }
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t&, void*) const override {}
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {}
  std::string GetDescription() const override { return "plain"; }
};

// The count goes 1, 2 on the adds and 1, 0 on the removals. Only the steps from 0 to 1 and from 1
// to 0 reach the hooks; the third removal finds no record.
TEST_F(ObjectRelayTest, EqualRequestsShareOneRecordAndOneHookRegistration) {
  FakeControl control("c");
  control.SetFloat("volm", 1.0f);
  ASSERT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  ASSERT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  EXPECT_EQ(control.mRegisteredData.size(), 1u);

  EXPECT_EQ(Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  EXPECT_EQ(control.mUnregisterCalls, 0);
  EXPECT_TRUE(control.IsListening(volm));
  EXPECT_EQ(Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  EXPECT_EQ(control.mUnregisterCalls, 1);
  EXPECT_FALSE(control.IsListening(volm));
  EXPECT_EQ(Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), kWhat);
}

// Client data is part of a record's identity, so the same address and proc with three recorders
// make three records and three hook calls.
TEST_F(ObjectRelayTest, DistinctClientDataMakeDistinctRecordsWithConsecutiveTokens) {
  FakeControl control("c");
  RelayRecorder other, third;
  ASSERT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  ASSERT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &other), 0);
  ASSERT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &third), 0);
  ASSERT_EQ(control.mRegisteredData.size(), 3u);
  // The first token is read rather than assumed, because only the distance between tokens is
  // checked here.
  const uint32_t first = TokenOf(control.mRegisteredData[0]);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(TokenOf(control.mRegisteredData[1]), first + 1);
  EXPECT_EQ(TokenOf(control.mRegisteredData[2]), first + 2);

  // Each client hears through its own record, with the relaying object first.
  control.Fire(volm);
  ASSERT_EQ(recorder.Calls().size(), 1u);
  ASSERT_EQ(other.Calls().size(), 1u);
  EXPECT_EQ(recorder.Calls()[0].object, &control);
  ASSERT_EQ(recorder.Calls()[0].addresses.size(), 1u);
  EXPECT_TRUE(SameAddress(recorder.Calls()[0].addresses[0], volm));
  // The two extra recorders are declared after the control and die before it. Removing the relays
  // here keeps a record from pointing at a recorder that is already gone.
  for (RelayRecorder* r : {&recorder, &other, &third}) Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, r);
}

// Zero is never handed out as a token: 0xFFFFFFFF is followed by 1, where plain unsigned addition
// would give 0.
TEST(RelayTokenTest, TokensCountUpAndSkipZeroWhenTheyWrap) {
  const struct {
    uint32_t current, next;
  } cases[] = {{1, 2}, {2, 3}, {0xFFFFFFFEu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1}};
  for (const auto& c : cases) EXPECT_EQ(ox::detail::NextRelayToken(c.current), c.next) << c.current;
}

TEST_F(ObjectRelayTest, AFailedHookRegistrationLeavesNoRecord) {
  PlainObject plain;
  EXPECT_EQ(Object::AddListenerRelay(&plain, volm, RelayRecorder::Proc, &recorder), kWhat);
  EXPECT_TRUE(HasLineEndingWith(sink, "Error registering relayed listener for property \"[volm/outp/0]\""));
  // Removal doubles as a probe: had the failed add left a record behind, this would return 0
  // instead.
  EXPECT_EQ(Object::RemoveListenerRelay(&plain, volm, RelayRecorder::Proc, &recorder), kWhat);

  // A refused registration is not counted up by the next request either: it asks the hook again.
  FakeControl control("c");
  control.mRegisterAnswer = false;
  EXPECT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), kWhat);
  control.mRegisterAnswer = true;
  EXPECT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  // FakeControl notes the client data before it answers, so the refused request counts too: one
  // refused plus one accepted makes two.
  EXPECT_EQ(control.mRegisteredData.size(), 2u);
  EXPECT_TRUE(control.IsListening(volm));
  EXPECT_EQ(Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
}

// A hook that throws: the exception passes, and no record is left that later requests would only
// count up without registering.
class ThrowingHookObject : public PlainObject {
 public:
  // Throws before anything is registered, so the caller has a record to take back but no hook
  // registration to undo.
  bool RegisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) override {
    throw ox::VLException(FourCC("who?"));
  }
};

TEST_F(ObjectRelayTest, AThrowingHookLeavesNoRecord) {
  ThrowingHookObject object;
  EXPECT_THROW(Object::AddListenerRelay(&object, volm, RelayRecorder::Proc, &recorder), ox::VLException);
  EXPECT_EQ(Object::RemoveListenerRelay(&object, volm, RelayRecorder::Proc, &recorder), kWhat);
}

// Both removals return the same status for different reasons. The first passes on the hook's
// refusal, the second finds no record, which shows that the refusal did not keep the record alive.
TEST_F(ObjectRelayTest, AFailedUnregistrationIsReportedAndTheRecordIsGone) {
  FakeControl control("c");
  ASSERT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  control.mUnregisterAnswer = false;
  EXPECT_EQ(Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), kWhat);
  EXPECT_EQ(Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), kWhat);
}

// Two adds leave the count at 2, so this also shows that destruction drops a record whatever its
// count, without matching removals.
TEST_F(ObjectRelayTest, DestroyingTheObjectDropsItsRecordsAndLateNotificationsAreIgnored) {
  auto control = std::make_unique<FakeControl>("c");
  FakeControl* const gone = control.get();
  ASSERT_EQ(Object::AddListenerRelay(gone, volm, RelayRecorder::Proc, &recorder), 0);
  ASSERT_EQ(Object::AddListenerRelay(gone, volm, RelayRecorder::Proc, &recorder), 0);
  // The token has to be copied out now, since the vector that holds it dies with the control.
  void* const token = gone->mRegisteredData.at(0);
  control.reset();

  // Plays a notification that was already on its way when the object died. The token matches no
  // record any more, so the call still answers 0 and no client is reached.
  EXPECT_EQ(Object::ListenerRelayProc(0, 1, &volm, token), 0);
  EXPECT_TRUE(recorder.Calls().empty());
  // The address is only compared, never followed.
  EXPECT_EQ(Object::RemoveListenerRelay(gone, volm, RelayRecorder::Proc, &recorder), kWhat);
}

// Each kind of exception gets its own log line, and the notifier still sees status 0. A
// VLException is logged with its status as a decimal number: 'nope' is 0x6E6F7065, so the line
// ends in "1852797029.".
TEST_F(ObjectRelayTest, ACallbackThatThrowsIsLoggedAndSwallowed) {
  struct Case {
    std::function<void()> raise;
    std::string line;
  };
  const Case cases[] = {
      {[] { throw ox::VLException(FourCC("nope")); },
       "VLException thrown from property listener: " + std::to_string(FourCC("nope")) + "."},
      {[] { throw std::runtime_error("boom"); }, "Standard Library exception thrown from property listener: boom."},
      {[] { throw 7; }, "Unknown exception thrown from property listener."},
  };
  for (const auto& c : cases) {
    FakeControl control("c");
    // A lambda without captures converts to the plain function pointer the relay takes, so the
    // function to run has to travel as client data.
    auto proc = [](Object*, uint32_t, const CorvailPropertyAddress*, void* data) -> CorvailStatus {
      (*static_cast<const std::function<void()>*>(data))();
      return 0;
    };
    // Client data is a non-const pointer. The cast is undone inside the proc, which only calls the
    // function through a const pointer.
    void* data = const_cast<std::function<void()>*>(&c.raise);
    ASSERT_EQ(Object::AddListenerRelay(&control, volm, proc, data), 0);
    EXPECT_EQ(Object::ListenerRelayProc(0, 1, &volm, control.mRegisteredData.at(0)), 0);
    // The sink keeps the lines of earlier cases, but the three texts differ, so no case can pass
    // on another's line.
    EXPECT_TRUE(HasLineEndingWith(sink, c.line)) << c.line;
    EXPECT_EQ(Object::RemoveListenerRelay(&control, volm, proc, data), 0);
  }
}

// The client must be called with no relay lock held: the nested add and remove need the same
// records, and destroying the object drops the very record being served.
TEST_F(ObjectRelayTest, ACallbackMayAddAndRemoveRelaysAndDestroyItsOwnObject) {
  struct Inside {
    std::unique_ptr<FakeControl> control;
    CorvailPropertyAddress address;
    // Starting at -1 tells "never ran" apart from the success status 0 that the test expects.
    CorvailStatus added = -1, removed = -1;
  } inside{std::make_unique<FakeControl>("c"), volm};
  auto proc = [](Object* object, uint32_t, const CorvailPropertyAddress*, void* data) -> CorvailStatus {
    auto* in = static_cast<Inside*>(data);
    RelayRecorder extra;
    in->added = Object::AddListenerRelay(object, in->address, RelayRecorder::Proc, &extra);
    // The extra recorder lives on this callback's stack, so its relay has to be removed before the
    // callback returns.
    in->removed = Object::RemoveListenerRelay(object, in->address, RelayRecorder::Proc, &extra);
    in->control.reset();  // must not wait for this very callback
    return 0;
  };
  ASSERT_EQ(Object::AddListenerRelay(inside.control.get(), volm, proc, &inside), 0);
  void* const token = inside.control->mRegisteredData.at(0);
  // Called directly and not through Fire, because Fire would still be running inside the control's
  // own relay map when the callback destroys the control.
  EXPECT_EQ(Object::ListenerRelayProc(0, 1, &volm, token), 0);
  EXPECT_EQ(inside.added, 0);
  EXPECT_EQ(inside.removed, 0);
  EXPECT_EQ(inside.control, nullptr);
}

// Adds and removes of one record race on several threads; a count changed outside the mutex
// loses updates and erases the record (and unregisters the hook) while references remain.
TEST_F(ObjectRelayTest, ReferenceCountsStayExactUnderConcurrentAddAndRemove) {
  FakeControl control("c");
  // This reference is held during the whole race, so the count moves between 1 and 5 and never
  // reaches 0. The hooks are then not called from the threads, which matters because FakeControl
  // guards neither its vector nor its counter.
  ASSERT_EQ(Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        if (Object::AddListenerRelay(&control, volm, RelayRecorder::Proc, &recorder) != 0) ++failures;
        if (Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, &recorder) != 0) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // One registration and no unregistration after 8000 add and remove pairs means the count never
  // touched 0 on the way.
  EXPECT_EQ(control.mRegisteredData.size(), 1u);
  EXPECT_EQ(control.mUnregisterCalls, 0);
  // The held reference is the last one, so exactly this removal must reach the hook; a lost update
  // would show here as a wrong status or call count.
  EXPECT_EQ(Object::RemoveListenerRelay(&control, volm, RelayRecorder::Proc, &recorder), 0);
  EXPECT_EQ(control.mUnregisterCalls, 1);
}

// ---------------------------------------------------------------------------------------------
// The per-object relay map.
struct ClientLog {
  // The call is logged before anything can throw, so a raising client still counts as called. With
  // raise set, onCall is not reached.
  static CorvailStatus Proc(CorvailObjectID id, uint32_t count, const CorvailPropertyAddress addresses[], void* data) {
    auto* log = static_cast<ClientLog*>(data);
    log->calls.push_back({id, count, addresses[0]});
    if (log->raise) throw std::runtime_error("client failed");
    if (log->onCall) log->onCall();
    return 0;
  }
  struct Call {
    CorvailObjectID id;
    uint32_t count;
    CorvailPropertyAddress address;
  };
  std::vector<Call> calls;
  bool raise = false;
  std::function<void()> onCall;
};

// The trigger differs from both client addresses on purpose: a client must be told the address it
// registered with, not the one that fired.
class ListenerRelayMapTest : public ::testing::Test {
 protected:
  logging::CaptureSink sink;
  ox::VudirOdadozPropertyListenerRelay relay;
  const CorvailPropertyAddress trigger = Addr("vold", "outp", 0);
  ClientLog a, b;
  const ox::ClientCallbackInfo infoA{Addr("volm", "outp", 0), ClientLog::Proc, &a};
  const ox::ClientCallbackInfo infoB{Addr("vlma", "outp", 0), ClientLog::Proc, &b};
};

// Clients run in the order they registered, and the object ID given to ExecuteTrigger is passed
// through unchanged.
TEST_F(ListenerRelayMapTest, ATriggerCallsEveryClientInOrderWithItsOwnAddress) {
  std::vector<std::string> order;
  a.onCall = [&] { order.push_back("A"); };
  b.onCall = [&] { order.push_back("B"); };
  relay.RegisterClientCallback(trigger, infoA);
  relay.RegisterClientCallback(trigger, infoB);
  relay.ExecuteTrigger(trigger, 42);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0].id, 42u);
  EXPECT_EQ(a.calls[0].count, 1u);
  EXPECT_TRUE(SameAddress(a.calls[0].address, infoA.mAddress));
  ASSERT_EQ(b.calls.size(), 1u);
  EXPECT_TRUE(SameAddress(b.calls[0].address, infoB.mAddress));
}

// Each misuse must throw a logic_error and log the same text. The last case differs from the
// trigger only in scope, so a trigger is matched by more than its selector.
TEST_F(ListenerRelayMapTest, MisuseThrowsLogicErrorsAndChangesNothing) {
  relay.RegisterClientCallback(trigger, infoA);
  // Same address and proc as infoA, only the client data differs, which is enough to make it an
  // unregistered client.
  const ox::ClientCallbackInfo otherData{infoA.mAddress, ClientLog::Proc, &b};
  const struct {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { relay.RegisterClientCallback(trigger, infoA); },
       "Attempt to register with a trigger address for which the ClientCallbackInfo has already been added."},
      {[&] { relay.UnregisterClientCallback(Addr("mute", "outp", 0), infoA); },
       "Attempt to unregister with an unknown trigger address."},
      {[&] { relay.UnregisterClientCallback(trigger, otherData); },
       "Attempt to unregister with a trigger address for which the ClientCallbackInfo has never been registered."},
      {[&] { relay.ExecuteTrigger(Addr("vold", "inpt", 0), 0); },
       "The trigger address was never registered with the relay map."},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_TRUE(sink.FindContaining(c.text).has_value()) << c.text;
    }
  }
  relay.ExecuteTrigger(trigger, 0);
  EXPECT_EQ(a.calls.size(), 1u);  // registered once, still registered
  EXPECT_TRUE(b.calls.empty());
}

// A trigger with no clients left is the same as one never registered, so firing it throws. Callers
// that cannot rule this out have to ask IsListening first.
TEST_F(ListenerRelayMapTest, TheLastUnregistrationErasesTheTrigger) {
  relay.RegisterClientCallback(trigger, infoA);
  relay.RegisterClientCallback(trigger, infoB);
  relay.UnregisterClientCallback(trigger, infoA);
  EXPECT_TRUE(relay.IsListening(trigger));
  relay.UnregisterClientCallback(trigger, infoB);
  EXPECT_FALSE(relay.IsListening(trigger));
  EXPECT_THROW(relay.ExecuteTrigger(trigger, 0), std::logic_error);
}

// The first client runs first, so its exception keeps the second from being called, and
// ExecuteTrigger passes it on to its caller.
TEST_F(ListenerRelayMapTest, AClientExceptionStopsTheRunAndAClientMayUnregisterWhileCalled) {
  relay.RegisterClientCallback(trigger, infoA);
  relay.RegisterClientCallback(trigger, infoB);
  a.raise = true;
  EXPECT_THROW(relay.ExecuteTrigger(trigger, 0), std::runtime_error);
  EXPECT_TRUE(b.calls.empty());

  a.raise = false;
  // The client removes itself from the list while that list is being run; the second client must
  // still get its call.
  a.onCall = [&] { relay.UnregisterClientCallback(trigger, infoA); };
  relay.ExecuteTrigger(trigger, 0);
  EXPECT_EQ(b.calls.size(), 1u);
  EXPECT_FALSE(relay.IsListening(Addr("volm", "outp", 0)));
  relay.ExecuteTrigger(trigger, 0);
  // One call that threw and one that unregistered make two; the third trigger adds none.
  EXPECT_EQ(a.calls.size(), 2u);  // not called again
}

// ---------------------------------------------------------------------------------------------
TEST(ObjectCallerTest, GetObjectPropertyUInt32TurnsFailuresIntoStatuses) {
  // Each row stops at a later step: presence, then size, then the read. FakeControl also reports
  // size 0 for a missing property, so 'who?' in the first row shows that absence is told apart
  // from an empty property.
  const struct {
    const char* name;
    bool has;
    uint32_t size;
    int32_t getThrows;
    CorvailStatus status;
  } cases[] = {
      {"missing", false, 4, 0, static_cast<CorvailStatus>(FourCC("who?"))},
      {"size 0", true, 0, 0, kWhat},
      {"read throws", true, 4, static_cast<int32_t>(FourCC("!siz")), static_cast<CorvailStatus>(FourCC("!siz"))},
      {"read works", true, 4, 0, 0},
  };
  for (const auto& c : cases) {
    FakeControl control("c");
    if (c.has) control.SetUInt32("vcen", 9);
    control.mSize = c.size;
    control.mGetThrows = c.getThrows;
    const auto result = ox::GetObjectPropertyUInt32(control, Addr("vcen"), 0, nullptr);
    EXPECT_EQ(result.first, c.status) << c.name;
    EXPECT_EQ(result.second.HasValue(), c.status == 0) << c.name;
    if (result.second.HasValue()) {
      EXPECT_EQ(result.second.Value(), 9u);
    }
  }
}

// A has-query that throws must not read as present through its status's low bit ('who?' has it).
TEST(ObjectCallerTest, AHasQueryThatThrowsReadsAsAbsent) {
  class ThrowingControl : public FakeControl {
   public:
    using FakeControl::FakeControl;
    bool HasProperty(const CorvailPropertyAddress&) const override {
      // This query never returns: a nonzero status is thrown as a VLException, and 0 selects a
      // standard exception instead.
      if (mStatus != 0) throw ox::VLException(mStatus);
      throw std::runtime_error("has refused");
    }
    int32_t mStatus = 0;
  };
  // Both codes end in an odd byte, 0x3F for '?' and 0x65 for 'e', so a status mistaken for a bool
  // through its low bit would read as true.
  for (const int32_t status : {static_cast<int32_t>(FourCC("who?")), static_cast<int32_t>(FourCC("nope")), 0}) {
    ThrowingControl control("c");
    control.SetUInt32("vcen", 9);
    control.mStatus = status;
    EXPECT_FALSE(ox::ObjectHasProperty(control, Addr("vcen"))) << status;
    // The answer is 'who?' even when the query threw 'nope': the exception only makes the property
    // absent, and its own status is not passed on.
    EXPECT_EQ(ox::GetObjectPropertyUInt32(control, Addr("vcen"), 0, nullptr).first,
              static_cast<CorvailStatus>(FourCC("who?")))
        << status;
  }
}

// ---------------------------------------------------------------------------------------------
// Through the in-process host: an object that observes a simulated device's property relays the
// host's notification, which arrives on the host's listener thread.
class HostObservingObject : public PlainObject {
 public:
  explicit HostObservingObject(CorvailObjectID device) : mDevice(device) {}
  // Done here while mRelay still exists, since members are destroyed after this body.
  ~HostObservingObject() override { ForgetListenerRelays(); }

  bool RegisterRelayedListener(const CorvailPropertyAddress& a, CorvailObjectPropertyListenerProc proc,
                               void* data) override {
    // The relay entry comes before the host listener, so a notification that arrives at once on
    // the other thread finds its trigger.
    mRelay.RegisterClientCallback(a, {a, proc, data});
    return CorvailObjectAddPropertyListener(mDevice, &a, HostProc, this) == 0;
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress& a, CorvailObjectPropertyListenerProc proc,
                                 void* data) override {
    // The relay entry goes first here too; a notification that slips in before the host listener
    // is removed then fails the IsListening check in HostProc.
    mRelay.UnregisterClientCallback(a, {a, proc, data});
    return CorvailObjectRemovePropertyListener(mDevice, &a, HostProc, this) == 0;
  }

 private:
  static CorvailStatus HostProc(CorvailObjectID id, uint32_t count, const CorvailPropertyAddress addresses[],
                                void* data) {
    auto* self = static_cast<HostObservingObject*>(data);
    for (uint32_t i = 0; i < count; ++i) {
      // ExecuteTrigger throws on an unknown trigger. Asking first keeps an address without clients
      // from ending the loop for the addresses after it.
      if (self->mRelay.IsListening(addresses[i])) self->mRelay.ExecuteTrigger(addresses[i], id);
    }
    return 0;
  }

  CorvailObjectID mDevice;
  ox::VudirOdadozPropertyListenerRelay mRelay;
};

// Covers the whole path: host change, HostProc, relay map, ListenerRelayProc, client.
TEST(ObjectHostRelayTest, AHostNotificationReachesTheClientOnTheListenerThread) {
  auto host = corvail::Host::Create();
  std::string error;
  const CorvailObjectID device =
      host->AddDevice(R"({"uid": "Box", "streams": [{"direction": "output", "channels": 2}]})", &error);
  ASSERT_NE(device, 0u) << error;
  // Declared after the host and so destroyed before it.
  HostObservingObject object(device);
  const auto jack = Addr("jack", "outp", 0);

  struct Seen {
    corvail::Host* host;
    std::atomic<int> calls{0};
    std::atomic<bool> onListenerThread{false};
    Object* object = nullptr;
  } seen{host.get()};
  auto proc = [](Object* o, uint32_t, const CorvailPropertyAddress*, void* data) -> CorvailStatus {
    auto* s = static_cast<Seen*>(data);
    s->object = o;
    s->onListenerThread = s->host->IsListenerThread();
    // Counted last: object is a plain pointer written on the listener thread, and the test reads
    // it only after loading the atomic count.
    ++s->calls;
    return 0;
  };
  ASSERT_EQ(Object::AddListenerRelay(&object, jack, proc, &seen), 0);
  ASSERT_EQ(host->ChangeObjectProperty(device, jack, corvail::PropertyValue::Of(uint32_t{1})), 0);
  // Delivery runs on another thread, so the count means nothing until the host has gone idle.
  host->WaitForIdle();
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.object, &object);
  EXPECT_TRUE(seen.onListenerThread.load());

  ASSERT_EQ(Object::RemoveListenerRelay(&object, jack, proc, &seen), 0);
  // The value changes again, from 1 to 0, so the missing callback is due to the removal and not to
  // an unchanged property.
  ASSERT_EQ(host->ChangeObjectProperty(device, jack, corvail::PropertyValue::Of(uint32_t{0})), 0);
  host->WaitForIdle();
  EXPECT_EQ(seen.calls.load(), 1);
}

}  // namespace
