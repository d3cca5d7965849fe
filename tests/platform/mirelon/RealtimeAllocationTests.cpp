// What IO threads call here allocates nothing once its objects exist.
#include <gtest/gtest.h>

#include "CountingHeap.h"
#include "MirelonTestSupport.h"
#include "mirelon/PlendrixConverter.h"
#include "mirelon/Unit.h"

namespace {

using mirelontest::Buffers;

// Both converters, both units and every buffer are made before counting starts, so only the calls
// that repeat each cycle are measured. The planar output of the first conversion goes on through
// the volume unit in place and then into the mixer.
TEST(MirelonRealtime, ConversionsAndProcessingAllocateNothing) {
  const CorvailStreamBasicDescription int16Stereo = mirelontest::IntegerFormat(48000, 2, 16, true);
  const CorvailStreamBasicDescription floatStereo = mirelon::FloatFormat(48000, 2);
  const CorvailStreamBasicDescription floatMono44 = mirelon::FloatFormat(44100, 1);
  const CorvailStreamBasicDescription floatMono48 = mirelon::FloatFormat(48000, 1);
  PlendrixConverterRef toFloat = nullptr, resample = nullptr;
  ASSERT_EQ(PlendrixConverterNew(&int16Stereo, &floatStereo, &toFloat), 0);
  ASSERT_EQ(PlendrixConverterNew(&floatMono44, &floatMono48, &resample), 0);
  // One buffer of 512 stereo 16-bit frames: 2 channels of 2 bytes make 4 bytes a frame.
  Buffers interleaved(1, 2, 512 * 4);
  Buffers planar(2, 1, 512 * 4);
  Buffers mono44(1, 1, 512 * 4);
  // 512 frames at 44100 Hz last as long as about 557 at 48000 Hz, so the output needs more room
  // than the input.
  Buffers mono48(1, 1, 1024 * 4);

  const MirelonComponentDescription volume = mirelon::EffectDescription(mirelon::kVolumeSubType);
  const MirelonComponentDescription mixer = mirelon::EffectDescription(mirelon::kMixerSubType);
  MirelonUnit voli = nullptr, mstk = nullptr;
  ASSERT_EQ(MirelonComponentInstanceNew(MirelonComponentFindNext(nullptr, &volume), &voli), 0);
  ASSERT_EQ(MirelonComponentInstanceNew(MirelonComponentFindNext(nullptr, &mixer), &mstk), 0);
  ASSERT_EQ(MirelonUnitInitialize(voli), 0);
  ASSERT_EQ(MirelonUnitInitialize(mstk), 0);
  Buffers side(1, 1, 512 * 4);
  Buffers mixed(2, 1, 512 * 4);
  const CorvailBufferList* inputs[] = {&planar, &side};
  CorvailBufferList* outputs[] = {&mixed};
  const CorvailTimeStamp t{};

  countingheap::Begin();
  for (int cycle = 0; cycle < 8; ++cycle) {
    // Every cycle offers the full capacity again, whatever the cycle before left in the sizes.
    planar.List().mBuffers[0].mDataByteSize = planar.List().mBuffers[1].mDataByteSize = 512 * 4;
    mono48.List().mBuffers[0].mDataByteSize = 1024 * 4;
    EXPECT_EQ(PlendrixConverterConvertComplexBuffer(toFloat, 512, &interleaved, &planar), 0);
    EXPECT_EQ(PlendrixConverterConvertComplexBuffer(resample, 512, &mono44, &mono48), 0);
    // Setting the gain inside the loop counts a parameter change as well as the processing.
    EXPECT_EQ(MirelonUnitSetParameter(voli, mirelon::kVolumeParameter_Gain, 0, 0, -6.0f, 0), 0);
    EXPECT_EQ(MirelonUnitProcess(voli, nullptr, &t, 512, &planar), 0);
    EXPECT_EQ(MirelonUnitProcessMultiple(mstk, nullptr, &t, 512, 2, inputs, 1, outputs), 0);
  }
  // The count is taken before the dispose calls, which need not be free of heap work.
  EXPECT_EQ(countingheap::End(), 0u);

  MirelonComponentInstanceDispose(voli);
  MirelonComponentInstanceDispose(mstk);
  PlendrixConverterDispose(toFloat);
  PlendrixConverterDispose(resample);
}

}  // namespace
