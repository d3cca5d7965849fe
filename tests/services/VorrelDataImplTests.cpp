// Factory calibration: the record parsers over hand-made blobs, the joins and the trim-gain
// order, and the per-process items read from the device tree. The items are built once per
// process, so the program runs once per configuration: the reference phone, a switch-haptics
// device and the generic product (the product class picks the properties), and the phone with
// ORVEX_TEST_CALIBRATION "version5" (an unknown Thiele-Small version) or "nonode" (no audio node).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "corvail/FourCC.h"
#include "harvold/DeviceTree.h"
#include "log/CaptureSink.h"
#include "services/VorrelDataImpl.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;
using Bytes = std::vector<uint8_t>;
namespace Vorrel = ox::VorrelDataImpl;

// The per-process tests set and remove their properties on this one node, and the "nonode" run
// removes the node itself.
const char* const kNode = harvold::kAudioProductNodePath;

// An unset variable reads as the empty text, so the tests compare strings without a null check.
// Empty means an ordinary device run; "version5" and "nonode" each select one test of their own.
std::string Configuration() {
  const char* text = std::getenv("ORVEX_TEST_CALIBRATION");
  return text != nullptr ? text : "";
}

// Low byte first: 0x1234 is stored as 34 12. The cast to uint8_t drops the upper half.
void Append16(Bytes& ioBytes, uint16_t inValue) {
  ioBytes.push_back(static_cast<uint8_t>(inValue));
  ioBytes.push_back(static_cast<uint8_t>(inValue >> 8));
}

// The low half goes first as well, so the four bytes are little-endian: 0x80000001 becomes 01 00
// 00 80.
void Append32(Bytes& ioBytes, uint32_t inValue) {
  Append16(ioBytes, static_cast<uint16_t>(inValue));
  Append16(ioBytes, static_cast<uint16_t>(inValue >> 16));
}

// Six bytes: two for the gain, four for the source. A negative gain passes through uint16_t as
// two's complement, so -35 becomes 0xFFDD and is stored as DD FF.
Bytes TrimGain(int16_t inTenths, uint32_t inSource) {
  Bytes record;
  Append16(record, static_cast<uint16_t>(inTenths));
  Append32(record, inSource);
  return record;
}

// Parameters fs first; nine of them for a 22-byte record, thirteen for a 30-byte one.
Bytes ThieleSmall(std::vector<uint16_t> inParameters, uint32_t inSource) {
  Bytes record;
  // The number of parameters is not checked here. It has to fit the record size the caller gives
  // to Blob: 9 x 2 + 4 = 22, or 13 x 2 + 4 = 30.
  for (const uint16_t parameter : inParameters) Append16(record, parameter);
  Append32(record, inSource);
  return record;
}

// The bytes followed by the checksum that passes, plus a delta.
Bytes WithChecksum(Bytes inBytes, int inDelta = 0) {
  // The checksum is the 16-bit negative of the byte sum, so that sum and checksum together are a
  // multiple of 65536. Blob(3, 6, {}) has the bytes 3, 0, 6, 0 with sum 9, which gives 65527,
  // stored as F7 FF. A sum that is itself a multiple gives 0.
  uint32_t sum = 0;
  for (const uint8_t byte : inBytes) sum += byte;
  Append16(inBytes, static_cast<uint16_t>(((65536u - (sum & 0xFFFFu)) & 0xFFFFu) + static_cast<unsigned>(inDelta)));
  return inBytes;
}

// Four header bytes (version in two, record size, record count), then the records and the checksum
// over everything before it. The record size is taken as given and not compared with the records,
// which lets a test write a header that disagrees with them. The count is one byte, so at most 255
// records can be stated.
Bytes Blob(uint16_t inVersion, uint8_t inRecordSize, std::vector<Bytes> inRecords, int inChecksumDelta = 0) {
  Bytes blob;
  Append16(blob, inVersion);
  blob.push_back(inRecordSize);
  blob.push_back(static_cast<uint8_t>(inRecords.size()));
  for (const Bytes& record : inRecords) blob.insert(blob.end(), record.begin(), record.end());
  return WithChecksum(blob, inChecksumDelta);
}

// Callers pass temporary blobs and go on using the array after the blob is destroyed, so the array
// must not depend on the blob's bytes.
TL::QB::ArrayRef ParseTrimGains(const Bytes& inBlob) {
  return Vorrel::ParseTrimGains(inBlob.data(), inBlob.data() + inBlob.size());
}

// value() throws on an empty optional, so an entry that does not convert to a number fails the
// test instead of reading as 0.
float FloatAt(const TL::QB::ArrayRef& inArray, QBIndex inIndex, const char* inKey) {
  return TL::QB::NumberToOptionalFloat32(TL::QB::FindValue(inArray.at<TL::QB::DictionaryRef>(inIndex).get(), inKey))
      .value();
}

// Sources come back signed: 0x80000001 reads as -2147483647. Gains casts them back to unsigned
// before comparing.
int32_t IntAt(const TL::QB::ArrayRef& inArray, QBIndex inIndex, const char* inKey) {
  return TL::QB::NumberToOptionalInt32(TL::QB::FindValue(inArray.at<TL::QB::DictionaryRef>(inIndex).get(), inKey))
      .value();
}

// Tells the two record forms apart: nine parameters and the source make 10 keys, thirteen and the
// source make 14.
QBIndex KeysAt(const TL::QB::ArrayRef& inArray, QBIndex inIndex) {
  return QBDictionaryGetCount(inArray.at<TL::QB::DictionaryRef>(inIndex).get());
}

// Trim gain entries as (source, tenths of a dB, rounded).
std::vector<std::pair<uint32_t, int>> Gains(const TL::QB::ArrayRef& inArray) {
  // Entries keep their order and repeats, so one comparison checks values, order and count. The
  // gain is rounded because the float product may fall just beside the whole number of tenths, and
  // a plain cast would then cut it to the wrong one.
  std::vector<std::pair<uint32_t, int>> gains;
  for (QBIndex index = 0; index < inArray.size(); ++index) {
    gains.emplace_back(static_cast<uint32_t>(IntAt(inArray, index, "trim_gain_data_source_id")),
                       static_cast<int>(std::lround(FloatAt(inArray, index, "trim_gain_db") * 10.0f)));
  }
  return gains;
}

// Keeps two results apart: no array at all, as for a failed checksum or an empty blob, and an
// array without entries, as for a blob that states no records.
TEST(VorrelData, TrimGainBlobs) {
  struct Case {
    const char* name;
    Bytes blob;
    bool present;
    std::vector<std::pair<uint32_t, int>> gains;
    const char* line;  // one such line, or none
  };
  // Records summing, with their header, to 65536: the checksum is then 0.
  std::vector<Bytes> heavy(43, Bytes(6, 0xFF));
  // 43 records of six 0xFF bytes sum to 258 x 255 = 65790. With 0 and 205 in place of the first
  // two bytes that is 65485, and the header 2 + 0 + 6 + 43 adds 51, which makes 65536.
  heavy[0][0] = 0;
  heavy[0][1] = 205;
  // An unexpected version and a record size of 0 log an assertion line but still give an array,
  // and the version 4 record is even read. The checksum that is off by one gives no array.
  const Case cases[] = {
      {"one record", Blob(2, 6, {TrimGain(-35, FourCC("imic"))}), true, {{FourCC("imic"), -35}}, nullptr},
      {"bad checksum", Blob(2, 6, {TrimGain(-35, FourCC("imic"))}, 1), false, {},
       "Vorrel Checksum failed for data returned from Brask! Returning empty Tolvane::QB::ArrayRef"},
      {"no records", Blob(3, 6, {}), true, {}, nullptr},
      {"version 4", Blob(4, 6, {TrimGain(7, FourCC("spkr"))}), true, {{FourCC("spkr"), 7}},
       "ASSERTION FAILURE: \"VorrelData accessor returned version: 4\""},
      {"record size 0", Blob(2, 0, {}), true, {}, "ASSERTION FAILURE: \"VorrelData accessor for TrimGains has a size of zero!\""},
      {"empty", Bytes{}, false, {}, nullptr},
      {"sum a multiple of 65536", Blob(2, 6, heavy), true, {}, nullptr},
      {"top bit of the source", Blob(2, 6, {TrimGain(1, 0x80000001u)}), true, {{0x80000001u, 1}}, nullptr},
  };
  for (const Case& c : cases) {
    // A new sink for each case, made before the parse, so that the counts below cover this case
    // alone.
    logging::CaptureSink sink;
    const TL::QB::ArrayRef array = ParseTrimGains(c.blob);
    EXPECT_EQ(static_cast<bool>(array), c.present) << c.name;
    // Cases with an empty gains list are checked for presence only; the 43 heavy records are
    // counted after the loop.
    if (array && !c.gains.empty()) {
      EXPECT_EQ(Gains(array), c.gains) << c.name;
    }
    if (c.line != nullptr) {
      EXPECT_EQ(oxtest::CountText(sink, c.line), 1u) << c.name;
    } else if (c.blob.empty()) {
      // Of the cases without a line, the empty blob alone has to be completely silent.
      EXPECT_EQ(sink.Count(), 0u) << c.name;
    }
  }
  // With version 3 the sum is 65537 and the checksum 65535, so the same records also pass with a
  // checksum other than 0.
  EXPECT_EQ(ParseTrimGains(Blob(3, 6, heavy)).size(), 43);
  EXPECT_EQ(IntAt(ParseTrimGains(Blob(2, 6, {TrimGain(1, 0x80000001u)})), 0, "trim_gain_data_source_id"),
            static_cast<int32_t>(0x80000001u));
  // The largest 16-bit gain, compared exactly rather than through the rounding of Gains.
  EXPECT_EQ(FloatAt(ParseTrimGains(Blob(2, 6, {TrimGain(32767, 1)})), 0, "trim_gain_db"), 3276.7f);
  // The gain has to be read as signed: the same bytes read unsigned would be 65501 tenths, or
  // 6550.1 dB.
  EXPECT_EQ(FloatAt(ParseTrimGains(Blob(2, 6, {TrimGain(-35, 1)})), 0, "trim_gain_db"), -3.5f);
}

TEST(VorrelData, ABlobIsReadOnlyWithinItsBytes) {
  // The header's record size places the checksum; records stay 6 bytes apart.
  Bytes wide{2, 0, 8, 2};
  // The header states two records of 8 bytes, so the checksum belongs at 4 + 2 x 8 = 20. The parts
  // fill exactly that: 4 + 6 + 6 and four zero bytes. Records are read at 4 and 10; steps of 8
  // would start the second one at 12 and misread it.
  for (const Bytes& part : {TrimGain(10, 1), TrimGain(20, 2), Bytes(4, 0)}) wide.insert(wide.end(), part.begin(), part.end());
  EXPECT_EQ(Gains(ParseTrimGains(WithChecksum(wide))), (std::vector<std::pair<uint32_t, int>>{{1, 10}, {2, 20}}));

  // Short blobs: a header promising two records and holding one, and a header cut short.
  logging::CaptureSink sink;
  // One record makes 4 + 6 + 2 = 12 bytes, while the count of 2 set below calls for 4 + 12 + 2 =
  // 18.
  Bytes promising = Blob(2, 6, {TrimGain(1, 1)});
  promising[3] = 2;
  EXPECT_FALSE(ParseTrimGains(promising));
  EXPECT_FALSE(ParseTrimGains(Bytes{2, 0, 6}));
  // This header agrees with its records and the checksum is right, so the refusal has to come from
  // the record length of the Thiele-Small parser: 3 x 22 = 66 bytes against the 18 that are there.
  Bytes thieleCut = Blob(2, 6, {TrimGain(1, 1), TrimGain(1, 1), TrimGain(1, 1)});
  EXPECT_FALSE(Vorrel::ParseThieleSmall(thieleCut.data(), thieleCut.data() + thieleCut.size()))
      << "three 22-byte records do not fit in the bytes of three 6-byte ones";
  // One line for each of the three refusals above.
  EXPECT_EQ(oxtest::CountStartingWith(sink, "VorrelData of "), 3u);
}

TEST(VorrelData, ThieleSmallRecordsAreScaled) {
  // The parameters have different scales: 65535 becomes 6553.5, 500 becomes 0.5, 40000 becomes
  // 4.0, and 1200 stays as it is. 65535 also shows that parameters are unsigned, since a signed
  // reading would be -1.
  const Bytes blob = Blob(2, 22, {ThieleSmall({65535, 500, 6000, 100, 20, 1200, 30000, 40000, 900}, 0x726b7073)});
  const TL::QB::ArrayRef array = Vorrel::ParseThieleSmall(blob.data(), blob.data() + blob.size());
  ASSERT_EQ(array.size(), 1);
  EXPECT_EQ(KeysAt(array, 0), 10);
  EXPECT_EQ(FloatAt(array, 0, "thiele_small_fs"), 6553.5f);
  EXPECT_EQ(FloatAt(array, 0, "thiele_small_kms"), 1200.0f);
  EXPECT_FLOAT_EQ(FloatAt(array, 0, "thiele_small_qts"), 0.5f);
  EXPECT_FLOAT_EQ(FloatAt(array, 0, "thiele_small_bi"), 4.0f);
  EXPECT_FLOAT_EQ(FloatAt(array, 0, "thiele_small_rms"), 0.9f);
  EXPECT_EQ(IntAt(array, 0, "thiele_small_data_source_id"), 0x726b7073);
}

TEST(VorrelData, JoinsAndTrimGainOrder) {
  const TL::QB::ArrayRef two = ParseTrimGains(Blob(2, 6, {TrimGain(10, 1), TrimGain(20, 3)}));
  // Two absent arrays join to an absent one, while an absent array beside a present one adds
  // nothing.
  EXPECT_FALSE(Vorrel::ConcatenateArrays({}, {}));
  EXPECT_EQ(Gains(Vorrel::ConcatenateArrays({}, two)), Gains(two));
  // An array without entries still counts as present, so the join has size 0 instead of being
  // absent.
  EXPECT_EQ(Vorrel::ConcatenateArrays(ParseTrimGains(Blob(2, 6, {})), {}).size(), 0);
  // Joining does not merge equal sources: the two entries appear twice.
  EXPECT_EQ(Vorrel::ConcatenateArrays(two, two).size(), 4);
  // An array of numbers instead of dictionaries. Both the join and the sort refuse it with a
  // runtime_error.
  const TL::QB::ArrayRef numbers = TL::QB::MakeUInt32Array({1});
  EXPECT_THROW(Vorrel::ConcatenateArrays(numbers, {}), std::runtime_error);

  // One entry per source, repeats repeated, unknown sources at 0 dB, entries of other sources left out.
  const uint32_t sources[] = {3, 2, 1, 3};
  const TL::QB::ArrayRef sorted = ox::VorrelUtils::SortTrimGains(std::begin(sources), std::end(sources), two);
  EXPECT_EQ(Gains(sorted), (std::vector<std::pair<uint32_t, int>>{{3, 20}, {2, 0}, {1, 10}, {3, 20}}));
  // No sources give an empty array, but no gains give no array, so a caller can still see that
  // calibration is absent.
  EXPECT_EQ(ox::VorrelUtils::SortTrimGains(std::begin(sources), std::begin(sources), two).size(), 0);
  EXPECT_FALSE(ox::VorrelUtils::SortTrimGains(std::begin(sources), std::end(sources), {}));

  // The entry is a dictionary with a source that is asked for, and just its gain is text. The
  // failure is therefore the empty optional of the number conversion, a different exception from
  // the one for entries that are no dictionaries.
  const TL::QB::ArrayRef textGain = TL::QB::MakeArrayFromValues({TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair(TL::QB::MakeString("trim_gain_db"), TL::QB::MakeString("loud")),
      TL::QB::KeyValuePair(TL::QB::MakeString("trim_gain_data_source_id"), TL::QB::MakeUInt32Number(3))})});
  EXPECT_THROW(ox::VorrelUtils::SortTrimGains(std::begin(sources), std::end(sources), textGain), std::bad_optional_access);
  EXPECT_THROW(ox::VorrelUtils::SortTrimGains(std::begin(sources), std::end(sources), numbers), std::runtime_error);
}

// --- the per-process items --------------------------------------------------------------------

TEST(VorrelData, SpeakerTrimGainsFollowEachCallersDataSources) {
  if (!Configuration().empty()) GTEST_SKIP();
  harvold::RemoveProperty(kNode, "speaker-trim-gains-1");
  // Has to be set before the first CopySpeakerTrimGains of the process, which reads the properties
  // and keeps the result.
  harvold::SetProperty(kNode, "speaker-trim-gains-0", Blob(2, 6, {TrimGain(-10, 'A'), TrimGain(30, 'C')}));
  logging::CaptureSink sink;
  EXPECT_EQ(Gains(Vorrel::CopySpeakerTrimGains({'A', 'B', 'C'})),
            (std::vector<std::pair<uint32_t, int>>{{'A', -10}, {'B', 0}, {'C', 30}}));
  // An absent part costs one error line and no more: the entries of the other part are still
  // returned.
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Brask Accessor error '"), 1u) << "the missing \"-1\"";
  EXPECT_EQ(Gains(Vorrel::CopySpeakerTrimGains({'C', 'A'})),
            (std::vector<std::pair<uint32_t, int>>{{'C', 30}, {'A', -10}}))
      << "a second device gets its own order";
  // Without sources nothing is sorted or filled in, so the entries come in blob order and there is
  // no 0 dB entry for 'B'.
  EXPECT_EQ(Gains(Vorrel::CopySpeakerTrimGains({})), (std::vector<std::pair<uint32_t, int>>{{'A', -10}, {'C', 30}}));
  // A second read would now find no records; the size of 2 below shows that the first result is
  // still in use.
  harvold::SetProperty(kNode, "speaker-trim-gains-0", Blob(2, 6, {}));
  EXPECT_EQ(Vorrel::CopySpeakerTrimGains({}).size(), 2) << "read once";
  EXPECT_FALSE(Vorrel::CopyReceiverTrimGains()) << "no receiver calibration on this product";
}

TEST(VorrelData, TheProductClassPicksTheMicrophoneProperties) {
  if (!Configuration().empty()) GTEST_SKIP();
  // All four properties are set on each product, with different sources, so a wrong choice of
  // property shows in the result.
  harvold::SetProperty(kNode, "mic-trim-gains", Blob(2, 6, {TrimGain(1, 1)}));
  harvold::SetProperty(kNode, "mic-trim-gains-2", Blob(2, 6, {TrimGain(2, 2)}));
  harvold::SetProperty(kNode, "mic-trim-gains-1", Blob(2, 6, {TrimGain(3, 3), TrimGain(4, 4)}));
  harvold::SetProperty(kNode, "mic-trim-gains-0", Blob(2, 6, {TrimGain(5, 5)}));
  // One device class uses the property without a number. The others join "-2", "-1" and "-0" in
  // that order, which gives the sources 2, then 3 and 4, then 5.
  const std::vector<std::pair<uint32_t, int>> expected =
      ox::IsDeviceClassLunvar() ? std::vector<std::pair<uint32_t, int>>{{1, 1}}
                                : std::vector<std::pair<uint32_t, int>>{{2, 2}, {3, 3}, {4, 4}, {5, 5}};
  EXPECT_EQ(Gains(Vorrel::CopyMicTrimGains({})), expected);
}

TEST(VorrelData, ThieleSmallJoinsBothLoudspeakerParts) {
  if (!Configuration().empty()) GTEST_SKIP();
  const std::vector<uint16_t> nine(9, 1000);
  const std::vector<uint16_t> thirteen(13, 2000);
  harvold::SetProperty(kNode, "speaker-thiele-small", Blob(2, 22, {ThieleSmall(nine, 9)}));
  harvold::SetProperty(kNode, "speaker-thiele-small-0", Blob(2, 22, {ThieleSmall(nine, 1), ThieleSmall(nine, 2)}));
  harvold::SetProperty(kNode, "speaker-thiele-small-1", Blob(3, 30, {ThieleSmall(thirteen, 3)}));
  const TL::QB::ArrayRef array = Vorrel::CopyCalibrationDictionary();
  ASSERT_TRUE(array);
  // This class reads the property without a number, recognised by its source 9, and ignores the
  // two parts.
  if (ox::IsDeviceClassDravik()) {
    ASSERT_EQ(array.size(), 1);
    EXPECT_EQ(IntAt(array, 0, "thiele_small_data_source_id"), 9);
    return;
  }
  // Two records of "-0" followed by one of "-1". The parts differ in version and record size, so
  // the joined array holds dictionaries of 10 and of 14 keys.
  ASSERT_EQ(array.size(), 3);
  EXPECT_EQ(KeysAt(array, 0), 10);
  EXPECT_EQ(KeysAt(array, 1), 10);
  EXPECT_EQ(KeysAt(array, 2), 14);
  EXPECT_EQ(IntAt(array, 2, "thiele_small_data_source_id"), 3);
  EXPECT_FLOAT_EQ(FloatAt(array, 2, "thiele_small_cmax"), 2.0f);
}

TEST(VorrelData, AnUnknownThieleSmallVersionLeavesNoArray) {
  if (Configuration() != "version5") GTEST_SKIP();
  // Set before the first call, because the outcome of that call is kept. Unlike version 4 of the
  // trim gains, which is logged and read, this version throws, and the barrier turns the exception
  // into an absent array.
  harvold::SetProperty(kNode, "speaker-thiele-small-1", Blob(5, 22, {}));
  logging::CaptureSink sink;
  EXPECT_FALSE(Vorrel::CopyCalibrationDictionary()) << "even with a valid \"-0\"";
  EXPECT_EQ(oxtest::CountText(sink, "EXCEPTION (std::runtime_error): \"Unrecognized VorrelVersion: 5 using key "
                                    "speaker-thiele-small-1\""),
            1u);
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Standard Library exception caught by ExceptionBarrier: "), 1u);
  // The second call gives no array either, so the failure is not replaced by the valid part alone.
  EXPECT_FALSE(Vorrel::CopyCalibrationDictionary());
}

TEST(VorrelData, WithoutTheAudioNodeNoItemHasAnArray) {
  if (Configuration() != "nonode") GTEST_SKIP();
  // The node has to go before any item is read for the first time.
  harvold::RemoveEntry(kNode);
  logging::CaptureSink sink;
  // Even with sources given there are no 0 dB entries: filling in needs an array to start from.
  EXPECT_FALSE(Vorrel::CopySpeakerTrimGains({1, 2}));
  EXPECT_FALSE(Vorrel::CopyReceiverTrimGains());
  EXPECT_FALSE(Vorrel::CopyMicTrimGains({}));
  EXPECT_FALSE(Vorrel::CopyCalibrationDictionary());
  // Four items, each with its own caught exception, so the failure of one does not keep the others
  // from being tried.
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Standard Library exception caught by ExceptionBarrier: "), 4u);
}

}  // namespace
