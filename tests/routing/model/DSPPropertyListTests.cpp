// Property lists written onto a DSP processor: byte forms per value kind, nested lists of maps and
// generators, and the kinds that are logged and skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "LogTexts.h"
#include "MockDSPProcessor.h"
#include "corvail/FourCC.h"
#include "routing/model/DSPPropertyList.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;
using ox::VariType;
using ox::VariTypeList;
using ox::VariTypeMap;
using oxtest::PropertyWrite;
using ::testing::NiceMock;

// Records each property write of the mock processor in mWrites, so a test applies a list and then
// inspects ID, bytes, scope and element. NiceMock silences the warnings about calls that have no
// expectation.
class DSPPropertyListTest : public ::testing::Test {
 protected:
  // Both members are constructed before this body runs, so the recorder can be given mWrites
  // although it is declared last.
  DSPPropertyListTest() { oxtest::RecordPropertyWrites(mProcessor, mWrites); }

  // Copies the values' memory as it stands, so the expected bytes follow the byte order and
  // pointer size of the machine running the test. T has to be trivially copyable; two floats give
  // 8 bytes.
  template <class T>
  static std::vector<uint8_t> Bytes(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
  }

  NiceMock<oxtest::MockDSPProcessor> mProcessor;
  std::vector<PropertyWrite> mWrites;
};

// A value makes one write whatever its kind: a list of three u32 goes out as 12 bytes in a row,
// not as three writes. Dictionaries and strings are written as the pointer itself, not as their
// contents.
TEST_F(DSPPropertyListTest, EachKindIsWrittenInItsByteFormAtGlobalScope) {
  // The refs stay in scope for the whole test, because the cases compare against the addresses of
  // these objects.
  const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{});
  const TL::QB::StringRef string = TL::QB::MakeString("name");
  struct Case {
    const char* name;
    VariType value;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Case> cases{
      {"u32", VariType(7u), Bytes(std::vector<uint32_t>{7})},
      {"dictionary", VariType(dictionary.get()), Bytes(std::vector<const void*>{dictionary.get()})},
      {"string", VariType(string.get()), Bytes(std::vector<const void*>{string.get()})},
      {"u32 list", VariType(VariTypeList{1u, 2u, 3u}), Bytes(std::vector<uint32_t>{1, 2, 3})},
      {"float list", VariType(VariTypeList{0.5f, 2.0f}), Bytes(std::vector<float>{0.5f, 2.0f})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record belongs to the fixture and grows across cases, so it is emptied to keep the size
    // check at 1.
    mWrites.clear();
    const logging::CaptureSink sink;
    ox::ApplyDSPPropertyList(VariTypeMap{{42u, c.value}}, mProcessor);
    ASSERT_EQ(mWrites.size(), 1u);
    EXPECT_EQ(mWrites[0].mID, 42u);
    EXPECT_EQ(mWrites[0].mBytes, c.bytes);
    EXPECT_EQ(mWrites[0].mScope, 0u);
    EXPECT_EQ(mWrites[0].mElement, 0u);
  }
  const logging::CaptureSink sink;
  // The ID is logged as its four characters, and the items follow each other without a separator,
  // hence 123.
  ox::ApplyDSPPropertyList(VariTypeMap{{FourCC("abcd"), VariType(VariTypeList{1u, 2u, 3u})}}, mProcessor);
  EXPECT_EQ(oxtest::CountText(sink, "setting property abcd = valuelist: 123"), 1u);
}

// The outer IDs 9 and 8 are not written; only the entries of the inner maps reach the processor. A
// generator is called during the apply, and its map is treated the same way.
TEST_F(DSPPropertyListTest, ListsOfMapsAndGeneratorsApplyTheirMapsInOrder) {
  const VariTypeList maps{VariType(VariTypeMap{{1u, VariType(10u)}}), VariType(VariTypeMap{{2u, VariType(20u)}})};
  ox::ApplyDSPPropertyList(VariTypeMap{{9u, VariType(maps)}}, mProcessor);
  const ox::VariTypeMapGenerator generator = [] { return VariTypeMap{{3u, VariType(30u)}}; };
  ox::ApplyDSPPropertyList(VariTypeMap{{8u, VariType(generator)}}, mProcessor);
  ASSERT_EQ(mWrites.size(), 3u);
  EXPECT_EQ(mWrites[0].mID, 1u);
  EXPECT_EQ(mWrites[1].mID, 2u);
  EXPECT_EQ(mWrites[2].mID, 3u);
  EXPECT_EQ(mWrites[2].mBytes, Bytes(std::vector<uint32_t>{30}));
}

// The number in a log line is the type of the refused value or list item. A map directly under a
// property is refused, although a list of maps is accepted.
TEST_F(DSPPropertyListTest, UnsupportedKindsAndEmptyListsAreLoggedAndSkipped) {
  struct Case {
    const char* name;
    VariType value;
    std::string line;
  };
  const std::vector<Case> cases{
      {"map", VariType(VariTypeMap{{1u, VariType(1u)}}), "DSP property type (15) is not supported."},
      {"f64", VariType(1.0), "DSP property type (10) is not supported."},
      {"empty list", VariType(VariTypeList{}), "DSP property list is empty."},
      {"list of bools", VariType(VariTypeList{true}), "DSP property list item type (0) is not supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const logging::CaptureSink sink;
    ox::ApplyDSPPropertyList(VariTypeMap{{5u, c.value}}, mProcessor);
    // The record is not cleared between cases, so one stray write would fail the later cases too.
    EXPECT_TRUE(mWrites.empty());
    EXPECT_EQ(oxtest::CountText(sink, c.line), 1u);
  }
  const logging::CaptureSink sink;
  ox::ApplyDSPPropertyList(VariTypeMap{}, mProcessor);
  // A property map without entries is silent, unlike an empty list given as a value.
  EXPECT_TRUE(sink.Messages().empty());
}

// The items of a list must share one kind, so a float followed by a u32 ends in std::bad_cast. The
// empty generator is an empty std::function, and calling it throws std::bad_function_call. The
// final check covers both.
TEST_F(DSPPropertyListTest, AMixedListOrAnEmptyGeneratorFailsBeforeItsWrite) {
  EXPECT_THROW(ox::ApplyDSPPropertyList(VariTypeMap{{5u, VariType(VariTypeList{0.5f, 1u})}}, mProcessor),
               std::bad_cast);
  EXPECT_THROW(ox::ApplyDSPPropertyList(VariTypeMap{{5u, VariType(ox::VariTypeMapGenerator{})}}, mProcessor),
               std::bad_function_call);
  EXPECT_TRUE(mWrites.empty());
}

}  // namespace
