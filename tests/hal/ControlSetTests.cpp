#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ObjectTestSupport.h"
#include "hal/MuteControl.h"
#include "log/CaptureSink.h"
#include "utilities/StandardUtilities.h"
#include "volume/ControlSet.h"
#include "volume/NullControl.h"
#include "volume/SharedVolumeControls.h"

namespace {

using namespace objecttest;
using ox::ControlSet;
using ox::NullControl;
using ox::Object;

// The array reference of length five accepts only a four-character literal with its terminator, so
// a code of the wrong length does not compile.
CorvailStatus Code(const char (&code)[5]) { return static_cast<CorvailStatus>(FourCC(code)); }

// The status of a VLException the call threw, "runtime" for a runtime error, 0 for none.
template <class Call>
std::string Outcome(Call&& call) {
  // Turning the result into text lets one table column hold a status code, a runtime error or
  // success. An exception of another type passes through and fails the calling test.
  try {
    call();
    return "0";
  } catch (const ox::VLException& e) {
    return corvail::FourCCToString(static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::runtime_error&) {
    return "runtime";
  }
}

// The buffer carries input as well as output: the conversions db2v and v2db are given the value to
// convert in it, which is what bufferHolds is for. Plain reads can leave it at 0.
float ReadFloat(const Object& control, const char (&selector)[5], float bufferHolds = 0.0f) {
  float value = bufferHolds;
  uint32_t size = sizeof(value);
  control.GetPropertyData(Addr(selector, "outp"), 0, nullptr, size, &value);
  return value;
}

uint32_t ReadUInt32(const Object& control, const char (&selector)[5]) {
  // The odd starting value shows up if the control stores nothing, since the tests expect small
  // numbers such as 0 and 1.
  uint32_t value = 0xDEAD;
  uint32_t size = sizeof(value);
  control.GetPropertyData(Addr(selector, "outp"), 0, nullptr, size, &value);
  return value;
}

void WriteFloat(Object& control, const char (&selector)[5], float value) {
  control.SetPropertyData(Addr(selector, "outp"), 0, nullptr, sizeof(value), &value);
}

// Formats an address with %p so that it can be compared with the one inside a description.
std::string PointerText(const void* p) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", p);
  return text;
}

// ---------------------------------------------------------------------------------------------
TEST(NullControlTest, AFreshControlGivesItsFixedAnswers) {
  // Both constructor arguments are tried because vcsp is the one answer that follows them; the
  // others must come out the same either way.
  for (bool supported : {false, true}) {
    NullControl control(supported);
    EXPECT_EQ(ReadFloat(control, "volm"), 1.0f);
    EXPECT_EQ(ReadFloat(control, "vlma"), 1.0f);
    EXPECT_EQ(ReadFloat(control, "vold"), 0.0f);
    // The conversions ignore their input: -20 dB in gives 1.0 out, and a scalar of 0.25 gives 0
    // dB, the same fixed values that volm and vold report.
    EXPECT_EQ(ReadFloat(control, "db2v", -20.0f), 1.0f);
    EXPECT_EQ(ReadFloat(control, "v2db", 0.25f), 0.0f);
    EXPECT_EQ(ReadUInt32(control, "vcen"), 1u);
    EXPECT_EQ(ReadUInt32(control, "?vls"), 0u);
    EXPECT_EQ(ReadUInt32(control, "divc"), 0u);
    EXPECT_EQ(ReadUInt32(control, "vcsp"), supported ? 1u : 0u);
    // Both ends start at -1, so reading 0 proves that the control filled in the range and did not
    // just leave the buffer alone.
    CorvailValueRange range{-1.0, -1.0};
    uint32_t size = sizeof(range);
    control.GetPropertyData(Addr("vdb#", "outp"), 0, nullptr, size, &range);
    EXPECT_EQ(range.mMinimum, 0.0);
    EXPECT_EQ(range.mMaximum, 0.0);
    EXPECT_FALSE(control.IsMuted());
  }
}

// The shared stand-ins are made once and give a fresh control's answers.
TEST(NullControlTest, SharedInstancesAreSingleAndFresh) {
  using ox::GetSharedMuteControl;
  using ox::GetSharedNullControl;
  using ox::GetSharedNullVolumeControl;
  // Comparing addresses, not values, is what shows that a second call returns the same object.
  EXPECT_EQ(&GetSharedNullControl(), &GetSharedNullControl());
  EXPECT_EQ(&GetSharedMuteControl(), &GetSharedMuteControl());
  const std::shared_ptr<ox::NullControl>& shared = GetSharedNullVolumeControl();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, GetSharedNullVolumeControl());
  // The control handed out by shared pointer is a separate object from the one handed out by
  // reference, so a write to one would not show in the other.
  EXPECT_NE(shared.get(), &GetSharedNullControl());
  // These objects outlive the test. The expectations hold only while no other test in the process
  // has written to them or muted them.
  for (ox::NullControl* control : {&GetSharedNullControl(), shared.get()}) {
    EXPECT_EQ(ReadFloat(*control, "volm"), 1.0f);
    EXPECT_EQ(ReadFloat(*control, "vold"), 0.0f);
    EXPECT_EQ(ReadUInt32(*control, "vcsp"), 0u);
    EXPECT_FALSE(control->IsMuted());
  }
}

// Each row makes one bad call and gives the expected outcome and, where line is not null, a piece
// of the message that must have been logged. The control and the flag are shared by the rows, so
// the checks after the loop can show that no refused call changed them.
TEST(NullControlTest, FailuresAreRefusedBeforeAnythingChanges) {
  logging::CaptureSink sink;
  NullControl control;
  double eightBytes = -3.0;
  uint32_t flag = 1;
  char sixteen[16] = {};
  const struct {
    const char* name;
    std::function<void()> call;
    const char* outcome;
    const char* line;
  } cases[] = {
      {"vold of size 8", [&] { control.SetPropertyData(Addr("vold", "outp"), 0, nullptr, 8, &eightBytes); }, "!siz",
       "wrong data size for property [vold/outp/0]."},
      {"set vcen", [&] { control.SetPropertyData(Addr("vcen", "outp"), 0, nullptr, 4, &flag); }, "unop",
       "Property [vcen/outp/0] is not settable."},
      {"get lcsv",
       [&] {
         uint32_t size = 4;
         control.GetPropertyData(Addr("lcsv", "outp"), 0, nullptr, size, &flag);
       },
       "who?", "Unknown property: [lcsv/outp/0]."},
      {"settable lcsv", [&] { control.IsPropertySettable(Addr("lcsv", "outp")); }, "who?", nullptr},
      {"get xvol of 16",
       [&] {
         // Together with the next row this fixes the order of the checks: 16 bytes pass the size
         // check and reach the write-only error, while 4 bytes are refused with !siz first.
         uint32_t size = 16;
         control.GetPropertyData(Addr("xvol", "outp"), 0, nullptr, size, sixteen);
       },
       "runtime", "Attempt to GetPropertyData for [xvol/outp/0].  This property is write-only."},
      {"get xvol of 4",
       [&] {
         uint32_t size = 4;
         control.GetPropertyData(Addr("xvol", "outp"), 0, nullptr, size, sixteen);
       },
       "!siz", nullptr},
      {"get volm of 2",
       [&] {
         uint32_t size = 2;
         control.GetPropertyData(Addr("volm", "outp"), 0, nullptr, size, &flag);
       },
       "!siz", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.call), c.outcome) << c.name;
    if (c.line != nullptr) {
      EXPECT_TRUE(sink.FindContaining(c.line).has_value()) << c.name;
    }
  }
  // The refused write carried -3.0, so 0 here means that nothing of it was stored. The flag was
  // the buffer for several refused reads and must still hold its 1.
  EXPECT_EQ(ReadFloat(control, "vold"), 0.0f);
  EXPECT_EQ(flag, 1u);
}

TEST(NullControlTest, WritesStoreOneFieldWithoutDerivingTheOther) {
  NullControl control;
  WriteFloat(control, "volm", 0.3f);
  // One write to volm shows up under vlma as well, while vold stays at 0: the scalar is not
  // converted to decibels, and the write of -6 dB below does not move the scalar either.
  EXPECT_EQ(ReadFloat(control, "vlma"), 0.3f);
  EXPECT_EQ(ReadFloat(control, "vold"), 0.0f);
  WriteFloat(control, "vold", -6.0f);
  EXPECT_EQ(ReadFloat(control, "volm"), 0.3f);
  EXPECT_EQ(ReadFloat(control, "vold"), -6.0f);
  WriteFloat(control, "mvod", 1.0f);  // accepted, ignored
  // Sixteen bytes is the size xvol takes. The write is accepted and leaves the volume as it was.
  char handler[16] = {1};
  control.SetPropertyData(Addr("xvol", "outp"), 0, nullptr, sizeof(handler), handler);
  EXPECT_EQ(ReadFloat(control, "volm"), 0.3f);
}

TEST(NullControlTest, SoftwareMuteIsOneFlagThroughBothInterfaces) {
  NullControl control;
  // The two references view one object through different base interfaces. Muting through one and
  // asking through the other would show a difference if each interface kept a flag of its own.
  ox::VolumeControl& primary = control;
  ox::SoftwareMuteInterface& secondary = control;
  secondary.EnableSoftwareMute();
  EXPECT_TRUE(primary.IsMuted());
  EXPECT_TRUE(secondary.IsMuted());
  primary.DisableSoftwareMute();
  EXPECT_FALSE(secondary.IsMuted());
  primary.EnableSoftwareMute();
  EXPECT_TRUE(secondary.IsMuted());
}

TEST(NullControlTest, KeepsTheInterfaceDefaultsForDefaultVolumeAndCurve) {
  NullControl control;
  ox::VolumeControl& primary = control;
  // False means that the default volume was not stored. The last check confirms it from outside:
  // vold is still 0, not -12.
  EXPECT_FALSE(primary.StoreDefaultVolumeDecibels(-12.0f));
  primary.ClearDefaultVolumeDecibels();
  EXPECT_EQ(primary.GetVolumeCurve(), nullptr);
  EXPECT_EQ(ReadFloat(control, "vold"), 0.0f);
}

TEST(MuteControlTest, HasEverythingAndChangesNothing) {
  ox::MuteControl control;
  // The selector zzzz stands for one that no control would know, to show that the answers do not
  // depend on the address.
  for (uint32_t selector : {FourCC("mute"), FourCC("zzzz")}) {
    const CorvailPropertyAddress address{selector, FourCC("outp"), 0};
    EXPECT_TRUE(control.HasProperty(address));
    EXPECT_TRUE(control.IsPropertySettable(address));
    EXPECT_EQ(control.GetPropertyDataSize(address, 0, nullptr), 0u);
  }
  // A read succeeds but touches neither argument: the value stays 1 and the size stays 4, although
  // the reported data size is 0.
  uint32_t muted = 1, size = 4;
  control.GetPropertyData(Addr("mute", "outp"), 0, nullptr, size, &muted);
  EXPECT_EQ(muted, 1u);
  EXPECT_EQ(size, 4u);
}

TEST(ControlDescriptionTest, DescriptionsShowTheAddressThenSemicolonTwoBlanksBracket) {
  NullControl null;
  ox::MuteControl mute;
  // The cast matters because NullControl has more than one interface base, so its Object part may
  // lie at a different address from the whole object. The description prints the address of the
  // Object part.
  EXPECT_EQ(null.GetDescription(), "[ addr: " + PointerText(static_cast<const Object*>(&null)) + ";  ]");
  EXPECT_EQ(mute.GetDescription(), "[ addr: " + PointerText(&mute) + ";  ]");
}

// ---------------------------------------------------------------------------------------------
class ControlSetTest : public ::testing::Test {
 protected:
  // Each fake member starts with just volm and vcen, both 0, and logs to the fixture's list. Tests
  // rely on this: mute is missing from each set built here, and vold exists only where a test adds
  // it.
  std::shared_ptr<FakeControl> Member(const std::string& name) {
    auto member = std::make_shared<FakeControl>(name, &calls);
    member->SetFloat("volm", 0.0f);
    member->SetUInt32("vcen", 0);
    return member;
  }
  // Converts the fakes to the base pointers that the set's constructor takes, keeping their order,
  // which decides who is read first.
  std::vector<std::shared_ptr<Object>> Members(std::initializer_list<std::shared_ptr<FakeControl>> members) {
    return {members.begin(), members.end()};
  }

  logging::CaptureSink sink;
  // One list for the members of a test, so the order of calls across different members can be
  // compared, not just the calls on one of them.
  std::vector<std::string> calls;
};

TEST_F(ControlSetTest, WithoutMembersItHoldsOneDefaultNullControl) {
  for (auto set : {std::make_shared<ControlSet>(std::shared_ptr<Object>()),
                   std::make_shared<ControlSet>(std::vector<std::shared_ptr<Object>>()),
                   std::make_shared<ControlSet>(std::vector<std::shared_ptr<ox::VolumeControl>>()),
                   std::make_shared<ControlSet>(std::vector<std::shared_ptr<ox::MuteControl>>())}) {
    EXPECT_TRUE(set->HasProperty(Addr("volm", "outp")));
    EXPECT_EQ(ReadFloat(*set, "volm"), 1.0f);
    EXPECT_EQ(ReadUInt32(*set, "vcsp"), 0u);
    const std::string description = set->GetDescription();
    const std::string head = "[ addr: " + PointerText(set.get()) + "; controls: { [ addr: ";
    // The search with a start limit of 0 matches only at the very beginning, so this is a prefix
    // check. With the fixed ending and no separator between brackets, it shows that exactly one
    // control is listed.
    EXPECT_EQ(description.rfind(head, 0), 0u) << description;
    EXPECT_EQ(description.substr(description.size() - 8), ";  ] } ]") << description;
    EXPECT_EQ(description.find("], ["), std::string::npos) << description;
  }
}

TEST_F(ControlSetTest, DescriptiveQueriesMustAgree) {
  auto first = Member("A");
  auto second = Member("B");
  // Only A gets vold, so the two members disagree on whether it exists. The expected message names
  // B, the later member, along with the 1 that A answered.
  first->SetFloat("vold", 0.0f);
  ControlSet set(Members({first, second}));
  EXPECT_THROW(set.HasProperty(Addr("vold", "outp")), std::runtime_error);
  EXPECT_TRUE(sink.FindContaining("Differing responses to HasProperty([vold/outp/0]) in the contained control list "
                                  "(control = [ fake B ], result = 1)")
                  .has_value());
  EXPECT_TRUE(set.HasProperty(Addr("volm", "outp")));

  // Both members still have volm here, so the exceptions come from the differing settable answer
  // and then from the differing size, not from the existence check.
  second->mSettable = false;
  EXPECT_THROW(set.IsPropertySettable(Addr("volm", "outp")), std::runtime_error);
  second->mSize = 8;
  EXPECT_THROW(set.GetPropertyDataSize(Addr("volm", "outp"), 0, nullptr), std::runtime_error);
  EXPECT_TRUE(sink.FindContaining("Differing responses to GetPropertyDataSize in the contained control list").has_value());
}

// Members are read in order until one gives a non-zero value. With 0 and 5, both are read and 5 is
// returned; with 3 and 0, reading stops after the first. If the first member lacks the property,
// the answer is 1 and nobody is read, even though the second member holds a 0.
TEST_F(ControlSetTest, VolumeControlEnabledIsTheFirstNonZeroMember) {
  const struct {
    const char* name;
    bool firstHas;
    uint32_t first, second, answer;
    size_t reads;
  } cases[] = {
      {"0, 0", true, 0, 0, 0, 2},
      {"0, 5", true, 0, 5, 5, 2},
      {"3, 0", true, 3, 0, 3, 1},
      {"first lacks it", false, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    calls.clear();
    auto a = Member("A");
    auto b = Member("B");
    a->SetUInt32("vcen", c.first);
    if (!c.firstHas) a->mValues.erase(FourCC("vcen"));
    b->SetUInt32("vcen", c.second);
    ControlSet set(Members({a, b}));
    // The buffer size is given as 8, more than the value needs, to check that the set reports the
    // 4 bytes it really wrote.
    uint32_t value = 0xDEAD, size = 8;
    set.GetPropertyData(Addr("vcen", "outp", 2), 0, nullptr, size, &value);
    EXPECT_EQ(value, c.answer) << c.name;
    EXPECT_EQ(size, 4u) << c.name;
    EXPECT_EQ(calls.size(), c.reads) << c.name;
  }
}

TEST_F(ControlSetTest, VolumeControlEnabledRefusesABufferSmallerThanFourBytes) {
  auto a = Member("A");
  a->SetUInt32("vcen", 7);
  ControlSet set(Members({a}));
  unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // The set is told of 2 bytes although the array has 4, so a write beyond the stated size would
  // be visible in buffer[2] without damaging the test's memory.
  uint32_t size = 2;
  EXPECT_EQ(Outcome([&] { set.GetPropertyData(Addr("vcen", "outp"), 0, nullptr, size, buffer); }), "!siz");
  EXPECT_EQ(buffer[2], 0xAA);
  EXPECT_EQ(size, 2u);
}

TEST_F(ControlSetTest, ReadsComeFromTheFirstMemberAndWritesReachEveryMemberInOrder) {
  auto a = Member("A");
  auto b = Member("B");
  auto c = Member("C");
  // B's different volume must not matter to the read: the answer is A's 0, and B is not even
  // asked.
  b->SetFloat("volm", 0.7f);
  ControlSet set(Members({a, b, c}));
  EXPECT_EQ(ReadFloat(set, "volm"), 0.0f);
  EXPECT_EQ(calls, (std::vector<std::string>{"A get volm"}));

  calls.clear();
  // B fails in the middle of the write. A has already taken 0.5 and keeps it, and C is not
  // reached, so unlike a failed registration a failed write is not undone.
  b->mSetThrows = true;
  EXPECT_THROW(WriteFloat(set, "volm", 0.5f), std::runtime_error);
  EXPECT_EQ(calls, (std::vector<std::string>{"A set volm", "B set volm"}));
  EXPECT_EQ(a->GetFloat("volm"), 0.5f);
  EXPECT_EQ(c->GetFloat("volm"), 0.0f);

  b->mSetThrows = false;
  WriteFloat(set, "volm", 0.25f);
  for (const auto& member : {a, b, c}) EXPECT_EQ(member->GetFloat("volm"), 0.25f) << member->mName;
}

// With C refusing, A and B have already registered, so B and then A are unregistered. C itself is
// not, as it never took the listener. With A refusing there is nothing to undo. The empty name
// matches no member, so that row succeeds.
TEST_F(ControlSetTest, AFailedRegistrationIsUndoneOnTheEarlierMembersLastFirst) {
  const struct {
    const char* failing;
    bool answer;
    std::vector<std::string> calls;
  } cases[] = {
      {"", true, {"A register", "B register", "C register"}},
      {"C", false, {"A register", "B register", "C register", "B unregister", "A unregister"}},
      {"A", false, {"A register"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    auto a = Member("A");
    auto b = Member("B");
    auto m = Member("C");
    for (const auto& member : {a, b, m}) member->mRegisterAnswer = member->mName != c.failing;
    ControlSet set(Members({a, b, m}));
    EXPECT_EQ(set.RegisterRelayedListener(Addr("volm", "outp"), nullptr, nullptr), c.answer) << c.failing;
    EXPECT_EQ(calls, c.calls) << c.failing;
  }
  // The sink gathers lines over the whole loop, so one check after it is enough. The selector is
  // logged as text but the scope as a number.
  EXPECT_TRUE(HasLineEndingWith(sink, "RegisterRelayedListener() failed. selector: 'volm'; scope: " +
                                          std::to_string(FourCC("outp")) + "; element: 0."));
}

TEST_F(ControlSetTest, UnregistrationGoesOnPastAFailure) {
  auto a = Member("A");
  auto b = Member("B");
  auto c = Member("C");
  // B's refusal makes the overall answer false, yet C must still be asked; stopping at B would
  // leave C with a listener that nobody wants.
  b->mUnregisterAnswer = false;
  ControlSet set(Members({a, b, c}));
  EXPECT_FALSE(set.UnregisterRelayedListener(Addr("volm", "outp"), nullptr, nullptr));
  EXPECT_EQ(calls, (std::vector<std::string>{"A unregister", "B unregister", "C unregister"}));
  EXPECT_TRUE(HasLineEndingWith(sink, "UnregisterRelayedListener() failed. selector: 'volm'; scope: " +
                                          std::to_string(FourCC("outp")) + "; element: 0."));
}

TEST_F(ControlSetTest, ListenerOperationsOnAPropertyTheSetLacksAreRefused) {
  ControlSet set(Members({Member("A")}));
  EXPECT_EQ(Outcome([&] { set.RegisterRelayedListener(Addr("mute", "outp"), nullptr, nullptr); }), "who?");
  EXPECT_EQ(Outcome([&] { set.UnregisterRelayedListener(Addr("mute", "outp"), nullptr, nullptr); }), "who?");
  EXPECT_TRUE(sink.FindContaining("Unsupported property.").has_value());
  // The empty list shows that the set refused by itself, before any member was asked to register
  // or unregister.
  EXPECT_TRUE(calls.empty());
}

// The whole chain: a relay on the set registers on every member; a member's change reaches the
// client with the set as the relaying object; a member that refuses rolls everything back.
TEST_F(ControlSetTest, RelaysOnASetFanOutToTheMembersAndRollBack) {
  auto a = Member("A");
  auto b = Member("B");
  auto set = std::make_shared<ControlSet>(Members({a, b}));
  RelayRecorder recorder;
  const auto volm = Addr("volm", "outp");
  ASSERT_EQ(Object::AddListenerRelay(set.get(), volm, RelayRecorder::Proc, &recorder), 0);
  EXPECT_TRUE(a->IsListening(volm));
  EXPECT_TRUE(b->IsListening(volm));
  // Only B fires, so one call is expected. The client registered on the set and must see the set
  // as the source, not the member behind it.
  b->Fire(volm);
  ASSERT_EQ(recorder.Calls().size(), 1u);
  EXPECT_EQ(recorder.Calls()[0].object, set.get());
  ASSERT_EQ(Object::RemoveListenerRelay(set.get(), volm, RelayRecorder::Proc, &recorder), 0);
  EXPECT_FALSE(a->IsListening(volm));
  EXPECT_FALSE(b->IsListening(volm));

  // A comes before B and accepts, so this second attempt has something to roll back: A must no
  // longer be listening afterwards.
  b->mRegisterAnswer = false;
  EXPECT_EQ(Object::AddListenerRelay(set.get(), volm, RelayRecorder::Proc, &recorder), Code("what"));
  EXPECT_FALSE(a->IsListening(volm));
  // Removing the relay fails as well, which shows that the refused attempt left no record behind.
  EXPECT_EQ(Object::RemoveListenerRelay(set.get(), volm, RelayRecorder::Proc, &recorder), Code("what"));
}

// A member fires on another thread while the last owner lets the set go: the client must still
// get a set that is alive, and the set's destruction must wait for the callback to return.
TEST_F(ControlSetTest, ASetDestroyedDuringARelayedCallbackOutlivesTheCallback) {
  auto member = Member("A");
  auto set = std::make_shared<ControlSet>(Members({member}));
  const auto volm = Addr("volm", "outp");
  // Carries the state between the threads, which is why the flags are atomic. The extra member
  // reference lets the callback count owners without reaching into the test's locals.
  struct Shared {
    std::shared_ptr<FakeControl> member;
    std::atomic<bool> inside{false}, destroying{false};
    std::atomic<bool> setAliveAtEnd{false}, answered{false};
  } shared;
  shared.member = member;
  // The lambda captures nothing because it has to convert to a plain function pointer; its state
  // arrives through the data argument instead.
  auto proc = [](Object* object, uint32_t, const CorvailPropertyAddress* addresses, void* data) -> CorvailStatus {
    auto* s = static_cast<Shared*>(data);
    s->inside = true;
    while (!s->destroying) std::this_thread::yield();
    // The destroying flag is raised just before the reset, so the callback yields for a while
    // longer to give the other thread time to get into it. This makes the overlap likely but does
    // not force it.
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    // The set holds the member until its destructor has run.
    s->answered = object->HasProperty(addresses[0]);
    s->setAliveAtEnd = s->member.use_count() == 3;  // the test, this record, the set
    return 0;
  };
  ASSERT_EQ(Object::AddListenerRelay(set.get(), volm, proc, &shared), 0);

  std::thread firing([&] { member->Fire(volm); });
  while (!shared.inside) std::this_thread::yield();
  std::thread destroying([&] {
    // Raised before the reset and not after it: the callback waits for this flag, so if the
    // destruction waits for the callback, raising it afterwards would leave both threads stuck.
    shared.destroying = true;
    set.reset();
  });
  firing.join();
  destroying.join();
  EXPECT_TRUE(shared.answered.load());
  EXPECT_TRUE(shared.setAliveAtEnd.load());
  // Two owners remain, the test's own pointer and the one in the shared record. The count was 3
  // during the callback, so the set has let go of its reference.
  EXPECT_EQ(member.use_count(), 2);  // the set is gone now

  // The member was never told; its late notification finds no record and reaches nobody.
  shared.inside = false;
  // The destroying flag is still true, so a callback that did arrive would run through and set
  // inside again, failing the check below, not hang in its wait.
  member->Fire(volm);
  EXPECT_FALSE(shared.inside.load());
}

TEST_F(ControlSetTest, AListOfMuteControlsIsHeldInOrder) {
  const auto first = std::make_shared<ox::MuteControl>();
  const auto second = std::make_shared<ox::MuteControl>();
  const ControlSet set(std::vector<std::shared_ptr<ox::MuteControl>>{first, second});
  const std::string description = set.GetDescription();
  const size_t firstAt = description.find(PointerText(first.get()));
  const size_t secondAt = description.find(PointerText(second.get()));
  ASSERT_NE(firstAt, std::string::npos) << description;
  ASSERT_NE(secondAt, std::string::npos) << description;
  EXPECT_LT(firstAt, secondAt);
  // One reference is the local variable and the other is the set's. The temporary list passed to
  // the constructor is gone by now and no longer counts.
  EXPECT_EQ(first.use_count(), 2);
}

}  // namespace
