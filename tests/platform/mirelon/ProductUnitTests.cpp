// The stand-ins of the products' processors: their gains, their channel fan-out and what they keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "MirelonTestSupport.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "mirelon/Unit.h"

namespace {

using corvail::FourCC;
using mirelontest::Buffers;

// Owns one processor for the length of a test, created but not initialised. Tests that process
// audio call MirelonUnitInitialize themselves.
class ProductInstance {
 public:
  explicit ProductInstance(uint32_t subType) {
    // Runs for every instance, twice in a test that makes two, and has to come before the lookup
    // that finds the component.
    mirelon::RegisterProductUnits();
    const MirelonComponentDescription d = mirelon::EffectDescription(subType);
    // A constructor cannot use the ASSERT macros, which return from the enclosing function, so a
    // failure here ends the process.
    if (MirelonComponentInstanceNew(MirelonComponentFindNext(nullptr, &d), &mUnit) != 0) std::abort();
  }
  ~ProductInstance() { MirelonComponentInstanceDispose(mUnit); }
  MirelonUnit operator*() const { return mUnit; }

 private:
  MirelonUnit mUnit = nullptr;
};

// Gives channel c the constant value first + c, so a sample tells which channel it came from:
// Filled(2, 8, 0.5f) holds 0.5 and 1.5.
Buffers Filled(uint32_t channels, uint32_t frames, float first) {
  Buffers b(channels, 1, frames * 4);
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t f = 0; f < frames; ++f) b.Samples<float>(c)[f] = first + static_cast<float>(c);
  return b;
}

// The one list is both input and output, so the caller's samples are replaced by the result.
int32_t RunInPlace(MirelonUnit unit, Buffers& io, uint32_t frames) {
  const CorvailTimeStamp t = mirelontest::ZeroTime();
  return MirelonUnitProcess(unit, nullptr, &t, frames, &io);
}

// A preset of the tuning files: {"gain": decibels}.
void SetPresetGain(MirelonUnit unit, double decibels) {
  // The type callbacks make the dictionary retain its key and value, so the references created
  // here can be released once it has been handed over.
  QBMutableDictionaryRef preset = QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks,
                                                            &kQBTypeDictionaryValueCallBacks);
  QBStringRef key = QBStringCreateWithCString(nullptr, "gain", kQBStringEncodingUTF8);
  QBNumberRef value = QBNumberCreate(nullptr, kQBNumberFloat64Type, &decibels);
  QBDictionarySetValue(preset, key, value);
  QBPropertyListRef info = preset;
  // The property's value is the dictionary reference itself, so the call gets the address of that
  // pointer and its size. A failed ASSERT leaves only this helper, and the calling test carries
  // on.
  ASSERT_EQ(MirelonUnitSetProperty(unit, kMirelonProperty_ClassInfo, kMirelonScope_Global, 0, &info, sizeof info), 0);
  QBRelease(value);
  QBRelease(key);
  QBRelease(preset);
}

TEST(ProductUnits, ThePresetGainAndTheVolumeParametersScaleTheSignal) {
  ProductInstance eq(FourCC("nbeq"));
  ASSERT_EQ(MirelonUnitInitialize(*eq), 0);
  Buffers plain = Filled(2, 8, 0.5f);
  ASSERT_EQ(RunInPlace(*eq, plain, 8), 0);
  EXPECT_FLOAT_EQ(plain.F(1, 7), 1.5f);  // no preset: unity
  SetPresetGain(*eq, -6.0);
  Buffers quieter = Filled(2, 8, 0.5f);
  ASSERT_EQ(RunInPlace(*eq, quieter, 8), 0);
  // A level of -6 dB is a factor of about 0.501, so 0.5 drops to about 0.251. The preset arrived
  // after initialisation and still applies to the next cycle.
  EXPECT_NEAR(quieter.F(0, 3), 0.5f * std::pow(10.0f, -6.0f / 20.0f), 1e-6);

  // The variable EQ plays its pre-gain in decibels; a mute value far below silence is silence.
  ProductInstance veq(FourCC("vrq2"));
  ASSERT_EQ(MirelonUnitInitialize(*veq), 0);
  ASSERT_EQ(MirelonUnitSetParameter(*veq, mirelon::kVariableEQParameter_PreGain, kMirelonScope_Global, 0, -20.0f, 0), 0);
  Buffers tenth = Filled(1, 4, 1.0f);
  ASSERT_EQ(RunInPlace(*veq, tenth, 4), 0);
  // A level of -20 dB is a factor of 10^(-20/20) = 0.1.
  EXPECT_NEAR(tenth.F(0, 2), 0.1f, 1e-6);
  ASSERT_EQ(MirelonUnitSetParameter(*veq, mirelon::kVariableEQParameter_PreGain, kMirelonScope_Global, 0, -1e9f, 0), 0);
  Buffers muted = Filled(1, 4, 1.0f);
  ASSERT_EQ(RunInPlace(*veq, muted, 4), 0);
  // Compared exactly, because a mute has to give true zero and not just a very small value.
  EXPECT_EQ(muted.F(0, 0), 0.0f);
  // Each later cycle plays the volume of its own time, back to an earlier one or to unity.
  for (const float decibels : {-20.0f, -6.0f, 0.0f}) {
    // The first pass follows the mute, so it also shows that a gain of zero is not kept. The
    // expected levels are 0.1, about 0.501 and 1.
    ASSERT_EQ(
        MirelonUnitSetParameter(*veq, mirelon::kVariableEQParameter_PreGain, kMirelonScope_Global, 0, decibels, 0), 0);
    Buffers next = Filled(1, 4, 1.0f);
    ASSERT_EQ(RunInPlace(*veq, next, 4), 0);
    EXPECT_NEAR(next.F(0, 1), std::pow(10.0f, decibels / 20.0f), 1e-6) << decibels;
  }
}

TEST(ProductUnits, AWiderOutputTakesTheInputChannelsInTurn) {
  ProductInstance shaper(FourCC("rosh"));
  ASSERT_EQ(MirelonUnitInitialize(*shaper), 0);
  Buffers stereo = Filled(2, 8, 0.25f);  // left 0.25, right 1.25
  // Starts at 9 to 12, values the input never holds, so an output channel that was left unwritten
  // fails the checks.
  Buffers four = Filled(4, 8, 9.0f);
  const CorvailBufferList* inputs[] = {&stereo};
  CorvailBufferList* outputs[] = {&four};
  const CorvailTimeStamp t = mirelontest::ZeroTime();
  ASSERT_EQ(MirelonUnitProcessMultiple(*shaper, nullptr, &t, 8, 1, inputs, 1, outputs), 0);
  EXPECT_FLOAT_EQ(four.F(0, 5), 0.25f);
  EXPECT_FLOAT_EQ(four.F(1, 5), 1.25f);
  // Output channel c takes input channel c modulo 2, so the third starts again with the left one.
  EXPECT_FLOAT_EQ(four.F(2, 5), 0.25f);
  EXPECT_FLOAT_EQ(four.F(3, 5), 1.25f);
}

// The layouts a chain hands its stages: its own buffer widened in place (the first buffers shared),
// and interleaved against one buffer per channel both ways.
TEST(ProductUnits, EveryLayoutAStageMeetsGetsEachChannelAtTheGain) {
  ProductInstance eq(FourCC("nbeq"));
  ASSERT_EQ(MirelonUnitInitialize(*eq), 0);
  const CorvailTimeStamp t = mirelontest::ZeroTime();
  constexpr uint32_t kFrames = 8;
  // Both passes use the same unit, so the second also shows a new preset replacing the one before.
  for (const double decibels : {0.0, -6.0}) {
    SetPresetGain(*eq, decibels);
    const float gain = static_cast<float>(std::pow(10.0, decibels / 20.0));
    Buffers mono = Filled(4, kFrames, 0.25f);  // channel c holds 0.25 + c
    Buffers interleaved(1, 2, kFrames * 2 * 4);
    // Even samples are the left channel at 0.25 and odd ones the right at 1.25, the same values as
    // the first two channels of the split buffers.
    for (uint32_t f = 0; f < kFrames * 2; ++f) interleaved.Samples<float>(0)[f] = 0.25f + static_cast<float>(f % 2);
    Buffers split(2, 1, kFrames * 4);
    Buffers joined(1, 2, kFrames * 2 * 4);

    // Two channels widened to four in the same memory: channels 2 and 3 take 0 and 1.
    CorvailBufferList* wide = &mono;
    // A second list header over the first two buffers of the wide list. It copies the data
    // pointers and not the samples, so the unit reads and writes the same memory.
    std::vector<uint8_t> narrowStorage(CorvailBufferListSize(2));
    auto& narrow = *reinterpret_cast<CorvailBufferList*>(narrowStorage.data());
    narrow.mNumberBuffers = 2;
    narrow.mBuffers[0] = wide->mBuffers[0];
    narrow.mBuffers[1] = wide->mBuffers[1];
    const CorvailBufferList* narrowIn[] = {&narrow};
    ASSERT_EQ(MirelonUnitProcessMultiple(*eq, nullptr, &t, kFrames, 1, narrowIn, 1, &wide), 0);
    const CorvailBufferList* interleavedIn[] = {&interleaved};
    CorvailBufferList* splitOut[] = {&split};
    ASSERT_EQ(MirelonUnitProcessMultiple(*eq, nullptr, &t, kFrames, 1, interleavedIn, 1, splitOut), 0);
    const CorvailBufferList* splitIn[] = {&split};
    CorvailBufferList* joinedOut[] = {&joined};
    // Takes the previous call's output as its input, so these samples pass through the gain a
    // second time.
    ASSERT_EQ(MirelonUnitProcessMultiple(*eq, nullptr, &t, kFrames, 1, splitIn, 1, joinedOut), 0);

    const float left = 0.25f * gain;
    const float right = 1.25f * gain;
    // The first and the last frame are enough to show that the whole block was covered.
    for (const uint32_t f : {0u, kFrames - 1}) {
      SCOPED_TRACE(decibels);
      EXPECT_FLOAT_EQ(mono.F(0, f), left);
      EXPECT_FLOAT_EQ(mono.F(1, f), right);
      if (decibels == 0.0) {  // the chains widen only at unity
        EXPECT_FLOAT_EQ(mono.F(2, f), left);
        EXPECT_FLOAT_EQ(mono.F(3, f), right);
      }
      EXPECT_FLOAT_EQ(split.F(0, f), left);
      EXPECT_FLOAT_EQ(split.F(1, f), right);
      // Two passes at -6 dB give a factor of about 0.501 * 0.501 = 0.251.
      EXPECT_FLOAT_EQ(joined.F(0, 2 * f), left * gain);
      EXPECT_FLOAT_EQ(joined.F(0, 2 * f + 1), right * gain);
    }
  }
}

// This unit is never initialised, so values have to be kept from the moment the instance exists.
TEST(ProductUnits, ParametersAndPropertiesTheChainNamesAreKept) {
  ProductInstance protection(FourCC("spp3"));
  EXPECT_EQ(MirelonUnitSetParameter(*protection, 64001, kMirelonScope_Global, 0, 3.5f, 0), 0);
  float value = 0.0f;
  ASSERT_EQ(MirelonUnitGetParameter(*protection, 64001, kMirelonScope_Global, 0, &value), 0);
  EXPECT_FLOAT_EQ(value, 3.5f);
  // A value belongs to its scope as well as its number: set in the global scope, it is unknown in
  // the input scope.
  EXPECT_EQ(MirelonUnitGetParameter(*protection, 64001, kMirelonScope_Input, 0, &value), kMirelonErr_InvalidParameter);

  const uint32_t mode = 7;
  ASSERT_EQ(MirelonUnitSetProperty(*protection, 64002, kMirelonScope_Global, 0, &mode, sizeof mode), 0);
  uint32_t read = 0;
  // Goes in as the room the caller has for the value.
  uint32_t size = sizeof read;
  ASSERT_EQ(MirelonUnitGetProperty(*protection, 64002, kMirelonScope_Global, 0, &read, &size), 0);
  EXPECT_EQ(read, 7u);
  uint16_t small = 0;
  size = sizeof small;
  // Two bytes cannot hold the four that were stored, and the read is refused instead of returning
  // part of the value.
  EXPECT_EQ(MirelonUnitGetProperty(*protection, 64002, kMirelonScope_Global, 0, &small, &size),
            kMirelonErr_InvalidPropertyValue);
}

}  // namespace
