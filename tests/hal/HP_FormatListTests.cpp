// The stream-level format list: entry order and range merging, the list properties that fill
// what fits, format and rate requests with their completion and refusals, and the small helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "log/CaptureSink.h"
#include "StreamTestSupport.h"

namespace streamtest {
namespace {

using ox::FormatEntryList;

// Drives a stream's format list mostly through property calls, the way a client of the stream
// would, and partly through the list and its free helpers directly. A typical case offers a set of
// ranged formats, sets the current format, sends a request and then reads the property back. The
// test stream records in mApplied what it was asked to apply, and mAccept decides whether it
// agrees. Refusals surface as exceptions that StatusOf turns into statuses, while their texts land
// in the sink. The device is declared before the stream because the stream is built on it.
class FormatListTest : public ::testing::Test {
 protected:
  TestDevice device;
  TestStream stream{device, false, 1};
  logging::CaptureSink sink;

  ox::HP_FormatList& formats() { return stream.Formats(); }

  // Taking the selector as a reference to five characters admits only a four-character literal
  // plus its terminator, so a selector of the wrong length does not compile.
  CorvailStatus SetFormat(const char (&selector)[5], const VLStreamBasicDescription& format) {
    return StatusOf([&] { stream.SetPropertyData(Addr(selector), 0, nullptr, sizeof(format), &format, nullptr); });
  }
  // The size is separate from the value so that a case can announce a wrong one: SetRate(48000.0,
  // 4) still points at a full double but claims 4 bytes.
  CorvailStatus SetRate(double rate, uint32_t size = sizeof(double)) {
    return StatusOf([&] { stream.SetPropertyData(Addr("nsrt"), 0, nullptr, size, &rate, nullptr); });
  }
  VLStreamBasicDescription GetFormat(const char (&selector)[5]) {
    VLStreamBasicDescription format;
    // Passed as a variable because the call reports the number of bytes it wrote through the same
    // argument.
    uint32_t size = sizeof(CorvailStreamBasicDescription);
    stream.GetPropertyData(Addr(selector), 0, nullptr, size, &format);
    return format;
  }
};

TEST(FormatEntries, KeepTheirOrderWhateverTheOrderOfInsertion) {
  // Listed in the order the list must end up with, so entry i is simply compared with formats[i]:
  // deeper integers first, then floating point, then coded formats.
  const std::array<VLStreamBasicDescription, 4> formats = {Lpcm(24, false), Lpcm(16, false), Lpcm(32, true),
                                                           Coded("ac-3")};
  // Starts sorted because next_permutation returns false only on wrapping round to the sorted
  // order; from here the loop visits all 24 orders, this first one included.
  std::array<int, 4> order = {0, 1, 2, 3};
  do {
    FormatEntryList list;
    for (int index : order) ox::AddRangedFormatToList(list, Ranged(formats[index], 48000, 48000));
    ASSERT_EQ(list.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_TRUE(SameFormat(list[i].mFormat, formats[i])) << "insertion order " << order[0] << order[1]
                                                           << order[2] << order[3] << ", entry " << i;
    }
  } while (std::next_permutation(order.begin(), order.end()));

  // Non-mixable before mixable, fewer channels before more, ascending codes after 'lpcm'.
  FormatEntryList list;
  // Inserted deliberately out of order: the last one added has to land at index 0 and the first
  // one, 'zzzz', at index 4.
  for (const auto& format : {Coded("zzzz"), Lpcm(16, false, 6), Coded("ac-3"), Lpcm(16, false, 2),
                             Lpcm(16, true, 2, 0.0, true)}) {
    ox::AddRangedFormatToList(list, Ranged(format, 48000, 48000));
  }
  ASSERT_EQ(list.size(), 5u);
  EXPECT_TRUE(SameFormat(list[0].mFormat, Lpcm(16, true, 2, 0.0, true)));
  EXPECT_TRUE(SameFormat(list[1].mFormat, Lpcm(16, false, 2)));
  EXPECT_TRUE(SameFormat(list[2].mFormat, Lpcm(16, false, 6)));
  EXPECT_EQ(list[3].mFormat.mFormatID, FourCC("ac-3"));
  EXPECT_EQ(list[4].mFormat.mFormatID, FourCC("zzzz"));
  // The entry was added for 48000 only, yet its format keeps rate 0: the rates of an entry live in
  // its ranges.
  EXPECT_EQ(list[0].mFormat.mSampleRate, 0.0);
}

TEST(FormatEntries, MergeRangesOfOneFormatHighestFirst) {
  using Ranges = std::vector<CorvailValueRange>;
  struct Case {
    Ranges added;
    Ranges expected;
  };
  // Ranges that overlap or merely touch become one: 44100-48000 and 32000-44100 share 44100 and
  // give 32000-48000. A new range that lies inside an old one adds nothing. The exception is a new
  // range that contains an old one, where both stay, ordered by their upper ends, 48000 before
  // 44100.
  const Case cases[] = {
      {{{44100, 44100}, {48000, 48000}}, {{48000, 48000}, {44100, 44100}}},
      {{{96000, 96000}, {8000, 8000}}, {{96000, 96000}, {8000, 8000}}},
      {{{44100, 44100}, {8000, 48000}}, {{8000, 48000}, {44100, 44100}}},  // the new range contains it
      {{{8000, 48000}, {44100, 96000}}, {{8000, 96000}}},
      {{{44100, 48000}, {32000, 44100}}, {{32000, 48000}}},
      {{{8000, 96000}, {44100, 48000}}, {{8000, 96000}}},
  };
  for (const Case& c : cases) {
    FormatEntryList list;
    for (const CorvailValueRange& range : c.added) {
      // Both additions carry the same format, so they have to share one entry and differ only in
      // their ranges.
      ox::AddRangedFormatToList(list, Ranged(Lpcm(16, false, 2, 12345.0), range.mMinimum, range.mMaximum));
    }
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].mRanges.size(), c.expected.size()) << c.added[1].mMinimum;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(list[0].mRanges[i].mMinimum, c.expected[i].mMinimum) << c.added[1].mMinimum;
      EXPECT_EQ(list[0].mRanges[i].mMaximum, c.expected[i].mMaximum) << c.added[1].mMinimum;
    }
  }
}

TEST_F(FormatListTest, AvailableFormatsFillWhatFits) {
  stream.Offer({Ranged(Lpcm(16, false), 44100, 44100), Ranged(Lpcm(16, false), 48000, 48000),
                Ranged(Lpcm(24, false), 8000, 48000)});
  for (uint32_t selector : {FourCC("pfta"), FourCC("sfma")}) {
    const CorvailPropertyAddress address{selector, FourCC("glob"), 0};
    // The 16-bit format has two separate rates and the 24-bit one a single range, which makes
    // three descriptions of 56 bytes, one per range rather than one per format.
    EXPECT_EQ(stream.GetPropertyDataSize(address, 0, nullptr), 3 * 56u);
    // Zeroed so that an entry the call did not write can be recognised by its format ID of 0.
    CorvailStreamRangedDescription answer[3] = {};
    // Room for one description of 56 bytes but not for two, which need 112; the size comes back as
    // 56, whole entries only.
    uint32_t size = 100;
    stream.GetPropertyData(address, 0, nullptr, size, answer);
    EXPECT_EQ(size, 56u);
    EXPECT_EQ(answer[0].mFormat.mBitsPerChannel, 24u);
    EXPECT_EQ(answer[0].mFormat.mSampleRate, 0.0);  // a range of rates leaves the rate open
    EXPECT_EQ(answer[1].mFormat.mFormatID, 0u);     // nothing past what fits

    // The previous call overwrote the size with 56, so it has to be set again before asking for
    // everything.
    size = sizeof(answer);
    stream.GetPropertyData(address, 0, nullptr, size, answer);
    EXPECT_EQ(size, 3 * 56u);
    // Where a range holds a single rate, that rate is copied into the format; the two 16-bit
    // ranges follow highest first.
    EXPECT_EQ(answer[1].mFormat.mSampleRate, 48000.0);
    EXPECT_EQ(answer[2].mFormat.mSampleRate, 44100.0);
    EXPECT_EQ(answer[2].mSampleRateRange.mMaximum, 44100.0);
  }
}

TEST_F(FormatListTest, AvailableRatesMergeSortAndFillWhatFits) {
  // The ranges of different formats are merged too: 44100-48000 and 48000-96000 meet at 48000 and
  // come back as 44100-96000, one range of 16 bytes.
  stream.Offer({Ranged(Lpcm(16, false), 44100, 48000), Ranged(Lpcm(24, false), 48000, 96000)});
  CorvailValueRange ranges[3] = {};
  uint32_t size = sizeof(ranges);
  stream.GetPropertyData(Addr("nsr#"), 0, nullptr, size, ranges);
  ASSERT_EQ(size, 16u);
  EXPECT_EQ(ranges[0].mMinimum, 44100.0);
  EXPECT_EQ(ranges[0].mMaximum, 96000.0);

  stream.Offer({Ranged(Lpcm(16, false), 96000, 96000), Ranged(Lpcm(16, false), 8000, 8000),
                Ranged(Lpcm(24, false), 32000, 44100)});
  // The new offer replaces the old one. Its three ranges do not touch, hence 3 * 16 = 48 bytes.
  EXPECT_EQ(stream.GetPropertyDataSize(Addr("nsr#"), 0, nullptr), 48u);
  size = 16;
  stream.GetPropertyData(Addr("nsr#"), 0, nullptr, size, ranges);
  EXPECT_EQ(size, 16u);
  // Rates are reported lowest first, the reverse of the ranges inside a format entry, so the one
  // range that fits is 8000.
  EXPECT_EQ(ranges[0].mMaximum, 8000.0);
  // The ends of a range belong to it, so 44100 is found in 32000-44100, while 48000 falls into the
  // gap below 96000.
  EXPECT_TRUE(formats().SupportsSampleRate(44100.0));
  EXPECT_FALSE(formats().SupportsSampleRate(48000.0));
}

TEST_F(FormatListTest, VirtualFormatRequestsChooseAPhysicalFormatOrRefuse) {
  const auto i24 = Lpcm(24, false);
  const auto i16 = Lpcm(16, false);
  const auto f32 = Lpcm(32, true);
  // Fields left at their defaults count as open and are filled in by the list.
  VLStreamBasicDescription channelsOnly;
  channelsOnly.mChannelsPerFrame = 2;
  VLStreamBasicDescription openFlags;  // 'lpcm' stereo at 48000, sample kind left open
  openFlags.mSampleRate = 48000.0;
  openFlags.mFormatID = kCorvailFormatLinearPCM;
  openFlags.mChannelsPerFrame = 2;
  struct Case {
    const char* name;
    std::vector<CorvailStreamRangedDescription> offered;
    VLStreamBasicDescription request;
    CorvailStatus status;
    VLStreamBasicDescription applied;
    const char* message;
  };
  // A floating-point request is accepted only if a floating-point entry is offered, but what gets
  // applied is the first integer entry. That entry alone must have the requested rate: in the
  // third case 24-bit has just 44100, and the request for 48000 fails although the floating-point
  // entry has it.
  const Case cases[] = {
      {"float request gets the best integer format",
       {Ranged(i24, 48000, 48000), Ranged(i16, 48000, 48000), Ranged(f32, 48000, 48000)},
       Lpcm(32, true, 2, 48000.0), 0, Lpcm(24, false, 2, 48000.0), nullptr},
      {"no floating-point physical format", {Ranged(i24, 48000, 48000), Ranged(i16, 48000, 48000)},
       Lpcm(32, true, 2, 48000.0), Status("!dat"), {}, "given format is not supported for "
                                                       "kCorvailStreamPropertyVirtualFormat"},
      {"first integer format lacks the rate", {Ranged(i24, 44100, 44100), Ranged(f32, 48000, 48000)},
       Lpcm(32, true, 2, 48000.0), Status("nope"), {}, "no reasonable format could be found"},
      {"channels only: current rate, the rest from the first entry", {Ranged(i16, 44100, 48000)}, channelsOnly, 0,
       Lpcm(16, false, 2, 44100.0), nullptr},
      {"open sample kind matches the integer format", {Ranged(i16, 44100, 48000)}, openFlags, 0,
       Lpcm(16, false, 2, 48000.0), nullptr},
      {"no formats at all", {}, VLStreamBasicDescription(), Status("!dat"), {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream.Offer(c.offered);
    const VLStreamBasicDescription before = Lpcm(16, false, 2, 44100.0);
    // Every case starts from the same current format. It is what a refusal must leave in place,
    // and its 44100 is the rate that the channels-only request picks up.
    formats().SetCurrentFormat(before);
    stream.mApplied.clear();
    sink.Clear();

    ASSERT_EQ(SetFormat("sfmt", c.request), c.status);
    if (c.status != 0) {
      // A refusal has to be decided before the stream is asked to change anything.
      EXPECT_TRUE(stream.mApplied.empty());
      EXPECT_TRUE(SameFormat(GetFormat("sfmt"), before));
      if (c.message != nullptr) {
        EXPECT_TRUE(sink.FindContaining(c.message)) << c.message;
      }
      continue;
    }
    ASSERT_EQ(stream.mApplied.size(), 1u);
    EXPECT_TRUE(SameFormat(stream.mApplied[0], c.applied));
    // Both properties read back the format that was applied, so after a request for 32-bit
    // floating point the virtual format too reads as 24-bit integer.
    EXPECT_TRUE(SameFormat(GetFormat("sfmt"), c.applied));
    EXPECT_TRUE(SameFormat(GetFormat("pft "), c.applied));
  }
}

TEST_F(FormatListTest, CompletingFromAnEmptyListFailsAndLeavesTheFormat) {
  VLStreamBasicDescription format = Lpcm(16, false, 2, 44100.0);
  // The same object serves as both format arguments, so a failure that had already written part of
  // its result would show in the check below.
  EXPECT_EQ(StatusOf([&] { ox::HP_FormatList::CompleteFormat({}, format, format); }), Status("!dat"));
  EXPECT_TRUE(SameFormat(format, Lpcm(16, false, 2, 44100.0)));
  // An entry without ranges is just as empty.
  FormatEntryList rangeless{{Lpcm(16, false), {}}};
  EXPECT_EQ(StatusOf([&] { ox::HP_FormatList::CompleteFormat(rangeless, format, format); }), Status("!dat"));
}

TEST_F(FormatListTest, PhysicalFormatRequestsApplyOnlyWhatTheStreamTakes) {
  stream.Offer({Ranged(Lpcm(24, false), 48000, 48000), Ranged(Lpcm(16, false), 44100, 48000)});
  formats().SetCurrentFormat(Lpcm(16, false, 2, 44100.0));
  VLStreamBasicDescription sixteen = Lpcm(16, false, 2, 0.0);  // rate from the current format
  ASSERT_EQ(SetFormat("pft ", sixteen), 0);
  EXPECT_TRUE(SameFormat(GetFormat("pft "), Lpcm(16, false, 2, 44100.0)));

  // From here the stream declines what it is asked. The request still returns 0, and only the
  // unchanged current format shows that nothing happened; mApplied counts attempts, hence 2.
  stream.mAccept = false;
  EXPECT_EQ(SetFormat("pft ", Lpcm(24, false, 2, 48000.0)), 0);
  EXPECT_EQ(stream.mApplied.size(), 2u);
  EXPECT_TRUE(SameFormat(GetFormat("pft "), Lpcm(16, false, 2, 44100.0)));

  EXPECT_EQ(SetFormat("pft ", Lpcm(16, false, 2, 96000.0)), Status("!dat"));
  VLStreamBasicDescription format;
  // One byte short of a description: 56 bytes for a ranged one less 16 for its range leaves 40.
  uint32_t size = 39;
  EXPECT_EQ(StatusOf([&] { stream.GetPropertyData(Addr("pft "), 0, nullptr, size, &format); }), Status("!siz"));
  EXPECT_EQ(StatusOf([&] { stream.SetPropertyData(Addr("sfmt"), 0, nullptr, 39, &format, nullptr); }),
            Status("!siz"));
}

TEST_F(FormatListTest, NominalRateRequests) {
  struct Case {
    double rate;
    bool accept;
    CorvailStatus status;
    double rateAfter;
    // How often the stream is asked, which tells a request that needs no change from one the
    // stream declined.
    size_t applies;
  };
  const Case cases[] = {
      {0.0, true, 0, 44100.0, 0},                // passes the check and changes nothing
      {22050.0, true, Status("!dat"), 44100.0, 0},
      {48000.0, true, 0, 48000.0, 1},
      {48000.0, false, 0, 44100.0, 1},           // the stream refused: nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    stream.Offer({Ranged(Lpcm(16, false), 44100, 48000)});
    // The accepted 48000 case leaves the stream at 48000, so each case puts the rate back to 44100
    // first.
    formats().SetCurrentFormat(Lpcm(16, false, 2, 44100.0));
    stream.mApplied.clear();
    stream.mAccept = c.accept;
    EXPECT_EQ(SetRate(c.rate), c.status);
    EXPECT_EQ(stream.mApplied.size(), c.applies);
    double rate = 0.0;
    uint32_t size = sizeof(rate);
    stream.GetPropertyData(Addr("nsrt"), 0, nullptr, size, &rate);
    EXPECT_EQ(rate, c.rateAfter);
  }
  // The sink is not cleared inside the loop, so the line from the 22050 case is still there.
  EXPECT_TRUE(sink.FindContaining("given sample rate is not supported for kCorvailDevicePropertyNominalSampleRate"));
  EXPECT_EQ(SetRate(48000.0, 4), Status("!siz"));
}

TEST_F(FormatListTest, ARateTheCurrentFormatLacksFallsBackToAFormatThatHasIt) {
  stream.Offer({Ranged(Lpcm(24, false), 48000, 48000), Ranged(Lpcm(16, false), 44100, 44100)});
  formats().SetCurrentFormat(Lpcm(16, false, 2, 44100.0));
  // The 16-bit entry has only 44100, so reaching 48000 means switching to the 24-bit entry. For
  // 32000 no entry qualifies and the call reports false.
  EXPECT_TRUE(formats().SetCurrentSampleRate(48000.0));
  EXPECT_TRUE(SameFormat(formats().GetCurrentFormat(), Lpcm(24, false, 2, 48000.0)));
  EXPECT_FALSE(formats().SetCurrentSampleRate(32000.0));
}

TEST(FormatListHelpers, PickStandardSampleRate) {
  struct Case {
    double minimum, maximum, expected;
  };
  // The expected rate is the lowest standard one inside the range, ends included: 40000-50000
  // holds 44100 and 48000 and gives 44100. A range without a standard rate, such as 50000-60000,
  // gives its maximum.
  const Case cases[] = {{40000, 50000, 44100}, {50000, 60000, 60000}, {96000, 96000, 96000},
                        {48000, 96000, 48000}, {60000, 90000, 88200}, {0, 10000, 8000}};
  for (const Case& c : cases) {
    EXPECT_EQ(ox::PickStandardSampleRate(c.minimum, c.maximum), c.expected) << c.minimum << "-" << c.maximum;
  }
}

TEST(FormatListHelpers, BufferSizeForFrames) {
  TestDevice device;
  TestStream stream(device, false, 1);
  VLStreamBasicDescription packets = Coded("ac-3");
  packets.mBytesPerPacket = 6144;
  VLStreamBasicDescription cac3 = Coded("cac3");
  VLStreamBasicDescription mtc = Coded("mtc+");
  mtc.mBytesPerFrame = 3;
  struct Case {
    VLStreamBasicDescription format;
    uint32_t frames, expected;
  };
  // Stereo 16-bit takes 4 bytes a frame, so 512 frames need 2048, and 'cac3' gets the same without
  // a frame size being set here. With 3 bytes a frame, 10 frames need 30. Formats sized by packet
  // are rounded up to a whole packet: 512 frames still need all 6144 bytes.
  const Case cases[] = {
      {Lpcm(16, false), 512, 2048}, {cac3, 512, 2048}, {mtc, 10, 30}, {packets, 1536, 6144}, {packets, 512, 6144}};
  for (const Case& c : cases) {
    stream.Formats().SetCurrentFormat(c.format);
    EXPECT_EQ(stream.Formats().GetBufferSizeForFrames(c.frames), c.expected)
        << corvail::FourCCToString(c.format.mFormatID) << " " << c.frames;
  }
}

}  // namespace
}  // namespace streamtest
