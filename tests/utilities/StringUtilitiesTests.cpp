/*
 * Checks the exact text that the ox string helpers produce for codes, statuses, property
 * addresses, stream formats, channel layouts, stream usage and lists, along with the lookups for
 * device UIDs and port types and the removal of duplicates. Inputs are paired with whole expected
 * strings, so spacing and separators count as well. Format supplies the stream descriptions that
 * the format cases vary one aspect at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "corvail/CorvailTypes.h"
#include "log/CaptureSink.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLStreamBasicDescription.h"

namespace {

using corvail::FourCC;

// The sizes are fixed for two 16-bit channels: 2 * 2 = 4 bytes per frame, one frame per packet.
// They do not follow the bits argument, so an 8-bit case still shows 4 bytes.
CorvailStreamBasicDescription Format(double rate, uint32_t formatID, uint32_t flags, uint32_t bits) {
  CorvailStreamBasicDescription format{};
  format.mSampleRate = rate;
  format.mFormatID = formatID;
  format.mFormatFlags = flags;
  format.mBytesPerPacket = 4;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 4;
  format.mChannelsPerFrame = 2;
  format.mBitsPerChannel = bits;
  return format;
}

TEST(TextForms, FourCCAndStatus) {
  // A code is shown as text only if all four bytes are printable ASCII; spaces pass, but a 0x00 or
  // 0x7F byte in any place does not. Otherwise the whole number is written in decimal, so
  // 0x61626300 gives 1633837824.
  const struct {
    uint32_t code;
    const char* text;
  } codes[] = {
      {0x6C70636D, "lpcm"}, {0x676C6F62, "glob"},     {FourCC("****"), "****"}, {FourCC("    "), "    "},
      {0, "0"},             {1, "1"},                 {65, "65"},               {0xFFFFFFFF, "4294967295"},
      {0x61626300, "1633837824"},                     {0x7F616263, "2137088611"}, {0x61627F63, "1633845091"},
  };
  for (const auto& c : codes) EXPECT_EQ(ox::FourCCToString(c.code), c.text) << c.code;

  EXPECT_EQ(ox::StatusToString(0), "ok");
  EXPECT_EQ(ox::StatusToString(static_cast<int32_t>(FourCC("who?"))), "who?");
  // The status is read as unsigned: -1 becomes 0xFFFFFFFF, which has no printable bytes, and so
  // 4294967295.
  EXPECT_EQ(ox::StatusToString(-1), "4294967295");
}

TEST(TextForms, PropertyAddress) {
  EXPECT_EQ(ox::PropertyAddressToString({FourCC("glob"), FourCC("glob"), 0}), "[glob/glob/0]");
  // The element is an unsigned decimal even at its largest value, while selector and scope are
  // written as four characters.
  EXPECT_EQ(ox::PropertyAddressToString({FourCC("nsrt"), FourCC("glob"), 0xFFFFFFFF}), "[nsrt/glob/4294967295]");
}

TEST(TextForms, StreamFormats) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A compressed format has no fixed packet or frame size, so both are 0 here. Its code ends in a
  // space, which stays in the text as "fmt: aac ;".
  CorvailStreamBasicDescription aac = Format(44100, FourCC("aac "), 0, 0);
  aac.mBytesPerPacket = 0;
  aac.mFramesPerPacket = 1024;
  aac.mBytesPerFrame = 0;
  // Rates are shown as unsigned 32-bit integers: 44100.9 is cut to 44100, -5 and NaN become 0, and
  // 1e12 stops at 4294967295. A plain cast of the last three would be undefined behaviour. Linear
  // PCM omits the "fmt" part.
  const struct {
    const char* name;
    CorvailStreamBasicDescription format;
    const char* text;
  } formats[] = {
      {"lpcm", Format(48000, kCorvailFormatLinearPCM, 0xC, 16), "[ 16/48000/2; flags: 0xc; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"compressed", aac, "[ 0/44100/2; fmt: aac ; flags: 0x0; bpp: 0; fpp: 1024; Bpf: 0 ]"},
      {"rate truncated", Format(44100.9, kCorvailFormatLinearPCM, 0, 16),
       "[ 16/44100/2; flags: 0x0; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"empty marker", Format(8000, kCorvailFormatLinearPCM, 0x80000000, 8),
       "[ 8/8000/2; flags: 0x80000000; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"negative rate", Format(-5, kCorvailFormatLinearPCM, 0, 16), "[ 16/0/2; flags: 0x0; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"NaN rate", Format(nan, kCorvailFormatLinearPCM, 0, 16), "[ 16/0/2; flags: 0x0; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"huge rate", Format(1e12, kCorvailFormatLinearPCM, 0, 16),
       "[ 16/4294967295/2; flags: 0x0; bpp: 4; fpp: 1; Bpf: 4 ]"},
  };
  for (const auto& c : formats) EXPECT_EQ(ox::StreamFormatToString(c.format), c.text) << c.name;

  const auto ranged = [](double rate, double minimum, double maximum, uint32_t formatID) {
    CorvailStreamRangedDescription r{};
    r.mFormat = Format(rate, formatID, 0xC, 16);
    r.mSampleRateRange = {minimum, maximum};
    return r;
  };
  // The range is left out only if minimum, maximum and rate are all equal. A rate of 44100 with
  // the range 48000-48000 therefore shows it, and so does NaN, which is not equal even to itself.
  const struct {
    const char* name;
    CorvailStreamRangedDescription format;
    const char* text;
  } rangedFormats[] = {
      {"point range", ranged(48000, 48000, 48000, kCorvailFormatLinearPCM),
       "[ 16/48000/2; flags: 0xc; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"range", ranged(48000, 44100, 96000, kCorvailFormatLinearPCM),
       "[ 16/48000/2 (44100-96000); flags: 0xc; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"rate outside point range", ranged(44100, 48000, 48000, kCorvailFormatLinearPCM),
       "[ 16/44100/2 (48000-48000); flags: 0xc; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"NaN shows the range", ranged(nan, nan, nan, kCorvailFormatLinearPCM),
       "[ 16/0/2 (0-0); flags: 0xc; bpp: 4; fpp: 1; Bpf: 4 ]"},
      {"range before fmt", ranged(48000, 8000, 48000, FourCC("aac ")),
       "[ 16/48000/2 (8000-48000); fmt: aac ; flags: 0xc; bpp: 4; fpp: 1; Bpf: 4 ]"},
  };
  for (const auto& c : rangedFormats) EXPECT_EQ(ox::StreamRangedFormatToString(c.format), c.text) << c.name;
}

TEST(TextForms, ChannelLayoutsAndStreamUsage) {
  // Variable-length records are built as the host hands them over: one block sized for its count.
  const CorvailChannelLayout none{100, 3, 0, {}};
  // Tag and flags are hexadecimal without a prefix: a tag of 100 is written as 64, and flags of
  // 0xAB below as ab.
  EXPECT_EQ(ox::ChannelLayoutToString(none), "[tag: 64; bitmap: 3; descs: []; ]");
  // The allocation sets the count as well as the room; both descriptions are printed although the
  // test never writes the count.
  const ox::ChannelLayoutPtr two = ox::AllocateChannelLayout(2);
  two->mChannelDescriptions[0] = {1, 0, {0, 0, 0}};
  two->mChannelDescriptions[1] = {2, 0xAB, {1.5f, 1e-07f, -2}};
  EXPECT_EQ(ox::ChannelLayoutToString(*two),
            "[tag: 0; bitmap: 0; descs: [[label: 1; flags: 0; coords: (0,0,0)]; "
            "[label: 2; flags: ab; coords: (1.5,1e-07,-2)]]; ]");

  // Memory from calloc has to go back through free, hence the special deleter. The zeroed block
  // also leaves stream 1 off without writing it, which gives "101".
  std::unique_ptr<CorvailStreamUsage, ox::FreeDeleter> usage(
      static_cast<CorvailStreamUsage*>(std::calloc(1, CorvailStreamUsageSize(3))));
  ASSERT_NE(usage, nullptr);
  usage->mNumberStreams = 3;
  usage->mStreamIsOn[0] = 1;
  usage->mStreamIsOn[2] = 1;
  EXPECT_EQ(ox::OXStreamUsageToString(*usage), "mNumberStreams: 3; mStreamIsOn: [101]");
}

struct FakePort {
  std::string name;
  std::string uid;
  std::string CopyName() const { return name; }
  TL::QB::StringRef CopyUID() const { return TL::QB::MakeString(uid.c_str()); }
};

TEST(TextForms, ListsAndSets) {
  const std::vector<uint32_t> empty;
  const std::vector<uint32_t> values{1, 2, 3};
  const std::vector<uint32_t> codes{FourCC("lpcm"), FourCC("aac ")};
  EXPECT_EQ(ox::UInt32VectorToString(values), "{ 1, 2, 3 }");
  // An empty list has two spaces between its braces, since nothing stands between the opening and
  // closing parts. An empty set, below, has one.
  EXPECT_EQ(ox::UInt32VectorToString(empty), "{  }");
  EXPECT_EQ(ox::FourCCListToString(codes), "{ 'lpcm', 'aac ' }");
  EXPECT_EQ(ox::FourCCListToString(empty), "{  }");
  // The set is printed in ascending order of the codes, whatever order they were given in.
  EXPECT_EQ(ox::FourCCSetToString({FourCC("outp"), FourCC("glob"), FourCC("inpt")}), "{ glob inpt outp }");
  EXPECT_EQ(ox::FourCCSetToString({}), "{ }");

  const std::vector<std::shared_ptr<FakePort>> ports{std::make_shared<FakePort>(FakePort{"Speaker", "Speaker-UID"}),
                                                     std::make_shared<FakePort>(FakePort{"Receiver", "Receiver-UID"})};
  EXPECT_EQ(ox::PortListToString(ports, true), "{ Speaker, Receiver }");
  EXPECT_EQ(ox::PortListToString(ports, false), "{ Speaker-UID, Receiver-UID }");
  EXPECT_EQ(ox::PortListToString(std::vector<std::shared_ptr<FakePort>>{}, true), "{  }");
}

TEST(TextForms, DeviceTypeUIDs) {
  EXPECT_STREQ(ox::OXTDeviceTypeToUID(FourCC("vdef")), "OrvexDevice_Default");
  EXPECT_STREQ(ox::OXTDeviceTypeToUID(FourCC("vodd")), "kOrvexDeviceUID_OnDemand");
  EXPECT_STREQ(ox::OXTDeviceTypeToUID(FourCC("hdbg")), "OrvexDevice_HapticDebug");

  logging::CaptureSink sink;
  try {
    ox::OXTDeviceTypeToUID(FourCC("xxxx"));
    ADD_FAILURE();
  } catch (const std::logic_error& e) {
    // The exception keeps the raw format string; only the log line has the values filled in.
    // 'xxxx' is 0x78787878, or 2021161080.
    EXPECT_STREQ(e.what(), "Attempt to get an UID from an unknown OrvexDeviceType ([%s]/%u).");
  }
  ASSERT_EQ(sink.Count(), 1u);
  // Searched for rather than compared, because the file and line prefix comes before it.
  EXPECT_NE(sink.Records()[0].message.find(
                "EXCEPTION (std::logic_error): \"Attempt to get an UID from an unknown OrvexDeviceType "
                "([xxxx]/2021161080).\""),
            std::string::npos);
  EXPECT_EQ(sink.Records()[0].type, logging::Type::Error);
}

TEST(TextForms, KnownPortTypes) {
  // The refused codes are near misses: 'pspj' and 'phpC' differ from known ones in the last
  // letter, and 'vdef' is a device type but not a port type.
  const struct {
    const char* code;
    bool known;
  } cases[] = {{"pspk", true}, {"pspj", false}, {"hdbi", true}, {"pap ", true}, {"phpB", true},
               {"phpC", false}, {"puso", true}, {"vdef", false}};
  for (const auto& c : cases) {
    uint32_t code = 0;
    // The first character ends up in the highest byte, as in a FourCC. The cast keeps a character
    // above 0x7F from being sign-extended over the bytes already placed.
    for (int i = 0; i < 4; ++i) code = (code << 8) | static_cast<unsigned char>(c.code[i]);
    EXPECT_EQ(ox::IsKnownPortType(code), c.known) << c.code;
  }
}

TEST(TextForms, UniqueValuesKeepFirstOccurrences) {
  const uint32_t values[] = {3, 1, 3, 2, 1};
  // Values stay in the order of their first appearance and are not sorted. With a count of 0 the
  // array's contents do not matter.
  EXPECT_EQ(ox::MakeUniqueUInt32Vector(values, 5), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_TRUE(ox::MakeUniqueUInt32Vector(values, 0).empty());
}

}  // namespace
