/*
 * Checks the managed instance from two sides: what it returns and caches, and which calls and
 * property writes get through to the unit behind it. Make asks the test support for an instance
 * together with its unit, so a test can act through one and read counters or stored formats from
 * the other. The unit can be told to refuse an operation, which shows what state a failure leaves
 * behind. Errors from the unit come back as status codes, while bad bus indexes and scopes are
 * thrown as exceptions. Instances made this way are registered with the process-wide manager and
 * must be destroyed there by ID.
 */
#include <gtest/gtest.h>

#include "DSPTestSupport.h"
#include "dsp/DSPProcessorManagedInstance.h"
#include "dsp/DSPProcessorManager.h"
#include "fennick/QBString.h"

namespace {

using Call = mirelon::Unit::Call;
using ox::VLStreamBasicDescription;

class ManagedInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpDSPTests(); }
  void TearDown() override {
    // The check matters because a test may never call Make, or may have cleared `made` after
    // destroying its instances by hand.
    if (made.instance) ox::DSPProcessorManager::Instance().DestroyDSPProcessorInstance(made.instance->GetInstanceID());
  }
  // Replaces `made` without destroying what it held, so a test that calls this more than once must
  // run TearDown in between or the earlier instance stays registered with the manager.
  void Make(uint32_t inputs = 1, uint32_t outputs = 1, const mirelon::Unit::Options& options = {},
            const CorvailStreamBasicDescription& format = mirelon::FloatFormat(44100.0, 2)) {
    made = oxtest::MakeInstance(oxtest::PassThrough(inputs, outputs, format, options));
  }
  ox::IDSPProcessorManagedInstance& instance() { return *made.instance; }
  mirelon::Unit& unit() { return *made.unit; }

  oxtest::MadeInstance made;
};

// The instance keeps its own initialised mark and calls the unit only when that mark would change.
// A new instance starts unmarked, so the first Uninitialize succeeds without reaching the unit.
TEST_F(ManagedInstanceTest, InitialisationReachesTheUnitOnlyWhenTheMarkChanges) {
  Make();
  logging::CaptureSink sink;
  EXPECT_EQ(instance().Uninitialize(), 0);
  EXPECT_EQ(unit().CallCount(Call::Uninitialize), 0u);
  EXPECT_EQ(instance().Initialize(), 0);
  EXPECT_EQ(instance().Initialize(), 0);
  EXPECT_EQ(unit().CallCount(Call::Initialize), 1u);
  EXPECT_TRUE(sink.FindContaining("Skipping initialization because the MR is already initialized."));
  EXPECT_EQ(instance().Uninitialize(), 0);
  EXPECT_FALSE(unit().IsInitialized());

  unit().RefuseInitialize(kMirelonErr_FailedInitialization);
  // The unit's error code is returned as it is, and the log prints it as a decimal number beside
  // the type code.
  EXPECT_EQ(instance().Initialize(), kMirelonErr_FailedInitialization);
  EXPECT_TRUE(sink.FindContaining("Processor initialization of type 'tmst' failed with error: -10875"));
  unit().RefuseInitialize(0);
  EXPECT_EQ(instance().Initialize(), 0);  // still uninitialised after the failure, so it calls again
  // Three calls reached the unit: the first success, the refused attempt and the retry. The
  // repeated Initialize near the top added none.
  EXPECT_EQ(unit().CallCount(Call::Initialize), 3u);
}

// A new slice size takes the unit through uninitialise, property write and initialise. A size
// equal to the stored one returns early and touches nothing.
TEST_F(ManagedInstanceTest, SliceSizeChangesReinitialiseTheUnitInPlace) {
  Make();
  // 4096 is the size a new instance already has, so this is the early return.
  EXPECT_EQ(instance().SetMaximumFramesPerSlice(4096), 0);
  EXPECT_EQ(unit().CallCount(Call::Uninitialize), 0u);
  EXPECT_EQ(instance().SetMaximumFramesPerSlice(512), 0);
  EXPECT_EQ(unit().MaximumFramesPerSlice(), 512u);
  EXPECT_TRUE(unit().IsInitialized());
  EXPECT_EQ(instance().Initialize(), 0);  // the mark was never set: Initialize still calls the unit
  // One call came from the change to 512 and one from the explicit Initialize, because the
  // reinitialisation goes past the instance's own mark.
  EXPECT_EQ(unit().CallCount(Call::Initialize), 2u);

  unit().RefuseProperty(kMirelonProperty_MaximumFramesPerSlice, kMirelonErr_InvalidPropertyValue);
  EXPECT_EQ(instance().SetMaximumFramesPerSlice(256), kMirelonErr_InvalidPropertyValue);
  // The refused write comes after the unit was uninitialised, and the failure path does not
  // initialise it again. A caller that gets this error holds a unit that is not ready to process.
  EXPECT_FALSE(unit().IsInitialized());
  unit().RefuseProperty(0xFFFFFFFFu, 0);
  EXPECT_EQ(instance().SetMaximumFramesPerSlice(512), 0);  // the stored value did not move
  // The changes to 512 and 256 each uninitialised the unit once. The last request for 512 matched
  // the stored value and added nothing.
  EXPECT_EQ(unit().CallCount(Call::Uninitialize), 2u);
}

TEST_F(ManagedInstanceTest, BusFormatsSkipEquivalentFormatsAndKeepFixedChannelCounts) {
  Make();
  const VLStreamBasicDescription stereo48 = mirelon::FloatFormat(48000.0, 2);
  ASSERT_EQ(instance().SetBusFormat(kMirelonScope_Input, 0, stereo48), 0);
  // Taken after the 48000 Hz write, so the next comparison measures the wildcard call alone.
  const uint32_t writes = unit().WritesOf(kMirelonProperty_StreamFormat);
  VLStreamBasicDescription wildcard = stereo48;
  // Zero fields match anything, so this format counts as equal to the stored one and causes no
  // write.
  wildcard.mBytesPerPacket = wildcard.mFramesPerPacket = 0;
  EXPECT_EQ(instance().SetBusFormat(kMirelonScope_Input, 0, wildcard), 0);
  EXPECT_EQ(unit().WritesOf(kMirelonProperty_StreamFormat), writes);

  // Setting a channel count also marks the bus as fixed, and later formats then have their channel
  // count overridden by it.
  ASSERT_EQ(instance().SetBusChannelCount(kMirelonScope_Output, 0, 1), 0);
  bool fixed = false;
  ASSERT_EQ(instance().HasStaticChannelCountForBus(kMirelonScope_Output, 0, &fixed), 0);
  EXPECT_TRUE(fixed);
  // Same rate, ID and flags: nothing to do even with another channel count.
  const uint32_t afterFix = unit().WritesOf(kMirelonProperty_StreamFormat);
  EXPECT_EQ(instance().SetBusFormat(kMirelonScope_Output, 0, mirelon::FloatFormat(44100.0, 6)), 0);
  EXPECT_EQ(unit().WritesOf(kMirelonProperty_StreamFormat), afterFix);
  // A fixed 1-channel bus given 2 interleaved channels writes 1 channel.
  ASSERT_EQ(instance().SetBusFormat(kMirelonScope_Output, 0, mirelon::FloatFormat(48000.0, 2, true)), 0);
  EXPECT_EQ(unit().Format(kMirelonScope_Output, 0).mChannelsPerFrame, 1u);
  EXPECT_EQ(unit().Format(kMirelonScope_Output, 0).mSampleRate, 48000.0);
  EXPECT_EQ(instance().GetBusFormat(kMirelonScope_Output, 0).mFormat.mChannelsPerFrame, 1u);

  // A refused format stays in the cache.
  unit().RefuseFormats(true);
  logging::CaptureSink sink;
  EXPECT_EQ(instance().SetBusFormat(kMirelonScope_Input, 0, mirelon::FloatFormat(96000.0, 2)),
            kMirelonErr_FormatNotSupported);
  EXPECT_EQ(instance().GetBusFormat(kMirelonScope_Input, 0).mFormat.mSampleRate, 96000.0);
  EXPECT_TRUE(sink.FindContaining("DSP (tmst) format setup failed with error: (-10868)"));
  // There is one input bus, so index 1 is out of range and is reported by an exception, not a
  // status code.
  EXPECT_THROW(instance().SetBusFormat(kMirelonScope_Input, 1, stereo48), std::out_of_range);
}

// Setting a bus count reads the formats back from the unit and drops the fixed marks, so a caller
// that relies on a fixed channel count must set it again afterwards.
TEST_F(ManagedInstanceTest, BusCountsReloadTheCacheAndClearFixedMarks) {
  mirelon::Unit::Options options;
  options.inputCountWritable = true;
  Make(1, 1, options);
  ASSERT_EQ(instance().SetBusChannelCount(kMirelonScope_Input, 0, 2), 0);  // already 2: marked, no unit call
  EXPECT_EQ(unit().WritesOf(kMirelonProperty_StreamFormat), 0u);
  ASSERT_EQ(instance().SetBusCount(kMirelonScope_Input, 3), 0);
  uint32_t count = 0;
  ASSERT_EQ(instance().GetBusCount(kMirelonScope_Input, &count), 0);
  EXPECT_EQ(count, 3u);
  // Bus 2 exists only after the change to 3, so reading its format shows that the cache grew along
  // with the unit.
  EXPECT_EQ(instance().GetBusFormat(kMirelonScope_Input, 2).mFormat.mChannelsPerFrame, 2u);
  // Starts as true so that the false checked below must come from the call.
  bool fixed = true;
  ASSERT_EQ(instance().HasStaticChannelCountForBus(kMirelonScope_Input, 0, &fixed), 0);
  EXPECT_FALSE(fixed);
  // Not writable: no error, the cache reloaded all the same.
  EXPECT_EQ(instance().SetBusCount(kMirelonScope_Output, 4), 0);
  // The single write is the input change to 3. The output request returned 0 without being sent to
  // the unit, so a zero status does not prove that the count changed.
  EXPECT_EQ(unit().WritesOf(kMirelonProperty_ElementCount), 1u);
  EXPECT_THROW(instance().SetBusChannelCount(kMirelonScope_Input, 3, 1), std::out_of_range);
}

TEST_F(ManagedInstanceTest, ChannelCountsForBusFollowTheInterleaving) {
  // Eight interleaved channels share one buffer and count as 1, while eight separate ones count as
  // 8.
  const struct { bool interleaved; uint32_t expected; } cases[] = {{true, 1}, {false, 8}};
  for (const auto& c : cases) {
    Make(1, 1, {}, mirelon::FloatFormat(48000.0, 8, c.interleaved));
    uint32_t count = 0;
    ASSERT_EQ(instance().GetChannelCountForBus(kMirelonScope_Output, 0, &count), 0);
    EXPECT_EQ(count, c.expected);
    // Destroys this round's instance before Make replaces it.
    TearDown();
  }
  // Emptied so that the TearDown run by gtest does not destroy the same ID a second time.
  made = {};
}

TEST_F(ManagedInstanceTest, LatencyInFramesRoundsUpAtTheInputRate) {
  // One millisecond at 44100 Hz is 44.1 frames, which rounds up to 45. At 48000 Hz it is exactly
  // 48 and gains no extra frame.
  const struct { double rate; uint32_t frames; } cases[] = {{44100.0, 45}, {48000.0, 48}};
  for (const auto& c : cases) {
    mirelon::Unit::Options options;
    options.latencySeconds = 0.001;
    Make(1, 1, options, mirelon::FloatFormat(c.rate, 2));
    EXPECT_EQ(instance().GetLatencyFrames(), c.frames);
    EXPECT_DOUBLE_EQ(instance().GetLatencySeconds(), 0.001);
    TearDown();
  }
  made = {};
}

// With no bypass property on the unit, the instance reports itself active, and trying to switch it
// off returns the unit's error and changes nothing.
TEST_F(ManagedInstanceTest, ActivityIsTheUnitsBypass) {
  mirelon::Unit::Options options;
  options.hasBypass = false;
  Make(1, 1, options);
  EXPECT_TRUE(instance().IsActive());
  EXPECT_EQ(instance().SetActive(false), kMirelonErr_InvalidProperty);
  EXPECT_TRUE(instance().IsActive());
}

TEST_F(ManagedInstanceTest, PresetsAndClassInfoGoToTheUnit) {
  Make();
  ASSERT_EQ(instance().SetPresetNumber(7), 0);
  int32_t number = 0;
  ASSERT_EQ(instance().GetPresetNumber(&number), 0);
  EXPECT_EQ(number, 7);
  QBStringRef info = QBStringCreateWithCString(kQBAllocatorDefault, "info", kQBStringEncodingUTF8);
  ASSERT_EQ(instance().SetClassInfo(info), 0);
  QBPropertyListRef back = nullptr;
  uint32_t size = sizeof back;
  ASSERT_EQ(instance().GetProperty(kMirelonProperty_ClassInfo, &back, &size, 0, 0), 0);
  EXPECT_EQ(back, info);
  // The read hands out a reference of its own, so it is released separately from `info` although
  // both point to the same object.
  QBRelease(back);
  QBRelease(info);
}

// The name is what follows the colon, with the spaces around it removed. Without a colon the whole
// text is used, and an empty name becomes "unknown".
TEST_F(ManagedInstanceTest, NamesComeFromTheComponentName) {
  const struct { const char* full; const char* expected; } cases[] = {
      {"Maker:  Unit ", "Unit"}, {"NoColonHere", "NoColonHere"}, {"", "unknown"}};
  for (const auto& c : cases) {
    MirelonComponent component = mirelon::RegisterComponent(
        mirelon::EffectDescription(corvail::FourCC("name")), c.full, oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100, 2)));
    ox::VLMirelon wrapper(component);
    // Built directly around the wrapper, not through the manager, so there is nothing for TearDown
    // to destroy. The wrapper is declared first and therefore outlives the instance.
    ox::DSPProcessorManagedInstance named(99, wrapper, false, false);
    QBStringRef name = named.CopyName();
    char text[64] = "";
    QBStringGetCString(name, text, sizeof text, kQBStringEncodingUTF8);
    EXPECT_STREQ(text, c.expected);
    QBRelease(name);
    mirelon::UnregisterComponent(component);
  }
}

TEST_F(ManagedInstanceTest, BusOperationsRefuseTheGlobalScope) {
  Make();
  uint32_t count = 0;
  try {
    instance().GetBusCount(kMirelonScope_Global, &count);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "inScope must be kMirelonScope_Output or kMirelonScope_Input");
  }
  // Scopes 0 and 3 are refused in the same way, which shows that the check covers more than one
  // operation and value.
  EXPECT_THROW(instance().GetBusFormat(0, 0), std::invalid_argument);
  EXPECT_THROW(instance().SetBusChannelCount(3, 0, 1), std::invalid_argument);
}

}  // namespace
