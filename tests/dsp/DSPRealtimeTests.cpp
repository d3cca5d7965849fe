// What the IO thread calls in the processor layer allocates nothing.
#include <gtest/gtest.h>

#include <vector>

#include "CountingHeap.h"
#include "DSPTestSupport.h"
#include "dsp/DSPProcessorManager.h"
#include "dsp/DSPReformatter.h"
#include "log/CaptureSink.h"

namespace {

using List = oxtest::TestBufferList;

// Creation, initialisation and converter configuration come before counting begins, because only
// the repeated per-cycle work has to be free of allocation.
TEST(DSPRealtime, ProcessingFormatReadsAndConversionsAllocateNothing) {
  oxtest::SetUpDSPTests();
  ox::DSPProcessorManager& manager = ox::DSPProcessorManager::Instance();
  auto voli = manager.CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
  auto mixer = manager.CreateDSPProcessorInstance(mirelon::kMixerSubType, 0);
  ASSERT_EQ(voli->Initialize(), 0);
  ASSERT_EQ(mixer->Initialize(), 0);
  ox::DSPReformatter monoToStereo(mirelon::FloatFormat(48000, 1), mirelon::FloatFormat(48000, 1));
  ASSERT_EQ(monoToStereo.Configure(mirelon::FloatFormat(48000, 1), mirelon::FloatFormat(48000, 2)), 0);
  ox::DSPReformatter rate(mirelon::FloatFormat(44100, 2), mirelon::FloatFormat(44100, 2));
  ASSERT_EQ(rate.Configure(mirelon::FloatFormat(44100, 2), mirelon::FloatFormat(48000, 2)), 0);

  // `wide` has room for 1024 frames because 512 frames at 44100 Hz become about 557 at 48000 Hz,
  // more than the other lists can hold.
  List mono(1, 1, 512 * 4), stereo(2, 1, 512 * 4), wide(2, 1, 1024 * 4), copy(2, 1, 512 * 4), side(1, 1, 512 * 4);
  const CorvailBufferList* inputs[] = {stereo.get(), side.get()};
  CorvailBufferList* outputs[] = {copy.get()};
  const CorvailTimeStamp t{};
  logging::CaptureSink sink;
  countingheap::Begin();
  for (int cycle = 0; cycle < 8; ++cycle) {
    ox::DSPReformatter::ConvertBuffers(monoToStereo.GetConverter(), 512, mono.get(), stereo.get());
    // Restores the full size on each pass, so that a smaller size left by the previous conversion
    // cannot limit the next one.
    for (uint32_t b = 0; b < 2; ++b) wide.get()->mBuffers[b].mDataByteSize = 1024 * 4;
    ox::DSPReformatter::ConvertBuffers(rate.GetConverter(), 512, stereo.get(), wide.get());
    ox::DSPReformatter::ConvertBuffers(nullptr, 512, stereo.get(), copy.get());
    // Two buffers against one cannot be copied without a converter, so this takes the reporting
    // path, which must not allocate either.
    ox::DSPReformatter::ConvertBuffers(nullptr, 512, stereo.get(), mono.get());  // mismatch: reported, not logged here
    EXPECT_EQ(voli->GetBusFormat(kMirelonScope_Input, 0).mFormat.mChannelsPerFrame, 2u);
    EXPECT_EQ(voli->Process(t, 512, *stereo.get()), 0);
    EXPECT_TRUE(mixer->SupportsProcessMultiple());
    EXPECT_EQ(mixer->ProcessMultiple(t, 512, 2, inputs, 1, outputs), 0);
  }
  // The expectations inside the loop fall within the counted section too, so whatever is added
  // there must not allocate.
  EXPECT_EQ(countingheap::End(), 0u);
  // The mismatch message is written some time after the call that reported it, so the test waits
  // for the line instead of checking once.
  EXPECT_TRUE(oxtest::WaitForLine(sink, "No converter in place even though buffer lists differ in structure"));
  manager.DestroyDSPProcessorInstance(voli->GetInstanceID());
  manager.DestroyDSPProcessorInstance(mixer->GetInstanceID());
}

}  // namespace
