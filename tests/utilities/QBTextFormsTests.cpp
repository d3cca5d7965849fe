#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"
#include "utilities/QBTextForms.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VariType.h"

namespace {

using ox::VariType;
using ox::VariTypeList;
using ox::VariTypeMap;
using ox::VariTypePair;
using Lines = std::vector<std::string>;

class TextFormTest : public ::testing::Test {
 protected:
  // The text forms log at information level, which the platform drops unless enabled.
  static void SetUpTestSuite() {
    logging::SetConfiguration("quarnell.corvail=info");
    ox::InitializeLogging();
  }
};

TL::QB::ObjectRef SInt32(int32_t value) {
  return TL::QB::ObjectRef(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &value));
}
TL::QB::ObjectRef SInt64(int64_t value) {
  return TL::QB::ObjectRef(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt64Type, &value));
}
TL::QB::ObjectRef Float32(float value) {
  return TL::QB::ObjectRef(QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat32Type, &value));
}
TL::QB::ObjectRef Text(const char* text) { return TL::QB::MakeString(text); }

// Keys in insertion order, which the framework keeps.
TL::QB::DictionaryRef Dictionary(const std::vector<std::pair<const char*, TL::QB::ObjectRef>>& entries) {
  std::vector<TL::QB::KeyValuePair> pairs;
  for (const auto& entry : entries) pairs.emplace_back(entry.first, entry.second.get());
  return TL::QB::MakeDictionary(pairs);
}

// The framework's own "%@" text of an object.
std::string Described(QBTypeRef object) {
  const TL::QB::StringRef text(QBStringCreateWithFormat(kQBAllocatorDefault, nullptr, QBSTR("%@"), object));
  return TL::QB::StringToStdString(text.get());
}

TEST_F(TextFormTest, FrameworkObjectsOnOneLine) {
  const TL::QB::ObjectRef one = SInt32(1);
  const TL::QB::ObjectRef code = SInt32(1819304813);
  const TL::QB::ObjectRef minusOne = SInt32(-1);
  const TL::QB::ObjectRef text = Text("Speaker \xC3\xA9");
  const TL::QB::ObjectRef fraction = Float32(1.5f);
  const TL::QB::ObjectRef wide = SInt64(1);
  const TL::QB::ArrayRef empty = TL::QB::MakeArray({});
  const TL::QB::DictionaryRef emptyDictionary = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{});
  const TL::QB::ArrayRef mixed = TL::QB::MakeArray({Text("x"), SInt32(1819304813), TL::QB::ObjectRef(kQBBooleanFalse, TL::QB::kRetain)});
  const TL::QB::DictionaryRef nested =
      Dictionary({{"a", SInt32(1)}, {"b", TL::QB::ObjectRef(mixed)}, {"c", TL::QB::ObjectRef(emptyDictionary)}});

  const struct {
    const char* name;
    QBTypeRef object;
    std::string text;
  } cases[] = {
      {"null", nullptr, ""},
      {"number 1", one.get(), "1"},
      {"number as code", code.get(), "lpcm"},
      {"negative number", minusOne.get(), "4294967295"},
      {"4-byte fraction", fraction.get(), Described(fraction.get())},
      {"8-byte integer", wide.get(), Described(wide.get())},
      {"string", text.get(), "Speaker \xC3\xA9"},
      {"true", kQBBooleanTrue, "true"},
      {"false", kQBBooleanFalse, "false"},
      {"empty array", empty.get(), "{  }"},
      {"empty dictionary", emptyDictionary.get(), "[  ]"},
      {"array", mixed.get(), "{ x, lpcm, false }"},
      {"dictionary", nested.get(), "[ a: 1; b: { x, lpcm, false }; c: [  ] ]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ox::QBObjectToString(c.object), c.text) << c.name;

  EXPECT_EQ(ox::QBArrayToString(nullptr), "{  }");
  EXPECT_EQ(ox::QBDictionaryToString(nullptr), "[  ]");
  EXPECT_EQ(ox::QBDictionaryToString(nested.get()), "[ a: 1; b: { x, lpcm, false }; c: [  ] ]");
}

TEST_F(TextFormTest, FrameworkObjectsAsLines) {
  const TL::QB::ObjectRef number = SInt32(1);
  const TL::QB::ObjectRef string = Text("x");
  const TL::QB::ArrayRef xy = TL::QB::MakeArray({Text("x"), Text("y")});
  const TL::QB::DictionaryRef ab = Dictionary({{"a", SInt32(1)}, {"b", TL::QB::ObjectRef(xy)}});
  const TL::QB::ArrayRef empty = TL::QB::MakeArray({});
  const TL::QB::DictionaryRef emptyDictionary = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{});
  const TL::QB::ArrayRef items = TL::QB::MakeArray({Text("first"), TL::QB::ObjectRef(ab), TL::QB::ObjectRef(empty)});
  const TL::QB::DictionaryRef deep = Dictionary({{"items", TL::QB::ObjectRef(items)}, {"none", TL::QB::ObjectRef(emptyDictionary)}});

  const struct {
    const char* name;
    QBTypeRef object;
    int32_t depth;
    std::string prefix;
    Lines lines;
  } cases[] = {
      {"depth 2", ab.get(), 2, "", {"- a: 1", "- b:", "  - x", "  - y"}},
      {"depth 1", ab.get(), 1, "", {"- a: 1", "- b: { x, y }"}},
      {"depth 0", ab.get(), 0, "> ", {"> - a: 1", "> - b: { x, y }"}},
      {"empty dictionary", emptyDictionary.get(), 2, "  ", {"  - < empty dictionary >"}},
      {"empty array", empty.get(), 2, "  ", {"  - < empty array >"}},
      {"null", nullptr, 2, "  ", {}},
      {"number", number.get(), 2, "", {}},
      {"string", string.get(), 2, "", {}},
      {"array at depth 2", items.get(), 2, "",
       {"- first", "- item 1:", "  - a: 1", "  - b: { x, y }", "- item 2:", "  - < empty array >"}},
      {"three levels", deep.get(), 3, "*",
       {"*- items:", "  *- first", "  *- item 1:", "    *- a: 1", "    *- b: { x, y }",
        "  *- item 2:", "    *- < empty array >", "*- none:", "  *- < empty dictionary >"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ox::QBObjectToLines(c.object, c.depth, c.prefix), c.lines) << c.name;

  EXPECT_EQ(ox::QBDictionaryToLines(ab.get(), 2, ""), (Lines{"- a: 1", "- b:", "  - x", "  - y"}));
  EXPECT_TRUE(ox::QBDictionaryToLines(nullptr, 2, "").empty());
}

TEST_F(TextFormTest, ScalarVariantsAsText) {
  int target = 0;
  char pointerText[32];
  std::snprintf(pointerText, sizeof(pointerText), "%p", static_cast<void*>(&target));
  const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary({TL::QB::make_KeyNumberPair("rate", 1)});
  char dictionaryText[32];
  std::snprintf(dictionaryText, sizeof(dictionaryText), "%p", static_cast<const void*>(dictionary.get()));
  const float inf32 = std::numeric_limits<float>::infinity();
  const double nan64 = std::numeric_limits<double>::quiet_NaN();

  const struct {
    const char* name;
    VariType value;
    std::string text;
  } cases[] = {
      {"true", VariType(true), "1"},
      {"false", VariType(false), "0"},
      {"u8 65", VariType(uint8_t{65}), "A"},
      {"s8 0", VariType(int8_t{0}), std::string(1, '\0')},
      {"s16 -5", VariType(int16_t{-5}), "-5"},
      {"s32 min", VariType(std::numeric_limits<int32_t>::min()), "-2147483648"},
      {"s64 min", VariType(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {"u16 max", VariType(uint16_t{65535}), "65535"},
      {"u32 max", VariType(4294967295u), "4294967295"},
      {"u64 max", VariType(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {"f64 0.1", VariType(0.1), "0.10000000000000001"},
      {"f32 0.1", VariType(0.1f), "0.100000001"},
      {"f64 1.5", VariType(1.5), "1.5"},
      {"f64 large", VariType(1e300), "1.0000000000000001e+300"},
      {"f32 inf", VariType(inf32), "inf"},
      {"f32 -inf", VariType(-inf32), "-inf"},
      {"f64 nan", VariType(nan64), "nan"},
      {"f64 -nan", VariType(std::copysign(nan64, -1.0)), "-nan"},
      {"pointer", VariType(static_cast<void*>(&target)), pointerText},
      {"dictionary address", VariType(dictionary.get()), dictionaryText},
      {"string", VariType("Built-In Speaker"), "Built-In Speaker"},
      {"generator", VariType(ox::VariTypeMapGenerator()), "std::function<VariTypeMap()>"},
  };
  logging::CaptureSink sink;
  for (const auto& c : cases) EXPECT_EQ(ox::VariTypeToString(c.value), c.text) << c.name;
  EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(TextFormTest, VariantsWithoutOneString) {
  const struct {
    const char* name;
    VariType value;
    const char* line;
  } cases[] = {
      {"map", VariType(VariTypeMap{{1, VariType(1u)}}), "Unable to return a single string for kVariTypeMap."},
      {"list", VariType(VariTypeList{VariType(1u)}), "Unable to return a single string for kVariTypeList."},
      {"pair", VariType(VariTypePair(VariType(1u), VariType(2u))), "Unable to return a single string for VariType 17."},
      {"object", VariType::MakeQBObject(kQBBooleanTrue), "Unable to return a single string for VariType 12."},
  };
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    EXPECT_EQ(ox::VariTypeToString(c.value), "") << c.name;
    const auto records = sink.Records();
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_NE(records[0].message.find(c.line), std::string::npos) << records[0].message;
    EXPECT_EQ(records[0].type, logging::Type::Info) << c.name;
    EXPECT_EQ(records[0].category, "ox_utils ") << c.name;
  }
}

TEST_F(TextFormTest, VariantsAsLines) {
  const VariType nestedList(VariTypeList{VariType(1u), VariType(VariTypeList{VariType("a")}),
                                         VariType(VariTypeMap{{corvail::FourCC("gain"), VariType(0.5)}})});
  const struct {
    const char* name;
    VariType value;
    std::string indent;
    Lines lines;
  } cases[] = {
      {"scalar", VariType(-3), "  ", {"  -3"}},
      {"pair", VariType(VariTypePair(VariType(1u), VariType(2u))), "", {"PAIR: {", "    1", "    2", "}"}},
      {"nested list", nestedList, "> ",
       {"> {", ">     1", ">     {", ">         a", ">     }", ">     [gain]: 0.5", "> }"}},
      {"map without braces", VariType(VariTypeMap{{corvail::FourCC("mute"), VariType(true)}}), "  ",
       {"  [mute]: 1"}},
      {"pair in a map", VariType(VariTypeMap{{2, VariType(VariTypePair(VariType(1u), VariType("b")))}}), "",
       {"[2]: VariTypeList { ", "        PAIR: {", "            1", "            b", "        }", " } "}},
  };
  for (const auto& c : cases) EXPECT_EQ(ox::VariTypeToLines(c.value, c.indent), c.lines) << c.name;

  // A framework object in a dump: the information line and an empty text after the indent.
  logging::CaptureSink sink;
  EXPECT_EQ(ox::VariTypeToLines(VariType::MakeQBObject(kQBBooleanTrue), "  "), Lines{"  "});
  EXPECT_EQ(sink.Count(), 1u);
}

TEST_F(TextFormTest, MapDescription) {
  VariTypeMap map;
  map.emplace(corvail::FourCC("volm"), VariType(1.5));
  map.emplace(corvail::FourCC("chan"), VariType(VariTypeList{VariType(1u), VariType(2u)}));
  map.emplace(corvail::FourCC("sub "), VariType(VariTypeMap{{corvail::FourCC("rate"), VariType(48000u)}}));

  // Entries come in the hash map's order; each entry's lines stay together.
  std::vector<Lines> expected;
  for (const auto& entry : map) {
    if (entry.first == corvail::FourCC("volm")) expected.push_back({"[volm]: 1.5"});
    if (entry.first == corvail::FourCC("chan")) {
      expected.push_back({"[chan]: VariTypeList { ", "        {", "            1", "            2", "        }", " } "});
    }
    if (entry.first == corvail::FourCC("sub ")) {
      expected.push_back({"[sub ]: VariTypeMap { ", "        [rate]: 48000", " } "});
    }
  }
  Lines lines;
  for (const Lines& part : expected) lines.insert(lines.end(), part.begin(), part.end());
  EXPECT_EQ(ox::VariTypeDescription(map), lines);
  EXPECT_TRUE(ox::VariTypeDescription(VariTypeMap{}).empty());
}

}  // namespace
