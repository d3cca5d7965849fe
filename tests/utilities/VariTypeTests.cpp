/*
 * Exercises a tagged value that can hold numbers, pointers, framework objects, lists, maps, pairs
 * and map generators. The constructor argument fixes the tag, copies and assignments duplicate or
 * share the payload, and a getter returns it only when the tag fits, otherwise logging a record
 * and throwing. Containers are expected to copy deeply, while framework objects are shared through
 * their reference counts. The ownership tests therefore compare retain counts, or the count of
 * live framework objects, before and after a block whose values have all been destroyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <typeinfo>

#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBString.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VariType.h"

namespace {

using ox::VariType;
using ox::VariTypeList;
using ox::VariTypeMap;
using ox::VariTypePair;

class VariTypeTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not once per test.
  static void SetUpTestSuite() { ox::InitializeLogging(); }
};

// A map holding a list and a number, so that copying or comparing it has to go down two levels.
VariType NestedMap() {
  VariTypeMap map;
  map.emplace(corvail::FourCC("chan"), VariType(VariTypeList{VariType(1u), VariType(2u)}));
  map.emplace(corvail::FourCC("volm"), VariType(1.5));
  return VariType(map);
}

TEST_F(VariTypeTest, CopiesAreDeep) {
  const VariType source = NestedMap();
  VariType copy = source;
  EXPECT_EQ(copy, source);

  // Changes the list inside the copied map. If the copy shared that list with its source, the
  // source would now show three elements instead of two.
  copy.GetMap().at(corvail::FourCC("chan")).GetList().push_back(VariType(3u));
  EXPECT_EQ(source.GetMap().at(corvail::FourCC("chan")).GetList().size(), 2u);
  EXPECT_NE(copy, source);

  const VariType pair(VariTypePair(VariType(std::string("left")), NestedMap()));
  VariType pairCopy = pair;
  EXPECT_EQ(pairCopy, pair);
  // The same check through a pair: erasing from the copy's map must leave both entries in the
  // original.
  pairCopy.GetPair().second.GetMap().erase(corvail::FourCC("volm"));
  EXPECT_EQ(pair.GetPair().second.GetMap().size(), 2u);
}

TEST_F(VariTypeTest, Equality) {
  const float nan32 = std::numeric_limits<float>::quiet_NaN();
  const double nan64 = std::numeric_limits<double>::quiet_NaN();
  VariTypeMap ab{{1, VariType(1u)}, {2, VariType("x")}};
  VariTypeMap ba;
  ba.emplace(2, VariType("x"));
  ba.emplace(1, VariType(1u));
  // Has all the keys of ab plus one. The table compares the two in both orders, because a check
  // that walks the keys of one side alone would miss the extra key in one of them.
  VariTypeMap abc = ab;
  abc.emplace(3, VariType(true));
  VariTypeMap otherValue{{1, VariType(1u)}, {2, VariType("y")}};
  int target = 0;
  int elsewhere = 0;

  // Values are equal only when their tags agree, so 1u and 1 differ although the numbers are the
  // same. Floating-point values follow the usual rules: NaN differs from itself, and 0.0 equals
  // -0.0. Strings compare by content, maps without regard to insertion order, and lists by
  // position and length.
  const struct {
    const char* name;
    VariType a;
    VariType b;
    bool equal;
  } cases[] = {
      {"f32 NaN", VariType(nan32), VariType(nan32), false},
      {"f64 NaN", VariType(nan64), VariType(nan64), false},
      {"f32 zero signs", VariType(0.0f), VariType(-0.0f), true},
      {"f64 zero signs", VariType(0.0), VariType(-0.0), true},
      {"u32 vs s32", VariType(1u), VariType(1), false},
      {"f32 vs f64", VariType(1.0f), VariType(1.0), false},
      {"s8", VariType(int8_t{-3}), VariType(int8_t{-3}), true},
      {"u64", VariType(uint64_t{1} << 40), VariType(uint64_t{1} << 40), true},
      {"pointer same", VariType(static_cast<void*>(&target)), VariType(static_cast<void*>(&target)), true},
      {"pointer other", VariType(static_cast<void*>(&target)), VariType(static_cast<void*>(&elsewhere)), false},
      {"strings of different identity", VariType("abc"), VariType(std::string("abc")), true},
      {"maps in other order", VariType(ab), VariType(ba), true},
      {"map with one more key", VariType(ab), VariType(abc), false},
      {"map with one more key, reversed", VariType(abc), VariType(ab), false},
      {"map with another value", VariType(ab), VariType(otherValue), false},
      {"lists in order", VariType(VariTypeList{VariType(1u), VariType(2u)}),
       VariType(VariTypeList{VariType(1u), VariType(2u)}), true},
      {"lists out of order", VariType(VariTypeList{VariType(1u), VariType(2u)}),
       VariType(VariTypeList{VariType(2u), VariType(1u)}), false},
      {"list prefix", VariType(VariTypeList{VariType(1u)}), VariType(VariTypeList{VariType(1u), VariType(2u)}), false},
      {"pairs", VariType(VariTypePair(VariType(1u), VariType(2.0))), VariType(VariTypePair(VariType(1u), VariType(2.0))),
       true},
      {"pairs, second differs", VariType(VariTypePair(VariType(1u), VariType(2.0))),
       VariType(VariTypePair(VariType(1u), VariType(3.0))), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Checked separately so that both operators stay exact opposites, also in the NaN rows.
    EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
  }

  const VariType nanValue(nan32);
  // Comparing an object with itself must not take a shortcut by address, or a NaN would come out
  // equal.
  EXPECT_FALSE(nanValue == nanValue);
}

// Unlike the containers, a copied generator is not equal to its source, even though both produce
// the same map. A value equals itself here, so the comparison must not rest on calling the
// generator.
TEST_F(VariTypeTest, GeneratorsCompareByIdentity) {
  const VariType generator(ox::VariTypeMapGenerator([] { return VariTypeMap{{1, VariType(true)}}; }));
  const VariType copy = generator;
  EXPECT_EQ(generator, generator);
  EXPECT_NE(copy, generator);
  // The copy holds its own callable, which still works.
  EXPECT_EQ(copy.GetMapGenerator()().at(1), VariType(true));
}

TEST_F(VariTypeTest, GettersAcceptOnlyTheirTag) {
  int target = 0;
  EXPECT_TRUE(VariType(true).GetBool());
  EXPECT_EQ(VariType(int32_t{-7}).GetSInt32(), -7);
  EXPECT_EQ(VariType(7u).GetUInt32(), 7u);
  EXPECT_EQ(VariType(0.5f).GetFloat32(), 0.5f);
  EXPECT_EQ(VariType(0.25).GetFloat64(), 0.25);
  EXPECT_EQ(VariType(static_cast<void*>(&target)).GetPointer(), &target);

  // A getter converts nothing, not even between integer types. The number in the message is the
  // tag the value holds, not the one asked for: GetUInt32 on a signed 1 reports 3, and GetSInt32
  // on 1u reports 7. A null dictionary still carries the dictionary tag, 13. Renumbering the tags
  // changes these texts.
  const struct {
    const char* name;
    VariType value;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*get)(const VariType&);
    const char* line;
  } cases[] = {
      {"u32 of s32", VariType(1), [](const VariType& v) { v.GetUInt32(); }, "Bad cast (type is 3)"},
      {"s32 of u32", VariType(1u), [](const VariType& v) { v.GetSInt32(); }, "Bad cast (type is 7)"},
      {"f32 of f64", VariType(1.0), [](const VariType& v) { v.GetFloat32(); }, "Bad cast (type is 10)"},
      {"f64 of f32", VariType(1.0f), [](const VariType& v) { v.GetFloat64(); }, "Bad cast (type is 9)"},
      {"bool of u8", VariType(uint8_t{1}), [](const VariType& v) { v.GetBool(); }, "Bad cast (type is 5)"},
      {"string of dictionary", VariType(static_cast<QBDictionaryRef>(nullptr)),
       [](const VariType& v) { v.GetQBString(); }, "Bad cast (type is 13)"},
      {"dictionary of string", VariType("x"), [](const VariType& v) { v.GetQBDictionary(); },
       "Bad cast (type is 14)"},
      {"list of map", VariType(VariTypeMap{}), [](const VariType& v) { v.GetList(); }, "Bad cast (type is 15)"},
      {"map of list", VariType(VariTypeList{}), [](const VariType& v) { v.GetMap(); }, "Bad cast (type is 16)"},
      {"generator of pair", VariType(VariTypePair(VariType(1u), VariType(2u))),
       [](const VariType& v) { v.GetMapGenerator(); }, "Bad cast (type is 17)"},
      {"pair of generator", VariType(ox::VariTypeMapGenerator()), [](const VariType& v) { v.GetPair(); },
       "Bad cast (type is 18)"},
      {"pointer of object", VariType::MakeQBObject(nullptr), [](const VariType& v) { v.GetPointer(); },
       "Bad cast (type is 12)"},
  };
  for (const auto& c : cases) {
    // A fresh sink for each row keeps the expected count at one record.
    logging::CaptureSink sink;
    EXPECT_THROW(c.get(c.value), std::bad_cast) << c.name;
    const auto records = sink.Records();
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_NE(records[0].message.find(c.line), std::string::npos) << c.name << ": " << records[0].message;
    EXPECT_NE(records[0].message.find("VariType.cpp"), std::string::npos) << records[0].message;
    // The trailing space is part of the category and must match.
    EXPECT_EQ(records[0].category, "ox_utils ") << c.name;
    EXPECT_EQ(records[0].type, logging::Type::Error) << c.name;
  }
}

TEST_F(VariTypeTest, TextMakesAFrameworkString) {
  const VariType value("gain");
  // In C++ a string literal converts to bool more readily than to std::string, so the tag is
  // checked before the text to show that no such conversion took place.
  ASSERT_EQ(value.GetType(), ox::kVariTypeQBString);
  EXPECT_EQ(TL::QB::StringToStdString(value.GetQBString()), "gain");

  // Taken before the failing construction and compared after it, so a framework object left behind
  // by the exception would show.
  const QBIndex live = QBDebugLiveObjectCount();
  try {
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so no string can
    // be made.
    VariType bad(std::string("\xC3\x28"));
    ADD_FAILURE() << "invalid UTF-8 accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Could not construct");
  }
  EXPECT_EQ(QBDebugLiveObjectCount(), live);
}

// Reference counts of shared framework objects stay balanced through copies and assignments.
TEST_F(VariTypeTest, FrameworkObjectsAreSharedAndBalanced) {
  const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary({TL::QB::make_KeyNumberPair("rate", 48000)});
  const TL::QB::StringRef string = TL::QB::MakeString("speaker");
  const TL::QB::ArrayRef array = TL::QB::MakeUInt32Array({1, 2});
  // The counts are measured, not assumed to be 1, and later checks are relative to them.
  const QBIndex dictionaryCount = QBGetRetainCount(dictionary.get());
  const QBIndex stringCount = QBGetRetainCount(string.get());
  const QBIndex arrayCount = QBGetRetainCount(array.get());

  {
    VariType holder(VariTypePair(VariType(string.get()), VariType(1u)));
    EXPECT_EQ(QBGetRetainCount(string.get()), stringCount + 1);
    const VariType dictionaryValue(dictionary.get());
    holder = dictionaryValue;  // frees the pair and its string
    EXPECT_EQ(QBGetRetainCount(string.get()), stringCount);
    // One reference belongs to dictionaryValue and one to holder, on top of the starting count.
    EXPECT_EQ(QBGetRetainCount(dictionary.get()), dictionaryCount + 2);
    EXPECT_EQ(holder.GetQBDictionary(), dictionary.get());

    const VariType& itself = holder;
    // Self-assignment has to leave the reference count and the held dictionary as they were.
    holder = itself;
    EXPECT_EQ(QBGetRetainCount(dictionary.get()), dictionaryCount + 2);
    EXPECT_EQ(holder.GetQBDictionary(), dictionary.get());

    VariType object = VariType::MakeQBObject(array.get());
    VariType objectCopy = object;
    EXPECT_EQ(QBGetRetainCount(array.get()), arrayCount + 2);
    objectCopy = VariType(string.get());
    // object held the array and now takes the string, so a value can change its tag on assignment.
    // The array loses its last added reference, and the string is held by object and objectCopy.
    object = objectCopy;
    EXPECT_EQ(QBGetRetainCount(array.get()), arrayCount);
    EXPECT_EQ(QBGetRetainCount(string.get()), stringCount + 2);
    // Replaces the dictionary in holder with the string, so the end of the block has three string
    // references to give back.
    holder = object;
  }
  EXPECT_EQ(QBGetRetainCount(dictionary.get()), dictionaryCount);
  EXPECT_EQ(QBGetRetainCount(string.get()), stringCount);
  EXPECT_EQ(QBGetRetainCount(array.get()), arrayCount);
}

// Assigning a value one of its own elements must copy the element before the old payload goes.
TEST_F(VariTypeTest, AssigningAnOwnElement) {
  const QBIndex live = QBDebugLiveObjectCount();
  {
    VariType list(VariTypeList{VariType("first"), VariType(2u)});
    // The right side is a reference into the list that the assignment replaces. Freeing the list
    // first would leave nothing to copy from.
    list = list.GetList().front();
    EXPECT_EQ(list, VariType("first"));

    VariType map = NestedMap();
    map = map.GetMap().at(corvail::FourCC("chan"));
    EXPECT_EQ(map, VariType(VariTypeList{VariType(1u), VariType(2u)}));

    VariType pair(VariTypePair(VariType(1u), NestedMap()));
    pair = pair.GetPair().second;
    EXPECT_EQ(pair, NestedMap());

    VariType nested(VariTypeList{VariType(VariTypeList{VariType(VariTypeMap{{1, VariType("deep")}})})});
    // The source lies three containers deep, and destroying the outermost list destroys it as
    // well.
    nested = nested.GetList().front().GetList().front().GetMap().at(1);
    EXPECT_EQ(nested, VariType("deep"));
  }
  // Both the strings that were replaced and those that were assigned must be gone by now.
  EXPECT_EQ(QBDebugLiveObjectCount(), live);
}

}  // namespace
