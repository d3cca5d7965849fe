/*
 * Exercises the process-wide manager: creating instances by type, reaching them by ID, passing
 * parameters and properties on to them, and destroying them. The tests share one manager and its
 * instance table, so they work with the IDs they are given and do not expect particular numbers.
 * Look-ups of an unknown type or ID throw, whereas destroying an unknown ID returns 0 and only
 * logs. The last test runs creation, destruction and look-up at the same time on several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "DSPTestSupport.h"
#include "dsp/DSPProcessorManager.h"

namespace {

using ox::DSPProcessorManager;

class DSPProcessorManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpDSPTests(); }
  // Members are initialised before gtest calls SetUp, so the set-up has to run here as well, ahead
  // of the first Instance() call. It therefore runs twice for a test and must tolerate being
  // repeated.
  DSPProcessorManager& manager = (oxtest::SetUpDSPTests(), DSPProcessorManager::Instance());
};

// A refused creation must leave the list of types as it was, which the counts taken before and
// after confirm.
TEST_F(DSPProcessorManagerTest, UnknownTypesAndIDsAreRefusedAndChangeNothing) {
  uint64_t before = 0, after = 0;
  manager.GetNumberOfDSPProcessorTypes(before);
  logging::CaptureSink sink;
  try {
    manager.CreateDSPProcessorInstance(corvail::FourCC("xxxx"), 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to instantiate DSPProcessor. Type ID %s not found.");
  }
  EXPECT_TRUE(sink.FindContaining("[component is NULL]: \"Unable to instantiate DSPProcessor. Type ID xxxx not found.\""));
  manager.GetNumberOfDSPProcessorTypes(after);
  EXPECT_EQ(before, after);

  // An ID nobody holds: every ID-addressed operation throws, and a destroy still finds nothing.
  const uint32_t unknown = 0xFFFFFFF0u;
  float value = 0;
  ox::DSPProcessorType type = 0;
  try {
    manager.GetDSPParameter(unknown, 0, value, 0, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to find instance.");
  }
  EXPECT_THROW(manager.GetDSPProcessorInstanceType(unknown, type), std::runtime_error);
  EXPECT_THROW(manager.IsDSPProcessorActive(unknown), std::runtime_error);
  // Unlike the look-ups above, destroying an unknown ID reports success, and the log line is the
  // only sign that nothing was removed.
  EXPECT_EQ(manager.DestroyDSPProcessorInstance(unknown), 0);
  EXPECT_TRUE(sink.FindContaining("ASSERTION FAILURE: \"Tried to remove an instance that is not in the map\""));
}

TEST_F(DSPProcessorManagerTest, InstancesAreSetUpAndReachableByIDUntilDestroyedTwice) {
  auto instance = manager.CreateDSPProcessorInstance(mirelon::kVolumeSubType, ox::kDSPProcessorFlag_Enhancement);
  const uint32_t id = instance->GetInstanceID();
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(instance->IsEnhancementProcessor());
  EXPECT_FALSE(instance->SupportsProcessMultiple());
  // Support for processing several buses at once depends on the type: the mixer has it and the
  // volume unit does not.
  EXPECT_TRUE(manager.CreateDSPProcessorInstance(mirelon::kMixerSubType, 2)->SupportsProcessMultiple());

  // `value` starts at 1 so that the 0 expected below must have been read from the unit. Creation
  // itself switches off output buffer allocation and sets the slice size to 4096.
  uint32_t value = 1, size = 4;
  ASSERT_EQ(instance->GetProperty(kMirelonProperty_ShouldAllocateBuffer, &value, &size, kMirelonScope_Output, 0), 0);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(instance->GetProperty(kMirelonProperty_MaximumFramesPerSlice, &value, &size, kMirelonScope_Global, 0), 0);
  EXPECT_EQ(value, 4096u);
  EXPECT_EQ(instance->GetBusFormat(kMirelonScope_Input, 0).mFormat.mChannelsPerFrame, 2u);

  ox::DSPProcessorType type = 0;
  ASSERT_EQ(manager.GetDSPProcessorInstanceType(id, type), 0);
  EXPECT_EQ(type, mirelon::kVolumeSubType);
  ASSERT_EQ(manager.SetDSPParameter(id, mirelon::kVolumeParameter_Gain, 0, 0, 0.5f), 0);
  float gain = 0;
  ASSERT_EQ(manager.GetDSPParameter(id, mirelon::kVolumeParameter_Gain, gain, 0, 0), 0);
  EXPECT_FLOAT_EQ(gain, 0.5f);
  ASSERT_EQ(manager.SetDSPProcessorActive(id, false), 0);
  EXPECT_FALSE(manager.IsDSPProcessorActive(id));
  // Activity and the bypass property are one switch seen from two sides: deactivating through the
  // manager is undone by writing bypass 0 as a plain property.
  const uint32_t bypass = 0;
  ASSERT_EQ(manager.SetDSPProperty(id, kMirelonProperty_BypassEffect, &bypass, 4), 0);
  EXPECT_TRUE(manager.IsDSPProcessorActive(id));

  logging::CaptureSink sink;
  EXPECT_EQ(manager.DestroyDSPProcessorInstance(id), 0);
  EXPECT_FALSE(sink.FindContaining("Tried to remove an instance"));
  // The ID stops working as soon as the manager lets go, even though `instance` still holds the
  // object.
  EXPECT_THROW(manager.IsDSPProcessorActive(id), std::runtime_error);
  EXPECT_EQ(manager.DestroyDSPProcessorInstance(id), 0);
  EXPECT_TRUE(sink.FindContaining("Tried to remove an instance that is not in the map"));
  // The chain's reference keeps the instance alive after the manager let go.
  EXPECT_EQ(instance->GetInstanceID(), id);
}

TEST_F(DSPProcessorManagerTest, SetDSPPropertyAlwaysAddressesTheGlobalScope) {
  oxtest::MadeInstance made = oxtest::MakeInstance(oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)));
  const uint32_t bypass = 1;
  ASSERT_EQ(DSPProcessorManager::Instance().SetDSPProperty(made.instance->GetInstanceID(), kMirelonProperty_BypassEffect,
                                                           &bypass, 4), 0);
  // Creation may have written properties of its own, so only the last entry is examined. The check
  // for an empty list comes first because back() on an empty vector is undefined.
  const auto writes = made.unit->PropertyWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().propertyID, kMirelonProperty_BypassEffect);
  EXPECT_EQ(writes.back().scope, kMirelonScope_Global);
  EXPECT_EQ(writes.back().element, 0u);
}

// Two kinds of failure are kept apart. If a unit exists but its set-up fails, the caller still
// gets a registered instance, while a maker that yields no unit makes the creation throw.
TEST_F(DSPProcessorManagerTest, AFailedSetUpStillRegistersAndAFailedCreationThrows) {
  logging::CaptureSink sink;
  oxtest::MadeInstance made = oxtest::MakeInstance([] {
    auto unit = oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2))();
    // Refusing the slice size stops the set-up before the bus formats are loaded, which is why
    // even input bus 0 is out of range below.
    unit->RefuseProperty(kMirelonProperty_MaximumFramesPerSlice, kMirelonErr_InvalidPropertyValue);
    return unit;
  });
  ASSERT_NE(made.instance, nullptr);
  EXPECT_TRUE(sink.FindContaining("FailIf failed, goto Exit"));
  EXPECT_TRUE(sink.FindContaining("Error while constructing the DSP instance"));
  EXPECT_THROW(made.instance->GetBusFormat(kMirelonScope_Input, 0), std::out_of_range);  // caches never loaded
  ox::DSPProcessorType type = 0;
  EXPECT_EQ(manager.GetDSPProcessorInstanceType(made.instance->GetInstanceID(), type), 0);
  // The fixture has no TearDown, so the instance is removed from the shared manager here.
  manager.DestroyDSPProcessorInstance(made.instance->GetInstanceID());

  oxtest::SetUnitMaker(oxtest::kTestSubType, [] { return std::unique_ptr<mirelon::Unit>(); });
  try {
    manager.CreateDSPProcessorInstance(oxtest::kTestSubType, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to instantiate DSPProcessor. Creation routine failed.");
  }
  // The maker is kept outside the test, so it is reset to keep later tests from getting the one
  // that returns nothing.
  oxtest::SetUnitMaker(oxtest::kTestSubType, nullptr);
}

// The instance table is shared by chain building, volume commands and bridge requests.
TEST_F(DSPProcessorManagerTest, CreationDestructionAndLookUpsRaceSafely) {
  std::atomic<uint32_t> lastID{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  // Each creating thread appends to its own vector, so no lock is needed, and the vectors are read
  // only after those threads have been joined.
  std::vector<uint32_t> ids[3];
  for (int t = 0; t < 3; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        auto instance = manager.CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
        ids[t].push_back(instance->GetInstanceID());
        lastID.store(instance->GetInstanceID());
        manager.DestroyDSPProcessorInstance(instance->GetInstanceID());
      }
    });
  }
  std::thread reader([&] {
    while (!done.load()) {
      // The ID may still be the initial 0 or may already be destroyed, so an exception is a normal
      // result here. What matters is that the look-up stays sound while the table changes.
      try {
        float gain = 0;
        manager.GetDSPParameter(lastID.load(), mirelon::kVolumeParameter_Gain, gain, 0, 0);
      } catch (const std::runtime_error&) {
      }
    }
  });
  for (auto& t : threads) t.join();
  // Set only after the creating threads have finished, so the reader runs against them to the end.
  // Joining the reader before this would never return.
  done.store(true);
  reader.join();
  std::set<uint32_t> unique;
  for (const auto& list : ids) unique.insert(list.begin(), list.end());
  // Three threads with 300 creations each make 900 IDs, and a smaller set would mean that two
  // instances had shared one.
  EXPECT_EQ(unique.size(), 900u);
}

}  // namespace
