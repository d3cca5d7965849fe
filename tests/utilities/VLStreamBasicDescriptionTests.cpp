/*
 * Checks the functions that normalize, compare, resize and choose stream formats, and those that
 * allocate channel layouts, compare buffer lists and look up stream connections. Formats come from
 * two small builders, PCM and Ranged, and several tests run a table of rows through one function,
 * with the row's name as the failure text. The normalization rules also show in the comparison
 * rows, where formats with different raw flags count as equal. Where input is refused and the log
 * matters, a CaptureSink is opened before the call, so the logged text is checked along with the
 * exception or the untouched input.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "corvail/CorvailTypes.h"
#include "log/CaptureSink.h"
#include "utilities/VLStreamBasicDescription.h"

namespace {

using corvail::FourCC;
using ox::StreamFormatsMatch;

// One frame per packet means that bytes per packet and bytes per frame take the same value.
// Nothing here ties bytesPerFrame to channels and bits, so rows can describe padded samples or a
// missing frame size of 0.
CorvailStreamBasicDescription PCM(double rate, uint32_t channels, uint32_t bits, uint32_t bytesPerFrame,
                                  uint32_t flags) {
  // Value initialization zeroes the fields not set below, which the later memcmp checks depend on.
  CorvailStreamBasicDescription format{};
  format.mSampleRate = rate;
  format.mFormatID = kCorvailFormatLinearPCM;
  format.mFormatFlags = flags;
  format.mBytesPerPacket = bytesPerFrame;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = bytesPerFrame;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = bits;
  return format;
}

CorvailStreamRangedDescription Ranged(const CorvailStreamBasicDescription& format, double minimum, double maximum) {
  CorvailStreamRangedDescription ranged{};
  ranged.mFormat = format;
  ranged.mSampleRateRange = {minimum, maximum};
  return ranged;
}

TEST(StreamFormat, NormalizedLinearPCMFlags) {
  // Built as PCM and then given another format ID, so that flags which would change for linear PCM
  // must come back raw.
  CorvailStreamBasicDescription aac = PCM(44100, 2, 0, 0, 0x4C);
  aac.mFormatID = FourCC("aac ");
  // Packing is worked out from the sizes: 2 channels of 16 bits need 4 bytes, which is the whole
  // frame, so 0x4 gains 0x8 and becomes 0xC. Two channels of 24 bits fill 6 of 8 bytes, so 0x14
  // stays. Eight-bit samples lose both 0x4 and 0x8, and when no bit is left the result is
  // 0x80000000, not 0. Float input 0x5 loses 0x4 and gains 0x8, giving 0x9.
  const struct {
    const char* name;
    CorvailStreamBasicDescription format;
    // When false, bit 0x40 is dropped from linear PCM; when true, 0x4C stays 0x4C.
    bool keepNonMixable;
    uint32_t flags;
  } cases[] = {
      {"16-bit signed stereo", PCM(48000, 2, 16, 4, 0x4), false, 0xC},
      {"already packed", PCM(48000, 2, 16, 4, 0xC), false, 0xC},
      {"8-bit signed packed mono", PCM(48000, 1, 8, 1, 0xC), false, 0x80000000},
      {"8-bit unsigned mono", PCM(48000, 1, 8, 1, 0x8), false, 0x80000000},
      {"8-bit keeps big-endian", PCM(48000, 1, 8, 1, 0xE), false, 0x2},
      {"24 in 32 aligned high", PCM(48000, 2, 24, 8, 0x14), false, 0x14},
      {"float drops signed", PCM(48000, 2, 32, 8, 0x5), false, 0x9},
      {"mono never non-interleaved", PCM(48000, 1, 16, 2, 0x2C), false, 0xC},
      {"non-mixable dropped", PCM(48000, 2, 16, 4, 0x4C), false, 0xC},
      {"non-mixable kept", PCM(48000, 2, 16, 4, 0x4C), true, 0x4C},
      {"empty marker cleared", PCM(48000, 2, 16, 4, 0x80000004), false, 0xC},
      {"not linear PCM: raw", aac, false, 0x4C},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ox::NormalizedLinearPCMFlags(c.format, c.keepNonMixable), c.flags) << c.name;
  }
}

TEST(StreamFormat, ComparisonWithAndWithoutWildcards) {
  CorvailStreamBasicDescription aac4 = PCM(44100, 2, 0, 4, 0);
  aac4.mFormatID = FourCC("aac ");
  CorvailStreamBasicDescription aac8 = aac4;
  aac8.mBytesPerFrame = 8;
  const CorvailStreamBasicDescription wildcard{};
  const auto stereo16 = PCM(48000, 2, 16, 4, 0x4);
  CorvailStreamBasicDescription unpacked16 = stereo16;  // only bytes per frame differs
  // Two 16-bit channels need 4 bytes, not 8, so this format's 0x4 does not gain the packed bit
  // while stereo16 normalizes to 0xC, and the two differ.
  unpacked16.mBytesPerFrame = 8;
  const struct {
    const char* name;
    CorvailStreamBasicDescription a;
    CorvailStreamBasicDescription b;
    // Bit 1 lets a zero field match anything, and bit 2 makes the 0x40 flag count. With 3 both
    // hold, yet flags of 0 still match 0x4C, because the wildcard covers the flag field as a
    // whole.
    uint32_t options;
    bool equal;
  } cases[] = {
      {"all-zero matches with wildcards", wildcard, stereo16, 1, true},
      {"all-zero differs exactly", wildcard, stereo16, 0, false},
      {"unpacked against packed flags", stereo16, PCM(48000, 2, 16, 4, 0xC), 1, true},
      {"compressed: bytes per frame ignored", aac4, aac8, 0, true},
      {"lpcm: bytes per frame decides packing", stereo16, unpacked16, 0, false},
      {"lpcm: bytes per frame with wildcards", stereo16, PCM(48000, 2, 16, 8, 0x4), 1, false},
      {"rate differs", stereo16, PCM(44100, 2, 16, 4, 0x4), 0, false},
      {"zero rate is a wildcard", stereo16, PCM(0, 2, 16, 4, 0x4), 1, true},
      {"non-mixable, options 0", PCM(48000, 2, 16, 4, 0x4C), PCM(48000, 2, 16, 4, 0xC), 0, true},
      {"non-mixable, options 1", PCM(48000, 2, 16, 4, 0x4C), PCM(48000, 2, 16, 4, 0xC), 1, true},
      {"non-mixable, options 2", PCM(48000, 2, 16, 4, 0x4C), PCM(48000, 2, 16, 4, 0xC), 2, false},
      {"non-mixable, options 3", PCM(48000, 2, 16, 4, 0x4C), PCM(48000, 2, 16, 4, 0xC), 3, false},
      {"zero flags are a wildcard", PCM(48000, 2, 16, 4, 0x4C), PCM(48000, 2, 16, 4, 0), 3, true},
      {"8-bit signed and unsigned", PCM(48000, 2, 8, 2, 0xC), PCM(48000, 2, 8, 2, 0x8), 0, true},
      {"float against integer", PCM(48000, 2, 32, 8, 0x9), PCM(48000, 2, 32, 8, 0xC), 0, false},
  };
  // Each row runs in both orders, since a wildcard may sit on either side. The reversed call goes
  // through StreamFormatsAreEquivalent, which holds the two entry points to the same answers.
  for (const auto& c : cases) {
    EXPECT_EQ(StreamFormatsMatch(c.a, c.b, c.options), c.equal) << c.name;
    EXPECT_EQ(ox::StreamFormatsAreEquivalent(c.b, c.a, c.options), c.equal) << c.name << " (reversed)";
  }
}

TEST(StreamFormat, ChangeNumberChannels) {
  // The size of one sample comes from the old frame: 4 bytes over 2 interleaved channels is 2, so
  // 6 channels take 12 bytes interleaved, or 2 non-interleaved, where a frame covers one channel.
  // With 0x20 already set, 4 bytes are one sample, so 4 interleaved channels take 16 and the flag
  // goes. A frame size of 0 falls back on the bits: 24 bits are 3 bytes, and 2 channels make 6.
  const struct {
    const char* name;
    CorvailStreamBasicDescription format;
    uint32_t channels;
    bool interleaved;
    uint32_t bytesPerFrame;
    uint32_t flags;
  } cases[] = {
      {"stereo to 6 interleaved", PCM(48000, 2, 16, 4, 0xC), 6, true, 12, 0xC},
      {"stereo to 6 non-interleaved", PCM(48000, 2, 16, 4, 0xC), 6, false, 2, 0x2C},
      {"non-interleaved to interleaved", PCM(48000, 2, 32, 4, 0x29), 4, true, 16, 0x9},
      {"no frame size: from bits", PCM(48000, 2, 24, 0, 0x4), 2, true, 6, 0x4},
  };
  for (const auto& c : cases) {
    CorvailStreamBasicDescription format = c.format;
    ox::VLStreamBasicDescription::ChangeNumberChannels(format, c.channels, c.interleaved);
    EXPECT_EQ(format.mChannelsPerFrame, c.channels) << c.name;
    EXPECT_EQ(format.mBytesPerFrame, c.bytesPerFrame) << c.name;
    EXPECT_EQ(format.mBytesPerPacket, c.bytesPerFrame) << c.name;
    EXPECT_EQ(format.mFramesPerPacket, 1u) << c.name;
    EXPECT_EQ(format.mFormatFlags, c.flags) << c.name;
    EXPECT_EQ(format.mBitsPerChannel, c.format.mBitsPerChannel) << c.name;
  }

  // A compressed format is refused with a logged error and no exception, and its bytes must stay
  // as they were. The sink is opened after the table, so its count covers this call alone.
  logging::CaptureSink sink;
  CorvailStreamBasicDescription aac = PCM(44100, 2, 0, 0, 0);
  aac.mFormatID = FourCC("aac ");
  const CorvailStreamBasicDescription before = aac;
  ox::VLStreamBasicDescription::ChangeNumberChannels(aac, 6, true);
  EXPECT_EQ(std::memcmp(&aac, &before, sizeof(aac)), 0);
  ASSERT_EQ(sink.Count(), 1u);
  EXPECT_EQ(sink.Records()[0].message, " ChangeNumberChannels only works for uncompressed formats");
  EXPECT_EQ(sink.Records()[0].type, logging::Type::Error);
}

TEST(StreamFormat, ChooseClosestFormatClampsTheRateIntoTheChosenRange) {
  const auto stereo16 = PCM(48000, 2, 16, 4, 0xC);
  // A matching format ID outweighs a range that holds the requested rate. Among ranges that miss
  // the rate, one above beats one below even when it is farther: from 48000, 88200 is 40200 away
  // and 16000 is 32000 away, yet 88200 wins. Channel counts follow the same pattern: with 2
  // wanted, 4 beats 1, and 4 also beats 8.
  const struct {
    const char* name;
    std::vector<CorvailStreamRangedDescription> list;
    double requested;
    size_t chosen;
    double rate;
  } cases[] = {
      {"one entry, rate below", {Ranged(stereo16, 44100, 96000)}, 32000, 0, 44100},
      {"one entry, rate above", {Ranged(stereo16, 44100, 96000)}, 192000, 0, 96000},
      {"one entry, rate inside", {Ranged(stereo16, 44100, 96000)}, 88200, 0, 88200},
      {"containment decides",
       {Ranged(PCM(44100, 2, 16, 4, 0xC), 44100, 44100), Ranged(stereo16, 48000, 48000)}, 48000, 1, 48000},
      {"range above wins", {Ranged(stereo16, 8000, 16000), Ranged(stereo16, 88200, 96000)}, 48000, 1, 88200},
      {"range above wins, other order", {Ranged(stereo16, 88200, 96000), Ranged(stereo16, 8000, 16000)}, 48000, 0,
       88200},
      {"both below: nearer wins", {Ranged(stereo16, 8000, 8000), Ranged(stereo16, 16000, 22050)}, 48000, 1, 22050},
      {"format ID first",
       {Ranged([] { auto f = PCM(48000, 2, 16, 4, 0xC); f.mFormatID = FourCC("aac "); return f; }(), 48000, 48000),
        Ranged(PCM(44100, 2, 16, 4, 0xC), 44100, 44100)},
       48000, 1, 44100},
      {"more channels beat fewer",
       {Ranged(PCM(48000, 1, 16, 2, 0xC), 48000, 48000), Ranged(PCM(48000, 4, 16, 8, 0xC), 48000, 48000)}, 48000, 1,
       48000},
      {"nearer channel count above",
       {Ranged(PCM(48000, 8, 16, 16, 0xC), 48000, 48000), Ranged(PCM(48000, 4, 16, 8, 0xC), 48000, 48000)}, 48000, 1,
       48000},
  };
  for (const auto& c : cases) {
    const CorvailStreamBasicDescription chosen = ox::ChooseClosestFormat(c.list, PCM(c.requested, 2, 16, 4, 0xC));
    // The result must be the winning entry's own format with just the rate replaced, so an entry
    // with 4 channels keeps them though 2 were requested. Comparing bytes also covers fields that
    // the table does not name.
    CorvailStreamBasicDescription expected = c.list[c.chosen].mFormat;
    expected.mSampleRate = c.rate;
    EXPECT_EQ(std::memcmp(&chosen, &expected, sizeof(chosen)), 0) << c.name;
  }
}

// Both candidates share one format, so the range alone decides. The target's own rate of 48000
// lies in narrow and not in wide, yet wide wins, because the shared span counts here. Trying both
// orders rules out a win by position.
TEST(StreamFormat, ChooseClosestRangedFormatPrefersTheWiderOverlap) {
  const auto stereo16 = PCM(48000, 2, 16, 4, 0xC);
  const auto target = Ranged(stereo16, 44100, 96000);
  const auto narrow = Ranged(stereo16, 8000, 48000);   // overlaps by 3900
  const auto wide = Ranged(stereo16, 88200, 192000);   // overlaps by 7800
  EXPECT_EQ(ox::ChooseClosestRangedFormat({narrow, wide}, target).mSampleRateRange.mMinimum, 88200);
  EXPECT_EQ(ox::ChooseClosestRangedFormat({wide, narrow}, target).mSampleRateRange.mMinimum, 88200);
}

TEST(StreamFormat, ChooseClosestFormatRefusesAnEmptyList) {
  logging::CaptureSink sink;
  // With no entry to fall back on, the call throws and leaves one log record.
  EXPECT_THROW(ox::ChooseClosestFormat({}, PCM(48000, 2, 16, 4, 0xC)), std::logic_error);
  ASSERT_EQ(sink.Count(), 1u);
  EXPECT_NE(sink.Records()[0].message.find("EXCEPTION (std::logic_error): \"inFormatList is empty\""),
            std::string::npos);
}

TEST(StreamFormat, AllocateChannelLayout) {
  // A count of zero is accepted and yields a layout with zero descriptions, not a null pointer.
  const ox::ChannelLayoutPtr empty = ox::AllocateChannelLayout(0);
  EXPECT_EQ(empty->mNumberChannelDescriptions, 0u);
  EXPECT_EQ(empty->mChannelLayoutTag, 0u);
  const ox::ChannelLayoutPtr two = ox::AllocateChannelLayout(2);
  ASSERT_EQ(two->mNumberChannelDescriptions, 2u);
  for (uint32_t index = 0; index < 2; ++index) {
    // Labels start at 0xFFFFFFFF, so memory that was merely cleared would not pass.
    EXPECT_EQ(two->mChannelDescriptions[index].mChannelLabel, 0xFFFFFFFFu);
    EXPECT_EQ(two->mChannelDescriptions[index].mChannelFlags, 0u);
    EXPECT_EQ(two->mChannelDescriptions[index].mCoordinates[2], 0.0f);
  }
  // The size must fit in 32 bits: 20 x 214748365 does not.
  EXPECT_THROW(ox::AllocateChannelLayout(214748365u), std::overflow_error);
  // The count above is the smallest whose product overflows: 4294967300 would wrap to 4 in 32
  // bits. This largest count would wrap to 4294967276, which could pass for a real size.
  EXPECT_THROW(ox::AllocateChannelLayout(0xFFFFFFFFu), std::overflow_error);
}

TEST(StreamFormat, BufferListShapeAndIdentity) {
  int samples[4];
  // Stands in for a CorvailBufferList with room for two buffers. The count followed by the array
  // must keep that type's layout, because the lambda below reinterprets one as the other.
  struct TwoBuffers {
    uint32_t mNumberBuffers;
    CorvailBuffer mBuffers[2];
  };
  const TwoBuffers a{2, {{2, 8, &samples[0]}, {1, 4, &samples[2]}}};
  const TwoBuffers sameData{2, {{2, 99, &samples[0]}, {1, 4, &samples[2]}}};
  const TwoBuffers otherData{2, {{2, 8, &samples[1]}, {1, 4, &samples[2]}}};
  const TwoBuffers otherChannels{2, {{2, 8, &samples[0]}, {2, 4, &samples[2]}}};
  const TwoBuffers oneBuffer{1, {{2, 8, &samples[0]}, {}}};
  const TwoBuffers none{0, {}};
  auto list = [](const TwoBuffers& b) { return reinterpret_cast<const CorvailBufferList*>(&b); };
  const struct {
    const char* name;
    const TwoBuffers& b;
    bool structure;
    bool identical;
  } cases[] = {
      {"byte sizes are not compared", sameData, true, true},
      {"different data", otherData, true, false},
      {"different channels", otherChannels, false, false},
      {"different counts", oneBuffer, false, false},
  };
  for (const auto& c : cases) {
    // Preset to the wrong answer, so the function has to write the flag in every row, including
    // those where the structures already differ.
    bool identical = !c.identical;
    EXPECT_EQ(ox::BufferListStructuresMatch(*list(a), *list(c.b), &identical), c.structure) << c.name;
    EXPECT_EQ(identical, c.identical) << c.name;
    EXPECT_EQ(ox::BufferListsAreIdentical(list(a), list(c.b)), c.identical) << c.name;
  }
  bool identical = false;
  // Two lists without buffers match in both senses, and the flag, preset to false, must still be
  // written.
  EXPECT_TRUE(ox::BufferListStructuresMatch(*list(none), *list(none), &identical));
  EXPECT_TRUE(identical);
  // Null is allowed for the pointer version: two nulls are identical, while a list and a null are
  // not.
  EXPECT_TRUE(ox::BufferListsAreIdentical(nullptr, nullptr));
  EXPECT_FALSE(ox::BufferListsAreIdentical(list(a), nullptr));
}

TEST(StreamFormat, FindMatchingConnections) {
  const std::vector<ox::StreamConnection> connections{{1, 10}, {2, 20}, {30, 3}};
  ox::StreamConnectionMap map;
  map.input = {{3, 1}};
  map.output = {{}, {20, 2, 4}};
  // Passing false selects the input side. Stream 0 lists the IDs 3 and 1: 3 is the second half of
  // {30, 3} and 1 the first half of {1, 10}, so either half can match. The results follow the
  // order of the IDs, not of the connections, and point into the caller's vector.
  const auto found = ox::FindMatchingConnections(false, 0, map, connections);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], &connections[2]);
  EXPECT_EQ(found[1], &connections[0]);

  logging::CaptureSink sink;
  // The input side has one stream, so index 1 is out of range. On the output side index 1 exists,
  // and 20 and 2 both match {2, 20}, but 4 matches nothing, and one unmatched ID fails the whole
  // call.
  EXPECT_THROW(ox::FindMatchingConnections(false, 1, map, connections), std::runtime_error);
  EXPECT_THROW(ox::FindMatchingConnections(true, 1, map, connections), std::runtime_error);
  const auto messages = sink.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("EXCEPTION (std::runtime_error): \"invalid stream index\""), std::string::npos);
  EXPECT_NE(messages[1].find(
                "EXCEPTION (std::runtime_error) [matchingConnection is NULL]: \"could not find matching connection\""),
            std::string::npos);
}

}  // namespace
