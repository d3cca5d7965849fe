// The manager is built once per process: its construction has a program of its own, run with
// the component set this test makes.
#include <gtest/gtest.h>

#include "DSPTestSupport.h"
#include "dsp/DSPProcessorManager.h"
#include "log/CaptureSink.h"

namespace {

using ox::DSPProcessorManager;

// Gets the handle needed to unregister a component that the test did not register itself.
MirelonComponent Find(uint32_t subType) {
  const MirelonComponentDescription d = mirelon::EffectDescription(subType);
  return MirelonComponentFindNext(nullptr, &d);
}

// Must be the first use of the manager in the process, since it depends on watching the
// construction fail and then succeed, and on no instance ID having been handed out.
TEST(DSPProcessorManagerStart, DuplicateComponentsFailTheBuildUntilTheyAreGoneThenTypesRunInCodeOrder) {
  oxtest::SetUpDSPTests();
  // Leave 'voli' of the built-ins and the two test kinds below.
  for (uint32_t builtIn : {mirelon::kFIRFilterSubType, mirelon::kLevelMeterSubType, mirelon::kMixerSubType,
                           oxtest::kTestSubType, oxtest::kGraphSubType}) {
    mirelon::UnregisterComponent(Find(builtIn));
  }
  const auto unit = oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2));
  mirelon::RegisterComponent(mirelon::EffectDescription(corvail::FourCC("spp3")), "Test: Speaker", unit);
  mirelon::RegisterComponent(mirelon::EffectDescription(corvail::FourCC("agc2")), "Test: Gain Control", unit);
  // The handle is kept because removing this one component is what lets the second construction
  // succeed.
  MirelonComponent duplicate =
      mirelon::RegisterComponent(mirelon::EffectDescription(mirelon::kVolumeSubType), "Test: Second Volume", unit);

  logging::CaptureSink sink;
  try {
    DSPProcessorManager::Instance();
    FAIL() << "a second 'voli' component must fail the construction";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Two different MirelonComponents were registered with the same Subtype IDs.");
  }
  EXPECT_TRUE(sink.FindContaining("EXCEPTION (std::logic_error)"));

  mirelon::UnregisterComponent(duplicate);
  // The exception left no half-built manager behind: this call constructs it afresh, and the next
  // one returns the same object.
  DSPProcessorManager& manager = DSPProcessorManager::Instance();
  EXPECT_EQ(&manager, &DSPProcessorManager::Instance());
  // A missing built-in is only logged. It does not stop the construction as a duplicate does.
  EXPECT_TRUE(sink.FindContaining("Failed to find an MirelonComponent of sub-type clsl."));

  uint64_t count = 0;
  ASSERT_EQ(manager.GetNumberOfDSPProcessorTypes(count), 0);
  ASSERT_EQ(count, 3u);
  // Sorted by the numeric value of the code, not by registration: 'spp3' was registered before
  // 'agc2' but comes after it.
  const uint32_t expected[] = {corvail::FourCC("agc2"), corvail::FourCC("spp3"), mirelon::kVolumeSubType};
  for (uint64_t i = 0; i < count; ++i) {
    ox::DSPProcessorType type = 0;
    ASSERT_EQ(manager.GetDSPProcessorTypeAtIndex(i, type), 0);
    EXPECT_EQ(type, expected[i]);
    MirelonComponentDescription description{};
    ASSERT_EQ(manager.GetDSPProcessorDescriptionAtIndex(i, description), 0);
    EXPECT_EQ(description.componentSubType, expected[i]);
  }
  ox::DSPProcessorType type = 0;
  // Three types give indexes 0 to 2, so 3 is the first one that throws.
  EXPECT_THROW(manager.GetDSPProcessorTypeAtIndex(3, type), std::out_of_range);

  // The first instances of the process get IDs 1, 2, 3.
  for (uint32_t id = 1; id <= 3; ++id) {
    EXPECT_EQ(manager.CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0)->GetInstanceID(), id);
  }
}

TEST(DSPProcessorManagerStart, InstanceIDsSkipZeroWhenTheyWrap) {
  // Adding one to 4294967295 would wrap to 0, so the sequence goes on at 1 and zero is never given
  // out as an ID.
  EXPECT_EQ(DSPProcessorManager::NextInstanceID(1), 2u);
  EXPECT_EQ(DSPProcessorManager::NextInstanceID(4294967294u), 4294967295u);
  EXPECT_EQ(DSPProcessorManager::NextInstanceID(4294967295u), 1u);
}

}  // namespace
