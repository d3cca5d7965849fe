/*
 * Pins down the behaviour of the basic object types: strings, numbers, collections, data, UUIDs
 * and the number formatter. Many tests run tables of inputs with expected results, including
 * refused and out-of-range ones. The fixture names are aliases of one class that compares the
 * live-object count before and after, so a test also fails if it leaves a reference behind.
 * References from create and copy calls therefore sit mostly in Owned, which drops them before
 * that comparison, while constants and borrowed values are used without a release.
 */
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "FennickTestSupport.h"

using StringTest = BalancedTest;
using NumberTest = BalancedTest;
using CollectionTest = BalancedTest;
using MiscTest = BalancedTest;

TEST_F(StringTest, CreationRefusesBytesInvalidForTheEncoding) {
  // The length is checked only for accepted input; in refused rows it is a filler. It counts
  // UTF-16 units, not bytes: "caf\xC3\xA9" is five bytes but four units.
  struct Case {
    const char* bytes;
    QBStringEncoding encoding;
    bool valid;
    QBIndex length;  // UTF-16 units
  } cases[] = {
      {"plain", kQBStringEncodingASCII, true, 5},
      {"caf\xC3\xA9", kQBStringEncodingASCII, false, 0},
      {"caf\xC3\xA9", kQBStringEncodingUTF8, true, 4},
      {"\xF0\x9F\x8E\xB5", kQBStringEncodingUTF8, true, 2},  // outside the BMP: a surrogate pair
      {"\xC0\xAF", kQBStringEncodingUTF8, false, 0},           // overlong '/'
      {"\xED\xA0\x80", kQBStringEncodingUTF8, false, 0},       // encoded surrogate
      {"abc\xE2\x82", kQBStringEncodingUTF8, false, 0},        // truncated sequence
      {"\xE9t\xE9", kQBStringEncodingISOLatin1, true, 3},
  };
  for (const auto& c : cases) {
    Owned<QBStringRef> s(QBStringCreateWithCString(nullptr, c.bytes, c.encoding));
    EXPECT_EQ(s.get() != nullptr, c.valid) << c.bytes;
    if (s) {
      EXPECT_EQ(QBStringGetLength(s), c.length) << c.bytes;
    }
  }
  // In Latin-1 each byte is one character, so E9 is U+00E9, and three input bytes become five in
  // UTF-8.
  Owned<QBStringRef> latin(QBStringCreateWithCString(nullptr, "\xE9t\xE9", kQBStringEncodingISOLatin1));
  EXPECT_EQ(Text(latin), "\xC3\xA9t\xC3\xA9");
  // With an explicit length the zero byte is part of the text. Creation from a C string would have
  // stopped after "ab".
  Owned<QBStringRef> bytes(
      QBStringCreateWithBytes(nullptr, reinterpret_cast<const uint8_t*>("ab\0cd"), 5, kQBStringEncodingUTF8, false));
  EXPECT_EQ(QBStringGetLength(bytes), 5);
}

TEST_F(StringTest, CopyIntoBufferFailsWhenTooSmallOrNotEncodable) {
  Owned<QBStringRef> s(Str("caf\xC3\xA9"));  // 5 UTF-8 bytes
  char buf[16];
  // Five bytes of text need six with the terminator. On failure the buffer holds an empty string,
  // not a cut-off one.
  EXPECT_FALSE(QBStringGetCString(s, buf, 5, kQBStringEncodingUTF8));
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(QBStringGetCString(s, buf, 6, kQBStringEncodingUTF8));
  EXPECT_STREQ(buf, "caf\xC3\xA9");
  // The buffer is big enough here; the call fails because the last character has no ASCII form.
  // The pointer variant refuses for the same reason by returning null.
  EXPECT_FALSE(QBStringGetCString(s, buf, sizeof buf, kQBStringEncodingASCII));
  EXPECT_EQ(QBStringGetCStringPtr(s, kQBStringEncodingASCII), nullptr);
  EXPECT_STREQ(QBStringGetCStringPtr(s, kQBStringEncodingUTF8), "caf\xC3\xA9");
  // The maximum size is an upper bound worked out from the unit count, so it may exceed the real
  // need but must not fall below it: five bytes for these four units.
  EXPECT_GE(QBStringGetMaximumSizeForEncoding(QBStringGetLength(s), kQBStringEncodingUTF8), 5);
  Owned<QBStringRef> emoji(Str("\xF0\x9F\x8E\xB5"));
  // A surrogate pair is two units and needs four bytes.
  EXPECT_GE(QBStringGetMaximumSizeForEncoding(QBStringGetLength(emoji), kQBStringEncodingUTF8), 4);
}

TEST_F(StringTest, FormatHandlesObjectsAndPrintfConversions) {
  Owned<QBStringRef> name(Str("spk"));
  int32_t v = 42;
  Owned<QBNumberRef> num(QBNumberCreate(nullptr, kQBNumberSInt32Type, &v));
  double half = 0.5;
  Owned<QBNumberRef> real(QBNumberCreate(nullptr, kQBNumberFloat64Type, &half));
  struct Case {
    QBStringRef made;
    const char* expected;
  };
  // Variadic arguments get no conversion to the reference type, so Owned values must be unwrapped
  // with get(), and the null must be cast to a pointer type.
  Owned<QBStringRef> a(QBStringCreateWithFormat(nullptr, nullptr, QBSTR("[%@|%@|%@|%@]"), name.get(), num.get(),
                                                real.get(), static_cast<const void*>(nullptr)));
  Owned<QBStringRef> b(QBStringCreateWithFormat(nullptr, nullptr, QBSTR("%s %d %u %x %X %ld %lld %%"), "txt", -7, 7u,
                                                255u, 255u, -8L, -9LL));
  // Worked through: 3.14159 in width 5 gives " 3.14"; %*d takes its width 3 from the arguments and
  // then prints 7; %.3s cuts "abcdef" to "abc"; %hhd keeps the low byte of 300, which is 300 - 256
  // = 44.
  Owned<QBStringRef> c(QBStringCreateWithFormat(nullptr, nullptr, QBSTR("%5.2f|%-4d|%*d|%.3s|%c|%hhd|%zu"), 3.14159, 5,
                                                3, 7, "abcdef", 'Z', 300, static_cast<size_t>(12)));
  Owned<QBStringRef> d(QBStringCreateWithFormat(nullptr, nullptr, QBSTR("%@ %@"), kQBBooleanTrue, QBSTR("k")));
  // The rows only borrow the strings; a to d keep them alive until the loop has finished.
  Case cases[] = {{a, "[spk|42|0.5|(null)]"},
                  {b, "txt -7 7 ff FF -8 -9 %"},
                  {c, " 3.14|5   |  7|abc|Z|44|12"},
                  {d, "true k"}};
  for (const auto& k : cases) EXPECT_EQ(Text(k.made), k.expected);
  // The text of %p differs between platforms, so the expected value comes from the C library
  // instead of a literal.
  Owned<QBStringRef> p(QBStringCreateWithFormat(nullptr, nullptr, QBSTR("%p"), static_cast<void*>(&v)));
  char expect[32];
  std::snprintf(expect, sizeof expect, "%p", static_cast<void*>(&v));
  EXPECT_EQ(Text(p), expect);
}

TEST_F(StringTest, MutableStringEditsAndQueries) {
  // The 0 does not cap the length: the appends below grow the string past it.
  Owned<QBMutableStringRef> m(QBStringCreateMutable(nullptr, 0));
  QBStringAppend(m, QBSTR("Hello"));
  QBStringAppendCString(m, " W\xC3\x96RLD", kQBStringEncodingUTF8);
  QBStringAppendFormat(m, nullptr, QBSTR(" %d"), 2);
  EXPECT_EQ(Text(m), "Hello W\xC3\x96RLD 2");
  // Works in place and beyond ASCII: C3 96 becomes C3 B6.
  QBStringLowercase(m, nullptr);
  EXPECT_EQ(Text(m), "hello w\xC3\xB6rld 2");
  EXPECT_TRUE(QBStringHasPrefix(m, QBSTR("hello")));
  EXPECT_TRUE(QBStringHasSuffix(m, QBSTR(" 2")));
  // A suffix longer than the string itself must simply not match.
  EXPECT_FALSE(QBStringHasSuffix(QBSTR("2"), QBSTR(" 2")));
  // The range is in UTF-16 units: six for "hello " and two for the match, although the match takes
  // three UTF-8 bytes. The search text is upper case and matches only because of the flag.
  QBRange r = QBStringFind(m, QBSTR("W\xC3\x96"), kQBCompareCaseInsensitive);
  EXPECT_EQ(r.location, 6);
  EXPECT_EQ(r.length, 2);
  // A copy does not follow later edits of its source.
  Owned<QBStringRef> copy(QBStringCreateCopy(nullptr, m));
  QBStringAppend(m, QBSTR("!"));
  EXPECT_EQ(Text(copy), "hello w\xC3\xB6rld 2");
  // Appending to an immutable string changes nothing.
  Owned<QBStringRef> fixed(Str("fixed"));
  // The cast gets past the type only; the object itself has to refuse the edit.
  QBStringAppend(const_cast<QBMutableStringRef>(fixed.get()), QBSTR("x"));
  EXPECT_EQ(Text(fixed), "fixed");
}

TEST_F(StringTest, CompareOptions) {
  // Without flags the characters are compared one by one, so "ABC" sorts before "abc" (65 < 97)
  // and "file10" before "file9" ('1' < '9'). Numeric comparison reads whole digit runs, and 10 > 9
  // turns that result round. A string that is a prefix of another sorts first.
  struct Case {
    const char *a, *b;
    QBStringCompareFlags flags;
    QBComparisonResult expected;
  } cases[] = {
      {"abc", "abd", 0, kQBCompareLessThan},
      {"ABC", "abc", 0, kQBCompareLessThan},
      {"ABC", "abc", kQBCompareCaseInsensitive, kQBCompareEqualTo},
      {"file10", "file9", 0, kQBCompareLessThan},
      {"file10", "file9", kQBCompareNumerically, kQBCompareGreaterThan},
      {"ab", "abc", 0, kQBCompareLessThan},
  };
  for (const auto& c : cases) {
    Owned<QBStringRef> a(Str(c.a)), b(Str(c.b));
    EXPECT_EQ(QBStringCompare(a, b, c.flags), c.expected) << c.a << " vs " << c.b;
  }
  Owned<QBStringRef> one(Str("same")), two(Str("same"));
  EXPECT_TRUE(QBEqual(one, two));
  // Equal strings must hash alike, or a dictionary could not find a key through a different object
  // with the same text.
  EXPECT_EQ(QBHash(one), QBHash(two));
  EXPECT_EQ(QBSTR("same"), QBSTR("same"));  // constants are interned
}

// Values written when a conversion loses data: integers keep their low bits, floating values are
// cut toward zero and saturate.
TEST_F(NumberTest, GetValueReportsLossAndWritesDefinedValue) {
  // Inputs and results are all carried as double so that one table serves every type. Low bits
  // kept: 300 - 256 = 44 and 70000 - 65536 = 4464. Precision lost: 16777217 is 2^24 + 1, one more
  // than a 32-bit float can hold exactly, so 16777216 is written.
  struct Case {
    const char* what;
    QBNumberType from;
    double fromValue;
    QBNumberType to;
    bool lossless;
    double written;
  } cases[] = {
      {"300 as SInt8", kQBNumberSInt32Type, 300, kQBNumberSInt8Type, false, 44},
      {"-1 as SInt8", kQBNumberSInt32Type, -1, kQBNumberSInt8Type, true, -1},
      {"127 as Char", kQBNumberSInt64Type, 127, kQBNumberCharType, true, 127},
      {"70000 as SInt16", kQBNumberSInt32Type, 70000, kQBNumberShortType, false, 4464},
      {"1.5 as SInt32", kQBNumberFloat64Type, 1.5, kQBNumberSInt32Type, false, 1},
      {"-1.5 as SInt32", kQBNumberFloat64Type, -1.5, kQBNumberIntType, false, -1},
      {"2.0 as SInt32", kQBNumberFloat64Type, 2.0, kQBNumberSInt32Type, true, 2},
      {"1e12 as SInt32", kQBNumberFloat64Type, 1e12, kQBNumberSInt32Type, false, 2147483647},
      {"-1e12 as SInt32", kQBNumberFloat64Type, -1e12, kQBNumberSInt32Type, false, -2147483648.0},
      {"NaN as SInt64", kQBNumberFloat64Type, NAN, kQBNumberSInt64Type, false, 0},
      {"0.1 as Float32", kQBNumberFloat64Type, 0.1, kQBNumberFloat32Type, false, static_cast<double>(0.1f)},
      {"0.5 as Float", kQBNumberFloat64Type, 0.5, kQBNumberFloatType, true, 0.5},
      {"1e300 as Float32", kQBNumberFloat64Type, 1e300, kQBNumberFloat32Type, false, static_cast<double>(FLT_MAX)},
      {"2^53+1 as Float64", kQBNumberSInt64Type, 9007199254740993.0, kQBNumberFloat64Type, false, 9007199254740992.0},
      {"16777217 as Float32", kQBNumberSInt32Type, 16777217, kQBNumberFloat32Type, false, 16777216},
      {"5 as Double", kQBNumberSInt8Type, 5, kQBNumberDoubleType, true, 5},
      {"1.25 as Float64", kQBNumberFloat32Type, 1.25, kQBNumberFloat64Type, true, 1.25},
  };
  for (const auto& c : cases) {
    QBNumberRef n;
    if (c.from == kQBNumberFloat64Type || c.from == kQBNumberFloat32Type) {
      float f = static_cast<float>(c.fromValue);
      n = c.from == kQBNumberFloat32Type ? QBNumberCreate(nullptr, c.from, &f) : QBNumberCreate(nullptr, c.from, &c.fromValue);
    } else if (c.what[0] == '2') {
      // 2^53 + 1 has no exact double, so the table's own value is already rounded and the integer
      // has to be built here. The row is picked by its label: among integer rows, a leading '2' is
      // reserved for this value. "2.0 as SInt32" is a float row and takes the branch above.
      int64_t big = 9007199254740993LL;
      n = QBNumberCreate(nullptr, kQBNumberSInt64Type, &big);
    } else {
      // Creation reads as many bytes as the type code says, so each type needs a variable of its
      // own width.
      int64_t i = static_cast<int64_t>(c.fromValue);
      int32_t i32 = static_cast<int32_t>(i);
      int8_t i8 = static_cast<int8_t>(i);
      n = c.from == kQBNumberSInt64Type ? QBNumberCreate(nullptr, c.from, &i)
          : c.from == kQBNumberSInt8Type ? QBNumberCreate(nullptr, c.from, &i8)
                                         : QBNumberCreate(nullptr, c.from, &i32);
    }
    Owned<QBNumberRef> num(n);
    double written = 0;
    bool lossless = false;
    // The value is written through an untyped pointer, so the variable must have exactly the size
    // of the requested type. Each branch then widens what it got to double for one common
    // comparison.
    switch (c.to) {
      case kQBNumberSInt8Type:
      case kQBNumberCharType: { int8_t x; lossless = QBNumberGetValue(num, c.to, &x); written = x; break; }
      case kQBNumberShortType: { short x; lossless = QBNumberGetValue(num, c.to, &x); written = x; break; }
      case kQBNumberSInt32Type:
      case kQBNumberIntType: { int32_t x; lossless = QBNumberGetValue(num, c.to, &x); written = x; break; }
      case kQBNumberSInt64Type: { int64_t x; lossless = QBNumberGetValue(num, c.to, &x); written = static_cast<double>(x); break; }
      case kQBNumberFloat32Type:
      case kQBNumberFloatType: { float x; lossless = QBNumberGetValue(num, c.to, &x); written = x; break; }
      default: { double x; lossless = QBNumberGetValue(num, c.to, &x); written = x; break; }
    }
    EXPECT_EQ(lossless, c.lossless) << c.what;
    // Exact comparison works because the table holds the converted value itself, such as 0.1f
    // widened to double, and no row expects NaN.
    EXPECT_EQ(written, c.written) << c.what;
  }
}

TEST_F(NumberTest, KindsSizesAndCrossKindEquality) {
  int i = 1;
  long long ll = 1;
  double d = 1.0;
  float f = 1.5f;
  Owned<QBNumberRef> ni(QBNumberCreate(nullptr, kQBNumberIntType, &i));
  Owned<QBNumberRef> nll(QBNumberCreate(nullptr, kQBNumberLongLongType, &ll));
  Owned<QBNumberRef> nd(QBNumberCreate(nullptr, kQBNumberDoubleType, &d));
  Owned<QBNumberRef> nf(QBNumberCreate(nullptr, kQBNumberFloatType, &f));
  // The C-named types are reported as their fixed-size equivalents: int as SInt32, long long as
  // SInt64, float as Float32.
  EXPECT_EQ(QBNumberGetType(ni), kQBNumberSInt32Type);
  EXPECT_EQ(QBNumberGetByteSize(ni), 4);
  EXPECT_EQ(QBNumberGetType(nll), kQBNumberSInt64Type);
  EXPECT_EQ(QBNumberGetType(nf), kQBNumberFloat32Type);
  EXPECT_FALSE(QBNumberIsFloatType(ni));
  EXPECT_TRUE(QBNumberIsFloatType(nd));
  EXPECT_TRUE(QBEqual(ni, nd));
  EXPECT_EQ(QBHash(ni), QBHash(nd));  // equal numbers must land in the same dictionary bucket
  EXPECT_EQ(QBNumberCompare(ni, nf, nullptr), kQBCompareLessThan);
  // NaN is given a place below ordinary numbers, unlike the built-in comparison, where it is
  // unordered.
  EXPECT_EQ(QBNumberCompare(kQBNumberNaN, ni, nullptr), kQBCompareLessThan);
  EXPECT_EQ(QBNumberGetValue(nullptr, kQBNumberIntType, &i), false);
  // A type code that is not known yields null instead of an object.
  EXPECT_EQ(QBNumberCreate(nullptr, 99, &i), nullptr);
  EXPECT_TRUE(QBBooleanGetValue(kQBBooleanTrue));
  EXPECT_FALSE(QBBooleanGetValue(kQBBooleanFalse));
  EXPECT_FALSE(QBEqual(kQBBooleanTrue, ni));  // a boolean is not the number 1
}

TEST_F(CollectionTest, DictionaryFindsKeysByValueAndOwnsWhatItHolds) {
  Owned<QBMutableDictionaryRef> d(
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks));
  // Enough entries to exercise hashing rather than a short scan.
  for (int k = 0; k < 200; ++k) {
    char key[16];
    std::snprintf(key, sizeof key, "key%d", k);
    // Key and value are released at the end of each pass, so from then on the entries live only
    // through the dictionary's own references.
    Owned<QBStringRef> ks(Str(key));
    Owned<QBNumberRef> v(QBNumberCreate(nullptr, kQBNumberIntType, &k));
    QBDictionarySetValue(d, ks, v);
  }
  EXPECT_EQ(QBDictionaryGetCount(d), 200);
  Owned<QBStringRef> probe(Str("key137"));  // a different object with equal text
  int out = 0;
  ASSERT_TRUE(QBDictionaryContainsKey(d, probe));
  QBNumberGetValue(static_cast<QBNumberRef>(QBDictionaryGetValue(d, probe)), kQBNumberIntType, &out);
  EXPECT_EQ(out, 137);

  Owned<QBStringRef> value(Str("held"));
  // Later checks compare against this baseline, so they measure only the references the dictionary
  // takes or drops.
  QBIndex before = QBGetRetainCount(value);
  QBDictionaryAddValue(d, probe, value);  // present: no change
  EXPECT_EQ(QBGetRetainCount(value), before);
  // Replacing releases the old number and retains the new value, hence one more than before; the
  // removal below gives that one back.
  QBDictionaryReplaceValue(d, probe, value);
  EXPECT_EQ(QBGetRetainCount(value), before + 1);
  QBDictionaryRemoveValue(d, probe);
  EXPECT_EQ(QBGetRetainCount(value), before);
  EXPECT_FALSE(QBDictionaryContainsKey(d, probe));
  Owned<QBStringRef> absent(Str("nope"));
  QBDictionaryReplaceValue(d, absent, value);  // absent: no change
  EXPECT_FALSE(QBDictionaryContainsKey(d, absent));
  // Lookups still work after removals shuffled the entries.
  Owned<QBStringRef> last(Str("key199"));
  EXPECT_TRUE(QBDictionaryContainsKey(d, last));

  int applied = 0;
  // A lambda without captures converts to a plain function pointer, so the counter has to travel
  // through the context argument. 200 entries less the removed one leave 199.
  QBDictionaryApplyFunction(d, [](const void*, const void*, void* ctx) { ++*static_cast<int*>(ctx); }, &applied);
  EXPECT_EQ(applied, 199);
  // The call is given no capacity, so both arrays must already have room for every entry. Equal
  // indexes belong together, which the check on element 5 relies on.
  std::vector<const void*> keys(199), values(199);
  QBDictionaryGetKeysAndValues(d, keys.data(), values.data());
  EXPECT_TRUE(QBEqual(QBDictionaryGetValue(d, keys[5]), values[5]));

  Owned<QBDictionaryRef> copy(QBDictionaryCreateCopy(nullptr, d));
  EXPECT_TRUE(QBEqual(copy, d));
  // Emptying the source must leave the copy with its 199 entries.
  QBDictionaryRemoveAllValues(d);
  EXPECT_EQ(QBDictionaryGetCount(copy), 199);
  // Immutable dictionaries ignore edits.
  QBDictionarySetValue(const_cast<QBMutableDictionaryRef>(copy.get()), probe, value);
  EXPECT_FALSE(QBDictionaryContainsKey(copy, probe));
}

TEST_F(CollectionTest, MutableKeyChangedAfterInsertionKeepsItsEntry) {
  Owned<QBMutableDictionaryRef> d(
      QBDictionaryCreateMutable(nullptr, 0, &kQBCopyStringDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks));
  // These key callbacks store a copy of the string. The append below turns the caller's key into
  // "ab", yet the entry stays under "a"; had the dictionary held the same object, its text would
  // no longer match the place it was filed under.
  Owned<QBMutableStringRef> key(QBStringCreateMutableCopy(nullptr, 0, QBSTR("a")));
  QBDictionarySetValue(d, key, kQBBooleanTrue);
  QBStringAppend(key, QBSTR("b"));
  EXPECT_TRUE(QBDictionaryContainsKey(d, QBSTR("a")));
}

TEST_F(CollectionTest, ArrayEditsAndOutOfRangeAccess) {
  Owned<QBMutableArrayRef> a(QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks));
  Owned<QBStringRef> x(Str("x")), y(Str("y")), z(Str("z"));
  QBArrayAppendValue(a, x);
  QBArrayAppendValue(a, z);
  // Inserting at 1 moves z up, giving x, y, z.
  QBArrayInsertValueAtIndex(a, 1, y);
  ASSERT_EQ(QBArrayGetCount(a), 3);
  EXPECT_EQ(QBArrayGetValueAtIndex(a, 1), y.get());
  EXPECT_EQ(QBArrayGetValueAtIndex(a, 3), nullptr);
  EXPECT_EQ(QBArrayGetValueAtIndex(a, -1), nullptr);
  // 2^32 - 1 would turn into -1 if the index were cut to 32 bits; at full width it is simply past
  // the end.
  EXPECT_EQ(QBArrayGetValueAtIndex(a, 4294967295L), nullptr);
  Owned<QBStringRef> probe(Str("z"));
  // The search goes by equality, not identity: probe is a separate object with the text of z.
  EXPECT_EQ(QBArrayGetFirstIndexOfValue(a, QBRangeMake(0, 3), probe), 2);
  // The array is now z, y, z. Removing index 0 leaves y, z, the exchange makes it z, y, and the
  // sort brings back y, z.
  QBArraySetValueAtIndex(a, 0, z);
  EXPECT_EQ(QBArrayGetCountOfValue(a, QBRangeMake(0, 3), probe), 2);
  QBArrayRemoveValueAtIndex(a, 0);
  QBArrayExchangeValuesAtIndices(a, 0, 1);
  EXPECT_EQ(QBArrayGetValueAtIndex(a, 0), z.get());
  QBArraySortValues(a, QBRangeMake(0, 2),
                    [](const void* p, const void* q, void*) {
                      return QBStringCompare(static_cast<QBStringRef>(p), static_cast<QBStringRef>(q), 0);
                    },
                    nullptr);
  EXPECT_EQ(QBArrayGetValueAtIndex(a, 0), y.get());
  QBArrayAppendArray(a, a, QBRangeMake(0, 2));  // appending itself must not read freed storage
  EXPECT_EQ(QBArrayGetCount(a), 4);
  Owned<QBArrayRef> fixed(QBArrayCreateCopy(nullptr, a));
  QBArrayRemoveAllValues(a);
  EXPECT_EQ(QBArrayGetCount(fixed), 4);
  // The copy is immutable, so the append is ignored and the count stays at 4.
  QBArrayAppendValue(const_cast<QBMutableArrayRef>(fixed.get()), x);
  EXPECT_EQ(QBArrayGetCount(fixed), 4);
}

TEST_F(CollectionTest, ReferenceCountsAreSafeAcrossThreads) {
  Owned<QBStringRef> s(Str("shared"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each pass takes and drops one reference, so 80,000 pairs over four threads must cancel
      // out. If updates were not atomic, some could be lost and the final count would drift from
      // 1.
      for (int k = 0; k < 20000; ++k) {
        QBRetain(s);
        QBRelease(s);
      }
    });
  // The threads use s by reference, so they must have ended before the count is read and before s
  // goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(QBGetRetainCount(s), 1);
}

TEST_F(MiscTest, DataUUIDAndDescriptions) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  Owned<QBMutableDataRef> m(QBDataCreateMutable(nullptr, 0));
  QBDataAppendBytes(m, bytes, 5);
  // Replaces 2, 3 with the first four bytes: 1 | 1 2 3 4 | 4 5, so the length is 5 - 2 + 4 = 7.
  // The source lies in the storage being resized, so its bytes must not be lost or shifted before
  // they are copied.
  QBDataReplaceBytes(m, QBRangeMake(1, 2), QBDataGetBytePtr(m), 4);  // source overlaps the data
  const uint8_t expect[] = {1, 1, 2, 3, 4, 4, 5};
  ASSERT_EQ(QBDataGetLength(m), 7);
  EXPECT_EQ(std::memcmp(QBDataGetBytePtr(m), expect, 7), 0);
  // The range is longer than the data and is refused as a whole, not clipped to the end.
  QBDataDeleteBytes(m, QBRangeMake(0, 10));  // out of range: ignored
  EXPECT_EQ(QBDataGetLength(m), 7);
  Owned<QBStringRef> desc(QBCopyDescription(m));
  EXPECT_EQ(Text(desc), "<01010203 040405>");

  Owned<QBUUIDRef> u(QBUUIDCreate(nullptr));
  Owned<QBStringRef> text(QBUUIDCreateString(nullptr, u));
  Owned<QBUUIDRef> back(QBUUIDCreateFromString(nullptr, text));
  EXPECT_TRUE(QBEqual(u, back));
  // The high half of byte 6 holds the UUID version; 4 means randomly generated.
  EXPECT_EQ(QBUUIDGetUUIDBytes(u).bytes[6] >> 4, 4);
  // Besides empty and short text, these are a missing first dash, a letter that is not a hex
  // digit, and one digit too many.
  for (const char* bad : {"", "1234", "0123456789AB-CDEF-0123-456789ABCDEF", "G1234567-89AB-CDEF-0123-456789ABCDEF",
                          "01234567-89AB-CDEF-0123-456789ABCDEF0"}) {
    Owned<QBStringRef> s(Str(bad));
    EXPECT_EQ(QBUUIDCreateFromString(nullptr, s), nullptr) << bad;
  }
  // The same sixteen bytes give the same object, so constants can be compared by pointer. The test
  // does not release them.
  QBUUIDRef c1 = QBUUIDGetConstantUUIDWithBytes(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  QBUUIDRef c2 = QBUUIDGetConstantUUIDWithBytes(nullptr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(c1, c2);
  Owned<QBStringRef> ctext(QBUUIDCreateString(nullptr, c1));
  EXPECT_EQ(Text(ctext), "01020304-0506-0708-090A-0B0C0D0E0F10");

  const void* keys[] = {QBSTR("a"), QBSTR("b")};
  int one = 1;
  Owned<QBNumberRef> n(QBNumberCreate(nullptr, kQBNumberIntType, &one));
  const void* arrValues[] = {QBSTR("x"), n.get()};
  Owned<QBArrayRef> arr(QBArrayCreate(nullptr, arrValues, 2, &kQBTypeArrayCallBacks));
  // The number is both a direct value and an element of the nested array, so the description below
  // shows how each level is written.
  const void* values[] = {n.get(), arr.get()};
  Owned<QBDictionaryRef> d(
      QBDictionaryCreate(nullptr, keys, values, 2, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks));
  Owned<QBStringRef> dd(QBCopyDescription(d));
  EXPECT_EQ(Text(dd), "{ a = 1; b = (x, 1); }");
  EXPECT_EQ(QBGetTypeID(d), QBDictionaryGetTypeID());
  EXPECT_NE(QBDictionaryGetTypeID(), QBArrayGetTypeID());
}

TEST_F(MiscTest, NumberFormatterDecimalStyle) {
  Owned<QBNumberFormatterRef> f(QBNumberFormatterCreate(nullptr, QBLocaleGetSystem(), kQBNumberFormatterDecimalStyle));
  // -0.25 lies exactly between -0.3 and -0.2 and goes to the even digit, giving "-0.2". 0.004
  // rounds to nothing at two places and prints as "0", without a fraction or point.
  struct Case {
    double value;
    int minFraction, maxFraction;
    const char* expected;
  } cases[] = {
      {1234.5678, 0, 3, "1,234.568"}, {2.0, 0, 3, "2"},     {2.0, 2, 2, "2.00"},
      {-0.25, 0, 1, "-0.2"},          {0.004, 0, 2, "0"},   {1e6, 0, 0, "1,000,000"},
  };
  for (const auto& c : cases) {
    Owned<QBNumberRef> minF(QBNumberCreate(nullptr, kQBNumberIntType, &c.minFraction));
    Owned<QBNumberRef> maxF(QBNumberCreate(nullptr, kQBNumberIntType, &c.maxFraction));
    // A value of the wrong type must be ignored. One formatter serves all rows, so each row sets
    // both limits again to replace those of the row before.
    QBNumberFormatterSetProperty(f, kQBNumberFormatterMinFractionDigits, QBSTR("ignored: not a number"));
    QBNumberFormatterSetProperty(f, kQBNumberFormatterMaxFractionDigits, maxF);
    QBNumberFormatterSetProperty(f, kQBNumberFormatterMinFractionDigits, minF);
    Owned<QBStringRef> s(QBNumberFormatterCreateStringWithValue(nullptr, f, kQBNumberDoubleType, &c.value));
    EXPECT_EQ(Text(s), c.expected) << c.value;
  }
  // Surrounding spaces and grouping commas are accepted, but the whole text must be a number:
  // "1.5x" fails instead of giving 1.5. The value is checked only when parsing succeeds.
  struct Parse {
    const char* text;
    bool ok;
    double value;
  } parses[] = {{"1.5", true, 1.5}, {" -2,500.25 ", true, -2500.25}, {"42", true, 42}, {"1.5x", false, 0},
                {"abc", false, 0},  {"", false, 0}};
  for (const auto& p : parses) {
    Owned<QBStringRef> s(Str(p.text));
    double v = 0;
    EXPECT_EQ(QBNumberFormatterGetValueFromString(f, s, nullptr, kQBNumberFloat64Type, &v), p.ok) << p.text;
    if (p.ok) {
      EXPECT_EQ(v, p.value) << p.text;
    }
  }
}

TEST_F(MiscTest, ReferencesHandedOverAsBytesAreRecognisedOnlyWhileTheObjectLives) {
  // Held as plain references because the test releases the number halfway and then asks about the
  // old pointer; Owned would release it a second time.
  const QBStringRef s = QBStringCreateWithCString(nullptr, "x", kQBStringEncodingUTF8);
  const double n = 0.125;
  const QBNumberRef number = QBNumberCreate(nullptr, kQBNumberFloat64Type, &n);
  const uint64_t notAnObject = 48000;
  EXPECT_TRUE(QBDebugIsObject(s));
  EXPECT_TRUE(QBDebugIsObject(number));
  EXPECT_TRUE(QBDebugIsObject(kQBBooleanTrue));
  EXPECT_FALSE(QBDebugIsObject(nullptr));
  EXPECT_FALSE(QBDebugIsObject(&notAnObject));
  // An arbitrary number used as an address may not be readable, so the answer cannot depend on
  // reading what it points to.
  EXPECT_FALSE(QBDebugIsObject(reinterpret_cast<const void*>(uintptr_t{48000})));
  QBRelease(number);
  // Nothing is created between the release and this check, as a new object could be given the same
  // address.
  EXPECT_FALSE(QBDebugIsObject(number));
  QBRelease(s);
}
