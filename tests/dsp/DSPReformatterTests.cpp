/*
 * Checks how the reformatter chooses a converter for a pair of formats and how buffers move with
 * or without one. Configure builds a converter only when the formats differ, and Reconfigure does
 * so only when a format no longer matches the stored one. ConvertBuffers is static and takes
 * whatever GetConverter returned, so null is a normal argument that means a plain copy.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DSPTestSupport.h"
#include "dsp/DSPReformatter.h"

namespace {

using ox::DSPReformatter;
using ox::VLStreamBasicDescription;

using List = oxtest::TestBufferList;

class DSPReformatterTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpDSPTests(); }
  const VLStreamBasicDescription mono = mirelon::FloatFormat(48000.0, 1);
  const VLStreamBasicDescription stereo = mirelon::FloatFormat(48000.0, 2);
};

TEST_F(DSPReformatterTest, MonoToStereoMapsTheOneChannelToBoth) {
  DSPReformatter reformatter(mono, mono);
  ASSERT_EQ(reformatter.Configure(mono, stereo), 0);
  ASSERT_NE(reformatter.GetConverter(), nullptr);
  // Starts at -1 so that the zeros must come from the converter. An entry names the input channel
  // that feeds the output at that position, so two zeros send channel 0 to both.
  int32_t map[2] = {-1, -1};
  uint32_t size = sizeof map;
  ASSERT_EQ(PlendrixConverterGetProperty(reformatter.GetConverter(), kPlendrixConverterProperty_ChannelMap, &size, map), 0);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], 0);
  List in(1, 1, 64 * 4), out(2, 1, 64 * 4);
  for (uint32_t f = 0; f < 64; ++f) in.data[0][f] = 0.01f * static_cast<float>(f);
  DSPReformatter::ConvertBuffers(reformatter.GetConverter(), 64, in.get(), out.get());
  // Sample 63 was filled with 0.01 times 63, so 0.63 is expected on both sides.
  EXPECT_FLOAT_EQ(out.data[0][63], 0.63f);
  EXPECT_FLOAT_EQ(out.data[1][63], 0.63f);
}

TEST_F(DSPReformatterTest, DownmixOnlyForStereoToMono) {
  const VLStreamBasicDescription three = mirelon::FloatFormat(48000.0, 3);
  const struct { VLStreamBasicDescription in, out; uint32_t downmix; } cases[] = {{stereo, mono, 1}, {three, mono, 0}};
  for (const auto& c : cases) {
    DSPReformatter reformatter(mono, mono);
    ASSERT_EQ(reformatter.Configure(c.in, c.out), 0);
    // Starts at 9, a value neither case expects, so a property that was not written would show up.
    uint32_t on = 9, size = 4;
    ASSERT_EQ(PlendrixConverterGetProperty(reformatter.GetConverter(), kPlendrixConverterProperty_PerformDownmix, &size, &on), 0);
    EXPECT_EQ(on, c.downmix);
  }
}

TEST_F(DSPReformatterTest, EqualFormatsMakeNoConverterAndReconfiguringThemChangesNothing) {
  DSPReformatter reformatter(stereo, stereo);
  ASSERT_EQ(reformatter.Configure(stereo, stereo), 0);
  EXPECT_EQ(reformatter.GetConverter(), nullptr);
  ASSERT_EQ(reformatter.Configure(mono, stereo), 0);
  PlendrixConverterRef converter = reformatter.GetConverter();
  VLStreamBasicDescription sparse = mono;
  sparse.mBytesPerPacket = 0;
  sparse.mSampleRate = 0;
  // The zero packet size and sample rate match whatever is stored, so the same converter must
  // remain. The pointer comparison is what proves that nothing was rebuilt.
  EXPECT_EQ(reformatter.Reconfigure(sparse, stereo), 0);
  EXPECT_EQ(reformatter.GetConverter(), converter);  // zero fields match: nothing rebuilt

  // A failed configuration keeps the old formats and leaves no converter; the same call retries.
  VLStreamBasicDescription unsupported = stereo;
  unsupported.mFormatID = corvail::FourCC("xxxx");
  logging::CaptureSink sink;
  EXPECT_NE(reformatter.Reconfigure(unsupported, stereo), 0);
  EXPECT_TRUE(sink.FindContaining("FailIf failed, goto Exit"));
  EXPECT_EQ(reformatter.GetConverter(), nullptr);
  // One channel is the mono input from the earlier successful Configure, so the refused format was
  // not stored. That difference is what makes the same call try again.
  EXPECT_EQ(reformatter.GetInputFormat().mChannelsPerFrame, 1u);
}

TEST_F(DSPReformatterTest, WithoutAConverterListsAreCopiedWhenTheirStructureMatches) {
  // The structure is the same, one buffer of two channels, but the sizes differ. The copy stops at
  // the smaller 2048 bytes, which is 512 float samples, so index 511 is the last one filled.
  List big(1, 2, 4096), small(1, 2, 2048);
  for (auto& s : big.data[0]) s = 0.5f;
  DSPReformatter::ConvertBuffers(nullptr, 512, big.get(), small.get());
  EXPECT_FLOAT_EQ(small.data[0][511], 0.5f);
  EXPECT_EQ(small.get()->mBuffers[0].mDataByteSize, 2048u);
  // The same buffers: left alone.
  DSPReformatter::ConvertBuffers(nullptr, 512, big.get(), big.get());

  logging::CaptureSink sink;
  // Both lists carry two channels, but one has two buffers and the other a single interleaved
  // buffer. That counts as a mismatch, so the target keeps its zeros.
  List two(2, 1, 2048), one(1, 2, 2048);
  for (auto& s : two.data[0]) s = 0.25f;
  DSPReformatter::ConvertBuffers(nullptr, 256, two.get(), one.get());
  EXPECT_FLOAT_EQ(one.data[0][0], 0.0f);
  EXPECT_TRUE(oxtest::WaitForLine(sink, "ASSERTION FAILURE: \"No converter in place even though buffer lists differ in structure\""));
}

}  // namespace
