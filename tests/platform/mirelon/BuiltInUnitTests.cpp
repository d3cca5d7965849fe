/*
 * Checks the built-in units (volume, FIR filter, level meter, mixer and pass-through) by playing
 * small constant or impulse buffers through them and comparing samples with hand-computed results.
 * Most tests create a unit by sub-type through the component calls, configure it, initialise it
 * and then process; the order matters, because formats and impulse responses can be set only
 * before initialisation. The last test builds a unit object directly to look at its property
 * rules.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "MirelonTestSupport.h"
#include "mirelon/Unit.h"

namespace {

using mirelontest::Buffers;

// An instance of a built-in unit, disposed at the end.
class Instance {
 public:
  // Aborts on failure because gtest's ASSERT macros return from the function and cannot be used in
  // a constructor; going on would hand the tests a null unit.
  explicit Instance(uint32_t subType) {
    const MirelonComponentDescription d = mirelon::EffectDescription(subType);
    if (MirelonComponentInstanceNew(MirelonComponentFindNext(nullptr, &d), &mUnit) != 0) std::abort();
  }
  ~Instance() { MirelonComponentInstanceDispose(mUnit); }
  MirelonUnit operator*() const { return mUnit; }
  // Reaches the C++ object behind the handle, for the refusal switches and state queries that
  // tests use beside the public calls.
  mirelon::Unit& unit() const { return *mirelon::UnitOf(mUnit); }

 private:
  MirelonUnit mUnit = nullptr;
};

// Processes in place: the list is both input and output. The status is returned unchecked so that
// callers can also expect errors.
int32_t Process(MirelonUnit unit, CorvailBufferList* list, uint32_t frames) {
  const CorvailTimeStamp t = mirelontest::ZeroTime();
  uint32_t flags = kMirelonRenderAction_DoNotCheckRenderArgs;
  return MirelonUnitProcess(unit, &flags, &t, frames, list);
}

// Two non-interleaved float channels of `frames` frames, every sample `value`.
Buffers Stereo(uint32_t frames, float value) {
  // Two buffers of one channel each; the size is in bytes, four for every float sample.
  Buffers b(2, 1, frames * 4);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t f = 0; f < frames; ++f) b.Samples<float>(c)[f] = value;
  return b;
}

// '_swv' is in decibels, as the plug-in's volume commands write it.
TEST(BuiltInUnits, VolumePlaysItsGainInDecibels) {
  struct Case {
    float decibels;
    float stored;  // what the parameter reads back: the range is -120 to +12 dB
    float gain;
  };
  // The gain is 10^(dB/20), so -20 gives 0.1. Values outside the range are clamped first: 99 is
  // stored as 12 and plays at 3.9811, and -500 is stored as -120. The floor is an exception to the
  // formula, which would give 0.000001 there instead of 0.
  const Case cases[] = {
      {0.0f, 0.0f, 1.0f},           {-20.0f, -20.0f, 0.1f},  {-6.0206f, -6.0206f, 0.5f},
      {6.0206f, 6.0206f, 2.0f},     {99.0f, 12.0f, 3.9811f}, {-120.0f, -120.0f, 0.0f},
      {-500.0f, -120.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decibels);
    // A new unit for each case, so no gain carries over from the one before.
    Instance voli(mirelon::kVolumeSubType);
    ASSERT_EQ(MirelonUnitInitialize(*voli), 0);
    ASSERT_EQ(MirelonUnitSetParameter(*voli, mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, c.decibels, 0), 0);
    // Starts at a value that no case expects, so a read that left it untouched would fail.
    float stored = 1.0f;
    ASSERT_EQ(MirelonUnitGetParameter(*voli, mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, &stored), 0);
    EXPECT_FLOAT_EQ(stored, c.stored);
    Buffers b = Stereo(16, 0.5f);
    ASSERT_EQ(Process(*voli, &b, 16), 0);
    // With a gain of 3.9811 the result is about 1.99, so the unit must not clip at full scale.
    EXPECT_NEAR(b.F(0, 15), 0.5f * c.gain, 1e-4f);
    EXPECT_NEAR(b.F(1, 0), 0.5f * c.gain, 1e-4f);
    // The tolerance above would also accept 0.5 times 0.000001, so true silence needs an exact
    // comparison.
    if (c.gain == 0.0f) {
      // The floor is where the volume commands mute: silence, not a very quiet signal.
      EXPECT_EQ(b.F(0, 15), 0.0f);
      EXPECT_EQ(b.F(1, 0), 0.0f);
    }
  }
}

TEST(BuiltInUnits, VolumeScalesEverySampleUnlessBypassed) {
  Instance voli(mirelon::kVolumeSubType);
  ASSERT_EQ(MirelonUnitInitialize(*voli), 0);
  float gain = 1.0f;
  ASSERT_EQ(MirelonUnitGetParameter(*voli, mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, &gain), 0);
  EXPECT_EQ(gain, 0.0f) << "a new unit plays at unity";
  // -12.0412 dB is a factor of 0.25, which takes 0.8 to 0.2.
  ASSERT_EQ(MirelonUnitSetParameter(*voli, mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, -12.0412f, 0), 0);
  Buffers b = Stereo(16, 0.8f);
  ASSERT_EQ(Process(*voli, &b, 16), 0);
  EXPECT_NEAR(b.F(0, 15), 0.2f, 1e-5f);
  EXPECT_NEAR(b.F(1, 0), 0.2f, 1e-5f);

  const uint32_t bypass = 1;
  ASSERT_EQ(MirelonUnitSetProperty(*voli, kMirelonProperty_BypassEffect, kMirelonScope_Global, 0, &bypass, 4), 0);
  // The buffer already holds 0.2 from the previous pass. Bypassed, it stays there; a second
  // scaling would bring it down to 0.05.
  ASSERT_EQ(Process(*voli, &b, 16), 0);
  EXPECT_NEAR(b.F(0, 3), 0.2f, 1e-5f);

  // Unknown parameter, too many frames.
  EXPECT_EQ(MirelonUnitSetParameter(*voli, corvail::FourCC("nope"), kMirelonScope_Global, 0, 1.0f, 0),
            kMirelonErr_InvalidParameter);
  Buffers big = Stereo(2000, 0.1f);
  EXPECT_EQ(Process(*voli, &big, 2000), kMirelonErr_TooManyFramesToProcess);  // 1156 frames until told otherwise
}

TEST(BuiltInUnits, FormatsChangeOnlyWhileUninitialisedAndUnitsCanRefuse) {
  Instance voli(mirelon::kVolumeSubType);
  const CorvailStreamBasicDescription mono = mirelon::FloatFormat(48000.0, 1);
  ASSERT_EQ(MirelonUnitSetProperty(*voli, kMirelonProperty_StreamFormat, kMirelonScope_Input, 0, &mono, sizeof mono), 0);
  const CorvailStreamBasicDescription integer = mirelontest::IntegerFormat(48000.0, 2, 16, true);
  EXPECT_EQ(MirelonUnitSetProperty(*voli, kMirelonProperty_StreamFormat, kMirelonScope_Input, 0, &integer, sizeof integer),
            kMirelonErr_FormatNotSupported);
  // The format is one the unit has just accepted, so the error can only concern element 1, which
  // this unit lacks on its input side.
  EXPECT_EQ(MirelonUnitSetProperty(*voli, kMirelonProperty_StreamFormat, kMirelonScope_Input, 1, &mono, sizeof mono),
            kMirelonErr_InvalidElement);
  ASSERT_EQ(MirelonUnitInitialize(*voli), 0);
  // Same format and element as the accepted call above; only the initialised state differs.
  EXPECT_EQ(MirelonUnitSetProperty(*voli, kMirelonProperty_StreamFormat, kMirelonScope_Input, 0, &mono, sizeof mono),
            kMirelonErr_CannotDoInCurrentContext);
  // Has to come before the refusals below, or the format error would be the one for an initialised
  // unit.
  ASSERT_EQ(MirelonUnitUninitialize(*voli), 0);

  voli.unit().RefuseFormats(true);
  EXPECT_EQ(MirelonUnitSetProperty(*voli, kMirelonProperty_StreamFormat, kMirelonScope_Input, 0, &mono, sizeof mono),
            kMirelonErr_FormatNotSupported);
  // The status given here is what Initialize must return. The unit then stays uninitialised, and
  // processing is refused as well.
  voli.unit().RefuseInitialize(kMirelonErr_FailedInitialization);
  EXPECT_EQ(MirelonUnitInitialize(*voli), kMirelonErr_FailedInitialization);
  EXPECT_FALSE(voli.unit().IsInitialized());
  Buffers b = Stereo(8, 1.0f);
  EXPECT_EQ(Process(*voli, &b, 8), kMirelonErr_Uninitialized);
}

TEST(BuiltInUnits, FIRFilterConvolvesWithTheImpulseResponse) {
  Instance firf(mirelon::kFIRFilterSubType);
  const float taps[] = {0.5f, 0.0f, 0.25f};  // half now, a quarter two samples later
  ASSERT_EQ(MirelonUnitSetProperty(*firf, kMirelonProperty_FIRImpulseResponse, kMirelonScope_Global, 0, taps, sizeof taps), 0);
  uint32_t size = 0;
  bool writable = false;
  ASSERT_EQ(MirelonUnitGetPropertyInfo(*firf, kMirelonProperty_FIRImpulseResponse, 0, 0, &size, &writable), 0);
  // Three taps of four bytes each.
  EXPECT_EQ(size, 12u);
  ASSERT_EQ(MirelonUnitInitialize(*firf), 0);
  EXPECT_EQ(MirelonUnitSetProperty(*firf, kMirelonProperty_FIRImpulseResponse, 0, 0, taps, sizeof taps),
            kMirelonErr_CannotDoInCurrentContext);
  // An impulse of 1.0 plays the taps back as output: 0.5, 0, 0.25. The right channel stays silent,
  // which shows that the channels are filtered separately.
  Buffers b = Stereo(4, 0.0f);
  b.Samples<float>(0)[0] = 1.0f;  // an impulse on the left channel
  ASSERT_EQ(Process(*firf, &b, 4), 0);
  EXPECT_FLOAT_EQ(b.F(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(b.F(0, 1), 0.0f);
  EXPECT_FLOAT_EQ(b.F(0, 2), 0.25f);
  EXPECT_FLOAT_EQ(b.F(1, 2), 0.0f);
  // The history carries over cycle boundaries: an impulse at the end of one cycle shows two
  // samples later, in the next.
  ASSERT_EQ(MirelonUnitReset(*firf, kMirelonScope_Global, 0), 0);
  Buffers first = Stereo(2, 0.0f);
  // The impulse is in frame 1 of the first cycle, so the 0.25 tap falls two frames later, on frame
  // 1 of the second. Frame 0 there meets the middle tap, which is zero.
  first.Samples<float>(0)[1] = 1.0f;
  Buffers second = Stereo(2, 0.0f);
  ASSERT_EQ(Process(*firf, &first, 2), 0);
  ASSERT_EQ(Process(*firf, &second, 2), 0);
  EXPECT_FLOAT_EQ(second.F(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(second.F(0, 1), 0.25f);
}

TEST(BuiltInUnits, LevelMeterPublishesItsReadingsAndLeavesTheAudio) {
  Instance splm(mirelon::kLevelMeterSubType);
  ASSERT_EQ(MirelonUnitInitialize(*splm), 0);
  ASSERT_EQ(MirelonUnitSetParameter(*splm, mirelon::kLevelMeterParameter_HardwareVolume, 0, 0, -10.0f, 0), 0);
  ASSERT_EQ(MirelonUnitSetParameter(*splm, mirelon::kLevelMeterParameter_VolumeScalar, 0, 0, 0.5f, 0), 0);
  // 441 frames are the 0.01 seconds expected below, which means a rate of 44100 frames per second.
  Buffers b = Stereo(441, 0.5f);
  ASSERT_EQ(Process(*splm, &b, 441), 0);
  EXPECT_FLOAT_EQ(b.F(1, 440), 0.5f);
  // Uses EXPECT because ASSERT cannot be used in a lambda that returns a value.
  auto reading = [&](uint32_t id) {
    float v = 0;
    EXPECT_EQ(MirelonUnitGetParameter(*splm, id, 0, 0, &v), 0);
    return v;
  };
  // About -6.02 dB. For a constant signal the RMS and the peak are equal, so one figure serves for
  // both.
  const float halfScale = 20.0f * std::log10(0.5f);
  EXPECT_NEAR(reading(mirelon::kLevelMeterParameter_RMS), halfScale, 1e-4);
  EXPECT_NEAR(reading(mirelon::kLevelMeterParameter_Peak), halfScale, 1e-4);
  // The level adds the signal in dB, the hardware volume, the volume scalar in dB and an offset of
  // 100: -6.02 - 10 - 6.02 + 100 is about 77.96.
  EXPECT_NEAR(reading(mirelon::kLevelMeterParameter_Level), halfScale - 10.0f + halfScale + 100.0f, 1e-3);
  EXPECT_NEAR(reading(mirelon::kLevelMeterParameter_Seconds), 0.01f, 1e-6);
  // Readings are the meter's own.
  EXPECT_EQ(MirelonUnitSetParameter(*splm, mirelon::kLevelMeterParameter_RMS, 0, 0, 0.0f, 0), kMirelonErr_InvalidParameter);
}

TEST(BuiltInUnits, MixerAddsItsTwoInputsWithTheirGains) {
  Instance mstk(mirelon::kMixerSubType);
  uint32_t count = 0, size = 4;
  ASSERT_EQ(MirelonUnitGetProperty(*mstk, kMirelonProperty_ElementCount, kMirelonScope_Input, 0, &count, &size), 0);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(MirelonUnitInitialize(*mstk), 0);
  ASSERT_EQ(MirelonUnitSetParameter(*mstk, mirelon::kMixerParameter_InputGain, kMirelonScope_Input, 1, 0.5f, 0), 0);
  Buffers main = Stereo(8, 0.25f);
  // The side input has a single channel, and the mixer must add it to both output channels. Its
  // samples are a ramp, so each frame has a different expected sum.
  Buffers side(1, 1, 8 * 4);
  for (uint32_t f = 0; f < 8; ++f) side.Samples<float>(0)[f] = static_cast<float>(f);
  // Filled with 9.0 to show that the mixer overwrites its output instead of adding to it.
  Buffers out = Stereo(8, 9.0f);
  const CorvailBufferList* inputs[] = {&main, &side};
  CorvailBufferList* outputs[] = {&out};
  const CorvailTimeStamp t = mirelontest::ZeroTime();
  ASSERT_EQ(MirelonUnitProcessMultiple(*mstk, nullptr, &t, 8, 2, inputs, 1, outputs), 0);
  // Frame 4 of the ramp is 4.0, halved by the gain on input 1 to 2.0, on top of the main signal's
  // 0.25.
  EXPECT_FLOAT_EQ(out.F(0, 4), 0.25f + 2.0f);
  EXPECT_FLOAT_EQ(out.F(1, 6), 0.25f + 3.0f);
  // One input: the main signal alone.
  ASSERT_EQ(MirelonUnitProcessMultiple(*mstk, nullptr, &t, 8, 1, inputs, 1, outputs), 0);
  EXPECT_FLOAT_EQ(out.F(1, 6), 0.25f);
  // Without a main signal there is nothing to play, and the call reports an error.
  EXPECT_EQ(MirelonUnitProcessMultiple(*mstk, nullptr, &t, 8, 0, inputs, 1, outputs), kMirelonErr_NoConnection);
}

TEST(BuiltInUnits, ElementCountsChangeOnlyWhereTheUnitAllowsIt) {
  mirelon::Unit::Options options;
  options.inputCountWritable = true;
  // Constructed directly with one input and one output, so the options can be chosen here.
  mirelon::PassThroughUnit unit(1, 1, mirelon::FloatFormat(48000.0, 2), options);
  const uint32_t three = 3;
  bool writable = false;
  uint32_t size = 0;
  ASSERT_EQ(unit.GetPropertyInfo(kMirelonProperty_ElementCount, kMirelonScope_Output, 0, &size, &writable), 0);
  EXPECT_FALSE(writable);
  EXPECT_EQ(unit.SetProperty(kMirelonProperty_ElementCount, kMirelonScope_Output, 0, &three, 4),
            kMirelonErr_PropertyNotWritable);
  ASSERT_EQ(unit.SetProperty(kMirelonProperty_ElementCount, kMirelonScope_Input, 0, &three, 4), 0);
  // Growing from one input to three gives the new element 2 the stereo format passed to the
  // constructor.
  EXPECT_EQ(unit.Format(kMirelonScope_Input, 2).mChannelsPerFrame, 2u);
  // The count includes the refused write to the output scope as well as the accepted one.
  EXPECT_EQ(unit.WritesOf(kMirelonProperty_ElementCount), 2u);
}

}  // namespace
