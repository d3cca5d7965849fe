/*
 * Checks reading and writing of property lists in the XML and binary forms. Most tests build a
 * list or raw bytes, parse them through ParseInto into a Parsed, and compare the result or expect
 * an error with no list. MakeSample supplies one list with a value of each type for round trips,
 * and Binary assembles binary lists byte by byte so that single fields can be made wrong. Objects
 * are reference counted: what a helper creates belongs to its caller, normally through Owned or
 * Parsed.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "FennickTestSupport.h"
#include "TempDir.h"

namespace {

// The caller owns the result. The length comes from the string and not from a terminator, so an
// empty string makes an empty data object.
QBDataRef DataOf(const std::string& s) {
  return QBDataCreate(nullptr, reinterpret_cast<const uint8_t*>(s.data()), static_cast<QBIndex>(s.size()));
}
QBDataRef DataOf(const std::vector<uint8_t>& v) {
  return QBDataCreate(nullptr, v.data(), static_cast<QBIndex>(v.size()));
}

// A nested list holding every property-list type.
QBDictionaryRef MakeSample() {
  QBMutableDictionaryRef d =
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  // Uses up the reference it is given: the dictionary keeps its own and the caller's is released
  // here. Shared constants such as the booleans therefore have to be retained before they are
  // passed in.
  auto put = [&](const char* key, QBTypeRef value) {
    QBDictionarySetValue(d, QBStringMakeConstant(key), value);
    QBRelease(value);
  };
  // The first does not fit in 32 bits. INT64_MAX does not fit a double exactly, so it would change
  // if integers passed through floating point.
  int64_t big = -9000000000000LL, small = 7, maxv = INT64_MAX;
  // 0.1 has no exact binary form, so the XML writer must print enough digits to get the same
  // double back.
  double real = 0.1, inf = HUGE_VAL;
  float single = 1.25f;
  put("ascii", Str("plain <&> text"));
  // One accented letter and one character beyond the 16-bit range, which takes a surrogate pair in
  // UTF-16.
  put("unicode", Str("caf\xC3\xA9 \xF0\x9F\x8E\xB5"));
  put("empty", Str(""));
  // A binary marker byte has room for lengths up to 14; longer ones follow as a separate integer.
  // This string, the 300 data bytes and the 20-element array all need that longer form.
  put("long", Str("a string longer than fifteen characters"));
  put("negative", QBNumberCreate(nullptr, kQBNumberSInt64Type, &big));
  put("small", QBNumberCreate(nullptr, kQBNumberSInt64Type, &small));
  put("max", QBNumberCreate(nullptr, kQBNumberSInt64Type, &maxv));
  put("real", QBNumberCreate(nullptr, kQBNumberFloat64Type, &real));
  put("inf", QBNumberCreate(nullptr, kQBNumberFloat64Type, &inf));
  put("single", QBNumberCreate(nullptr, kQBNumberFloat32Type, &single));
  put("yes", QBRetain(kQBBooleanTrue));
  put("no", QBRetain(kQBBooleanFalse));
  std::vector<uint8_t> bytes(300);
  // The cast wraps at 256, for example k = 37 gives 259 and so 3. As 7 is odd, the first 256 bytes
  // take on every byte value once.
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k * 7);
  put("data", QBDataCreate(nullptr, bytes.data(), static_cast<QBIndex>(bytes.size())));
  put("nodata", QBDataCreate(nullptr, nullptr, 0));
  put("date", QBDateCreate(nullptr, 700000000.0));
  QBMutableArrayRef inner = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
  for (int k = 0; k < 20; ++k) {
    QBNumberRef n = QBNumberCreate(nullptr, kQBNumberIntType, &k);
    QBArrayAppendValue(inner, n);
    QBRelease(n);
  }
  QBMutableDictionaryRef nested =
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  QBDictionarySetValue(nested, QBSTR("list"), inner);
  // Equal to the top-level "ascii" string, so a binary writer can store the two as one object. The
  // mutability test depends on this pair.
  QBDictionarySetValue(nested, QBSTR("ascii"), QBSTR("plain <&> text"));  // shared text
  QBRelease(inner);
  put("nested", nested);
  put("emptyArray", QBArrayCreate(nullptr, nullptr, 0, &kQBTypeArrayCallBacks));
  put("emptyDict", QBDictionaryCreate(nullptr, nullptr, nullptr, 0, &kQBTypeDictionaryKeyCallBacks,
                                      &kQBTypeDictionaryValueCallBacks));
  // Hands back an immutable copy that the caller must release. The copy holds its own references,
  // so the mutable dictionary can go.
  QBDictionaryRef result = QBDictionaryCreateCopy(nullptr, d);
  QBRelease(d);
  return result;
}

// Holds what one parse returns and releases it at the end of the scope. ParseInto fills it by
// reference because a copy would release the same objects a second time; use a new one for each
// parse, or the earlier result is overwritten unreleased.
struct Parsed {
  QBPropertyListRef plist = nullptr;
  QBStringRef error = nullptr;
  QBPropertyListFormat format = 0;
  ~Parsed() {
    QBRelease(plist);
    QBRelease(error);
  }
};

void ParseInto(Parsed& p, QBDataRef data, QBPropertyListMutabilityOptions options = kQBPropertyListImmutable) {
  p.plist = QBPropertyListCreateWithData(nullptr, data, options, &p.format, &p.error);
}

// Copies the bytes out, so the vector can be cut or altered and outlives the data object.
std::vector<uint8_t> Bytes(QBDataRef d) {
  return std::vector<uint8_t>(QBDataGetBytePtr(d), QBDataGetBytePtr(d) + QBDataGetLength(d));
}

// Builds a binary list by hand: objects are given as their encoded bytes; refs are one byte.
std::vector<uint8_t> Binary(const std::vector<std::vector<uint8_t>>& objects, uint64_t top = 0,
                            uint8_t offsetSize = 1, uint8_t refSize = 1) {
  // The eight header bytes come first, so the first object starts at offset 8. For objects of 3, 1
  // and 2 bytes the offsets are 8, 11 and 12, the offset table starts at 14, and with one-byte
  // offsets the whole list is 14 + 3 + 32 = 49 bytes.
  std::vector<uint8_t> out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out.insert(out.end(), o.begin(), o.end());
  }
  uint64_t table = out.size();
  // Offsets are stored with the high byte first in offsetSize bytes each. Anything that does not
  // fit loses its high bytes, so longer lists must ask for a larger size.
  for (uint64_t o : offsets)
    for (int k = offsetSize - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(o >> (8 * k)));
  // Starts the 32-byte trailer: six unused bytes, the two sizes, then three 8-byte numbers.
  // Counted from the end, the offset size is at 26, the reference size at 25, the object count at
  // 24, the top object at 16 and the table's offset at 8. The malformed-input test patches bytes
  // by these distances.
  for (int k = 0; k < 6; ++k) out.push_back(0);
  out.push_back(offsetSize);
  out.push_back(refSize);
  for (uint64_t v : {static_cast<uint64_t>(objects.size()), top, table})
    for (int k = 7; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  return out;
}

}  // namespace

class PropertyListTest : public BalancedTest {};

// Equality alone could hide a change of kind, so a few values are also checked for their type
// after the round trip.
TEST_F(PropertyListTest, RoundTripsEveryTypeInBothFormats) {
  Owned<QBDictionaryRef> sample(MakeSample());
  for (QBPropertyListFormat format : {kQBPropertyListXMLFormat_v1_0, kQBPropertyListBinaryFormat_v1_0}) {
    QBStringRef err = nullptr;
    Owned<QBDataRef> data(QBPropertyListCreateData(nullptr, sample, format, 0, &err));
    ASSERT_TRUE(data.get()) << Text(err);
    Parsed p;
    ParseInto(p, data);
    ASSERT_TRUE(p.plist) << Text(p.error);
    EXPECT_EQ(p.format, format);
    EXPECT_TRUE(QBEqual(p.plist, sample)) << format;
    auto d = static_cast<QBDictionaryRef>(p.plist);
    // Kinds survive, not only values: a real 1.0 must not come back as an integer.
    EXPECT_TRUE(QBNumberIsFloatType(static_cast<QBNumberRef>(QBDictionaryGetValue(d, QBSTR("real")))));
    EXPECT_FALSE(QBNumberIsFloatType(static_cast<QBNumberRef>(QBDictionaryGetValue(d, QBSTR("max")))));
    // A boolean must come back as the boolean type and not as the number 1.
    EXPECT_EQ(QBGetTypeID(QBDictionaryGetValue(d, QBSTR("yes"))), QBBooleanGetTypeID());
    EXPECT_EQ(QBDateGetAbsoluteTime(static_cast<QBDateRef>(QBDictionaryGetValue(d, QBSTR("date")))), 700000000.0);
  }
}

// Goes through the binary form, where equal strings can share one object. With mutable leaves each
// place must still get a string of its own, or the append below would change both.
TEST_F(PropertyListTest, MutabilityOptionsGiveMutableContainers) {
  Owned<QBDictionaryRef> sample(MakeSample());
  Owned<QBDataRef> data(QBPropertyListCreateData(nullptr, sample, kQBPropertyListBinaryFormat_v1_0, 0, nullptr));
  Parsed p;
  ParseInto(p, data, kQBPropertyListMutableContainersAndLeaves);
  ASSERT_TRUE(p.plist);
  // The parser returns a const type; casting it away is allowed here because mutable containers
  // and leaves were asked for.
  auto d = const_cast<QBMutableDictionaryRef>(static_cast<QBDictionaryRef>(p.plist));
  QBDictionarySetValue(d, QBSTR("added"), kQBBooleanTrue);
  EXPECT_TRUE(QBDictionaryContainsKey(d, QBSTR("added")));
  auto s = const_cast<QBMutableStringRef>(static_cast<QBStringRef>(QBDictionaryGetValue(d, QBSTR("ascii"))));
  QBStringAppend(s, QBSTR("!"));
  // The shared string in the nested dictionary is its own object.
  auto nested = static_cast<QBDictionaryRef>(QBDictionaryGetValue(d, QBSTR("nested")));
  EXPECT_EQ(Text(static_cast<QBStringRef>(QBDictionaryGetValue(nested, QBSTR("ascii")))), "plain <&> text");
}

// A string that is a key in one place and a value in another is one object in a binary list: as
// a mutable leaf the value is a copy of its own, and changing it leaves the key alone.
TEST_F(PropertyListTest, MutableLeavesCopyAStringSharedWithAKey) {
  using Obj = std::vector<uint8_t>;
  // 0xD1 is a dictionary with one entry, whose key and value references are both 1. Object 1 is
  // the one-letter string "k", so key and value are the same object in the file.
  Owned<QBDataRef> data(DataOf(Binary({Obj{0xD1, 1, 1}, Obj{0x51, 'k'}})));
  Parsed p;
  ParseInto(p, data, kQBPropertyListMutableContainersAndLeaves);
  ASSERT_TRUE(p.plist) << Text(p.error);
  auto d = static_cast<QBDictionaryRef>(p.plist);
  auto value = const_cast<QBMutableStringRef>(static_cast<QBStringRef>(QBDictionaryGetValue(d, QBSTR("k"))));
  ASSERT_NE(value, nullptr);
  QBStringAppend(value, QBSTR("!"));
  // The lookup by "k" has to work after the append. Had the key changed as well, it would now be
  // "k!" and the entry could not be found.
  EXPECT_EQ(Text(static_cast<QBStringRef>(QBDictionaryGetValue(d, QBSTR("k")))), "k!");
  EXPECT_TRUE(QBDictionaryContainsKey(d, QBSTR("k"))) << "the key is not the value's object";
}

// Takes forms that a person or another program may write: a comment, a hexadecimal integer, spaces
// round a number, character references, data broken over lines, and a leap second. The leap
// second's value is not compared; it only must not make the parse fail.
TEST_F(PropertyListTest, ReadsHandWrittenXML) {
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\"><dict>\n"
      "  <!-- a comment -->\n"
      "  <key>hex</key><integer>0x10</integer>\n"
      "  <key>neg</key><integer> -5 </integer>\n"
      "  <key>esc</key><string>a &lt;b&gt; &amp; &#233;</string>\n"
      "  <key>data</key><data>\n  AAEC\n  Aw==\n  </data>\n"
      "  <key>date</key><date>2001-01-02T00:00:00Z</date>\n"
      "  <key>leap</key><date>2024-02-29T23:59:60Z</date>\n"
      "  <key>exp</key><real>1.5e3</real>\n"
      "</dict></plist>";
  Owned<QBDataRef> data(DataOf(xml));
  Parsed p;
  ParseInto(p, data);
  ASSERT_TRUE(p.plist) << Text(p.error);
  auto d = static_cast<QBDictionaryRef>(p.plist);
  int64_t v = 0;
  QBNumberGetValue(static_cast<QBNumberRef>(QBDictionaryGetValue(d, QBSTR("hex"))), kQBNumberSInt64Type, &v);
  EXPECT_EQ(v, 16);
  QBNumberGetValue(static_cast<QBNumberRef>(QBDictionaryGetValue(d, QBSTR("neg"))), kQBNumberSInt64Type, &v);
  EXPECT_EQ(v, -5);
  EXPECT_EQ(Text(static_cast<QBStringRef>(QBDictionaryGetValue(d, QBSTR("esc")))), "a <b> & \xC3\xA9");
  // The pieces join to AAECAw==, which is the four bytes 0, 1, 2 and 3; the white space between
  // them does not count.
  EXPECT_EQ(QBDataGetLength(static_cast<QBDataRef>(QBDictionaryGetValue(d, QBSTR("data")))), 4);
  // Times count from the start of 2001, so one day later is 24 * 3600 = 86400.
  EXPECT_EQ(QBDateGetAbsoluteTime(static_cast<QBDateRef>(QBDictionaryGetValue(d, QBSTR("date")))), 86400.0);
  double e = 0;
  QBNumberGetValue(static_cast<QBNumberRef>(QBDictionaryGetValue(d, QBSTR("exp"))), kQBNumberFloat64Type, &e);
  EXPECT_EQ(e, 1500.0);
}

// Each entry breaks one rule: the pairing of keys and values, the text of a number, date or data
// element, the tags allowed, or the XML itself. Declared entities are refused too, which rules out
// lists that swell as entities expand.
TEST_F(PropertyListTest, RefusesMalformedXMLWithAnError) {
  const char* cases[] = {
      "",
      "   ",
      "garbage",
      "<plist><dict><key>a</key></dict></plist>",                        // key without value
      "<plist><dict><string>v</string></dict></plist>",                  // value without key
      "<plist><dict><key>a</key><key>b</key><true/></dict></plist>",
      "<plist><array><key>a</key></array></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><integer>99999999999999999999</integer></plist>",
      "<plist><integer></integer></plist>",
      "<plist><real>one</real></plist>",
      "<plist><date>yesterday</date></plist>",
      "<plist><data>!!!!</data></plist>",
      "<plist><true>x</true></plist>",
      "<plist><string>a<b/></string></plist>",
      "<plist><blob/></plist>",
      "<plist><string>a</string><string>b</string></plist>",             // two roots
      "<plist></plist>",
      "<plist><array>text<true/></array></plist>",
      "<plist><array><true/></plist>",                                   // not well formed
      "<plist><string>unterminated",
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>",
      "<plist><string>&undefined;</string></plist>",
      "<plist><integer>- 5</integer></plist>",                           // a space after the sign
      "<plist><integer>+-5</integer></plist>",
      "<plist><real>1e999</real></plist>",                               // beyond the double range
      "<plist><date>2023-02-31T00:00:00Z</date></plist>",                // 31 February
      "<plist><date>2023-02-29T00:00:00Z</date></plist>",                // not a leap year
      "<plist><date>2023-01-01T 1:00:00Z</date></plist>",                // spaces inside the time
      "<plist><date>2023-01-01T01: 0:00Z</date></plist>",
      "<plist><data>QQ</data></plist>",                                  // a short last group
      "<plist><data>AAECA</data></plist>",
      "<plist><data>QQ=</data></plist>",
  };
  for (const char* xml : cases) {
    Owned<QBDataRef> data(DataOf(xml));
    Parsed p;
    ParseInto(p, data);
    EXPECT_EQ(p.plist, nullptr) << xml;
    // A refusal has to explain itself: the error must exist and must not be empty.
    EXPECT_TRUE(p.error && QBStringGetLength(p.error) > 0) << xml;
  }
}

// Depth is limited because nested lists are handled by recursion, and input deep enough could
// otherwise use up the stack. XML, binary and writing are each tried.
TEST_F(PropertyListTest, NestingDeeperThanTheLimitIsRefused) {
  // Depth 2 gives two opening array tags and two closing ones inside plist. The text is well
  // formed at any depth, so a refusal can only come from the limit.
  auto nestedXML = [](int depth) {
    std::string s = "<plist>";
    for (int k = 0; k < depth; ++k) s += "<array>";
    for (int k = 0; k < depth; ++k) s += "</array>";
    return s + "</plist>";
  };
  Owned<QBDataRef> ok(DataOf(nestedXML(100)));
  Owned<QBDataRef> deep(DataOf(nestedXML(kQBPropertyListMaxDepth + 10)));
  Parsed a, b;
  ParseInto(a, ok);
  ParseInto(b, deep);
  EXPECT_TRUE(a.plist) << Text(a.error);
  EXPECT_FALSE(b.plist);
  EXPECT_TRUE(b.error);

  // Binary: a chain of one-element arrays, each pointing at the next (two-byte refs).
  std::vector<std::vector<uint8_t>> objects;
  const int n = kQBPropertyListMaxDepth + 10;
  for (int k = 0; k < n; ++k) {
    // 0xA1 is an array of one element, followed by the reference with its high byte first: k = 299
    // points at 300, stored as 0x01 0x2C. The last object, 0xA0, is an empty array that ends the
    // chain.
    if (k + 1 < n)
      objects.push_back({0xA1, static_cast<uint8_t>((k + 1) >> 8), static_cast<uint8_t>(k + 1)});
    else
      objects.push_back({0xA0});
  }
  // Two-byte offsets are needed because each link takes three bytes and the chain soon passes
  // offset 255; two-byte references match the way the objects were encoded.
  Owned<QBDataRef> bin(DataOf(Binary(objects, 0, 2, 2)));
  Parsed c;
  ParseInto(c, bin);
  EXPECT_FALSE(c.plist);
  EXPECT_TRUE(c.error);

  // Writing refuses a list that contains itself instead of recursing forever.
  Owned<QBMutableArrayRef> loop(QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks));
  // The array now holds a reference to itself, so releasing the owner's reference would not free
  // it. That is why the test has to empty it at the end.
  QBArrayAppendValue(loop, loop);
  QBStringRef err = nullptr;
  EXPECT_EQ(QBPropertyListCreateData(nullptr, loop, kQBPropertyListBinaryFormat_v1_0, 0, &err), nullptr);
  EXPECT_TRUE(err);
  QBRelease(err);
  EXPECT_FALSE(QBPropertyListIsValid(loop, kQBPropertyListXMLFormat_v1_0));
  QBArrayRemoveAllValues(loop);  // break the cycle so the array can go away
}

TEST_F(PropertyListTest, RefusesMalformedBinaryWithAnError) {
  using Obj = std::vector<uint8_t>;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // An array referring to a true and to the string "x", 49 bytes in all. The variants below each
  // spoil one byte of it, and the untouched list is parsed at the end to show that the spoilt byte
  // is what gets refused.
  std::vector<uint8_t> valid = Binary({Obj{0xA2, 1, 2}, Obj{0x09}, Obj{0x51, 'x'}});
  std::vector<uint8_t> badOffsetSize = valid;
  badOffsetSize[badOffsetSize.size() - 26] = 0;
  std::vector<uint8_t> badRefSize = valid;
  badRefSize[badRefSize.size() - 25] = 9;
  std::vector<uint8_t> hugeCount = valid;
  // The highest byte of the 8-byte count, so the list claims about 2^63 objects. Multiplying that
  // by the offset size can overflow, so the reader has to compare without trusting the product.
  hugeCount[hugeCount.size() - 24] = 0x7F;
  std::vector<uint8_t> topOut = valid;
  // The lowest byte of the top object's number. There are three objects, 0 to 2, so 3 is the first
  // number out of range.
  topOut[topOut.size() - 9] = 3;
  std::vector<uint8_t> tableOut = valid;
  // Puts the offset table at 240, well past the end of the 49 bytes.
  tableOut[tableOut.size() - 1] = 0xF0;
  std::vector<uint8_t> offsetOut = valid;
  // Steps back over the trailer and the three one-byte offsets to byte 14, the first entry of the
  // table.
  offsetOut[offsetOut.size() - 32 - 3] = 0xEE;  // first object's offset
  std::vector<uint8_t> version = valid;
  version[7] = '1';
  // The rows built with Binary have a sound trailer and one bad object. Some need a bound tighter
  // than the end of the file: the 14-character string has its only letter at byte 9 of 43, so it
  // would run into the offset table and trailer and still stay inside the data. The negative
  // length is eight 0xFF bytes, or -1, and the 16-byte integer has 1 in its upper half, or 2^64.
  Case cases[] = {
      {"header only", {'b', 'p', 'l', 'i', 's', 't', '0', '0'}},
      {"offset size 0", badOffsetSize},
      {"ref size 9", badRefSize},
      {"object count too large", hugeCount},
      {"top object out of range", topOut},
      {"offset table out of range", tableOut},
      {"object offset out of range", offsetOut},
      {"unknown version", version},
      {"ref out of range", Binary({Obj{0xA1, 7}})},
      {"self cycle", Binary({Obj{0xA1, 0}})},
      {"two-object cycle", Binary({Obj{0xA1, 1}, Obj{0xD1, 2, 0}, Obj{0x51, 'k'}})},
      {"non-string key", Binary({Obj{0xD1, 1, 1}, Obj{0x10, 5}})},
      {"string past the end", Binary({Obj{0x5E, 'a'}})},
      {"long length past the end", Binary({Obj{0x5F, 0x13, 0x7F, 0, 0, 0, 0, 0, 0, 0}})},
      {"negative length", Binary({Obj{0x4F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
      {"length not an integer", Binary({Obj{0x5F, 0x51, 'x'}})},
      {"non-ASCII in ASCII string", Binary({Obj{0x51, 0xE9}})},
      {"truncated integer", Binary({Obj{0x13, 1, 2}})},
      {"real of 2 bytes", Binary({Obj{0x21, 0, 0}})},
      {"unknown marker", Binary({Obj{0x70}})},
      {"UID marker", Binary({Obj{0x80, 1}})},
      {"16-byte integer too large", Binary({Obj{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}})},
  };
  for (const auto& c : cases) {
    Owned<QBDataRef> data(DataOf(c.bytes));
    Parsed p;
    ParseInto(p, data);
    EXPECT_EQ(p.plist, nullptr) << c.what;
    EXPECT_TRUE(p.error) << c.what;
  }
  Owned<QBDataRef> data(DataOf(valid));
  Parsed ok;
  ParseInto(ok, data);
  EXPECT_TRUE(ok.plist) << Text(ok.error);
  // Shared (not cyclic) references are fine.
  Owned<QBDataRef> shared(DataOf(Binary({Obj{0xA2, 1, 1}, Obj{0x51, 's'}})));
  Parsed sh;
  ParseInto(sh, shared);
  EXPECT_EQ(QBArrayGetCount(static_cast<QBArrayRef>(sh.plist)), 2);
}

TEST_F(PropertyListTest, SharedReferencesCannotMultiplyWithoutBound) {
  // Each array holds its successor twice: 2^60 leaves when copied out for mutable containers.
  std::vector<std::vector<uint8_t>> objects;
  // Object k refers twice to object k + 1, and object 60 is a single true. At three bytes each the
  // arrays end at offset 188, so one-byte offsets are enough.
  for (int k = 0; k < 60; ++k)
    objects.push_back({0xA2, static_cast<uint8_t>(k + 1), static_cast<uint8_t>(k + 1)});
  objects.push_back({0x09});
  Owned<QBDataRef> data(DataOf(Binary(objects)));
  Parsed immutable, mutableCopy;
  ParseInto(immutable, data);
  EXPECT_TRUE(immutable.plist) << Text(immutable.error);  // shared immutable objects: linear work
  // Mutable containers cannot be shared, so each reference would need a copy and the work doubles
  // at each level. The parser has to give up with an error and not start on 2^60 copies.
  ParseInto(mutableCopy, data, kQBPropertyListMutableContainers);
  EXPECT_FALSE(mutableCopy.plist);
  EXPECT_TRUE(mutableCopy.error);
}

TEST_F(PropertyListTest, TruncatedAndCorruptedInputNeverCrashes) {
  Owned<QBDictionaryRef> sample(MakeSample());
  // The seed is fixed, so a failing round fails again on the next run.
  std::mt19937 rng(12345);
  for (QBPropertyListFormat format : {kQBPropertyListXMLFormat_v1_0, kQBPropertyListBinaryFormat_v1_0}) {
    Owned<QBDataRef> data(QBPropertyListCreateData(nullptr, sample, format, 0, nullptr));
    std::vector<uint8_t> bytes = Bytes(data);
    // Every length is tried for the binary form and every seventh for XML.
    size_t step = format == kQBPropertyListXMLFormat_v1_0 ? 7 : 1;
    for (size_t len = 0; len + 1 < bytes.size(); len += step) {
      Owned<QBDataRef> cut(QBDataCreate(nullptr, bytes.data(), static_cast<QBIndex>(len)));
      Parsed p;
      ParseInto(p, cut);
      // A cut that loses more than 32 bytes, the size of the binary trailer, must be refused. For
      // smaller binary cuts the result is left open, and the parse only has to return.
      if (format == kQBPropertyListXMLFormat_v1_0 || len + 32 < bytes.size()) {
        EXPECT_FALSE(p.plist) << len;
        EXPECT_TRUE(p.error) << len;
      }
    }
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> bad = bytes;
      // A position may be drawn twice, and a new byte may equal the old one or fall inside text,
      // so a damaged list can still be a good one. The check below therefore accepts a list or an
      // error, but not neither.
      for (int flips = 0; flips < 3; ++flips) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
      Owned<QBDataRef> d(DataOf(bad));
      Parsed p;
      ParseInto(p, d);
      EXPECT_TRUE(p.plist || p.error);
    }
  }
}

// One dictionary has a UUID as its value and the other a number as its key. Neither form can
// express them, so both writers must return null with an error and no partial data.
TEST_F(PropertyListTest, RefusesToWriteWhatIsNotAPropertyList) {
  Owned<QBUUIDRef> uuid(QBUUIDCreate(nullptr));
  const void* keys[] = {QBSTR("k")};
  const void* values[] = {uuid.get()};
  Owned<QBDictionaryRef> withUUID(
      QBDictionaryCreate(nullptr, keys, values, 1, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks));
  int one = 1;
  Owned<QBNumberRef> n(QBNumberCreate(nullptr, kQBNumberIntType, &one));
  const void* numKeys[] = {n.get()};
  const void* numValues[] = {QBSTR("v")};
  Owned<QBDictionaryRef> numberKey(QBDictionaryCreate(nullptr, numKeys, numValues, 1, &kQBTypeDictionaryKeyCallBacks,
                                                      &kQBTypeDictionaryValueCallBacks));
  Owned<QBStringRef> control(Str("bell\x07"));
  // The casts give both elements the same type, which the braced list needs.
  for (QBPropertyListRef bad : {static_cast<QBPropertyListRef>(withUUID.get()), static_cast<QBPropertyListRef>(numberKey.get())}) {
    for (QBPropertyListFormat format : {kQBPropertyListXMLFormat_v1_0, kQBPropertyListBinaryFormat_v1_0}) {
      QBStringRef err = nullptr;
      EXPECT_EQ(QBPropertyListCreateData(nullptr, bad, format, 0, &err), nullptr);
      EXPECT_TRUE(err);
      QBRelease(err);
    }
  }
  // XML cannot carry control characters; binary can.
  EXPECT_FALSE(QBPropertyListIsValid(control, kQBPropertyListXMLFormat_v1_0));
  // The root is a bare string here: a list does not have to have a container at its top.
  Owned<QBDataRef> bin(QBPropertyListCreateData(nullptr, control, kQBPropertyListBinaryFormat_v1_0, 0, nullptr));
  Parsed p;
  ParseInto(p, bin);
  EXPECT_TRUE(QBEqual(p.plist, control));
}

// Writes the same path twice, first as binary through the file helper and then as XML through a
// stream, so the format reported on reading shows which write is being read.
TEST_F(PropertyListTest, FileAndStreamHelpersRoundTrip) {
  const oxtest::TempDir temp("fennick-plist");
  const std::string dir = temp.Path().string();
  std::string path = dir + "/list.plist";
  Owned<QBDictionaryRef> sample(MakeSample());
  QBStringRef err = nullptr;
  ASSERT_TRUE(QBPropertyListWriteToFile(sample, path.c_str(), kQBPropertyListBinaryFormat_v1_0, &err)) << Text(err);
  QBPropertyListFormat format = 0;
  Owned<QBPropertyListRef> back(QBPropertyListCreateWithContentsOfFile(nullptr, path.c_str(), 0, &format, &err));
  EXPECT_TRUE(QBEqual(back, sample));
  EXPECT_EQ(format, kQBPropertyListBinaryFormat_v1_0);

  Owned<QBStringRef> spath(Str(path.c_str()));
  Owned<QBWriteStreamRef> ws(QBWriteStreamCreateWithFile(nullptr, spath));
  ASSERT_TRUE(QBWriteStreamOpen(ws));
  EXPECT_GT(QBPropertyListWrite(sample, ws, kQBPropertyListXMLFormat_v1_0, 0, nullptr), 0);
  // Closed before the file is opened for reading, so that the whole list is there to be read.
  QBWriteStreamClose(ws);
  Owned<QBReadStreamRef> rs(QBReadStreamCreateWithFile(nullptr, spath));
  ASSERT_TRUE(QBReadStreamOpen(rs));
  Owned<QBPropertyListRef> streamed(QBPropertyListCreateWithStream(nullptr, rs, 0, 0, &format, nullptr));
  EXPECT_TRUE(QBEqual(streamed, sample));
  EXPECT_EQ(format, kQBPropertyListXMLFormat_v1_0);

  Owned<QBPropertyListRef> missing(
      QBPropertyListCreateWithContentsOfFile(nullptr, (dir + "/none").c_str(), 0, nullptr, &err));
  EXPECT_FALSE(missing.get());
  // A missing file gives no list and sets the error, which belongs to the caller and is released
  // below.
  EXPECT_TRUE(err);
  QBRelease(err);
}

TEST_F(PropertyListTest, XMLCarriesWhatItCanExactlyAndRefusesTheRest) {
  // Absolute times: seconds since 2001-01-01.
  const double firstXMLSecond = -62167219200.0 - 978307200.0;  // 0000-01-01T00:00:00Z
  // Both limits are Unix times less 978307200, the seconds from 1970 to 2001. This one comes to
  // 252423993599.
  const double lastXMLSecond = 253402300799.0 - 978307200.0;   // 9999-12-31T23:59:59Z
  struct Case {
    const char* what;
    QBPropertyListRef value;
    bool xml;
  };
  // An XML parser turns a plain carriage return into a line feed, so the writer has to encode it
  // in a way that survives reading.
  Owned<QBStringRef> cr(Str("line\rbreak\r\n"));
  Owned<QBStringRef> fffe(Str("uid-\xEF\xBF\xBE"));
  Owned<QBStringRef> ffff(Str("uid-\xEF\xBF\xBF"));
  Owned<QBStringRef> unit(Str("uid-\x1F"));
  Owned<QBStringRef> fffd(Str("uid-\xEF\xBF\xBD"));  // a character XML does carry
  Owned<QBDateRef> first(QBDateCreate(nullptr, firstXMLSecond));
  Owned<QBDateRef> last(QBDateCreate(nullptr, lastXMLSecond));
  // One second outside each end, so the limits themselves are pinned down exactly: the first and
  // last second must pass and their neighbours must not.
  Owned<QBDateRef> beforeFirst(QBDateCreate(nullptr, firstXMLSecond - 1));
  Owned<QBDateRef> afterLast(QBDateCreate(nullptr, lastXMLSecond + 1));
  Owned<QBDateRef> nan(QBDateCreate(nullptr, std::nan("")));
  Owned<QBDateRef> inf(QBDateCreate(nullptr, HUGE_VAL));
  Owned<QBDateRef> minusInf(QBDateCreate(nullptr, -HUGE_VAL));
  const Case cases[] = {
      {"carriage returns", cr, true},        {"U+FFFE", fffe, false},     {"U+FFFF", ffff, false},
      {"unit separator", unit, false},       {"U+FFFD", fffd, true},      {"first XML second", first, true},
      {"last XML second", last, true},       {"before year 0", beforeFirst, false},
      {"after year 9999", afterLast, false}, {"NaN date", nan, false},    {"infinite date", inf, false},
      {"minus infinite date", minusInf, false},
  };
  for (const Case& c : cases) {
    // The validity check and the writer must agree: whatever is reported as invalid for XML is
    // also refused by the XML writer in the loop below.
    EXPECT_EQ(QBPropertyListIsValid(c.value, kQBPropertyListXMLFormat_v1_0), c.xml) << c.what;
    for (QBPropertyListFormat format : {kQBPropertyListXMLFormat_v1_0, kQBPropertyListBinaryFormat_v1_0}) {
      QBStringRef err = nullptr;
      Owned<QBDataRef> data(QBPropertyListCreateData(nullptr, c.value, format, 0, &err));
      // Takes over the error at once, so it is released on each way out of the round, including
      // the continue.
      Owned<QBStringRef> error(err);
      if (format == kQBPropertyListXMLFormat_v1_0 && !c.xml) {
        EXPECT_FALSE(data.get()) << c.what;
        EXPECT_TRUE(error.get()) << c.what;
        continue;
      }
      ASSERT_TRUE(data.get()) << c.what << ": " << Text(error);
      Parsed p;
      ParseInto(p, data);
      ASSERT_TRUE(p.plist) << c.what << ": " << Text(p.error);
      // Dates are compared by their times so that NaN can be matched with isnan; everything else
      // goes through QBEqual.
      if (QBGetTypeID(c.value) == QBDateGetTypeID()) {
        const double want = QBDateGetAbsoluteTime(static_cast<QBDateRef>(c.value));
        const double got = QBDateGetAbsoluteTime(static_cast<QBDateRef>(p.plist));
        EXPECT_TRUE(got == want || (std::isnan(got) && std::isnan(want))) << c.what << " read back as " << got;
      } else {
        EXPECT_TRUE(QBEqual(p.plist, c.value)) << c.what;
      }
    }
  }
}

// NaN, the infinities and 1e300 have no calendar date. Describing them must not print a made-up
// year from the 1900s, and asking the system time zone for its offset at such a time gives 0
// whatever the zone is.
TEST_F(PropertyListTest, DatesOutsideTheCalendarDescribeThemselves) {
  for (double at : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
    Owned<QBDateRef> date(QBDateCreate(nullptr, at));
    Owned<QBStringRef> text(QBCopyDescription(date));
    EXPECT_EQ(Text(text).find("19"), std::string::npos) << Text(text);
    Owned<QBTimeZoneRef> zone(QBTimeZoneCopySystem());
    EXPECT_EQ(QBTimeZoneGetSecondsFromGMT(zone, at), 0.0) << at;
  }
}

// Opening a FIFO without a writer can wait forever and /dev/zero never ends, so the reader has to
// check the kind and size of the file before it reads any of it.
TEST_F(PropertyListTest, FileReaderRefusesWhatIsNotARegularFile) {
  const oxtest::TempDir temp("fennick-plist");
  const std::string dir = temp.Path().string();
  const std::string fifo = dir + "/fifo.plist";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir + "/zero.plist";
  // Reached through a link, so the path looks like any other in the folder while what it leads to
  // is a device.
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string large = dir + "/large.plist";
  std::FILE* file = std::fopen(large.c_str(), "w");
  ASSERT_TRUE(file);
  std::fclose(file);
  // One byte over the limit, the smallest size that must be refused.
  ASSERT_EQ(truncate(large.c_str(), kQBPropertyListMaxFileBytes + 1), 0);  // sparse: cheap
  const struct {
    std::string path;
    // 67108864 is 64 * 1024 * 1024. It is spelled out in the expected message, so it has to change
    // together with kQBPropertyListMaxFileBytes.
    const char* why;
  } cases[] = {{fifo, "not a regular file"}, {std::string(dir), "not a regular file"}, {zero, "not a regular file"},
               {large, "is larger than 67108864 bytes"}};
  for (const auto& c : cases) {
    QBStringRef err = nullptr;
    Owned<QBPropertyListRef> none(QBPropertyListCreateWithContentsOfFile(nullptr, c.path.c_str(), 0, nullptr, &err));
    Owned<QBStringRef> error(err);
    EXPECT_FALSE(none.get()) << c.path;
    EXPECT_NE(Text(error).find(c.why), std::string::npos) << Text(error);
  }
}
