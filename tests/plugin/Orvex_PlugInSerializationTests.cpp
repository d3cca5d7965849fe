// The serialization context and the speech-detection policy of a loaded plug-in, and the host's
// serializer that writes the plug-in's internal updates back to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PlugInPropertyTestSupport.h"
#include "TestSerializer.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace {

using namespace propertytest;
using plugintest::Logged;

// Exercises the plug-in's serializer context ('srzl') and its speech-detection policy ('spde')
// through property reads and writes. A policy write only queues a command: the value read back
// changes when that command runs, and commands need a valid context to be dispatched to. Two cases
// supply a test serializer that holds its commands, so each stage can be inspected. The last
// connects the host's serializer and follows the tokens it writes back to the commands they claim.
const char* const kRemove = "Generic route update command: Remove alt OXT from disable policy";
const char* const kAdd = "Generic route update command: Add alt OXT from disable policy";

class SerializationContext : public PlugInProperties {
 protected:
  // The block starts as ones, so a result of {0, 0} proves that the property wrote both words and
  // did not merely leave the buffer alone.
  std::vector<uint64_t> GetContext() {
    uint64_t block[2] = {1, 1};
    uint32_t size = sizeof(block);
    EXPECT_EQ(Get(Addr("srzl"), size, block), 0);
    return {block[0], block[1]};
  }
  CorvailStatus SetContext(uint64_t inHandle, uint64_t inWord) {
    const uint64_t block[2] = {inHandle, inWord};
    return Set(Addr("srzl"), sizeof(block), block);
  }
  // The descriptions of the commands a serializer that keeps them was handed.
  static std::vector<std::string> Descriptions(oxtest::TestSerializer& inSerializer) {
    std::vector<std::string> texts;
    for (const auto& command : inSerializer.Take()) texts.push_back(command->Description());
    return texts;
  }
  static size_t Count(const std::vector<std::string>& inTexts, const char* inText) {
    return static_cast<size_t>(std::count(inTexts.begin(), inTexts.end(), inText));
  }
};

TEST_F(SerializationContext, TheContextTakesOnlyASerializerTheHostIssued) {
  EXPECT_EQ(GetContext(), (std::vector<uint64_t>{0, 0}));
  const uint64_t unknown = 0x1234567812345678ull;
  // A refused handle must leave the whole pair untouched: the 5 sent with it is not stored either.
  EXPECT_EQ(SetContext(unknown, 5), kNope);
  EXPECT_EQ(GetContext(), (std::vector<uint64_t>{0, 0}));
  EXPECT_FALSE(Logged(mSink, "SerializationContext is ready. Allowing all devices"));

  oxtest::TestSerializer serializer;
  // Holding the commands keeps them from running inside the property write.
  serializer.mRunAtOnce = false;
  ASSERT_EQ(SetContext(serializer.GetHandle(), 0x77), 0);
  EXPECT_EQ(GetContext(), (std::vector<uint64_t>{serializer.GetHandle(), 0x77}));
  EXPECT_TRUE(ox::SystemSettingsManager_Kelvane::GetInstance().IsSerializationContextValid());
  EXPECT_TRUE(Logged(mSink, "SerializationContext is ready. Allowing all devices"));
  // No serializer: stored, nothing valid to dispatch to, the devices still all admitted.
  ASSERT_EQ(SetContext(0, 9), 0);
  EXPECT_EQ(GetContext(), (std::vector<uint64_t>{0, 9}));
  EXPECT_FALSE(ox::SystemSettingsManager_Kelvane::GetInstance().IsSerializationContextValid());
}

TEST_F(SerializationContext, APolicyChangeWaitsForTheContextAndTakesEffectWhenItRuns) {
  ASSERT_TRUE(mPlugIn->HasProperty(Addr("spde")));
  EXPECT_EQ(GetUInt32(Addr("spde")), 1u);
  // 256 is 0x00000100, stored little-endian as 00 01 00 00, so only a test of the first byte reads
  // it as 0. The write succeeds even though no context exists yet.
  ASSERT_EQ(SetUInt32(Addr("spde"), 256), 0);  // first byte 0: exclude
  EXPECT_EQ(GetUInt32(Addr("spde")), 1u);

  oxtest::TestSerializer serializer;
  serializer.mRunAtOnce = false;
  ASSERT_EQ(SetContext(serializer.GetHandle(), 0), 0);
  ASSERT_EQ(SetUInt32(Addr("spde"), 1), 0);
  std::vector<std::unique_ptr<ox::SystemSettingsCommand>> commands = serializer.Take();
  // These pointers borrow from the commands vector, which must outlive them.
  std::vector<ox::SystemSettingsCommand*> policy;
  for (const auto& command : commands) {
    if (command->Description() == kRemove || command->Description() == kAdd) policy.push_back(command.get());
  }
  // One command comes from the write of 256 made before the context existed, the other from the
  // write of 1 after it; other commands may be queued among them, hence the filter.
  ASSERT_EQ(policy.size(), 2u);
  EXPECT_EQ(policy[0]->Description(), kRemove);
  EXPECT_EQ(policy[1]->Description(), kAdd);
  EXPECT_EQ(GetUInt32(Addr("spde")), 1u);  // nothing ran yet

  try {
    policy[0]->Execute();
  } catch (const std::exception&) {
    // The route in force may not re-route here; the policy has changed before that.
  }
  // Only the removal has run; the queued add has not, so the policy reads 0 and not 1.
  EXPECT_EQ(GetUInt32(Addr("spde")), 0u);
}

TEST_F(SerializationContext, TheHostSerializerWritesEachUpdateTokenInOrder) {
  ASSERT_EQ(mHost->ConnectSerializer(mPlugInID), 0);
  const std::vector<uint64_t> context = GetContext();
  EXPECT_TRUE(CorvailSerializerIsValid(context[0]));
  EXPECT_EQ(context[1], 0u);

  ASSERT_EQ(SetUInt32(Addr("spde"), 0), 0);
  ASSERT_EQ(SetUInt32(Addr("spde"), 1), 0);
  // The updates are written asynchronously, so the list is complete only after this wait.
  mHost->WaitForSerializer(mPlugInID);
  std::vector<UpdateWrite> writes = Started().UpdateWrites();
  // Connecting may already have caused other updates, so only a minimum is required and the checks
  // count from the end.
  ASSERT_GE(writes.size(), 2u);
  // The two policy commands are the last two, each claimed by its own token, in order.
  const UpdateWrite& first = writes[writes.size() - 2];
  const UpdateWrite& second = writes.back();
  EXPECT_LT(first.mToken, second.mToken);
  for (const UpdateWrite& write : {first, second}) {
    EXPECT_NE(write.mToken, 0u);
    EXPECT_EQ(write.mRequestSize, 8u);
    EXPECT_TRUE(write.mHasReplySlot);
    EXPECT_EQ(write.mReplySize, 8u);
  }
  ox::SystemSettingsManager_Kelvane& manager = ox::SystemSettingsManager_Kelvane::GetInstance();
  EXPECT_EQ(manager.ClaimSubmittedCommand(first.mToken)->Description(), kRemove);
  EXPECT_EQ(manager.ClaimSubmittedCommand(second.mToken)->Description(), kAdd);
  // Claiming hands a command over once: the same token finds nothing the second time.
  EXPECT_EQ(manager.ClaimSubmittedCommand(second.mToken), nullptr);
}

}  // namespace
