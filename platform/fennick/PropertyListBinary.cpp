/*
 * Turns a binary property list into an object tree, and an object tree back into bytes. Reading
 * works from the end: ReadBinary checks the 32-byte trailer and hands its sizes and positions to a
 * BinaryReader, whose Parse looks up object indexes in the offset table and recurses through
 * ParseAt. Writing makes two passes over a validated tree: Flatten numbers the objects and records
 * child indexes, then Write emits objects, offset table and trailer. The reader's bounds checks
 * rest on the trailer checks having run first, and Write rests on Flatten.
 */
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "fennick/Object.h"
#include "fennick/PropertyListInternal.h"
#include "fennick/QBData.h"
#include "fennick/QBDate.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace fennick {
namespace plist {

namespace {

constexpr size_t kTrailerSize = 32;

// Folds big-endian bytes from the left, so 01 2C gives 300. The caller must have checked that n
// bytes are readable, and n above 8 would shift the leading bytes out of the result.
uint64_t ReadBE(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k) v = (v << 8) | p[k];
  return v;
}

// Emits the low n bytes of v, highest first: 300 with n = 2 pushes 01, then 2C. Higher bytes are
// dropped, so the caller picks an n that holds v.
void PutBE(std::vector<uint8_t>& out, uint64_t v, size_t n) {
  for (size_t k = n; k-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// State of one read. ReadBinary must fill in the sizes, size the two per-object vectors and set
// the budget before calling Parse, because the methods index by these values without checking them
// again.
struct BinaryReader {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  size_t offsetSize = 0, refSize = 0;
  uint64_t numObjects = 0, topObject = 0, tableOffset = 0;
  std::vector<QBTypeRef> memo;       // parsed objects by index (owned)
  std::vector<uint8_t> onStack;      // cycle detection
  std::string error;
  uint64_t budget = 0;  // objects we may still make: unshared references must not multiply without bound

  ~BinaryReader() {
    for (QBTypeRef o : memo) QBRelease(o);
  }

  // Keeps the first message, so the innermost cause survives while callers unwind. Returning false
  // lets bool methods fail in one statement; pointer methods use the comma form to yield null.
  bool Fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }

  // Object bytes live between the header and the offset table.
  bool Span(uint64_t at, uint64_t count, uint64_t unit) const {
    // Dividing the room left, rather than multiplying count by unit, keeps a huge count from
    // wrapping around. With tableOffset 100, at 40 and unit 2, up to 30 elements pass. An empty
    // span ending exactly at tableOffset is allowed.
    if (at < 8 || at > tableOffset) return false;
    if (unit && count > (tableOffset - at) / unit) return false;
    return true;
  }

  bool ObjectOffset(uint64_t index, uint64_t& at) {
    if (index >= numObjects) return Fail("object reference out of range");
    // This read stays inside the table because ReadBinary has checked that numObjects entries of
    // offsetSize bytes fit before the trailer. The offset found there comes from the input, so it
    // is checked separately.
    at = ReadBE(bytes + tableOffset + index * offsetSize, offsetSize);
    if (at < 8 || at >= tableOffset) return Fail("object offset out of range");
    return true;
  }

  // The count of a container/string/data: low nibble, or an integer object after the marker.
  bool Count(uint64_t& at, uint8_t marker, uint64_t& count) {
    // On success, at is left on the first payload byte. For 4F 11 01 2C the nibble is 15, the next
    // marker announces a 2-byte integer, count becomes 300 and at has moved 4 bytes.
    count = marker & 0x0F;
    ++at;
    if (count != 0x0F) return true;
    if (!Span(at, 1, 1) || at >= tableOffset) return Fail("truncated object length");
    uint8_t m = bytes[at];
    if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return Fail("malformed object length");
    size_t n = size_t{1} << (m & 0x0F);
    if (!Span(at + 1, n, 1)) return Fail("truncated object length");
    count = ReadBE(bytes + at + 1, n);
    at += 1 + n;
    // Only the 8-byte form can get this large. The cap leaves room for later arithmetic on the
    // count; the caller still has to check it against the bytes present.
    if (n == 8 && count > (uint64_t{1} << 62)) return Fail("object length out of range");
    return true;
  }

  // Returns a reference the caller must release, or null with a message normally in error. An
  // object is built at most once where sharing is allowed; otherwise each reference to it builds a
  // separate one, so changing one mutable container does not change another.
  QBTypeRef Parse(uint64_t index, int depth, QBPropertyListMutabilityOptions options) {
    if (index >= numObjects) return Fail("object reference out of range"), nullptr;
    // An index enters memo only after its object is complete, so an object still being built is
    // never found here and falls through to the cycle check.
    if (memo[index]) {
      // A leaf shared with a key (keys are read immutable) is a copy of its own as a mutable leaf.
      if (options != kQBPropertyListMutableContainersAndLeaves) return QBRetain(memo[index]);
      const QBTypeID type = QBGetTypeID(memo[index]);
      if (type == kTypeIDString) return QBStringCreateMutableCopy(nullptr, 0, static_cast<QBStringRef>(memo[index]));
      if (type == kTypeIDData) {
        QBMutableDataRef copy = QBDataCreateMutable(nullptr, 0);
        QBDataAppendBytes(copy, QBDataGetBytePtr(static_cast<QBDataRef>(memo[index])),
                          QBDataGetLength(static_cast<QBDataRef>(memo[index])));
        return copy;
      }
      return QBRetain(memo[index]);
    }
    // The flag is set only while the object's own contents are being parsed. An array at index 0
    // that lists index 0 comes back here with the flag up and fails, while two siblings naming the
    // same index are fine.
    if (onStack[index]) return Fail("object graph contains a cycle"), nullptr;
    if (depth > kQBPropertyListMaxDepth) return Fail("property list nested too deeply"), nullptr;
    uint64_t at;
    if (!ObjectOffset(index, at)) return nullptr;
    // Only building from bytes is charged, not a hit in memo. Without the limit, a short chain of
    // mutable arrays, each naming the next one twice, would double the work at every level.
    if (budget == 0) return Fail("too many objects in binary property list"), nullptr;
    --budget;
    onStack[index] = 1;
    QBTypeRef obj = ParseAt(at, depth, options);
    onStack[index] = 0;
    if (!obj) return nullptr;
    bool container = QBGetTypeID(obj) == kTypeIDArray || QBGetTypeID(obj) == kTypeIDDictionary;
    // Immutable reads share everything. With mutable containers only, leaves are still shared but
    // containers are not; with mutable leaves nothing read under that option is stored, only the
    // dictionary keys, which are read as immutable.
    bool share = options == kQBPropertyListImmutable || (!container && options != kQBPropertyListMutableContainersAndLeaves);
    // memo takes a reference of its own, released by the destructor, so the one returned belongs
    // to the caller alone.
    if (share) memo[index] = QBRetain(obj);
    return obj;
  }

  // Decodes one object whose marker byte is at an offset already checked by ObjectOffset. The high
  // nibble selects the type and the low one a size or count; every payload is measured with Span
  // before it is read.
  QBTypeRef ParseAt(uint64_t at, int depth, QBPropertyListMutabilityOptions options) {
    uint8_t marker = bytes[at];
    uint8_t low = marker & 0x0F;
    bool mutableLeaves = options == kQBPropertyListMutableContainersAndLeaves;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08) return QBRetain(kQBBooleanFalse);
        if (marker == 0x09) return QBRetain(kQBBooleanTrue);
        return Fail("unsupported object marker"), nullptr;
      case 0x1: {
        if (low > 4) return Fail("malformed integer"), nullptr;
        size_t n = size_t{1} << low;
        if (!Span(at + 1, n, 1)) return Fail("truncated integer"), nullptr;
        int64_t v;
        if (n == 16) {
          uint64_t hi = ReadBE(bytes + at + 1, 8), lo = ReadBE(bytes + at + 9, 8);
          // The 16-byte form is accepted only when the value fits a non-negative int64_t, so the
          // upper half must be zero.
          if (hi != 0 || lo > static_cast<uint64_t>(INT64_MAX)) return Fail("integer out of range"), nullptr;
          v = static_cast<int64_t>(lo);
        } else {
          uint64_t u = ReadBE(bytes + at + 1, n);
          // Eight bytes of FF therefore give -1, while a single FF gives 255. The writer follows
          // the same rule when it picks a width.
          std::memcpy(&v, &u, sizeof v);  // 8 bytes: signed; shorter ones are unsigned
        }
        return QBNumberCreate(nullptr, kQBNumberSInt64Type, &v);
      }
      case 0x2: {
        if (low != 2 && low != 3) return Fail("malformed real"), nullptr;
        size_t n = size_t{1} << low;
        if (!Span(at + 1, n, 1)) return Fail("truncated real"), nullptr;
        uint64_t u = ReadBE(bytes + at + 1, n);
        if (n == 4) {
          uint32_t w = static_cast<uint32_t>(u);
          float f;
          std::memcpy(&f, &w, 4);
          return QBNumberCreate(nullptr, kQBNumberFloat32Type, &f);
        }
        double d;
        std::memcpy(&d, &u, 8);
        return QBNumberCreate(nullptr, kQBNumberFloat64Type, &d);
      }
      case 0x3: {
        if (marker != 0x33 || !Span(at + 1, 8, 1)) return Fail("malformed date"), nullptr;
        uint64_t u = ReadBE(bytes + at + 1, 8);
        double d;
        std::memcpy(&d, &u, 8);
        return QBDateCreate(nullptr, d);
      }
      case 0x4: {
        uint64_t count;
        if (!Count(at, marker, count)) return nullptr;
        if (!Span(at, count, 1)) return Fail("truncated data"), nullptr;
        if (mutableLeaves) {
          QBMutableDataRef m = QBDataCreateMutable(nullptr, 0);
          QBDataAppendBytes(m, bytes + at, static_cast<QBIndex>(count));
          return m;
        }
        return QBDataCreate(nullptr, bytes + at, static_cast<QBIndex>(count));
      }
      case 0x5:
      case 0x6: {
        bool wide = (marker >> 4) == 0x6;
        uint64_t count;
        if (!Count(at, marker, count)) return nullptr;
        // For the wide form count is in UTF-16 units of two bytes, so a character outside the
        // basic plane counts as two.
        if (!Span(at, count, wide ? 2 : 1)) return Fail("truncated string"), nullptr;
        std::string text;
        if (wide) {
          std::vector<UniChar> u(static_cast<size_t>(count));
          for (size_t k = 0; k < u.size(); ++k) u[k] = static_cast<UniChar>(ReadBE(bytes + at + 2 * k, 2));
          text = UTF16ToUTF8(u.data(), u.size());
        } else {
          for (uint64_t k = 0; k < count; ++k)
            if (bytes[at + k] > 0x7F) return Fail("non-ASCII byte in ASCII string"), nullptr;
          text.assign(reinterpret_cast<const char*>(bytes + at), static_cast<size_t>(count));
        }
        QBStringRef s = MakeString(std::move(text));
        if (mutableLeaves) {
          QBMutableStringRef m = QBStringCreateMutableCopy(nullptr, 0, s);
          QBRelease(s);
          return m;
        }
        return s;
      }
      case 0xA: {
        uint64_t count;
        if (!Count(at, marker, count)) return nullptr;
        // Checking the whole reference list up front means the loop can read each entry without a
        // test, and a false count fails before any child is parsed.
        if (!Span(at, count, refSize)) return Fail("truncated array"), nullptr;
        QBMutableArrayRef a = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
        for (uint64_t k = 0; k < count; ++k) {
          QBTypeRef v = Parse(ReadBE(bytes + at + k * refSize, refSize), depth + 1, options);
          // One bad element fails the whole array: the partly filled one is released and the null
          // travels up to ReadBinary.
          if (!v) {
            QBRelease(a);
            return nullptr;
          }
          QBArrayAppendValue(a, v);
          QBRelease(v);
        }
        // The array has to be mutable while it is filled. A mutable read hands it over as it is,
        // and an immutable one gets a copy in its place.
        if (options != kQBPropertyListImmutable) return a;
        QBArrayRef r = QBArrayCreateCopy(nullptr, a);
        QBRelease(a);
        return r;
      }
      case 0xD: {
        uint64_t count;
        if (!Count(at, marker, count)) return nullptr;
        // The cap on count keeps count * 2 from overflowing before Span sees it. Each pair takes
        // two references.
        if (count > (uint64_t{1} << 61) || !Span(at, count * 2, refSize)) return Fail("truncated dictionary"), nullptr;
        QBMutableDictionaryRef d =
            QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
        for (uint64_t k = 0; k < count; ++k) {
          // All key references come first, then all values: with count 3 and one-byte references,
          // pair 1 uses bytes 1 and 4. Keys are read immutable whatever the options, since a key
          // that changed inside a dictionary could no longer be looked up.
          QBTypeRef key = Parse(ReadBE(bytes + at + k * refSize, refSize), depth + 1, kQBPropertyListImmutable);
          if (key && QBGetTypeID(key) != kTypeIDString) {
            QBRelease(key);
            key = nullptr;
            Fail("dictionary key is not a string");
          }
          // A missing or non-string key skips the value, so both kinds of failure leave through
          // the single cleanup below.
          QBTypeRef value = key ? Parse(ReadBE(bytes + at + (count + k) * refSize, refSize), depth + 1, options) : nullptr;
          if (!value) {
            QBRelease(key);
            QBRelease(d);
            return nullptr;
          }
          QBDictionarySetValue(d, key, value);
          QBRelease(key);
          QBRelease(value);
        }
        if (options != kQBPropertyListImmutable) return d;
        QBDictionaryRef r = QBDictionaryCreateCopy(nullptr, d);
        QBRelease(d);
        return r;
      }
      default:
        return Fail("unsupported object marker"), nullptr;
    }
  }
};

// ---- writer

struct BinaryWriter {
  std::vector<QBTypeRef> objects;  // borrowed, index order
  std::unordered_map<std::string, uint64_t> uniqueStrings;
  // UINT64_MAX marks a boolean not met yet; afterwards the slot holds the one index used for all
  // its occurrences.
  uint64_t trueIndex = UINT64_MAX, falseIndex = UINT64_MAX;

  // Returns the object's index, adding it unless an equal string or boolean is already there.
  // Strings match by text, so a key and a value with the same text share one entry. Numbers,
  // dates, data and containers get a new index each time.
  uint64_t Add(QBTypeRef obj) {
    QBTypeID t = QBGetTypeID(obj);
    if (t == kTypeIDString) {
      std::string s = StringText(static_cast<QBStringRef>(obj));
      auto it = uniqueStrings.find(s);
      if (it != uniqueStrings.end()) return it->second;
      uniqueStrings.emplace(s, objects.size());
    } else if (t == kTypeIDBoolean) {
      uint64_t& slot = QBBooleanGetValue(static_cast<QBBooleanRef>(obj)) ? trueIndex : falseIndex;
      if (slot != UINT64_MAX) return slot;
      slot = objects.size();
    }
    objects.push_back(obj);
    uint64_t index = objects.size() - 1;
    return index;
  }

  // Children are numbered after their container; refs are filled as the tree is walked.
  struct Node {
    std::vector<uint64_t> refs;  // array: values; dict: keys then values
  };
  std::vector<Node> nodes;

  // The container takes its index before its children, which puts the root at 0. For the array a,
  // b, a the array is 0, a is 1 and b is 2; the last a finds index 1 again, so the refs are 1, 2,
  // 1.
  uint64_t Flatten(QBTypeRef obj) {
    uint64_t index = Add(obj);
    // A repeat of the string or boolean added last passes this test, which does no harm: a leaf
    // has no children and just gets its empty refs stored again.
    if (index != objects.size() - 1) return index;  // shared leaf
    nodes.resize(objects.size());
    QBTypeID t = QBGetTypeID(obj);
    std::vector<uint64_t> refs;
    if (t == kTypeIDArray) {
      auto a = static_cast<QBArrayRef>(obj);
      for (QBIndex k = 0, n = QBArrayGetCount(a); k < n; ++k) refs.push_back(Flatten(QBArrayGetValueAtIndex(a, k)));
    } else if (t == kTypeIDDictionary) {
      auto d = static_cast<const QBOpaqueDictionary*>(AsObject(obj));
      std::vector<uint64_t> values;
      for (size_t k = 0; k < d->keys.size(); ++k) {
        refs.push_back(Flatten(d->keys[k]));
        values.push_back(Flatten(d->values[k]));
      }
      // Keys and values were numbered in turn, but the format wants all key references before the
      // values, so the values are gathered apart and appended here.
      refs.insert(refs.end(), values.begin(), values.end());
    }
    nodes.resize(objects.size());
    // Stored by index only after the recursion, because deeper calls resize nodes and would
    // invalidate a reference held across them.
    nodes[index].refs = std::move(refs);
    return index;
  }

  // Nibble 15 means that an integer object with the count follows, so 15 itself already needs the
  // long form. A 14-character ASCII string starts with 5E, a 20-character one with 5F 10 14.
  static void Marker(std::vector<uint8_t>& out, uint8_t kind, uint64_t count) {
    if (count < 15) {
      out.push_back(static_cast<uint8_t>(kind << 4 | count));
      return;
    }
    out.push_back(static_cast<uint8_t>(kind << 4 | 0x0F));
    IntObject(out, count);
  }

  // Uses the narrowest width for a non-negative value: 200 becomes 10 C8, which the reader takes
  // as unsigned and returns as 200.
  static void IntObject(std::vector<uint8_t>& out, uint64_t v) {
    if (v <= 0xFF) {
      out.push_back(0x10);
      PutBE(out, v, 1);
    } else if (v <= 0xFFFF) {
      out.push_back(0x11);
      PutBE(out, v, 2);
    } else if (v <= 0xFFFFFFFFu) {
      out.push_back(0x12);
      PutBE(out, v, 4);
    } else {
      out.push_back(0x13);
      PutBE(out, v, 8);
    }
  }

  void Write(std::vector<uint8_t>& out) {
    // References are as wide as the object count demands: 300 objects need 2 bytes each. The width
    // goes into the trailer, where the reader finds it.
    size_t refSize = objects.size() <= 0xFF ? 1 : objects.size() <= 0xFFFF ? 2 : objects.size() <= 0xFFFFFFFFu ? 4 : 8;
    std::vector<uint64_t> offsets;
    out.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    for (size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(out.size());
      QBTypeRef obj = objects[i];
      switch (QBGetTypeID(obj)) {
        case kTypeIDBoolean:
          out.push_back(QBBooleanGetValue(static_cast<QBBooleanRef>(obj)) ? 0x09 : 0x08);
          break;
        case kTypeIDNumber: {
          auto n = static_cast<QBNumberRef>(obj);
          // A 32-bit float keeps its 4-byte form, so reading it back gives the same number type;
          // other float types are written as doubles.
          if (QBNumberGetType(n) == kQBNumberFloat32Type) {
            float f;
            QBNumberGetValue(n, kQBNumberFloat32Type, &f);
            uint32_t w;
            std::memcpy(&w, &f, 4);
            out.push_back(0x22);
            PutBE(out, w, 4);
          } else if (QBNumberIsFloatType(n)) {
            double d;
            QBNumberGetValue(n, kQBNumberFloat64Type, &d);
            uint64_t w;
            std::memcpy(&w, &d, 8);
            out.push_back(0x23);
            PutBE(out, w, 8);
          } else {
            int64_t v;
            QBNumberGetValue(n, kQBNumberSInt64Type, &v);
            // Negative numbers need all 8 bytes, since the reader treats shorter integers as
            // unsigned: -1 cut to one byte would come back as 255.
            if (v < 0) {
              out.push_back(0x13);
              PutBE(out, static_cast<uint64_t>(v), 8);
            } else {
              IntObject(out, static_cast<uint64_t>(v));
            }
          }
          break;
        }
        case kTypeIDDate: {
          double d = QBDateGetAbsoluteTime(static_cast<QBDateRef>(obj));
          uint64_t w;
          std::memcpy(&w, &d, 8);
          out.push_back(0x33);
          PutBE(out, w, 8);
          break;
        }
        case kTypeIDData: {
          auto d = static_cast<QBDataRef>(obj);
          size_t n = static_cast<size_t>(QBDataGetLength(d));
          Marker(out, 0x4, n);
          if (n) out.insert(out.end(), QBDataGetBytePtr(d), QBDataGetBytePtr(d) + n);
          break;
        }
        case kTypeIDString: {
          auto s = static_cast<QBStringRef>(obj);
          const QBOpaqueString* str = static_cast<const QBOpaqueString*>(AsObject(s));
          if (str->allASCII) {
            Marker(out, 0x5, str->text.size());
            out.insert(out.end(), str->text.begin(), str->text.end());
          } else {
            std::u16string u = UTF8ToUTF16(str->text);
            // The count is taken after conversion because the format counts UTF-16 units, not
            // UTF-8 bytes.
            Marker(out, 0x6, u.size());
            for (char16_t c : u) PutBE(out, c, 2);
          }
          break;
        }
        case kTypeIDArray:
        case kTypeIDDictionary: {
          const auto& refs = nodes[i].refs;
          bool dict = QBGetTypeID(obj) == kTypeIDDictionary;
          Marker(out, dict ? 0xD : 0xA, dict ? refs.size() / 2 : refs.size());
          for (uint64_t r : refs) PutBE(out, r, refSize);
          break;
        }
        default:
          break;
      }
    }
    uint64_t tableOffset = out.size();
    // Every object starts before tableOffset, so a width that holds tableOffset holds each offset
    // too.
    size_t offsetSize = tableOffset <= 0xFF ? 1 : tableOffset <= 0xFFFF ? 2 : tableOffset <= 0xFFFFFFFFu ? 4 : 8;
    for (uint64_t o : offsets) PutBE(out, o, offsetSize);
    // The trailer must come to exactly 32 bytes, 6 + 1 + 1 + 3 * 8, in the order ReadBinary picks
    // it apart. The top object is written as 0 because Flatten gives the root that index.
    for (int k = 0; k < 6; ++k) out.push_back(0);
    out.push_back(static_cast<uint8_t>(offsetSize));
    out.push_back(static_cast<uint8_t>(refSize));
    PutBE(out, objects.size(), 8);
    PutBE(out, 0, 8);
    PutBE(out, tableOffset, 8);
  }
};

}  // namespace

QBPropertyListRef ReadBinary(const uint8_t* bytes, size_t length, QBPropertyListMutabilityOptions options,
                             std::string& error) {
  BinaryReader r;
  r.bytes = bytes;
  r.length = length;
  // The smallest possible input is an 8-byte header, one object byte and the trailer, 41 bytes in
  // all; this also keeps the subtractions below from wrapping.
  if (length < 8 + 1 + kTrailerSize) {
    error = "binary property list too short";
    return nullptr;
  }
  const uint8_t* t = bytes + length - kTrailerSize;
  r.offsetSize = t[6];
  r.refSize = t[7];
  r.numObjects = ReadBE(t + 8, 8);
  r.topObject = ReadBE(t + 16, 8);
  r.tableOffset = ReadBE(t + 24, 8);
  uint64_t tableEnd = length - kTrailerSize;
  // This must precede the next check, which divides by offsetSize. The limit of 8 is what ReadBE
  // can hold.
  if (r.offsetSize < 1 || r.offsetSize > 8 || r.refSize < 1 || r.refSize > 8) {
    error = "binary property list trailer has bad integer sizes";
    return nullptr;
  }
  // The tests run in order, so tableEnd - tableOffset is computed only once it cannot be negative.
  // With tableEnd 968, tableOffset 900 and 2-byte entries, at most 34 objects pass, which also
  // ties the size of the vectors below to the input length.
  if (r.numObjects < 1 || r.topObject >= r.numObjects || r.tableOffset < 9 || r.tableOffset > tableEnd ||
      r.numObjects > (tableEnd - r.tableOffset) / r.offsetSize) {
    error = "binary property list trailer out of range";
    return nullptr;
  }
  // Sixteen builds per object plus a fixed allowance: 34 objects give 66080. The product cannot
  // overflow, as numObjects is already below the input length.
  r.budget = r.numObjects * 16 + 65536;
  r.memo.assign(static_cast<size_t>(r.numObjects), nullptr);
  r.onStack.assign(static_cast<size_t>(r.numObjects), 0);
  QBTypeRef root = r.Parse(r.topObject, 0, options);
  if (!root) error = r.error.empty() ? "malformed binary property list" : r.error;
  return root;
}

bool WriteBinary(QBPropertyListRef plist, std::vector<uint8_t>& out, std::string& error) {
  // Flatten recurses with no depth or cycle check of its own, so validation has to come first.
  // When it fails, out is left untouched.
  if (!Validate(plist, false, error)) return false;
  BinaryWriter w;
  w.Flatten(plist);
  w.Write(out);
  return true;
}

}  // namespace plist
}  // namespace fennick
