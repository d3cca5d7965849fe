/*
 * Checks how a master volume control spreads calls over the channel controls it owns. Fake
 * channels write the calls that reach them into one shared journal, so a test can compare which
 * channels were called, in what order and with which arguments. The fixture hands two such
 * channels to a master and keeps raw pointers to them, through which a test makes a channel
 * refuse, throw or lack a property before it calls the master. Refusals are judged by the
 * exception's status or text and by the captured log. Journal and sink collect across calls, so
 * they are cleared wherever a check should see one call alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "utilities/StandardUtilities.h"
#include "physical/MasterVolumeControl_HAL_Common.h"

namespace {

using corvail::FourCC;
using ox::MasterVolumeControl_HAL_Common;
using ox::VolumeConfiguration;
using ox::VolumeControl;
using Journal = std::vector<std::string>;

// The array reference of five characters takes exactly four letters and the terminator, so a
// selector of another length does not compile. The scope is fixed to output.
CorvailPropertyAddress Addr(const char (&selector)[5], CorvailPropertyElement element = 0) {
  return {FourCC(selector), FourCC("outp"), element};
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

// Hands over nothing but notes when it is released.
class TrackedObject : public VolumeControl::OwnedObject {
 public:
  // The journal is held by reference and written from the destructor, so it must outlive the
  // object. The position of "owned released" among the channel entries shows when the release
  // happened.
  explicit TrackedObject(Journal& journal) : mJournal(journal) {}
  ~TrackedObject() override { mJournal.push_back("owned released"); }

 private:
  Journal& mJournal;
};

// A channel control that notes each forwarded call in a shared journal as "<channel> <call>" and
// answers from a small property table: 'vold' (settable f32), 'vdb#' (two f64), 'vcsp' (u32).
class FakeChannel : public VolumeControl {
 public:
  // Range and name depend on the channel number, so an answer shows which channel gave it: channel
  // 1 has -59..-1 and channel 2 has -58..-2.
  FakeChannel(int channel, Journal& journal, float decibels)
      : mName(std::to_string(channel)), mJournal(journal), mDecibels(decibels),
        mRange{-60.0 + channel, 0.0 - channel} {}
  // The entry is written while the owner is being destroyed, so the journal must still be alive at
  // that point.
  ~FakeChannel() override { Note("deleted"); }

  // Clearing mHasSupported on one channel makes the channels differ in 'vcsp' while both still
  // have 'vold' and 'vdb#'. This query, the settable query and the size query leave no journal
  // entry, so a master may ask them before forwarding without disturbing an expected journal.
  bool HasProperty(const CorvailPropertyAddress& address) const override {
    return address.mSelector == FourCC("vold") || address.mSelector == FourCC("vdb#") ||
           (address.mSelector == FourCC("vcsp") && mHasSupported);
  }
  bool IsPropertySettable(const CorvailPropertyAddress& address) const override {
    return address.mSelector == FourCC("vold");
  }
  // 16 bytes are the two doubles of a range; 4 bytes fit the float of 'vold' as well as the
  // integer of 'vcsp'.
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t, const void*) const override {
    return address.mSelector == FourCC("vdb#") ? 16u : 4u;
  }
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t& ioSize,
                       void* out) const override {
    // The incoming size is not checked before the value is written, so the buffer must already be
    // large enough for the selector. The size is only set on the way out.
    Note("get " + corvail::FourCCToString(address.mSelector));
    if (address.mSelector == FourCC("vold")) *static_cast<float*>(out) = mDecibels;
    if (address.mSelector == FourCC("vdb#")) *static_cast<CorvailValueRange*>(out) = mRange;
    if (address.mSelector == FourCC("vcsp")) *static_cast<uint32_t*>(out) = 1;
    ioSize = GetPropertyDataSize(address, 0, nullptr);
  }
  void SetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t,
                       const void* data) override {
    // Throws before the value is stored and before the note, so a refused write leaves neither a
    // changed level nor a journal entry.
    if (mThrows) throw ox::VLException(static_cast<int32_t>(FourCC("nope")));
    mDecibels = *static_cast<const float*>(data);
    Note("set " + corvail::FourCCToString(address.mSelector) + " " + Number(mDecibels));
  }
  std::string GetDescription() const override { return mName; }
  bool RegisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) override {
    // Noted before the throw, unlike a write: a registration that throws still shows up as "2
    // register", which proves that the channel was reached.
    Note("register");
    if (mThrows) throw ox::VLException(static_cast<int32_t>(FourCC("nope")));
    return mAccepts;
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) override {
    Note("unregister");
    return mAccepts;
  }
  void SetVolumeCurveRangeDB(const CorvailValueRange& range, uint32_t kind, const VolumeConfiguration* configuration,
                             std::unique_ptr<OwnedObject>& owned, uint32_t master) override {
    // The owned object is only reported as present or empty and never taken here, so any change to
    // it between two channels was made by the caller.
    Note("range " + Number(range.mMinimum) + ".." + Number(range.mMaximum) + " kind " + std::to_string(kind) +
         Configured(configuration, owned, master));
  }
  void Reconfigure(const std::vector<CorvailValueRange>& ranges, const VolumeConfiguration* configuration,
                   std::unique_ptr<OwnedObject>& owned, uint32_t master) override {
    std::string text = "reconfigure";
    for (const auto& range : ranges) text += " " + Number(range.mMinimum) + ".." + Number(range.mMaximum);
    // Only the address is kept. The vector may be gone once the call returns, so the pointer may
    // be compared but not dereferenced.
    mRangesSeen = &ranges;
    Note(text + Configured(configuration, owned, master));
  }
  // The minimum lies 10 dB below that of the curve range, which tells the two getters apart:
  // channel 1 answers -69..-1 here and -59..-1 there.
  CorvailValueRange GetHardwareDecibelRange() const override { return {mRange.mMinimum - 10.0, mRange.mMaximum}; }
  CorvailValueRange GetVolumeCurveRangeDB() const override { return mRange; }
  bool StoreDefaultVolumeDecibels(float decibels) override {
    Note("store " + Number(decibels));
    // A refused default is still noted but leaves mDefault at its earlier value.
    if (mAccepts) mDefault = decibels;
    return mAccepts;
  }
  void ClearDefaultVolumeDecibels() override { Note("clear"); }
  void EnableSoftwareMute() override {
    Note("mute");
    mMuted = true;
  }
  void DisableSoftwareMute() override {
    Note("unmute");
    mMuted = false;
  }
  bool IsMuted() const override {
    // Noting the question lets a test see how many channels were asked before the answer was
    // settled.
    Note("muted?");
    return mMuted;
  }

  bool mAccepts = true;  // listeners and defaults
  bool mThrows = false;  // writes and listener registration
  bool mHasSupported = true;
  bool mMuted = false;
  float mDefault = 0.0f;
  const std::vector<CorvailValueRange>* mRangesSeen = nullptr;

 private:
  void Note(const std::string& text) const { mJournal.push_back(mName + " " + text); }
  // Builds the common ending of the range and reconfigure notes, for example " mode 1 owned master
  // 0". A null configuration is written as "none" instead of being dereferenced.
  static std::string Configured(const VolumeConfiguration* configuration, const std::unique_ptr<OwnedObject>& owned,
                                uint32_t master) {
    return std::string(" mode ") + (configuration != nullptr ? std::to_string(configuration->mMode) : "none") +
           (owned != nullptr ? " owned" : " empty") + " master " + std::to_string(master);
  }

  std::string mName;
  Journal& mJournal;
  float mDecibels;
  CorvailValueRange mRange;
};

class MasterVolumeTest : public ::testing::Test {
 protected:
  MasterVolumeTest() {
    ox::InitializeLogging();
    for (int channel : {1, 2}) {
      // Channel 1 starts at -10 dB and channel 2 at -20 dB, so a read through the master reveals
      // its source.
      auto control = std::make_unique<FakeChannel>(channel, mJournal, -10.0f * static_cast<float>(channel));
      // The raw pointer has to be taken before the move empties the unique_ptr. The master owns
      // the channel from then on, so the pointer is good only as long as the master keeps it.
      mChannels.push_back(control.get());
      mMaster.AddSubVolumeControl(std::move(control));
    }
  }

  // The size is a parameter apart from the value, so a test can announce 2 bytes while the
  // variable behind it still has its full 4.
  float ReadDecibels(uint32_t size = 4) const {
    float value = 0.0f;
    mMaster.GetPropertyData(Addr("vold"), 0, nullptr, size, &value);
    return value;
  }
  void WriteDecibels(float value, uint32_t size = 4) {
    mMaster.SetPropertyData(Addr("vold"), 0, nullptr, size, &value);
  }

  logging::CaptureSink mSink;
  // Declared before mMaster on purpose: members are destroyed in reverse order, and the channels
  // still write "deleted" here while the master goes away.
  Journal mJournal;
  MasterVolumeControl_HAL_Common mMaster;
  std::vector<FakeChannel*> mChannels;
};

// Turns the result of a call into text that a table can hold: "ok" without an exception, the four
// characters of the status for a VLException such as "who?", and the message for other standard
// exceptions. The VLException handler stands first, so its status is reported rather than its
// message.
template <class Call>
std::string Outcome(Call&& call) {
  try {
    call();
    return "ok";
  } catch (const ox::VLException& e) {
    return corvail::FourCCToString(static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Serves only as a callback to register and unregister; the fake channels never call it.
CorvailStatus NoListener(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void*) { return 0; }

// The cases share one master and run in table order, so state carries over. The read that expects
// -10 has to stay ahead of the write that sets both channels to -20.
TEST_F(MasterVolumeTest, ReadsAnswerTheFirstChannelAndEverythingElseReachesEachInOrder) {
  const VolumeConfiguration configuration{-30.0, 0.0, ox::SoftwareHardwareMix, {}};
  struct Case {
    const char* name;
    std::function<std::string(MasterVolumeControl_HAL_Common&, Journal&)> call;
    std::string answer;
    Journal journal;
  };
  const std::vector<Case> cases = {
      {"vold read", [this](auto&, auto&) { return Number(ReadDecibels()); }, "-10", {"1 get vold"}},
      {"vdb# read",
       [](auto& master, auto&) {
         CorvailValueRange range{};
         uint32_t size = sizeof(range);
         master.GetPropertyData(Addr("vdb#"), 0, nullptr, size, &range);
         return Number(range.mMinimum) + ".." + Number(range.mMaximum);
       },
       "-59..-1",
       {"1 get vdb#"}},
      {"settable and size",
       [](auto& master, auto&) {
         // std::to_string turns the bool into "1", and 16 is the size of the range in bytes, which
         // gives "1 16". The journal stays empty because the fake does not note these two queries.
         return std::to_string(master.IsPropertySettable(Addr("vold"))) + " " +
                std::to_string(master.GetPropertyDataSize(Addr("vdb#"), 0, nullptr));
       },
       "1 16",
       {}},
      {"hardware range",
       [](auto& master, auto&) {
         const CorvailValueRange range = master.GetHardwareDecibelRange();
         return Number(range.mMinimum) + ".." + Number(range.mMaximum);
       },
       "-69..-1",
       {}},
      {"curve range",
       [](auto& master, auto&) {
         const CorvailValueRange range = master.GetVolumeCurveRangeDB();
         return Number(range.mMinimum) + ".." + Number(range.mMaximum);
       },
       "-59..-1",
       {}},
      {"vold write", [this](auto&, auto&) { return WriteDecibels(-20.0f), std::string(); }, "",
       {"1 set vold -20", "2 set vold -20"}},
      {"clear default", [](auto& master, auto&) { return master.ClearDefaultVolumeDecibels(), std::string(); }, "",
       {"1 clear", "2 clear"}},
      {"enable mute", [](auto& master, auto&) { return master.EnableSoftwareMute(), std::string(); }, "",
       {"1 mute", "2 mute"}},
      {"disable mute through the mute interface",
       [](auto& master, auto&) {
         // Calls through the base class reference to show that the mute interface leads to the
         // same forwarding as the master's own type.
         static_cast<ox::SoftwareMuteInterface&>(master).DisableSoftwareMute();
         return std::string();
       },
       "",
       {"1 unmute", "2 unmute"}},
      {"curve range with owned object",
       [&configuration](auto& master, Journal& journal) {
         // Both channels see an empty pointer although the caller passed a full one, and the
         // caller still holds the object afterwards. The release is therefore the last entry,
         // written when this local variable goes out of scope.
         std::unique_ptr<VolumeControl::OwnedObject> owned = std::make_unique<TrackedObject>(journal);
         master.SetVolumeCurveRangeDB({-40.0, 0.0}, 3, &configuration, owned, 1);
         return std::string(owned != nullptr ? "caller keeps it" : "gone");
       },
       "caller keeps it",
       {"1 range -40..0 kind 3 mode 1 empty master 1", "2 range -40..0 kind 3 mode 1 empty master 1",
        "owned released"}},
      {"reconfigure with owned object",
       [&configuration](auto& master, Journal& journal) {
         // Here the object is handed on: channel 1 sees it and channel 2 sees an empty pointer.
         // The fake does not take it, so the release between the two entries shows that the master
         // lets go of it before calling the second channel.
         std::unique_ptr<VolumeControl::OwnedObject> owned = std::make_unique<TrackedObject>(journal);
         master.Reconfigure({{-60.0, -30.0}, {-30.0, 0.0}}, &configuration, owned, 0);
         return std::string(owned != nullptr ? "caller keeps it" : "handed on");
       },
       "handed on",
       {"1 reconfigure -60..-30 -30..0 mode 1 owned master 0", "owned released",
        "2 reconfigure -60..-30 -30..0 mode 1 empty master 0"}},
      {"reconfigure without configuration",
       [](auto& master, auto&) {
         // A null configuration and an empty owner must reach both channels unchanged, noted as
         // "mode none empty".
         std::unique_ptr<VolumeControl::OwnedObject> none;
         master.Reconfigure({{-50.0, 0.0}}, nullptr, none, 0);
         return std::string();
       },
       "",
       {"1 reconfigure -50..0 mode none empty master 0", "2 reconfigure -50..0 mode none empty master 0"}},
      {"curve", [](auto& master, auto&) { return std::to_string(master.GetVolumeCurve() == nullptr); }, "1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mJournal.clear();
    // The call has to run before the journal is compared, since it is what fills the journal.
    EXPECT_EQ(c.call(mMaster, mJournal), c.answer);
    EXPECT_EQ(mJournal, c.journal);
  }
}

// Compares addresses only: neither channel may be given the caller's own vector. The two channels
// are not compared with each other.
TEST_F(MasterVolumeTest, EachChannelReconfiguresWithItsOwnCopyOfTheRanges) {
  const std::vector<CorvailValueRange> ranges{{-60.0, 0.0}};
  std::unique_ptr<VolumeControl::OwnedObject> none;
  mMaster.Reconfigure(ranges, nullptr, none, 0);
  EXPECT_NE(mChannels[0]->mRangesSeen, &ranges);
  EXPECT_NE(mChannels[1]->mRangesSeen, &ranges);
}

TEST_F(MasterVolumeTest, RefusedAddressesSizesAndWritesThrowBeforeAnyChannelIsCalled) {
  // Only channel 1 loses 'vcsp' while channel 2 still has it, so the refusals below show that an
  // address missing from the first channel is enough.
  mChannels[0]->mHasSupported = false;
  uint32_t word = 0;
  const CorvailValueRange range{-10.0, 0.0};
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string outcome;
    std::string line;
  };
  const std::string unsupported = "EXCEPTION (kCorvailHardwareUnknownPropertyError): \"Unsupported selector, scope, or element\"";
  const std::vector<Case> cases = {
      {"settable of an address channel 1 lacks", [&] { mMaster.IsPropertySettable(Addr("vcsp")); }, "who?", unsupported},
      {"size of it", [&] { mMaster.GetPropertyDataSize(Addr("vcsp"), 0, nullptr); }, "who?", unsupported},
      {"read of it",
       [&] {
         // The size is passed by reference and may be written, so it needs a variable of its own.
         uint32_t size = 4;
         mMaster.GetPropertyData(Addr("vcsp"), 0, nullptr, size, &word);
       },
       "who?", unsupported},
      {"write of it", [&] { mMaster.SetPropertyData(Addr("vcsp"), 0, nullptr, 4, &word); }, "who?", unsupported},
      {"2-byte vold read", [&] { ReadDecibels(2); }, "!siz",
       "EXCEPTION (kCorvailHardwareBadPropertySizeError): \"Data size insufficient.\""},
      {"2-byte vold write", [&] { WriteDecibels(-3.0f, 2); }, "!siz",
       "EXCEPTION (kCorvailHardwareBadPropertySizeError): \"Data size insufficient.\""},
      {"vdb# write", [&] { mMaster.SetPropertyData(Addr("vdb#"), 0, nullptr, sizeof(range), &range); }, "unop",
       "EXCEPTION (kCorvailHardwareUnsupportedOperationError): \"Property is not settable.\""},
      {"maximum equal to minimum",
       [&] {
         // The bounds are equal, so this pins the edge of the check: the maximum must be strictly
         // greater. The exception text keeps its literal %f marks, while the logged line carries
         // the values as -10.000000.
         std::unique_ptr<VolumeControl::OwnedObject> none;
         mMaster.SetVolumeCurveRangeDB({-10.0, -10.0}, 0, nullptr, none, 0);
       },
       "Argument desiredVolumeCurveRangeDB's mMaximum (%f) <= mMinimum (%f)",
       "EXCEPTION (std::invalid_argument): \"Argument desiredVolumeCurveRangeDB's mMaximum (-10.000000) <= mMinimum "
       "(-10.000000)\""},
      {"null channel", [&] { mMaster.AddSubVolumeControl(nullptr); }, "Argument inSubVolumeControl is NULL",
       "EXCEPTION (std::invalid_argument) [inSubVolumeControl is NULL]: \"Argument inSubVolumeControl is NULL\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mJournal.clear();
    // The sink is cleared along with the journal, because several cases expect the same line and
    // each must find it exactly once.
    mSink.Clear();
    EXPECT_EQ(Outcome(c.call), c.outcome);
    EXPECT_EQ(oxtest::CountText(mSink, c.line), 1u);
    // An empty journal means the refusal came before a noted call reached a channel.
    EXPECT_EQ(mJournal, Journal{});
  }
  // The null channel was refused without being added, so the list still holds the two from the
  // fixture.
  EXPECT_EQ(mMaster.GetSubVolumeControls().size(), 2u);
}

// Nothing is rolled back after a failed write: channel 1 stays at -25 while channel 2 keeps its
// earlier -20.
TEST_F(MasterVolumeTest, AThrowingChannelStopsTheLoopAndTheOnesBeforeItKeepTheValue) {
  mChannels[1]->mThrows = true;
  EXPECT_EQ(Outcome([&] { WriteDecibels(-25.0f); }), "nope");
  // Must be compared before the read below, which adds "1 get vold" to the journal.
  EXPECT_EQ(mJournal, Journal{"1 set vold -25"});
  EXPECT_EQ(ReadDecibels(), -25.0f);
}

// A false answer does not mean that nothing changed. Channel 1 keeps -12, and the journal shows no
// clear or second store that would undo it.
TEST_F(MasterVolumeTest, ADefaultOneChannelRefusesStaysInTheOthersAndAnswersFalse) {
  mChannels[1]->mAccepts = false;
  EXPECT_FALSE(mMaster.StoreDefaultVolumeDecibels(-12.0f));
  EXPECT_EQ(mJournal, (Journal{"1 store -12", "2 store -12"}));
  EXPECT_EQ(mChannels[0]->mDefault, -12.0f);
  EXPECT_EQ(oxtest::CountText(mSink, "A call to StoreDefaultVolumeDecibels failed"), 1u);
  mChannels[1]->mAccepts = true;
  EXPECT_TRUE(mMaster.StoreDefaultVolumeDecibels(-6.0f));
}

// With channel 1 unmuted the answer is settled after one question; with channel 1 muted, channel 2
// has to be asked as well. The flags are set directly, so no mute or unmute entries get into the
// journal.
TEST_F(MasterVolumeTest, MutedOnlyWhileEveryChannelIsAndAskingStopsAtTheFirstThatIsNot) {
  struct Case {
    bool first, second, muted;
    Journal journal;
  };
  for (const Case& c : std::vector<Case>{{false, true, false, {"1 muted?"}},
                                         {true, false, false, {"1 muted?", "2 muted?"}},
                                         {true, true, true, {"1 muted?", "2 muted?"}}}) {
    mChannels[0]->mMuted = c.first;
    mChannels[1]->mMuted = c.second;
    mJournal.clear();
    EXPECT_EQ(mMaster.IsMuted(), c.muted);
    EXPECT_EQ(mJournal, c.journal);
  }
}

// Registration is all or nothing, unlike writes and defaults. When channel 2 refuses, channel 1 is
// unregistered again, and channel 2 is not, since it never took the listener.
TEST_F(MasterVolumeTest, AListenerOneChannelRefusesIsTakenBackFromTheChannelsThatTookIt) {
  int client = 0;
  mChannels[1]->mAccepts = false;
  EXPECT_FALSE(mMaster.RegisterRelayedListener(Addr("vold"), NoListener, &client));
  EXPECT_EQ(mJournal, (Journal{"1 register", "2 register", "1 unregister"}));
  EXPECT_EQ(oxtest::CountText(mSink, "A call to RegisterRelayedListener failed"), 1u);

  mJournal.clear();
  mChannels[1]->mAccepts = true;
  // mAccepts is back to true, so the throw is the only cause of failure. The same rollback happens
  // and the exception still reaches the caller.
  mChannels[1]->mThrows = true;
  EXPECT_EQ(Outcome([&] { mMaster.RegisterRelayedListener(Addr("vold"), NoListener, &client); }), "nope");
  EXPECT_EQ(mJournal, (Journal{"1 register", "2 register", "1 unregister"}));

  mJournal.clear();
  mChannels[1]->mThrows = false;
  EXPECT_TRUE(mMaster.RegisterRelayedListener(Addr("vold"), NoListener, &client));
  // Unregistering does not stop at a refusal: channel 1 answers false, channel 2 is still asked,
  // and the overall answer is false.
  mChannels[0]->mAccepts = false;
  EXPECT_FALSE(mMaster.UnregisterRelayedListener(Addr("vold"), NoListener, &client));
  // The journal was not cleared after the successful registration, so its two entries come first.
  EXPECT_EQ(mJournal, (Journal{"1 register", "2 register", "1 unregister", "2 unregister"}));
  EXPECT_EQ(oxtest::CountText(mSink, "A call to UnregisterRelayedListener failed"), 1u);
}

TEST_F(MasterVolumeTest, ChannelsAreDeletedLastFirst) {
  auto master = std::make_unique<MasterVolumeControl_HAL_Common>();
  // This journal is declared after the master and would be destroyed before it at the end of the
  // scope. The explicit reset makes the channels write their entries while it still exists.
  Journal journal;
  for (int channel : {1, 2, 3}) master->AddSubVolumeControl(std::make_unique<FakeChannel>(channel, journal, 0.0f));
  master.reset();
  EXPECT_EQ(journal, (Journal{"3 deleted", "2 deleted", "1 deleted"}));
}

// Without channels the calls fall into two groups. Property calls are refused as an unsupported
// address, because no channel has it, and the remaining forwarding calls are refused because the
// list is empty. Both carry the status "who?", so only the logged message tells them apart.
// IsMuted answers true, since no channel is unmuted.
TEST(EmptyMasterVolumeTest, AnswersNoPropertyIsMutedAndRefusesWhatWouldForward) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  MasterVolumeControl_HAL_Common master;
  EXPECT_FALSE(master.HasProperty(Addr("vold")));
  EXPECT_TRUE(master.IsMuted());
  // The cast matters: the address of a base class part can differ from that of the whole object,
  // and the text is expected to show the ox::Object one.
  EXPECT_EQ(master.GetDescription(), "[ addr: " + ox::ObjectAddressText(static_cast<const ox::Object*>(&master)) + ";  ]");
  float value = 0.0f;
  uint32_t size = sizeof(value);
  int client = 0;
  std::unique_ptr<VolumeControl::OwnedObject> none;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"read", [&] { master.GetPropertyData(Addr("vold"), 0, nullptr, size, &value); },
       "Unsupported selector, scope, or element"},
      {"write", [&] { master.SetPropertyData(Addr("vold"), 0, nullptr, size, &value); },
       "Unsupported selector, scope, or element"},
      {"settable", [&] { master.IsPropertySettable(Addr("vold")); }, "Unsupported selector, scope, or element"},
      {"size", [&] { master.GetPropertyDataSize(Addr("vold"), 0, nullptr); }, "Unsupported selector, scope, or element"},
      {"store default", [&] { master.StoreDefaultVolumeDecibels(-12.0f); }, "volume control list is empty"},
      {"clear default", [&] { master.ClearDefaultVolumeDecibels(); }, "volume control list is empty"},
      {"reconfigure", [&] { master.Reconfigure({{-60.0, 0.0}}, nullptr, none, 0); }, "volume control list is empty"},
      {"curve range", [&] { master.SetVolumeCurveRangeDB({-60.0, 0.0}, 0, nullptr, none, 0); },
       "volume control list is empty"},
      {"enable mute", [&] { master.EnableSoftwareMute(); }, "volume control list is empty"},
      {"disable mute", [&] { master.DisableSoftwareMute(); }, "volume control list is empty"},
      {"hardware range", [&] { master.GetHardwareDecibelRange(); }, "volume control list is empty"},
      {"register", [&] { master.RegisterRelayedListener(Addr("vold"), NoListener, &client); },
       "volume control list is empty"},
      {"unregister", [&] { master.UnregisterRelayedListener(Addr("vold"), NoListener, &client); },
       "volume control list is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink.Clear();
    EXPECT_EQ(Outcome(c.call), "who?");
    EXPECT_EQ(oxtest::CountText(sink, std::string("EXCEPTION (kCorvailHardwareUnknownPropertyError): \"") + c.message +
                                          "\""),
              1u);
  }
}

}  // namespace
