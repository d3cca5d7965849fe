// References, conversions and wrappers of framework objects; every test checks that the
// framework's live-object count is back where it started.
#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"
#include "utilities/TuningFiles.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"

namespace {

using TL::QB::ObjectRef;

// T has to match the number kind in size, because the framework receives only an address and
// relies on the kind to know how much to read. The result takes over the created reference, so no
// release is needed.
template <class T>
TL::QB::ObjectRef NumberOf(QBNumberType type, T value) {
  return ObjectRef(QBNumberCreate(kQBAllocatorDefault, type, &value));
}

// Compares the number of live framework objects before and after each test, so both a leaked
// reference and an object freed too early show up. The body's local variables are gone by the time
// TearDown runs; a framework object kept in a fixture member would be reported as a leak.
class QBReferenceTest : public ::testing::Test {
 protected:
  // The first log line makes the process-wide fallback scope and its preference reads.
  static void SetUpTestSuite() { ox::FallbackLogScope(); }
  void SetUp() override { mLiveAtStart = QBDebugLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(QBDebugLiveObjectCount(), mLiveAtStart) << "retains and releases differ"; }

  // Pointing the preferences elsewhere drops objects that earlier readers left cached.
  void StartCountingHere() { mLiveAtStart = QBDebugLiveObjectCount(); }

  // Turns a thrown exception into its text, so that one comparison proves both that the operation
  // threw and what it said. The text is copied before the exception goes away. Anything not
  // derived from std::exception passes through and fails the test.
  static std::string What(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const std::exception& e) {
      return e.what();
    }
    // A marker that matches none of the expected messages; tests also compare with it to state
    // that nothing was thrown.
    return "(nothing thrown)";
  }

 private:
  QBIndex mLiveAtStart = 0;
};

TEST_F(QBReferenceTest, TypedReferencesRefuseOtherKinds) {
  // This raw reference belongs to the test only until the taking constructor gets it. That
  // constructor consumes it even when refusing, so the test must not release it again.
  QBArrayRef array = QBArrayCreate(kQBAllocatorDefault, nullptr, 0, &kQBTypeArrayCallBacks);
  const QBIndex live = QBDebugLiveObjectCount();
  // The taking constructor releases what it refuses.
  EXPECT_EQ(What([array] { TL::QB::DictionaryRef taken(array); }), "Could not construct");
  EXPECT_EQ(QBDebugLiveObjectCount(), live - 1);

  const TL::QB::StringRef text = TL::QB::MakeString("abc");
  // The retaining constructor must leave the count as it was when it refuses; the check for 1
  // below depends on that.
  EXPECT_EQ(What([&] { TL::QB::DictionaryRef retained(text.get(), TL::QB::kRetain); }), "Could not construct");
  EXPECT_EQ(What([&] { TL::QB::MakeStringRef(NumberOf(kQBNumberIntType, 1).get()); }), "Could not construct");
  EXPECT_EQ(QBGetRetainCount(text.get()), 1);
  // Null is not a wrong kind: it gives an empty reference, which tests false.
  EXPECT_FALSE(TL::QB::DictionaryRef(nullptr));
  // Adds a retain of its own, so text and again are two owners and the count is 2.
  const TL::QB::StringRef again = TL::QB::MakeStringRef(text.get());
  EXPECT_EQ(QBGetRetainCount(text.get()), 2);
}

TEST_F(QBReferenceTest, ArrayAtFindsOnlyExistingElements) {
  const TL::QB::ArrayRef array = TL::QB::MakeUInt32Array({7, 8, 9});
  // Three elements make 0 to 2 the valid indexes. Index 3, index -1 and any index of an empty
  // reference are all refused with the same message.
  EXPECT_EQ(TL::QB::convert_to_UInt32(array.at(2).get()), 9u);
  EXPECT_EQ(What([&] { array.at(3); }), "Could not find item");
  EXPECT_EQ(What([&] { array.at(-1); }), "Could not find item");
  EXPECT_EQ(What([] { TL::QB::ArrayRef().at(0); }), "Could not find item");
}

TEST_F(QBReferenceTest, DictionaryMakers) {
  const TL::QB::DictionaryRef made = TL::QB::MakeDictionary(std::map<std::string, ObjectRef>{
      {"b", TL::QB::MakeUInt32Number(2)}, {"a", TL::QB::MakeString("one")}});
  EXPECT_EQ(QBDictionaryGetCount(made.get()), 2);
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(made.get(), "a")), "one");
  EXPECT_EQ(TL::QB::convert_to_UInt32(ox::GetDictionaryValueForKey(made.get(), "b")), 2u);
  // A missing key and a null dictionary both give null, so a caller cannot tell them apart.
  EXPECT_EQ(ox::GetDictionaryValueForKey(made.get(), "c"), nullptr);
  EXPECT_EQ(ox::GetDictionaryValueForKey(nullptr, "a"), nullptr);

  const QBIndex live = QBDebugLiveObjectCount();
  std::vector<TL::QB::KeyValuePair> pairs;
  pairs.push_back(TL::QB::make_KeyNumberPair("ID", 4));
  // A pair may be built with a null value; it is refused only when the dictionary is made from the
  // pairs.
  pairs.emplace_back("data", nullptr);
  EXPECT_EQ(What([&] { TL::QB::make_DictionaryRef(pairs); }), "Could not construct");
  EXPECT_EQ(QBDebugLiveObjectCount(), live + 3);  // the pairs' key, number and key; no dictionary
  // The byte 0xFF never occurs in valid UTF-8, so no key string can be made from it.
  EXPECT_EQ(What([] { TL::QB::make_KeyValuePair(std::string("\xff"), ObjectRef()); }), "Could not construct");
  EXPECT_EQ(What([] { TL::QB::MakeString(nullptr); }), "Could not construct");
}

TEST_F(QBReferenceTest, NumberConversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // boost::none marks a refused conversion. Integers that fit 32 bits are reinterpreted, so -1
  // reads as 4294967295 and the reverse. Floating values are cut towards zero: -3.5 gives -3
  // signed, but 0 unsigned, because that is the lower bound. The string "5" is not parsed. As a
  // float, a 64-bit 4294967295 rounds to 4294967296, while the same value in an int kind reads as
  // -1.
  const struct {
    const char* name;
    ObjectRef value;
    boost::optional<uint32_t> u32;
    boost::optional<int32_t> i32;
    boost::optional<float> f32;
  } cases[] = {
      {"int 5", NumberOf(kQBNumberIntType, 5), 5u, 5, 5.0f},
      {"8-bit -1", NumberOf(kQBNumberSInt8Type, int8_t{-1}), 4294967295u, -1, -1.0f},
      {"unsigned in int kind", TL::QB::MakeUInt32Number(4294967295u), 4294967295u, -1, -1.0f},
      {"64-bit 2^32 - 1", NumberOf(kQBNumberSInt64Type, int64_t{4294967295}), 4294967295u, -1, 4294967296.0f},
      // Values beyond 32 bits are refused instead of wrapping into another number.
      {"64-bit 2^40", NumberOf(kQBNumberSInt64Type, int64_t{1} << 40), boost::none, boost::none, 1099511627776.0f},
      {"float -3.5", NumberOf(kQBNumberFloat32Type, -3.5f), 0u, -3, -3.5f},
      {"double 7.9", NumberOf(kQBNumberFloat64Type, 7.9), 7u, 7, 7.9f},
      // Floating values saturate at the 32-bit bounds.
      {"double 1e12", NumberOf(kQBNumberFloat64Type, 1e12), 4294967295u, 2147483647, 1e12f},
      {"double -1e12", NumberOf(kQBNumberFloat64Type, -1e12), 0u, -2147483647 - 1, -1e12f},
      {"NaN", NumberOf(kQBNumberFloat64Type, nan), boost::none, boost::none, boost::none},
      {"string", TL::QB::MakeString("5"), boost::none, boost::none, boost::none},
      {"null", ObjectRef(), boost::none, boost::none, boost::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TL::QB::NumberToOptionalUInt32(c.value.get()), c.u32) << c.name;
    EXPECT_EQ(TL::QB::NumberToOptionalInt32(c.value.get()), c.i32) << c.name;
    // NaN is never equal to itself, so the table's float entry for it is only a filler. The real
    // expectation, a NaN result, is checked after the loop.
    if (c.name != std::string("NaN")) {
      EXPECT_EQ(TL::QB::NumberToOptionalFloat32(c.value.get()), c.f32) << c.name;
    }
  }
  EXPECT_TRUE(std::isnan(*TL::QB::NumberToOptionalFloat32(NumberOf(kQBNumberFloat64Type, nan).get())));
  // The throwing forms refuse the same input for which the optional forms return nothing.
  EXPECT_EQ(What([] { TL::QB::ConvertToInt32(NumberOf(kQBNumberSInt64Type, int64_t{1} << 40).get()); }),
            "Could not convert");
  EXPECT_EQ(What([] { TL::QB::convert_to_UInt32(TL::QB::MakeString("5").get()); }), "Could not convert");
}

TEST_F(QBReferenceTest, BooleanStringAndFloatListConversions) {
  const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary(std::map<std::string, ObjectRef>{
      {"flag", oxtest::Boolean(true)}, {"one", TL::QB::MakeUInt32Number(1)}});
  EXPECT_EQ(TL::QB::get_bool(dictionary.get(), "flag"), true);
  // Only a real boolean object counts; the number 1 is not taken as true. The result is the same
  // as for a missing key.
  EXPECT_EQ(TL::QB::get_bool(dictionary.get(), "one"), boost::none);
  EXPECT_EQ(TL::QB::get_bool(dictionary.get(), "missing"), boost::none);
  EXPECT_FALSE(TL::QB::convert_to_bool(oxtest::Boolean(false).get()));
  EXPECT_EQ(What([] { TL::QB::convert_to_bool(TL::QB::MakeUInt32Number(1).get()); }), "Could not convert");

  EXPECT_EQ(TL::QB::convert_as_string(TL::QB::MakeString("Grüße").get()), std::string("Grüße"));
  EXPECT_EQ(TL::QB::convert_as_string(TL::QB::MakeUInt32Number(1).get()), boost::none);
  EXPECT_EQ(What([] { TL::QB::ConvertToStdString(TL::QB::MakeUInt32Number(1).get()); }), "Could not convert");
  // A null string gives an empty std::string here, where ConvertToStdString throws on input that
  // is no string.
  EXPECT_EQ(ox::QBStringToStdString(nullptr), "");

  // Float and integer numbers may be mixed in one list, and each is converted to float.
  const TL::QB::ArrayRef numbers = TL::QB::MakeArray({TL::QB::MakeNumberFromFloat(0.5f), TL::QB::MakeUInt32Number(2)});
  EXPECT_EQ(TL::QB::convert_to_FloatVector(numbers.get()), (std::vector<float>{0.5f, 2.0f}));
  // A single element that is no number makes the whole conversion fail; no shortened list comes
  // back.
  const TL::QB::ArrayRef mixed = TL::QB::MakeArray({TL::QB::MakeNumberFromFloat(0.5f), TL::QB::MakeString("x")});
  EXPECT_EQ(What([&] { TL::QB::convert_to_FloatVector(mixed.get()); }), "Could not convert");
  EXPECT_EQ(What([&] { TL::QB::convert_to_FloatVector(dictionary.get()); }), "Could not convert");
  EXPECT_TRUE(TL::QB::ArrayToFloatVector(TL::QB::MakeArray({}).get()).empty());
}

TEST_F(QBReferenceTest, CopyUTF8IntoASmallBuffer) {
  // The text takes 3 bytes and its terminator one more. A size of 3 leaves room for 2 bytes of
  // text, which would split the second character, so only "a" is copied and the new size is 2.
  const TL::QB::StringRef text = TL::QB::MakeString("aé");  // 'é' is two bytes
  const struct {
    QBStringRef string;
    size_t size;
    const char* copied;
    size_t newSize;
  } cases[] = {
      {text.get(), 1, "", 1}, {text.get(), 2, "a", 2}, {text.get(), 3, "a", 2},
      {text.get(), 4, "aé", 4}, {text.get(), 10, "aé", 4}, {nullptr, 5, "", 1},
  };
  for (const auto& c : cases) {
    char buffer[10];
    // Filling the buffer first makes a missing terminator visible: the comparison would run on
    // into the z characters.
    std::memset(buffer, 'z', sizeof(buffer));
    // The size goes both ways: on entry the room in the buffer, on return the bytes used including
    // the terminator. That is why even an empty result reports 1.
    size_t size = c.size;
    ox::QBStringCopyUTF8(c.string, buffer, &size);
    EXPECT_STREQ(buffer, c.copied) << c.size;
    EXPECT_EQ(size, c.newSize) << c.size;
  }
  // With no room at all, not even a terminator may be written, and the size stays 0.
  char untouched = 'z';
  size_t zero = 0;
  ox::QBStringCopyUTF8(text.get(), &untouched, &zero);
  EXPECT_EQ(untouched, 'z');
  EXPECT_EQ(zero, 0u);
}

TEST_F(QBReferenceTest, ReadFileToData) {
  const std::string path = (std::filesystem::temp_directory_path() / "orvex-read-file-test.bin").string();
  {
    std::ofstream file(path, std::ios::binary);
    // The length is given explicitly because the data starts with a zero byte; handled as a C
    // string it would look empty.
    file.write("\x00\x01\x02zz", 5);
  }
  {
    const TL::QB::DataRef data = TuningFiles::ReadFileToData(path);
    ASSERT_EQ(QBDataGetLength(data.get()), 5);
    EXPECT_EQ(std::memcmp(QBDataGetBytePtr(data.get()), "\x00\x01\x02zz", 5), 0);
  }
  std::remove(path.c_str());
  // The file was removed just above, so the same path now gives the system's own error text.
  EXPECT_EQ(What([&] { TuningFiles::ReadFileToData(path); }), "No such file or directory");
}

// Only a regular file of a bounded size is read: nothing waits on a FIFO, reads a device to its
// end or sizes a buffer from what a folder answers; a file of exactly the limit is read whole.
TEST_F(QBReferenceTest, ReadFileToDataRefusesWhatIsNoBoundedRegularFile) {
  // The process id keeps test programs running at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("orvex-read-file-refusals-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string fifo = (folder / "fifo").string();
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A device that never reaches its end, reached through a link: reading until the end would not
  // finish, so the kind has to be checked first.
  std::filesystem::create_symlink("/dev/zero", folder / "zero");
  // Sparse files, cheap to make: one of exactly the limit and one a byte larger.
  const std::string limit = (folder / "limit").string();
  const std::string large = (folder / "large").string();
  std::ofstream(limit).close();
  std::ofstream(large).close();
  // The limit itself is allowed and one byte more is refused, which pins the comparison from both
  // sides at 8388608 bytes.
  std::filesystem::resize_file(limit, TuningFiles::kMaxTuningFileBytes);
  std::filesystem::resize_file(large, TuningFiles::kMaxTuningFileBytes + 1);
  std::ofstream(folder / "empty").close();
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {folder.string(), "not a regular file"},
      {fifo, "not a regular file"},
      {(folder / "zero").string(), "not a regular file"},
      {large, "larger than 8388608 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(What([&] { TuningFiles::ReadFileToData(c.path); }), c.why) << c.path;
  // An empty regular file is no error; it gives data of length 0.
  EXPECT_EQ(QBDataGetLength(TuningFiles::ReadFileToData((folder / "empty").string()).get()), 0);
  // Set from inside the lambda, because What hands back only a message.
  QBIndex read = 0;
  EXPECT_EQ(What([&] { read = QBDataGetLength(TuningFiles::ReadFileToData(limit).get()); }), "(nothing thrown)");
  EXPECT_EQ(static_cast<size_t>(read), TuningFiles::kMaxTuningFileBytes);
  // Removes the link but not the device it points to.
  std::filesystem::remove_all(folder);
}

TEST_F(QBReferenceTest, WrappersKeepTheirOwnedAndMutableFlags) {
  const TL::QB::StringRef key = TL::QB::MakeString("k");
  {
    QBDictionaryRef fixed = QBDictionaryCreate(kQBAllocatorDefault, nullptr, nullptr, 0, &kQBTypeDictionaryKeyCallBacks,
                                               &kQBTypeDictionaryValueCallBacks);
    // The flags say that the wrapper owns the reference and that the dictionary may not be
    // changed. Owning it, the wrapper releases fixed at the end of the block, so the test does
    // not.
    ox::VLQBDictionary immutable(fixed, true, false);
    // Adding to an immutable wrapper is silently ignored, so the count stays 0.
    immutable.AddUInt32(key.get(), 1);
    immutable.AddCString(key.get(), "x");
    EXPECT_EQ(QBDictionaryGetCount(fixed), 0);

    ox::VLQBDictionary changing = ox::VLQBDictionary::CreateMutable();
    changing.AddUInt32(key.get(), 4294967295u);
    uint32_t value = 0;
    EXPECT_TRUE(ox::VLQBDictionary::GetUInt32(changing.Get(), key.get(), value));
    EXPECT_EQ(value, 4294967295u);
    // Adding under a key that is already present replaces its value; the whole sequence below
    // relies on this.
    changing.AddBool(key.get(), true);
    bool flag = false;
    EXPECT_TRUE(ox::VLQBDictionary::GetBool(changing.Get(), key.get(), flag));
    EXPECT_TRUE(flag);
    changing.AddUInt32(key.get(), 2);
    // The value is now the number 2, and this getter takes a number as a boolean, unlike get_bool,
    // which accepts only boolean objects.
    EXPECT_TRUE(ox::VLQBDictionary::GetBool(changing.Get(), key.get(), flag));
    changing.AddCString(key.get(), "text");
    EXPECT_FALSE(ox::VLQBDictionary::GetBool(changing.Get(), key.get(), flag));
    EXPECT_FALSE(ox::VLQBDictionary::GetUInt32(changing.Get(), key.get(), value));
    changing.AddCString(key.get(), "caf\xc3\xa9");  // not ASCII: nothing changes
    // The getter lends its reference without a retain, so the test does not release it.
    QBStringRef text = nullptr;
    EXPECT_TRUE(ox::VLQBDictionary::GetString(changing.Get(), key.get(), text));
    EXPECT_EQ(ox::QBStringToStdString(text), "text");

    ox::VLQBDictionary copy = changing;  // a copy of an owned wrapper holds its own retain
    EXPECT_TRUE(copy.IsMutable());
  }
  {
    ox::VLQBString string;
    const TL::QB::StringRef made = TL::QB::MakeString("s");
    // The wrapper adds one retain to the one held by made. Assigning the same string again must
    // release as much as it retains, so the count stays at 2.
    string.Assign(made.get());
    string.Assign(made.get());
    EXPECT_EQ(QBGetRetainCount(made.get()), 2);
    // Wraps the string without a retain, so it must not release it at the end either.
    ox::VLQBString unowned(made.get(), false);
    unowned = string;
    EXPECT_EQ(QBGetRetainCount(made.get()), 2);  // same reference: no change
    EXPECT_FALSE(unowned.IsOwned());
  }
}

TEST_F(QBReferenceTest, ArrayWrapper) {
  // The set is ordered, so the array holds 1, 2, 3 whatever the order in the braces.
  ox::VLQBArray array = ox::VLQBArray::FromUInt32Set({3, 1, 2});
  EXPECT_TRUE(array.IsMutable());
  EXPECT_EQ(array.ToUInt32Vector(), (std::vector<uint32_t>{1, 2, 3}));
  QBTypeRef element = nullptr;
  // This index would become -1 if it were narrowed to a signed 32-bit number, so it must be
  // refused before such a conversion can matter.
  EXPECT_FALSE(array.GetValueAtIndex(4294967295u, element));
  EXPECT_FALSE(array.GetValueAtIndex(3, element));
  float f = -1;
  // Index 5 does not exist, and on failure the output keeps its earlier value, -1. A caller can
  // therefore set a default beforehand.
  array.GetFloat32(5, f);
  EXPECT_EQ(f, -1);
  array.GetFloat32(0, f);
  EXPECT_EQ(f, 1);

  // Setting the array it already holds must not free it on the way.
  QBArrayRef held = array.Get();
  array.SetArray(held);
  // SetArray also makes the wrapper immutable, so the append below is ignored and the count stays
  // 3.
  EXPECT_FALSE(array.IsMutable());
  EXPECT_EQ(array.ToUInt32Vector(), (std::vector<uint32_t>{1, 2, 3}));
  array.AppendUInt32(4);
  EXPECT_EQ(QBArrayGetCount(array.Get()), 3);

  const TL::QB::ArrayRef mixed =
      TL::QB::MakeArray({TL::QB::MakeUInt32Number(1), TL::QB::MakeString("x"), TL::QB::MakeUInt32Number(3)});
  logging::CaptureSink sink;
  ox::VLQBArray wrapped(mixed.get(), false);
  // The element at index 1 is a string and stops the conversion. The exception keeps the raw
  // format with %u, and the log line carries the index.
  EXPECT_EQ(What([&] { wrapped.ToUInt32Vector(); }), "GetUInt32 failed for index %u of input VLQBArray");
  ASSERT_EQ(sink.Count(), 1u);
  EXPECT_NE(sink.Records()[0].message.find(
                "EXCEPTION (std::runtime_error): \"GetUInt32 failed for index 1 of input VLQBArray\""),
            std::string::npos);

  const TL::QB::DictionaryRef dictionary =
      TL::QB::MakeDictionary(std::map<std::string, ObjectRef>{{"list", mixed}, {"n", TL::QB::MakeUInt32Number(1)}});
  ox::VLQBArray found;
  ox::VLQBDictionary::GetArray(ox::VLQBDictionary(dictionary.get(), false), TL::QB::MakeString("list").get(), found);
  EXPECT_EQ(found.Get(), mixed.get());
  // The number under "n" is not an array. The output is then emptied, although it still held the
  // list from the call before, so a failed lookup cannot leave an old result behind.
  ox::VLQBDictionary::GetArray(ox::VLQBDictionary(dictionary.get(), false), TL::QB::MakeString("n").get(), found);
  EXPECT_EQ(found.Get(), nullptr);
}

TEST_F(QBReferenceTest, Holders) {
  const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary(std::map<std::string, ObjectRef>{
      {"n", NumberOf(kQBNumberSInt16Type, int16_t{-2})},
      {"big", NumberOf(kQBNumberSInt64Type, int64_t{1} << 40)},
      {"list", TL::QB::MakeUInt32Array({5, 6})}});
  // The holder takes over the reference it is given, so one is retained for it while dictionary
  // keeps its own.
  const ox::QBDictionaryHolder holder(QBRetain(dictionary.get()));
  EXPECT_TRUE(holder.HasKey(TL::QB::MakeString("n").get()));
  EXPECT_FALSE(ox::QBDictionaryHolder().HasKey(TL::QB::MakeString("n").get()));

  const ox::QBNumberHolder n = ox::QBNumberHolder::FromDictionary(holder, TL::QB::MakeString("n").get());
  // The stored -2 is returned as unsigned 32-bit, 4294967296 - 2 = 4294967294. The second argument
  // is the fallback for a holder with nothing in it.
  EXPECT_EQ(n.GetValue(kQBNumberSInt32Type, 7), 4294967294u);
  EXPECT_EQ(ox::QBNumberHolder().GetValue(kQBNumberSInt32Type, 7), 7u);
  // The value exists but is a list, so the number holder stays empty instead of holding an object
  // of the wrong kind.
  EXPECT_EQ(ox::QBNumberHolder::FromDictionary(holder, TL::QB::MakeString("list").get()).Get(), nullptr);
  // A 64-bit read would not fit the 32-bit slot.
  const ox::QBNumberHolder big = ox::QBNumberHolder::FromDictionary(holder, TL::QB::MakeString("big").get());
  EXPECT_EQ(big.GetValue(kQBNumberSInt64Type, 7), 7u);
  // A double is as wide as the 64-bit integer and does not fit the float slot either, so the
  // fallback is returned.
  EXPECT_EQ(big.GetFloat32(kQBNumberFloat64Type, 0.5f), 0.5f);
  EXPECT_EQ(n.GetFloat32(kQBNumberFloat32Type, 0.5f), -2.0f);

  const ox::QBArrayHolder list = ox::QBArrayHolder::FromDictionary(holder, TL::QB::MakeString("list").get());
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(ox::QBNumberHolder::FromArray(list, 1).GetValue(kQBNumberSInt32Type, 0), 6u);
  // An index outside the list gives an empty holder and does not throw, unlike ArrayRef::at.
  EXPECT_EQ(ox::QBNumberHolder::FromArray(list, 2).Get(), nullptr);
  EXPECT_EQ(ox::QBNumberHolder::FromArray(list, -1).Get(), nullptr);

  ox::QBNumberHolder copy(n);
  // Assigning must release the number held before and retain the new one. No expectation states
  // this here; the live-object count in TearDown does.
  copy = big;
  ox::QBObjectHolder reset(QBRetain(dictionary.get()));
  // Reset has to release the first reference and take over the second, even though both are to the
  // same dictionary.
  reset.Reset(QBRetain(dictionary.get()));
  const ox::VLQBObjectPair pair(dictionary.get(), nullptr);
  EXPECT_EQ(pair.First(), dictionary.get());
  ox::QBStatusAndOptionalRef result;
  result.mRef.SetValue(ObjectRef(dictionary.get(), TL::QB::kRetain));
}

TEST_F(QBReferenceTest, PreferencesOfAnyApplication) {
  oxtest::TemporaryPreferences preferences;
  // The count starts again here because redirecting the preferences may have freed cached objects,
  // which would look like one release too many. It has to come before the test makes its own
  // objects.
  StartCountingHere();
  const TL::QB::StringRef listKey = TL::QB::MakeString("oxtest.list");
  const TL::QB::StringRef tableKey = TL::QB::MakeString("oxtest.table");
  const TL::QB::ArrayRef list = TL::QB::MakeUInt32Array({1});
  const TL::QB::DictionaryRef table = TL::QB::MakeDictionary(std::map<std::string, ObjectRef>{{"a", list}});
  QBPreferencesSetValue(listKey.get(), list.get(), kQBPreferencesAnyApplication, kQBPreferencesAnyUser,
                        kQBPreferencesCurrentHost);
  QBPreferencesSetValue(tableKey.get(), table.get(), kQBPreferencesAnyApplication, kQBPreferencesAnyUser,
                        kQBPreferencesCurrentHost);

  logging::CaptureSink sink;
  // The two keys are swapped on purpose: the array is asked for under the dictionary's key and the
  // other way round. Each call returns null and logs one line.
  EXPECT_EQ(ox::VLQBPreferences::CopyArrayValue(tableKey.get()), nullptr);
  EXPECT_EQ(ox::VLQBPreferences::CopyDictionaryValue(listKey.get()), nullptr);
  EXPECT_EQ(sink.Messages(), (std::vector<std::string>{" VLQBPreferences::CopyArrayValue: not a QBArray",
                                                        " VLQBPreferences::CopyDictionaryValue: not a QBDictionary"}));
  // The copied array comes with a reference for the caller, which the taking constructor accepts
  // and later releases.
  const TL::QB::ArrayRef copied(ox::VLQBPreferences::CopyArrayValue(listKey.get()));
  EXPECT_EQ(QBArrayGetCount(copied.get()), 1);
  // Both values are deleted so that the preferences no longer keep them alive when the live
  // objects are counted.
  ox::VLQBPreferences::DeleteValue(listKey.get());
  ox::VLQBPreferences::DeleteValue(tableKey.get());
  EXPECT_EQ(ox::VLQBPreferences::CopyArrayValue(listKey.get()), nullptr);
  // Still the two lines from before: an absent value gives null without a log line, and only one
  // of the wrong kind is reported.
  EXPECT_EQ(sink.Count(), 2u);
}

}  // namespace
