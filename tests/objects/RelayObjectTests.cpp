// The relay object over a small target object that keeps one value, records the listeners put
// on it and reports changes as a host listener thread would.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CallChecks.h"
#include "../plugin/PlugInTestSupport.h"
#include "corvail/CorvailTypes.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "objects/RelayObject.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace {

using plugintest::Addr;

// A plain comparison of the three fields with no wildcard handling, so a target at mute/inpt/0
// does not answer for mute/inpt/1.
bool Same(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) {
  return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

class Target : public ox::Object {
 public:
  explicit Target(CorvailPropertyAddress inAddress) : mAddress(inAddress) {}
  // Called here, while the object is still a whole Target: once this body has returned, virtual
  // calls no longer reach the overrides below.
  ~Target() override { ForgetListenerRelays(); }

  bool HasProperty(const CorvailPropertyAddress& a) const override { return Same(a, mAddress); }
  bool IsPropertySettable(const CorvailPropertyAddress& a) const override { return Same(a, mAddress) && mSettable; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& a, uint32_t, const void*) const override {
    return Same(a, mAddress) ? sizeof(uint32_t) : 0;
  }
  void GetPropertyData(const CorvailPropertyAddress& a, uint32_t, const void*, uint32_t& ioSize,
                       void* outData) const override {
    // This status differs from the one the relay gives for an unknown property, so a test can tell
    // which of the two objects raised an error.
    if (!Same(a, mAddress)) throw ox::VLException(kCorvailHardwareBadObjectError);
    *static_cast<uint32_t*>(outData) = mValue;
    ioSize = sizeof(uint32_t);
  }
  // Stores whatever address the write came with, so a mValue still at 0 shows that no write of 1
  // got through.
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void* inData) override {
    mValue = *static_cast<const uint32_t*>(inData);
  }
  std::string GetDescription() const override { return "[ target ]"; }
  // Pairs are stored without looking for duplicates, so the length of mListeners counts the
  // registrations that reached the target.
  bool RegisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override {
    if (mRefuses) return false;
    mListeners.emplace_back(inListener, inClientData);
    return true;
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override {
    // Function and client data must both match. The return right after the erase matters, because
    // the erase invalidates the iterator.
    for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
      if (it->first == inListener && it->second == inClientData) {
        mListeners.erase(it);
        return true;
      }
    }
    return false;
  }
  // The target's change reaches whatever listens on it.
  void Report(const std::vector<CorvailPropertyAddress>& inAddresses) {
    // The loop runs over a copy, so a listener that registers or unregisters from inside its call
    // cannot invalidate it.
    const auto listeners = mListeners;
    for (const auto& [proc, data] : listeners) {
      proc(0, static_cast<uint32_t>(inAddresses.size()), inAddresses.data(), data);
    }
  }

  CorvailPropertyAddress mAddress;
  uint32_t mValue = 0;
  bool mSettable = true;
  // Makes RegisterRelayedListener return false before it stores anything.
  bool mRefuses = false;
  std::vector<std::pair<CorvailObjectPropertyListenerProc, void*>> mListeners;
};

struct Heard {
  CorvailPropertyAddress address;
  void* data;
};
// Global because Client is a plain function without a fixture to write to. SetUp empties it before
// a test; a test that reports twice clears it in between.
std::vector<Heard> gHeard;

// Adds one entry per address, so one call with two addresses gives two entries. The data pointer
// tells apart clients that share this function.
CorvailStatus Client(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses, void* inData) {
  for (uint32_t i = 0; i < inCount; ++i) gHeard.push_back({inAddresses[i], inData});
  return 0;
}

using oxtest::StatusOf;

// Relays are locals of the test bodies, so they are destroyed before the fixture's mTarget, which
// a relay's destruction still needs for taking its listener off.
class RelayObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { gHeard.clear(); }
  // The client and target addresses differ in scope alone (glob and inpt). A relay that passed the
  // client's address on unchanged would get false from the target's exact comparison.
  const CorvailPropertyAddress kClient = Addr("mute");
  const CorvailPropertyAddress kTargetAddress = Addr("mute", "inpt");
  Target mTarget{kTargetAddress};
  logging::CaptureSink mSink;

  // Answers as for an address it does not have: nothing to read or write, 'who?' for both.
  static void ExpectNotServed(ox::RelayObject& ioRelay, const CorvailPropertyAddress& inAddress) {
    EXPECT_FALSE(ioRelay.HasProperty(inAddress));
    EXPECT_FALSE(ioRelay.IsPropertySettable(inAddress));
    EXPECT_EQ(ioRelay.GetPropertyDataSize(inAddress, 0, nullptr), 0u);
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    EXPECT_EQ(StatusOf([&] { ioRelay.GetPropertyData(inAddress, 0, nullptr, size, &value); }),
              kCorvailHardwareUnknownPropertyError);
    EXPECT_EQ(StatusOf([&] { ioRelay.SetPropertyData(inAddress, 0, nullptr, sizeof(value), &value); }),
              kCorvailHardwareUnknownPropertyError);
  }
};

TEST_F(RelayObjectTest, ReadsAndWritesReachTheTargetUnderItsAddress) {
  ox::RelayObject relay(kClient, kTargetAddress, &mTarget);
  // The target would say no to mute/glob/0, so a true here means the relay asked it about
  // mute/inpt/0.
  EXPECT_TRUE(relay.HasProperty(kClient));
  EXPECT_TRUE(relay.IsPropertySettable(kClient));
  EXPECT_EQ(relay.GetPropertyDataSize(kClient, 0, nullptr), sizeof(uint32_t));
  const uint32_t one = 1;
  relay.SetPropertyData(kClient, 0, nullptr, sizeof(one), &one);
  EXPECT_EQ(mTarget.mValue, 1u);
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  relay.GetPropertyData(kClient, 0, nullptr, size, &value);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(relay.GetDescription(), "[ addr: " + ox::ObjectAddressText(&relay) +
                                        "; client addr: [mute/glob/0]; target addr: [mute/inpt/0]; target obj: [ target ] ]");
  // The line is logged on construction when the target lacks the address or is null, as two tests
  // below expect.
  EXPECT_FALSE(mSink.FindContaining("invalid relay object target").has_value());
}

TEST_F(RelayObjectTest, AnotherAddressOrARefusedWriteFails) {
  ox::RelayObject relay(kClient, kTargetAddress, &mTarget);
  // Exact comparison: the target's own address and a wildcard are other addresses too.
  for (const CorvailPropertyAddress& other : {kTargetAddress, Addr("mute", "****"), Addr("mute", "glob", 1)}) {
    // The helper's checks are the same for all three addresses, so the trace tells which one
    // failed.
    SCOPED_TRACE(ox::PropertyAddressToString(other));
    ExpectNotServed(relay, other);
  }
  EXPECT_TRUE(mSink.FindContaining("invalid property address [mute/inpt/0]").has_value());

  // Now the address is right and just the permission is missing, so the status changes from
  // unknown property to unsupported operation. The value stays 0 because the refusal comes before
  // the target's setter, which would have stored 1.
  mTarget.mSettable = false;
  const uint32_t one = 1;
  EXPECT_EQ(StatusOf([&] { relay.SetPropertyData(kClient, 0, nullptr, sizeof(one), &one); }),
            kCorvailHardwareUnsupportedOperationError);
  EXPECT_TRUE(mSink.FindContaining("property [mute/glob/0] is read-only").has_value());
  EXPECT_EQ(mTarget.mValue, 0u);
}

TEST_F(RelayObjectTest, ATargetWithoutItsAddressFailsWithItsOwnError) {
  // Declared before the relay so that it outlives it.
  Target other(Addr("volm"));
  ox::RelayObject relay(kClient, kTargetAddress, &other);
  EXPECT_TRUE(mSink.FindContaining("invalid relay object target. target: ").has_value());
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  // The mismatch is logged on construction but does not disable the relay: the read is still
  // passed on, and the target's own exception comes back unchanged.
  EXPECT_EQ(StatusOf([&] { relay.GetPropertyData(kClient, 0, nullptr, size, &value); }), kCorvailHardwareBadObjectError);
}

TEST_F(RelayObjectTest, ANullTargetAnswersAsForAnAddressItDoesNotHave) {
  ox::RelayObject relay(kClient, kTargetAddress, nullptr);
  EXPECT_TRUE(mSink.FindContaining("invalid relay object target. target: ").has_value());
  ExpectNotServed(relay, kClient);
  // Registration without a target is refused by returning false, not by throwing.
  EXPECT_FALSE(relay.RegisterRelayedListener(kClient, Client, nullptr));
  EXPECT_EQ(relay.GetDescription().find("target obj"), std::string::npos);
}

TEST_F(RelayObjectTest, TheTargetCarriesOneListenerForAllClients) {
  ox::RelayObject relay(kClient, kTargetAddress, &mTarget);
  int first = 0;
  int second = 0;
  // Clients register under the relay's client address; the target's address is refused although
  // the relay uses it itself.
  EXPECT_FALSE(relay.RegisterRelayedListener(kTargetAddress, Client, &first));
  EXPECT_TRUE(relay.RegisterRelayedListener(kClient, Client, &first));
  EXPECT_TRUE(relay.RegisterRelayedListener(kClient, Client, &second));
  // Two clients are registered, but the target holds a single entry, the relay's own.
  EXPECT_EQ(mTarget.mListeners.size(), 1u);

  // Only a report of the target address itself, from the target, reaches the clients, each with
  // its own address and data.
  mTarget.Report({Addr("volm", "inpt"), Addr("mute", "****")});
  EXPECT_TRUE(gHeard.empty());
  // The address is right here, but the sender is null and not the target, so the call returns 0
  // and reaches nobody.
  EXPECT_EQ(ox::RelayObject::RelayListener(nullptr, 1, &kTargetAddress, &relay), 0);
  EXPECT_TRUE(gHeard.empty());
  mTarget.Report({Addr("volm", "inpt"), kTargetAddress});
  // One matching address times two clients gives two entries; volm adds none.
  ASSERT_EQ(gHeard.size(), 2u);
  EXPECT_TRUE(Same(gHeard[0].address, kClient));
  EXPECT_EQ(gHeard[0].data, &first);
  EXPECT_EQ(gHeard[1].data, &second);

  EXPECT_TRUE(relay.UnregisterRelayedListener(kClient, Client, &first));
  // The relay's listener stays on the target as long as one client is left.
  EXPECT_EQ(mTarget.mListeners.size(), 1u);
  gHeard.clear();
  mTarget.Report({kTargetAddress});
  ASSERT_EQ(gHeard.size(), 1u);
  EXPECT_EQ(gHeard[0].data, &second);

  EXPECT_TRUE(relay.UnregisterRelayedListener(kClient, Client, &second));
  // The last client to leave takes the relay's listener with it. A further removal finds nothing
  // and returns false.
  EXPECT_TRUE(mTarget.mListeners.empty());
  EXPECT_FALSE(relay.UnregisterRelayedListener(kClient, Client, &second));
}

TEST_F(RelayObjectTest, ARefusingTargetKeepsNoClient) {
  ox::RelayObject relay(kClient, kTargetAddress, &mTarget);
  mTarget.mRefuses = true;
  int client = 0;
  EXPECT_FALSE(relay.RegisterRelayedListener(kClient, Client, &client));
  // Nothing was kept: the same client is not a duplicate, and there is nothing to remove.
  EXPECT_FALSE(relay.UnregisterRelayedListener(kClient, Client, &client));
  mTarget.mRefuses = false;
  EXPECT_TRUE(relay.RegisterRelayedListener(kClient, Client, &client));
  // A duplicate throws, unlike a refusal by the target, which returns false. The throw also proves
  // that the registration just before was kept.
  EXPECT_THROW(relay.RegisterRelayedListener(kClient, Client, &client), std::logic_error);
}

TEST_F(RelayObjectTest, ARelayThatGoesTakesItsListenerOffTheTarget) {
  int client = 0;
  {
    ox::RelayObject relay(kClient, kTargetAddress, &mTarget);
    // The client is still registered when the block ends, so it is the relay's destruction that
    // must clear the target. An entry left behind would make the report below call into a relay
    // that is gone.
    ASSERT_TRUE(relay.RegisterRelayedListener(kClient, Client, &client));
  }
  EXPECT_TRUE(mTarget.mListeners.empty());
  mTarget.Report({kTargetAddress});
  EXPECT_TRUE(gHeard.empty());
}

}  // namespace
