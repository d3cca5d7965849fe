/*
 * Feeds known samples through the PCM converter and compares what comes out, covering sample
 * kinds, buffer layouts, channel maps, downmixing, rate changes and refused requests. The tests
 * share one path: a Converter is made from two formats, properties are set on it if the case needs
 * them, ListFor shapes the buffers for each format, and one call converts a block. The converter
 * writes the bytes it produced into the output list, and the rate tests read their frame counts
 * from there. A converter that changes the rate carries state from call to call, so those tests
 * keep one converter for a whole stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "MirelonTestSupport.h"
#include "mirelon/PlendrixConverter.h"
#include "mirelon/Unit.h"

namespace {

using mirelontest::Buffers;
using mirelontest::IntegerFormat;
using mirelon::FloatFormat;

// A buffer list shaped for `format` with room for `frames` frames.
Buffers ListFor(const CorvailStreamBasicDescription& f, uint32_t frames) {
  // Interleaved audio is one buffer holding all channels; otherwise there is one single-channel
  // buffer per channel. The byte count works for both, since mBytesPerFrame already covers just
  // what one buffer holds.
  const bool interleaved = (f.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) == 0;
  return Buffers(interleaved ? 1 : f.mChannelsPerFrame, interleaved ? f.mChannelsPerFrame : 1, f.mBytesPerFrame * frames);
}

// Ties a converter's lifetime to a scope and keeps the creation status, so a test can assert on it
// before using the reference.
struct Converter {
  Converter(const CorvailStreamBasicDescription& in, const CorvailStreamBasicDescription& out) {
    status = PlendrixConverterNew(&in, &out, &ref);
  }
  ~Converter() {
    // The reference stays null if creation gave none, and then there is nothing to dispose.
    if (ref) PlendrixConverterDispose(ref);
  }
  PlendrixConverterRef ref = nullptr;
  int32_t status = 0;
};

TEST(PlendrixConverter, ConvertsSampleKindsLayoutsAndChannels) {
  constexpr uint32_t kFrames = 4;
  // Entry n of a map names the input channel that output channel n takes, so {0, 0} plays the one
  // input on both sides and {1, 0} swaps a pair.
  const std::vector<int32_t> monoToStereo{0, 0};
  const std::vector<int32_t> swapped{1, 0};
  // Integers scale by their full range: 16384 / 32768 is 0.5, -8192 / 32768 is -0.25, and 0.5
  // becomes 1073741824 in 32 bits. Interleaved output is indexed as channels times frame plus
  // channel, so sample 7 of a stereo buffer is frame 3 on the right.
  const struct Case {
    const char* name;
    CorvailStreamBasicDescription in, out;
    std::vector<int32_t> channelMap;  // empty: the converter's own
    bool downmix;
    std::function<void(Buffers&)> fill;
    std::function<void(Buffers&)> check;
  } cases[] = {
      {"int16 interleaved stereo to float deinterleaved", IntegerFormat(48000, 2, 16, true), FloatFormat(48000, 2), {}, false,
       [](Buffers& in) { for (uint32_t f = 0; f < kFrames; ++f) { in.Samples<int16_t>(0)[2 * f] = 16384; in.Samples<int16_t>(0)[2 * f + 1] = -8192; } },
       [](Buffers& out) { EXPECT_FLOAT_EQ(out.F(0, 3), 0.5f); EXPECT_FLOAT_EQ(out.F(1, 0), -0.25f); }},
      {"int16 interleaved stereo with its channels swapped", IntegerFormat(48000, 2, 16, true), FloatFormat(48000, 2), swapped, false,
       [](Buffers& in) { for (uint32_t f = 0; f < kFrames; ++f) { in.Samples<int16_t>(0)[2 * f] = 16384; in.Samples<int16_t>(0)[2 * f + 1] = -8192; } },
       [](Buffers& out) { EXPECT_FLOAT_EQ(out.F(0, 3), -0.25f); EXPECT_FLOAT_EQ(out.F(1, 0), 0.5f); }},
      {"float deinterleaved to int32 interleaved", FloatFormat(48000, 2), IntegerFormat(48000, 2, 32, true), {}, false,
       [](Buffers& in) { for (uint32_t f = 0; f < kFrames; ++f) { in.Samples<float>(0)[f] = 0.5f; in.Samples<float>(1)[f] = -1.0f; } },
       [](Buffers& out) { EXPECT_EQ(out.Samples<int32_t>(0)[2], 1073741824); EXPECT_EQ(out.Samples<int32_t>(0)[7], INT32_MIN); }},
      {"float beyond full scale clips in int16", FloatFormat(48000, 1), IntegerFormat(48000, 1, 16, true), {}, false,
       [](Buffers& in) { in.Samples<float>(0)[0] = 1.5f; in.Samples<float>(0)[1] = -2.0f; },
       [](Buffers& out) { EXPECT_EQ(out.Samples<int16_t>(0)[0], 32767); EXPECT_EQ(out.Samples<int16_t>(0)[1], -32768); }},
      {"mono to stereo with a channel map", FloatFormat(48000, 1), FloatFormat(48000, 2), monoToStereo, false,
       [](Buffers& in) { for (uint32_t f = 0; f < kFrames; ++f) in.Samples<float>(0)[f] = 0.125f * f; },
       [](Buffers& out) { EXPECT_FLOAT_EQ(out.F(0, 3), 0.375f); EXPECT_FLOAT_EQ(out.F(1, 3), 0.375f); }},
      {"mono to stereo by default leaves the new channel silent", FloatFormat(48000, 1), FloatFormat(48000, 2), {}, false,
       [](Buffers& in) { in.Samples<float>(0)[2] = 0.5f; },
       [](Buffers& out) { EXPECT_FLOAT_EQ(out.F(0, 2), 0.5f); EXPECT_FLOAT_EQ(out.F(1, 2), 0.0f); }},
      {"stereo to mono with downmix averages", FloatFormat(48000, 2), FloatFormat(48000, 1), {}, true,
       [](Buffers& in) { in.Samples<float>(0)[1] = 0.5f; in.Samples<float>(1)[1] = 0.25f; },
       [](Buffers& out) { EXPECT_FLOAT_EQ(out.F(0, 1), 0.375f); }},
      {"stereo to mono without downmix keeps the first channel", FloatFormat(48000, 2), FloatFormat(48000, 1), {}, false,
       [](Buffers& in) { in.Samples<float>(0)[1] = 0.5f; in.Samples<float>(1)[1] = 0.25f; },
       [](Buffers& out) { EXPECT_FLOAT_EQ(out.F(0, 1), 0.5f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter converter(c.in, c.out);
    ASSERT_EQ(converter.status, 0);
    // An empty map sets nothing, which leaves the converter's default routing in place for the
    // case to observe.
    if (!c.channelMap.empty()) {
      ASSERT_EQ(PlendrixConverterSetProperty(converter.ref, kPlendrixConverterProperty_ChannelMap,
                                             static_cast<uint32_t>(c.channelMap.size() * 4), c.channelMap.data()), 0);
    }
    const uint32_t on = 1;
    // Averaging happens on request: 0.5 and 0.25 give 0.375 with this property set, while the case
    // without it keeps 0.5 from the first channel.
    if (c.downmix) {
      ASSERT_EQ(PlendrixConverterSetProperty(converter.ref, kPlendrixConverterProperty_PerformDownmix, 4, &on), 0);
    }
    Buffers in = ListFor(c.in, kFrames);
    Buffers out = ListFor(c.out, kFrames);
    c.fill(in);
    ASSERT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, kFrames, &in, &out), 0);
    // Without a rate change the output has as many frames as the input. Split stereo floats give 4
    // * 4 = 16 bytes per buffer, interleaved 32-bit stereo gives 8 * 4 = 32.
    EXPECT_EQ(out.List().mBuffers[0].mDataByteSize, c.out.mBytesPerFrame * kFrames);
    c.check(out);
  }
}

// Separate channels into interleaved floats (stereo, and the tablets' four-channel codec), each
// sample kind, in a frame count the vector loops do not divide, straight and with the channels
// swapped, doubled or left silent.
TEST(PlendrixConverter, InterleavesSeparateChannelsFrameByFrame) {
  constexpr uint32_t kFrames = 37;
  // FloatFormat describes one buffer per channel, so clearing the flag alone is not enough: the
  // frame size must grow to cover all channels, 16 bytes for four.
  const auto interleavedFloat = [](uint32_t channels) {
    CorvailStreamBasicDescription f = FloatFormat(48000, channels);
    f.mFormatFlags &= ~kCorvailFormatFlagIsNonInterleaved;
    f.mBytesPerFrame = f.mBytesPerPacket = 4 * channels;
    return f;
  };
  const struct Case {
    const char* name;
    CorvailStreamBasicDescription in;
    uint32_t outChannels;
    std::vector<int32_t> channelMap;  // empty: the converter's own
    std::vector<int32_t> carried;     // the input channel each output channel carries, -1 silence
  } cases[] = {
      {"float", FloatFormat(48000, 2), 2, {}, {0, 1}},
      {"float swapped", FloatFormat(48000, 2), 2, {1, 0}, {1, 0}},
      {"int16", IntegerFormat(48000, 2, 16, false), 2, {}, {0, 1}},
      {"int32 swapped", IntegerFormat(48000, 2, 32, false), 2, {1, 0}, {1, 0}},
      {"float mono doubled", FloatFormat(48000, 1), 2, {0, 0}, {0, 0}},
      {"float four", FloatFormat(48000, 4), 4, {}, {0, 1, 2, 3}},
      {"float stereo into four, two silent", FloatFormat(48000, 2), 4, {}, {0, 1, -1, -1}},
      {"int16 four, reordered", IntegerFormat(48000, 4, 16, false), 4, {3, 2, 1, 0}, {3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CorvailStreamBasicDescription outFormat = interleavedFloat(c.outChannels);
    Converter converter(c.in, outFormat);
    ASSERT_EQ(converter.status, 0);
    if (!c.channelMap.empty()) {
      ASSERT_EQ(PlendrixConverterSetProperty(converter.ref, kPlendrixConverterProperty_ChannelMap,
                                             static_cast<uint32_t>(c.channelMap.size() * 4), c.channelMap.data()),
                0);
    }
    Buffers in = ListFor(c.in, kFrames);
    // Channel k, frame f: (k + 1) (f + 1) / 256, negative on odd channels; exact in every kind.
    const auto expected = [](int32_t k, uint32_t f) {
      if (k < 0) return 0.0f;
      // Channel 1, frame 3 gives -(2 * 4) / 256 = -0.03125. The largest magnitude, channel 3 in
      // frame 36, is 148 / 256, so nothing clips, and no two channels agree in the same frame.
      return (k % 2 == 0 ? 1.0f : -1.0f) * static_cast<float>((k + 1) * (f + 1)) / 256;
    };
    for (uint32_t k = 0; k < c.in.mChannelsPerFrame; ++k) {
      for (uint32_t f = 0; f < kFrames; ++f) {
        const float v = expected(static_cast<int32_t>(k), f);
        if ((c.in.mFormatFlags & kCorvailFormatFlagIsFloat) != 0) {
          in.Samples<float>(k)[f] = v;
        } else if (c.in.mBitsPerChannel == 16) {
          // One step of 1/256 is 128 in 16 bits, so the product is a whole number and the cast
          // drops nothing.
          in.Samples<int16_t>(k)[f] = static_cast<int16_t>(v * 32768.0f);
        } else {
          // One step of 1/256 is 8388608 in 32 bits, again a whole number.
          in.Samples<int32_t>(k)[f] = static_cast<int32_t>(v * 2147483648.0f);
        }
      }
    }
    Buffers out = ListFor(outFormat, kFrames);
    for (uint32_t i = 0; i < kFrames * c.outChannels; ++i) out.Samples<float>(0)[i] = 7.0f;  // not silence
    ASSERT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, kFrames, &in, &out), 0);
    // Checked before the samples are read, so that a short result is reported as such and not as a
    // wrong sample.
    ASSERT_EQ(out.List().mBuffers[0].mDataByteSize, outFormat.mBytesPerFrame * kFrames);
    for (uint32_t f = 0; f < kFrames; ++f) {
      for (uint32_t o = 0; o < c.outChannels; ++o) {
        ASSERT_FLOAT_EQ(out.Samples<float>(0)[c.outChannels * f + o], expected(c.carried[o], f))
            << "frame " << f << ", channel " << o;
      }
    }
  }
}

TEST(PlendrixConverter, ChangesTheRateAndKeepsTheTone) {
  Converter converter(FloatFormat(44100, 1), FloatFormat(48000, 1));
  ASSERT_EQ(converter.status, 0);
  std::vector<float> output;
  // Runs on across the blocks, so the sine keeps its phase; restarting it for each block would add
  // a jump every 512 frames.
  uint64_t inputFrame = 0;
  for (int block = 0; block < 40; ++block) {
    Buffers in = ListFor(FloatFormat(44100, 1), 512);
    for (uint32_t f = 0; f < 512; ++f, ++inputFrame) {
      in.Samples<float>(0)[f] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * inputFrame / 44100.0));
    }
    // A block is worth about 557 frames at the new rate, so 1024 leaves ample room and no output
    // is held back for lack of it.
    Buffers out = ListFor(FloatFormat(48000, 1), 1024);
    ASSERT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, 512, &in, &out), 0);
    // The list went in with the buffer's capacity and comes back with the bytes produced, 4 for
    // each mono float.
    const uint32_t produced = out.List().mBuffers[0].mDataByteSize / 4;
    output.insert(output.end(), out.Samples<float>(0), out.Samples<float>(0) + produced);
  }
  // 20480 input frames are about 22291 output frames, less what the filter still holds.
  EXPECT_NEAR(static_cast<double>(output.size()), 20480.0 * 48000.0 / 44100.0, 200.0);
  // One second half of a second at 48 kHz holds 1000 Hz: count rising zero crossings over 0.25 s.
  int crossings = 0;
  double energy = 0;
  // Skips the first 0.1 s of output, so the filter's start does not count towards the pitch or the
  // level.
  const size_t begin = 4800;
  for (size_t i = begin + 1; i < begin + 12000; ++i) {
    // The uneven test, below zero and then at or above it, counts a sample that is exactly zero
    // once. A 1000 Hz tone rises through zero 250 times in 0.25 s, give or take the ends of the
    // window.
    if (output[i - 1] < 0.0f && output[i] >= 0.0f) ++crossings;
    energy += static_cast<double>(output[i]) * output[i];
  }
  EXPECT_NEAR(crossings, 250, 2);
  // The loop adds up 11999 samples because it starts one after the first. A sine of amplitude 0.5
  // has an RMS level of about 0.354.
  EXPECT_NEAR(std::sqrt(energy / 11999), 0.5 / std::sqrt(2.0), 0.02);
}

// With a rate change every call, the first one too, returns what its input is worth at the output
// rate, within a frame; the level of a steady input never drops once it has arrived; a call with
// too little room gets the rest on the next one.
TEST(PlendrixConverter, EveryCallReturnsTheFramesItsInputIsWorth) {
  const struct {
    double from, to;
    uint32_t frames;
  } cases[] = {{44100, 48000, 512}, {48000, 44100, 512}, {16000, 48000, 160}, {48000, 16000, 480}, {44100, 48000, 4096},
               {44100, 48000, 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " in " + std::to_string(c.frames));
    Converter converter(FloatFormat(c.from, 1), FloatFormat(c.to, 1));
    ASSERT_EQ(converter.status, 0);
    const double ratio = c.to / c.from;
    // Room for the rounded-up share and one spare frame: 512 frames from 44100 to 48000 are worth
    // 557.28, which makes 559. Less room would hold frames back and upset the count of each call.
    const uint32_t room = static_cast<uint32_t>(std::ceil(c.frames * ratio)) + 1;
    // The same block is fed on every call. Its samples are all 0.5, so the repeats join into one
    // steady signal.
    Buffers in = ListFor(FloatFormat(c.from, 1), c.frames);
    for (uint32_t f = 0; f < c.frames; ++f) in.Samples<float>(0)[f] = 0.5f;
    std::vector<float> output;
    uint64_t consumed = 0;
    for (int call = 0; call < 40; ++call) {
      Buffers out = ListFor(FloatFormat(c.to, 1), room);
      ASSERT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, c.frames, &in, &out), 0);
      consumed += c.frames;
      const uint32_t returned = out.List().mBuffers[0].mDataByteSize / 4;
      // A share of 557.28 frames may come back as 557 or 558.
      ASSERT_NEAR(returned, c.frames * ratio, 1.0) << "call " << call;
      output.insert(output.end(), out.Samples<float>(0), out.Samples<float>(0) + returned);
    }
    // The tolerance for all 40 calls together is still one frame, so rounding in single calls must
    // even out and not add up.
    EXPECT_NEAR(static_cast<double>(output.size()), static_cast<double>(consumed) * ratio, 1.0);
    // The filter needs some input before the level comes through, so the search finds the first
    // frame within 0.005 of it.
    const auto arrived = std::find_if(output.begin(), output.end(), [](float v) { return std::fabs(v - 0.5f) < 0.005f; });
    ASSERT_NE(arrived, output.end());
    // Allows 2 ms more for the filter to settle, 96 frames at 48 kHz, before the level is held to
    // 0.01.
    const size_t settled = static_cast<size_t>(arrived - output.begin()) + static_cast<size_t>(c.to / 500);
    ASSERT_LT(settled, output.size());
    for (size_t i = settled; i < output.size(); ++i) ASSERT_NEAR(output[i], 0.5f, 0.01f) << "frame " << i;
  }

  // Half the room: half now, the rest with the next call's own.
  Converter converter(FloatFormat(44100, 1), FloatFormat(48000, 1));
  // The samples stay at zero because this part looks at frame counts alone.
  Buffers in = ListFor(FloatFormat(44100, 1), 512);
  Buffers half = ListFor(FloatFormat(48000, 1), 279);
  ASSERT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, 512, &in, &half), 0);
  EXPECT_EQ(half.List().mBuffers[0].mDataByteSize / 4, 279u);
  Buffers full = ListFor(FloatFormat(48000, 1), 2048);
  ASSERT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, 512, &in, &full), 0);
  // One call is worth 557.28 frames and two are worth 1114.56, of which 1114 are whole. The first
  // call delivered 279, which leaves 835 for this one.
  EXPECT_EQ(full.List().mBuffers[0].mDataByteSize / 4, 1114u - 279u) << "two calls' worth: 1114 frames";
}

TEST(PlendrixConverter, RefusesWhatItCannotDo) {
  CorvailStreamBasicDescription packed24 = IntegerFormat(48000, 2, 24, true);
  PlendrixConverterRef ref = nullptr;
  EXPECT_EQ(PlendrixConverterNew(&packed24, &packed24, &ref), kPlendrixConverterErr_FormatNotSupported);
  // A refused format must leave the caller's reference null.
  EXPECT_EQ(ref, nullptr);

  // Two output channels need a map of two entries, 8 bytes, and the only valid input channel is 0.
  // The first map below is therefore too short, and the second names a channel the mono input does
  // not have.
  Converter converter(FloatFormat(48000, 1), FloatFormat(48000, 2));
  const int32_t shortMap[] = {0};
  const int32_t badMap[] = {0, 1};
  EXPECT_EQ(PlendrixConverterSetProperty(converter.ref, kPlendrixConverterProperty_ChannelMap, 4, shortMap),
            kPlendrixConverterErr_BadPropertySize);
  EXPECT_EQ(PlendrixConverterSetProperty(converter.ref, kPlendrixConverterProperty_ChannelMap, 8, badMap),
            kPlendrixConverterErr_InvalidPropertyValue);
  EXPECT_EQ(PlendrixConverterSetProperty(converter.ref, corvail::FourCC("xxxx"), 4, shortMap),
            kPlendrixConverterErr_PropertyNotSupported);

  // Both lists have room for all 4097 frames, so the frame count is the one thing left to refuse.
  // It is one more than the 4096 converted in a case above.
  Buffers in = ListFor(FloatFormat(48000, 1), 4097);
  Buffers out = ListFor(FloatFormat(48000, 2), 4097);
  EXPECT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, 4097, &in, &out), kPlendrixConverterErr_TooManyFrames);
  Buffers smallOut = ListFor(FloatFormat(48000, 2), 10);
  EXPECT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, 64, &in, &smallOut),
            kPlendrixConverterErr_InvalidOutputSize);
  // One buffer of two interleaved channels, where the output format has two buffers of one
  // channel. Its 4096 bytes are plenty for 64 frames, so the refusal is about shape.
  Buffers wrongShape(1, 2, 4096);
  EXPECT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, 64, &in, &wrongShape),
            kPlendrixConverterErr_InvalidOutputSize);
  // Holds 8 frames while the call asks for 64; the output list is large enough, so the input is
  // what gets refused.
  Buffers shortIn = ListFor(FloatFormat(48000, 1), 8);
  EXPECT_EQ(PlendrixConverterConvertComplexBuffer(converter.ref, 64, &shortIn, &out),
            kPlendrixConverterErr_InvalidInputSize);
}

}  // namespace
