/*
 * Stores string objects as UTF-8 while measuring and indexing them in UTF-16 units. Incoming bytes
 * are decoded and checked first, then NewString hands the text to SetText, which also computes the
 * cached length and ASCII flag. Functions that take a range or index expand the text to UTF-16,
 * work there and convert back. Mutators reach their object through MutableString, build the
 * complete new text and store it through SetText, so the cached values stay in step. The formatter
 * walks its format string and delegates single conversions to snprintf.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "fennick/Object.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBString.h"

namespace fennick {

// Accepts just the shortest encoding of each code point and refuses surrogates and values above
// U+10FFFF. Stored text has to pass this standard because ForEachCodePoint decodes without
// checking. Empty input is valid.
bool ValidUTF8(const char* bytes, size_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t k = 0;
  while (k < length) {
    unsigned char c = s[k];
    if (c < 0x80) {
      ++k;
      continue;
    }
    // n is the number of continuation bytes after the lead byte, and cp starts with the lead's
    // payload bits. For C3 A9, n is 1 and cp starts at 3; the loop below then gives (3 << 6) |
    // 0x29 = 0xE9.
    size_t n;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at k + n, so that index must lie inside the input; a
    // sequence cut off at the end is refused before it is read.
    if (k + n >= length) return false;
    for (size_t j = 1; j <= n; ++j) {
      if ((s[k + j] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[k + j] & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;  // overlong
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    k += n + 1;
  }
  return true;
}

namespace {

// Decodes valid UTF-8 (callers validated it).
template <class F>
void ForEachCodePoint(const std::string& s, F&& f) {
  // The final branch takes any other lead byte as the start of a four-byte sequence, which holds
  // only for validated text. The k + j < n test in the inner loop keeps reads inside the string.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t k = 0, n = s.size();
  while (k < n) {
    unsigned char c = p[k];
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else {
      cp = c & 0x07;
      len = 4;
    }
    for (size_t j = 1; j < len && k + j < n; ++j) cp = (cp << 6) | (p[k + j] & 0x3F);
    f(cp);
    k += len;
  }
}

// Lowers ASCII and Latin-1 capitals, whose small forms lie 32 higher; other code points pass
// through. 0xD7 is the multiplication sign, which sits among the letters but has no case. One code
// point maps to one below 0x100, so folding never changes a string's UTF-16 length, and the search
// functions depend on that.
uint32_t FoldCase(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
  return cp;
}
// Mirror of FoldCase. 0xF7 is the division sign, and 0xFF stays as it is because its capital lies
// outside Latin-1. Sharp s (0xDF) is also left alone, as its capital form is not 32 below it.
uint32_t UpperCase(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
  return cp;
}

std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> v;
  // The byte count is an upper bound for the number of code points, so the vector does not regrow.
  v.reserve(s.size());
  ForEachCodePoint(s, [&](uint32_t cp) { v.push_back(cp); });
  return v;
}

// The text must already be valid UTF-8, since SetText decodes it at once. The caller owns the new
// object and has to release it.
QBOpaqueString* NewString(std::string text, bool isMutable) {
  auto* s = new QBOpaqueString();
  s->isMutable = isMutable;
  s->SetText(std::move(text));
  return s;
}

// Gate for the mutating functions: an immutable string gives null here just as a failed lookup
// does, and the callers then return without changing anything.
QBOpaqueString* MutableString(QBMutableStringRef ref) {
  QBOpaqueString* s = AsMutable<QBOpaqueString>(ref, kTypeIDString);
  return (s && s->isMutable) ? s : nullptr;
}

// Decodes bytes in an encoding to UTF-8; false when they are not valid there.
bool DecodeBytes(const uint8_t* bytes, size_t n, QBStringEncoding encoding, bool external, std::string& out) {
  // Each failing path returns before out is assigned, so a caller may try a second encoding with
  // the same output string.
  switch (encoding) {
    case kQBStringEncodingASCII:
      for (size_t k = 0; k < n; ++k)
        if (bytes[k] > 0x7F) return false;
      out.assign(reinterpret_cast<const char*>(bytes), n);
      return true;
    case kQBStringEncodingUTF8:
      // A leading UTF-8 byte order mark is dropped only for external data; otherwise it stays in
      // the text as U+FEFF.
      if (external && n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        n -= 3;
      }
      if (!ValidUTF8(reinterpret_cast<const char*>(bytes), n)) return false;
      out.assign(reinterpret_cast<const char*>(bytes), n);
      return true;
    case kQBStringEncodingISOLatin1:
      out.clear();
      // Latin-1 byte values equal their code points, so this decoding cannot fail. Byte 0xE9
      // becomes the two bytes C3 A9.
      for (size_t k = 0; k < n; ++k) AppendUTF8(out, bytes[k]);
      return true;
    // Units are taken in the machine's own byte order unless external data starts with a mark. A
    // mark that reads as 0xFFFE was written in the opposite order, so each unit then gets its
    // bytes swapped. An odd byte count cannot form whole units and is refused.
    case kQBStringEncodingUTF16: {
      if (n % 2) return false;
      bool swap = false;
      if (external && n >= 2) {
        uint16_t bom;
        // Copied with memcpy because the input bytes need not be aligned for 16-bit access; the
        // bulk copy below does so for the same reason.
        std::memcpy(&bom, bytes, 2);
        if (bom == 0xFEFF || bom == 0xFFFE) {
          swap = bom == 0xFFFE;
          bytes += 2;
          n -= 2;
        }
      }
      std::vector<UniChar> u(n / 2);
      if (n) std::memcpy(u.data(), bytes, n);
      if (swap)
        for (auto& c : u) c = static_cast<UniChar>((c >> 8) | (c << 8));
      out = UTF16ToUTF8(u.data(), u.size());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void AppendUTF8(std::string& out, uint32_t cp) {
  // Surrogates and values beyond U+10FFFF have no valid UTF-8 form. Replacing them with U+FFFD
  // means whatever is appended here keeps the output valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Six payload bits go into each continuation byte and the rest into the lead. U+20AC gives E2,
    // 82, AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u16string UTF8ToUTF16(const std::string& utf8) {
  std::u16string out;
  // A code point never needs more UTF-16 units than UTF-8 bytes, so the byte count is a sufficient
  // reservation.
  out.reserve(utf8.size());
  ForEachCodePoint(utf8, [&](uint32_t cp) {
    if (cp >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two halves of ten. U+1F600 leaves 0xF600, which
      // gives D83D and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  });
  return out;
}

std::string UTF16ToUTF8(const UniChar* chars, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    uint32_t c = chars[k];
    // A high surrogate is joined with the next unit only when that unit exists and is a low
    // surrogate. The extra increment of k then skips the low half, so it is not encoded a second
    // time.
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < count && chars[k + 1] >= 0xDC00 && chars[k + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (chars[k + 1] - 0xDC00);
      ++k;
    }
    AppendUTF8(out, c);  // lone surrogates become U+FFFD
  }
  return out;
}

QBStringRef MakeString(std::string utf8) { return NewString(std::move(utf8), false); }

// Returns a copy of the text, or an empty string when the lookup yields no string object. Callers
// use this to treat a null argument as empty text.
std::string StringText(QBStringRef string) {
  const QBOpaqueString* s = As<QBOpaqueString>(string, kTypeIDString);
  return s ? s->text : std::string();
}

namespace {

// One printf conversion, with its flags, width and precision already resolved.
struct Conversion {
  std::string flags;
  // A negative width or precision means none was given, and Build leaves it out. A negative
  // precision passed through '*' is thereby ignored, as C printf does.
  int width = -1;
  int precision = -1;
  std::string length;
  char conversion = 0;
  // Rebuilds a format with '*' already replaced by its number. The caller's suffix carries both
  // length modifier and conversion letter: flags "0", width 5 and "ld" give "%05ld".
  std::string Build(const char* conv) const {
    std::string f = "%" + flags;
    if (width >= 0) f += std::to_string(width);
    if (precision >= 0) f += "." + std::to_string(precision);
    return f + conv;
  }
};

// T must be exactly the type the conversion in fmt expects, because the value goes through C
// varargs unchecked.
template <class T>
void AppendPrintf(std::string& out, const std::string& fmt, T value) {
  char small[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The first call also reports the full length needed. Results of up to 127 bytes fit the stack
  // buffer with their terminator; longer ones are printed again into a buffer of n + 1 bytes, and
  // the terminator is left out when appending. A formatting error appends nothing.
  int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), fmt.c_str(), value);
#pragma GCC diagnostic pop
  out.append(big.data(), static_cast<size_t>(n));
}

}  // namespace

// Takes a pointer to the argument list so that each va_arg advances the list that *ap refers to.
// Arguments must match their conversions in order and type, since one mismatch shifts or corrupts
// those read after it.
std::string FormatString(const std::string& format, va_list* ap) {
  std::string out;
  const char* p = format.c_str();
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    // The parts are read in printf order: flags, width, precision, length. Zero is consumed as a
    // flag first, so "%05d" gives flag 0 and width 5. The *p tests are needed because strchr also
    // finds the terminating zero.
    Conversion conv;
    while (*p && std::strchr("-+ #0'", *p)) conv.flags += *p++;
    if (*p == '*') {
      conv.width = va_arg(*ap, int);
      // A negative '*' width means left alignment, so an argument of -6 becomes the '-' flag with
      // width 6.
      if (conv.width < 0) {
        conv.flags += '-';
        conv.width = -conv.width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') conv.width = (conv.width < 0 ? 0 : conv.width) * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      // A dot without digits means precision zero, not an absent precision.
      conv.precision = 0;
      if (*p == '*') {
        conv.precision = va_arg(*ap, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') conv.precision = conv.precision * 10 + (*p++ - '0');
      }
    }
    while (*p && std::strchr("hlqLzjt", *p)) conv.length += *p++;
    conv.conversion = *p;
    // An unfinished conversion at the end is dropped: "100%" produces "100".
    if (!*p) break;
    ++p;
    const std::string& len = conv.length;
    switch (conv.conversion) {
      case '@': {
        auto obj = va_arg(*ap, const void*);
        std::string text = DescribeRef(obj);
        // Without width or precision the description is appended directly, which also keeps
        // embedded zero bytes. Otherwise it goes through %s, where both numbers count bytes.
        if (conv.width < 0 && conv.precision < 0)
          out += text;
        else
          AppendPrintf(out, conv.Build("s"), text.c_str());
        break;
      }
      case 'd':
      // Types narrower than int arrive promoted to int, so they are read as int and narrowed
      // afterwards; reading a short from the list directly would be undefined. The z and t
      // modifiers are read as long, which relies on those types being as wide as long.
      case 'i':
        if (len == "l" || len == "z" || len == "t")
          AppendPrintf(out, conv.Build("ld"), va_arg(*ap, long));
        else if (len == "ll" || len == "q" || len == "j")
          AppendPrintf(out, conv.Build("lld"), va_arg(*ap, long long));
        else if (len == "h")
          AppendPrintf(out, conv.Build("d"), static_cast<short>(va_arg(*ap, int)));
        else if (len == "hh")
          AppendPrintf(out, conv.Build("d"), static_cast<signed char>(va_arg(*ap, int)));
        else
          AppendPrintf(out, conv.Build("d"), va_arg(*ap, int));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        char c[4] = {conv.conversion, 0, 0, 0};
        if (len == "l" || len == "z" || len == "t") {
          AppendPrintf(out, conv.Build((std::string("l") + c).c_str()), va_arg(*ap, unsigned long));
        } else if (len == "ll" || len == "q" || len == "j") {
          AppendPrintf(out, conv.Build((std::string("ll") + c).c_str()), va_arg(*ap, unsigned long long));
        } else {
          // The h and hh values are cut down before printing, so -1 passed for "%hhx" prints ff.
          unsigned v = va_arg(*ap, unsigned);
          if (len == "h") v = static_cast<unsigned short>(v);
          if (len == "hh") v = static_cast<unsigned char>(v);
          AppendPrintf(out, conv.Build(c), v);
        }
        break;
      }
      case 'c':
        if (len == "l") {
          AppendUTF8(out, static_cast<uint32_t>(va_arg(*ap, int)));
        } else {
          AppendPrintf(out, conv.Build("c"), va_arg(*ap, int));
        }
        break;
      case 'C':
        // Takes one UTF-16 unit, so a surrogate given here comes out as U+FFFD, whereas "%lc"
        // above accepts a whole code point.
        AppendUTF8(out, static_cast<uint32_t>(va_arg(*ap, int)) & 0xFFFF);
        break;
      case 's': {
        const char* s = va_arg(*ap, const char*);
        AppendPrintf(out, conv.Build("s"), s ? s : "(null)");
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        char c[2] = {conv.conversion, 0};
        if (len == "L")
          AppendPrintf(out, conv.Build((std::string("L") + c).c_str()), va_arg(*ap, long double));
        else
          AppendPrintf(out, conv.Build(c), va_arg(*ap, double));
        break;
      }
      case 'p':
        AppendPrintf(out, conv.Build("p"), va_arg(*ap, void*));
        break;
      // The pointer is still taken from the list so that the conversions after it read their own
      // arguments.
      case 'n':
        (void)va_arg(*ap, void*);  // never written through: formats may come from outside
        break;
      // An unknown letter is echoed after a '%' and no argument is consumed for it, although any
      // '*' before it has already taken one.
      default:
        out += '%';
        out += conv.conversion;
        break;
    }
  }
  // The result is bound for SetText, whose decoder needs valid UTF-8, so the whole output is
  // checked before it is returned.
  if (!ValidUTF8(out.data(), out.size())) {
    // %s with bytes that are not UTF-8: keep the text, read as Latin-1.
    std::string fixed;
    for (unsigned char c : out) AppendUTF8(fixed, c);
    return fixed;
  }
  return out;
}

}  // namespace fennick

using namespace fennick;

// Keeps length16 and allASCII matched to text; assigning text by itself would leave both stale. A
// code point from U+10000 up counts as two units, so "a" followed by U+1F600 has length 3.
void QBOpaqueString::SetText(std::string t) {
  text = std::move(t);
  length16 = 0;
  allASCII = true;
  ForEachCodePoint(text, [&](uint32_t cp) {
    length16 += cp >= 0x10000 ? 2 : 1;
    if (cp >= 0x80) allASCII = false;
  });
}

// The caller must make sure that other is a string, as the cast is unchecked. Mutability plays no
// part, and no Unicode normalization is done, so a precomposed letter differs from the same letter
// built with a combining mark.
bool QBOpaqueString::Equal(const Object& other) const { return text == static_cast<const QBOpaqueString&>(other).text; }

// Hashes the same bytes that Equal compares, so equal strings hash alike. Changing a mutable
// string can change its hash, which matters while it serves as a key.
QBHashCode QBOpaqueString::Hash() const { return HashBytes(text.data(), text.size()); }

namespace {
const QBOpaqueString* Str(QBStringRef s) { return As<QBOpaqueString>(s, kTypeIDString); }

// Compares against length - location instead of adding location and length, which could overflow.
// An empty range at the very end is valid: location 5, length 0 in a string of length 5.
bool ValidRange(QBIndex length, QBRange r) {
  return r.location >= 0 && r.length >= 0 && r.location <= length && r.length <= length - r.location;
}

QBComparisonResult CompareCodePoints(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                     QBStringCompareFlags options) {
  bool fold = options & kQBCompareCaseInsensitive;
  bool numeric = options & kQBCompareNumerically;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // With the numeric option, two digit runs that meet are compared as whole numbers. Leading
    // zeros are skipped, the longer remaining run is larger, and equal lengths are decided digit
    // by digit. "file10" follows "file9" because two digits beat one; no integer is built, so long
    // runs cannot overflow.
    if (numeric && a[i] >= '0' && a[i] <= '9' && b[j] >= '0' && b[j] <= '9') {
      size_t ie = i, je = j;
      while (ie < a.size() && a[ie] >= '0' && a[ie] <= '9') ++ie;
      while (je < b.size() && b[je] >= '0' && b[je] <= '9') ++je;
      // Zero skipping stops before the last digit, so "000" still has one digit left and equals
      // "0". "007" and "7" also count as equal, and comparison resumes after both runs.
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js ? kQBCompareLessThan : kQBCompareGreaterThan;
      for (; is < ie; ++is, ++js)
        if (a[is] != b[js]) return a[is] < b[js] ? kQBCompareLessThan : kQBCompareGreaterThan;
      i = ie;
      j = je;
      continue;
    }
    uint32_t x = fold ? FoldCase(a[i]) : a[i];
    uint32_t y = fold ? FoldCase(b[j]) : b[j];
    if (x != y) return x < y ? kQBCompareLessThan : kQBCompareGreaterThan;
    ++i;
    ++j;
  }
  // Everything matched up to the shorter end, so the string with code points left over is the
  // greater one.
  if (i < a.size()) return kQBCompareGreaterThan;
  if (j < b.size()) return kQBCompareLessThan;
  return kQBCompareEqualTo;
}

// Folding unit by unit is sound because FoldCase does not touch surrogates. The result has as many
// units as the unfolded text, so an offset in one is valid in the other.
std::u16string Folded16(const std::string& s, bool fold) {
  std::u16string u = UTF8ToUTF16(s);
  if (fold)
    for (auto& c : u) c = static_cast<char16_t>(FoldCase(c));
  return u;
}

// A function-local static is constructed on first use, so constants can be requested even while
// other static objects are being initialized.
std::mutex& ConstantMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

extern "C" {

QBTypeID QBStringGetTypeID(void) { return kTypeIDString; }

QBStringRef QBStringMakeConstant(const char* utf8) {
  // The table is allocated once and never freed, so its strings outlast static destruction at
  // exit.
  static auto* table = new std::unordered_map<std::string, QBOpaqueString*>();
  if (!utf8) return nullptr;
  // The lock covers both lookup and insertion, so two threads asking for the same bytes get the
  // same object.
  std::lock_guard<std::mutex> lock(ConstantMutex());
  auto it = table->find(utf8);
  if (it != table->end()) return it->second;
  std::string text;
  // Bytes that are not UTF-8 are read as Latin-1, which always succeeds, so a non-null argument
  // still yields a string. The table key remains the original bytes.
  if (!DecodeBytes(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8), kQBStringEncodingUTF8, false, text))
    DecodeBytes(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8), kQBStringEncodingISOLatin1, false, text);
  QBOpaqueString* s = NewString(text, false);
  s->MakeImmortal();
  table->emplace(utf8, s);
  return s;
}

QBStringRef QBStringCreateWithCString(QBAllocatorRef, const char* cStr, QBStringEncoding encoding) {
  if (!cStr) return nullptr;
  std::string text;
  if (!DecodeBytes(reinterpret_cast<const uint8_t*>(cStr), std::strlen(cStr), encoding, false, text)) return nullptr;
  return NewString(std::move(text), false);
}

QBStringRef QBStringCreateWithBytes(QBAllocatorRef, const uint8_t* bytes, QBIndex numBytes, QBStringEncoding encoding,
                                    bool isExternalRepresentation) {
  // A null pointer is accepted only with a count of zero, which makes an empty string.
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  std::string text;
  if (!DecodeBytes(bytes, static_cast<size_t>(numBytes), encoding, isExternalRepresentation, text)) return nullptr;
  return NewString(std::move(text), false);
}

QBStringRef QBStringCreateWithCharacters(QBAllocatorRef, const UniChar* chars, QBIndex numChars) {
  if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
  return NewString(UTF16ToUTF8(chars, static_cast<size_t>(numChars)), false);
}

// An immutable string can be shared, so it is just retained; a mutable one is duplicated so that
// later edits don't show in the copy. Either way the caller releases the result once.
QBStringRef QBStringCreateCopy(QBAllocatorRef, QBStringRef string) {
  const QBOpaqueString* s = Str(string);
  if (!s) return nullptr;
  if (!s->isMutable) return static_cast<QBStringRef>(QBRetain(s));
  return NewString(s->text, false);
}

QBStringRef QBStringCreateWithSubstring(QBAllocatorRef, QBStringRef string, QBRange range) {
  const QBOpaqueString* s = Str(string);
  if (!s || !ValidRange(s->length16, range)) return nullptr;
  std::u16string u = UTF8ToUTF16(s->text);
  // The range counts UTF-16 units. If it cuts through a surrogate pair, the half that remains
  // becomes U+FFFD.
  return NewString(UTF16ToUTF8(reinterpret_cast<const UniChar*>(u.data()) + range.location,
                               static_cast<size_t>(range.length)),
                   false);
}

QBStringRef QBStringCreateWithFormatAndArguments(QBAllocatorRef, QBDictionaryRef, QBStringRef format,
                                                 va_list arguments) {
  const QBOpaqueString* f = Str(format);
  if (!f) return nullptr;
  va_list ap;
  // va_list may be an array type, which turns into a pointer when passed as a parameter, so
  // &arguments would not have the type FormatString expects. The local copy does, and it leaves
  // the caller's list where it was.
  va_copy(ap, arguments);
  std::string text = FormatString(f->text, &ap);
  va_end(ap);
  return NewString(std::move(text), false);
}

QBStringRef QBStringCreateWithFormat(QBAllocatorRef alloc, QBDictionaryRef formatOptions, QBStringRef format, ...) {
  va_list ap;
  va_start(ap, format);
  QBStringRef s = QBStringCreateWithFormatAndArguments(alloc, formatOptions, format, ap);
  va_end(ap);
  return s;
}

QBStringRef QBStringCreateByCombiningStrings(QBAllocatorRef, QBArrayRef strings, QBStringRef separator) {
  std::string out, sep = StringText(separator);
  QBIndex n = QBArrayGetCount(strings);
  for (QBIndex k = 0; k < n; ++k) {
    // The separator goes before each element but the first. An element that reads as empty text
    // still gets its separator.
    if (k) out += sep;
    out += StringText(static_cast<QBStringRef>(QBArrayGetValueAtIndex(strings, k)));
  }
  return NewString(std::move(out), false);
}

QBArrayRef QBStringCreateArrayBySeparatingStrings(QBAllocatorRef, QBStringRef string, QBStringRef separator) {
  const QBOpaqueString* s = Str(string);
  const QBOpaqueString* sep = Str(separator);
  if (!s || !sep) return nullptr;
  QBMutableArrayRef a = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
  // The local reference is released after the append, leaving the array's retain callbacks to keep
  // the part alive.
  auto push = [&](std::string part) {
    QBStringRef p = MakeString(std::move(part));
    QBArrayAppendValue(a, p);
    QBRelease(p);
  };
  // An empty separator would match at the same position forever, so the whole string is returned
  // as one element.
  if (sep->text.empty()) {
    push(s->text);
  } else {
    size_t start = 0;
    for (;;) {
      // Searching raw bytes works because a UTF-8 match cannot begin inside another character.
      // Adjacent or trailing separators give empty parts: "a,b," splits into "a", "b" and "".
      size_t at = s->text.find(sep->text, start);
      if (at == std::string::npos) break;
      push(s->text.substr(start, at - start));
      start = at + sep->text.size();
    }
    push(s->text.substr(start));
  }
  QBArrayRef result = QBArrayCreateCopy(nullptr, a);
  QBRelease(a);
  return result;
}

QBDataRef QBStringCreateExternalRepresentation(QBAllocatorRef, QBStringRef string, QBStringEncoding encoding,
                                               uint8_t lossByte) {
  const QBOpaqueString* s = Str(string);
  if (!s) return nullptr;
  QBIndex used = 0;
  QBRange all = QBRangeMake(0, s->length16);
  // The first pass has no buffer and only measures; the second fills a vector of exactly that
  // size. Text that cannot be converted completely gives null instead of partial data. Asking for
  // the external form puts a byte order mark in front of UTF-16.
  QBIndex converted = QBStringGetBytes(string, all, encoding, lossByte, true, nullptr, 0, &used);
  if (converted != s->length16) return nullptr;
  std::vector<uint8_t> buf(static_cast<size_t>(used));
  QBStringGetBytes(string, all, encoding, lossByte, true, buf.data(), used, &used);
  return QBDataCreate(nullptr, buf.data(), used);
}

QBIndex QBStringGetLength(QBStringRef string) {
  const QBOpaqueString* s = Str(string);
  return s ? s->length16 : 0;
}

UniChar QBStringGetCharacterAtIndex(QBStringRef string, QBIndex index) {
  const QBOpaqueString* s = Str(string);
  if (!s || index < 0 || index >= s->length16) return 0;
  // In ASCII text the byte offset equals the UTF-16 offset. Other text is converted whole for a
  // single unit, so stepping through it by index costs quadratic time; QBStringGetCharacters
  // converts once.
  if (s->allASCII) return static_cast<UniChar>(static_cast<unsigned char>(s->text[static_cast<size_t>(index)]));
  return static_cast<UniChar>(UTF8ToUTF16(s->text)[static_cast<size_t>(index)]);
}

// The buffer must hold range.length units. No terminator is written, and an invalid range leaves
// the buffer untouched.
void QBStringGetCharacters(QBStringRef string, QBRange range, UniChar* buffer) {
  const QBOpaqueString* s = Str(string);
  if (!s || !buffer || !ValidRange(s->length16, range)) return;
  std::u16string u = UTF8ToUTF16(s->text);
  std::memcpy(buffer, u.data() + range.location, static_cast<size_t>(range.length) * sizeof(UniChar));
}

// The pointer refers to the object's own storage, so it holds only until the string is changed or
// freed. ASCII and Latin-1 requests succeed only for pure ASCII text, whose bytes are the same in
// all three encodings.
const char* QBStringGetCStringPtr(QBStringRef string, QBStringEncoding encoding) {
  const QBOpaqueString* s = Str(string);
  if (!s) return nullptr;
  if (encoding == kQBStringEncodingUTF8) return s->text.c_str();
  if ((encoding == kQBStringEncodingASCII || encoding == kQBStringEncodingISOLatin1) && s->allASCII)
    return s->text.c_str();
  return nullptr;
}

bool QBStringGetCString(QBStringRef string, char* buffer, QBIndex bufferSize, QBStringEncoding encoding) {
  const QBOpaqueString* s = Str(string);
  if (!buffer || bufferSize <= 0) return false;
  // Cleared before the remaining checks, so a failure after this point leaves an empty C string.
  // UTF-16 is refused because its zero bytes would end a C string early.
  buffer[0] = '\0';
  if (!s || encoding == kQBStringEncodingUTF16) return false;
  QBIndex used = 0;
  QBRange all = QBRangeMake(0, s->length16);
  // Measured first with no loss byte, so a character the encoding lacks makes the call fail. The
  // terminator needs one extra byte: U+00E9 in UTF-8 requires a bufferSize of 3.
  if (QBStringGetBytes(string, all, encoding, 0, false, nullptr, 0, &used) != s->length16) return false;
  if (used + 1 > bufferSize) return false;
  QBStringGetBytes(string, all, encoding, 0, false, reinterpret_cast<uint8_t*>(buffer), used, &used);
  buffer[used] = '\0';
  return true;
}

QBIndex QBStringGetMaximumSizeForEncoding(QBIndex length, QBStringEncoding encoding) {
  if (length < 0) return kQBNotFound;
  QBIndex factor;
  switch (encoding) {
    // One UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units, which is less per unit. The result includes no room for a terminator or byte order
    // mark.
    case kQBStringEncodingUTF8: factor = 3; break;
    case kQBStringEncodingUTF16: factor = 2; break;
    case kQBStringEncodingASCII:
    case kQBStringEncodingISOLatin1: factor = 1; break;
    default: return kQBNotFound;
  }
  // Dividing first detects a product that would overflow without computing it.
  if (length > LONG_MAX / factor) return kQBNotFound;
  return length * factor;
}

// Returns the UTF-16 units converted and reports the bytes through usedBufLen. A null buffer turns
// the call into a measurement that ignores maxBufLen. Conversion stops early when the buffer is
// full or a character has no form and lossByte is zero, so callers compare the result with the
// range length.
QBIndex QBStringGetBytes(QBStringRef string, QBRange range, QBStringEncoding encoding, uint8_t lossByte,
                         bool isExternalRepresentation, uint8_t* buffer, QBIndex maxBufLen, QBIndex* usedBufLen) {
  const QBOpaqueString* s = Str(string);
  if (usedBufLen) *usedBufLen = 0;
  if (!s || !ValidRange(s->length16, range)) return 0;
  std::u16string u = UTF8ToUTF16(s->text);
  QBIndex used = 0, converted = 0;
  // Writes a whole character or nothing, so a full buffer never ends in the middle of one.
  auto put = [&](const uint8_t* b, QBIndex n) -> bool {
    if (buffer) {
      if (used + n > maxBufLen) return false;
      std::memcpy(buffer + used, b, static_cast<size_t>(n));
    }
    used += n;
    return true;
  };
  if (encoding == kQBStringEncodingUTF16 && isExternalRepresentation) {
    UniChar bom = 0xFEFF;
    if (!put(reinterpret_cast<const uint8_t*>(&bom), 2)) return 0;
  }
  QBIndex end = range.location + range.length;
  for (QBIndex k = range.location; k < end; ++k) {
    uint32_t c = u[static_cast<size_t>(k)];
    QBIndex units = 1;
    // The units come from valid UTF-8, so a high surrogate is followed by its low half and only
    // the range limit needs testing. A high half at the end of the range is handled alone: UTF-8
    // output gives U+FFFD, UTF-16 output copies the unit.
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < end) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[static_cast<size_t>(k + 1)] - 0xDC00);
      units = 2;
    }
    uint8_t tmp[4];
    QBIndex n = 0;
    switch (encoding) {
      case kQBStringEncodingUTF8: {
        std::string e;
        AppendUTF8(e, c);
        n = static_cast<QBIndex>(e.size());
        std::memcpy(tmp, e.data(), e.size());
        break;
      }
      case kQBStringEncodingASCII:
      case kQBStringEncodingISOLatin1:
        if (c > (encoding == kQBStringEncodingASCII ? 0x7Fu : 0xFFu)) {
          // Zero means no substitute is allowed. Otherwise one loss byte stands for the entire
          // character, even when it covered two units.
          if (!lossByte) goto done;
          tmp[0] = lossByte;
        } else {
          tmp[0] = static_cast<uint8_t>(c);
        }
        n = 1;
        break;
      case kQBStringEncodingUTF16:
        std::memcpy(tmp, &u[static_cast<size_t>(k)], static_cast<size_t>(units) * 2);
        n = units * 2;
        break;
      default:
        goto done;
    }
    if (!put(tmp, n)) goto done;
    converted += units;
    // The loop adds one itself, so this skips just the low half of a pair.
    k += units - 1;
  }
done:
  if (usedBufLen) *usedBufLen = used;
  return converted;
}

QBComparisonResult QBStringCompare(QBStringRef a, QBStringRef b, QBStringCompareFlags options) {
  const QBOpaqueString* x = Str(a);
  const QBOpaqueString* y = Str(b);
  // Null sorts before any string, and two nulls are equal.
  if (!x || !y) return x == y ? kQBCompareEqualTo : (x ? kQBCompareGreaterThan : kQBCompareLessThan);
  if (!(options & (kQBCompareCaseInsensitive | kQBCompareNumerically))) {
    // Byte order in UTF-8 equals code point order, so plain comparison needs no decoding. It can
    // differ from UTF-16 unit order for characters above U+FFFF.
    int c = x->text.compare(y->text);
    return c < 0 ? kQBCompareLessThan : (c > 0 ? kQBCompareGreaterThan : kQBCompareEqualTo);
  }
  return CompareCodePoints(CodePoints(x->text), CodePoints(y->text), options);
}

bool QBStringHasPrefix(QBStringRef string, QBStringRef prefix) {
  const QBOpaqueString* s = Str(string);
  const QBOpaqueString* p = Str(prefix);
  // string::compare clamps its length to the text available, so a prefix longer than the string is
  // harmless and simply fails to match.
  return s && p && s->text.compare(0, p->text.size(), p->text) == 0 && s->text.size() >= p->text.size();
}

bool QBStringHasSuffix(QBStringRef string, QBStringRef suffix) {
  const QBOpaqueString* s = Str(string);
  const QBOpaqueString* p = Str(suffix);
  // The size test must come first, because the subtraction in the next operand would wrap for a
  // longer suffix.
  return s && p && s->text.size() >= p->text.size() &&
         s->text.compare(s->text.size() - p->text.size(), p->text.size(), p->text) == 0;
}

QBRange QBStringFind(QBStringRef string, QBStringRef toFind, QBStringCompareFlags options) {
  QBRange none = QBRangeMake(kQBNotFound, 0);
  const QBOpaqueString* s = Str(string);
  const QBOpaqueString* f = Str(toFind);
  if (!s || !f || f->text.empty()) return none;
  bool fold = options & kQBCompareCaseInsensitive;
  std::u16string hay = Folded16(s->text, fold), needle = Folded16(f->text, fold);
  // This also protects the unsigned subtraction in the backwards branch. Sizes and positions here
  // are UTF-16 units, which is what the returned range uses.
  if (needle.size() > hay.size()) return none;
  size_t at;
  if (options & kQBCompareBackwards) {
    at = hay.rfind(needle);
    // rfind gives the last match, so if that one does not end at the end of the string, none does.
    // The forward branch relies on find giving the first match in the same way.
    if ((options & kQBCompareAnchored) && at != hay.size() - needle.size()) return none;
  } else {
    at = hay.find(needle);
    if ((options & kQBCompareAnchored) && at != 0) return none;
  }
  if (at == std::u16string::npos) return none;
  return QBRangeMake(static_cast<QBIndex>(at), static_cast<QBIndex>(needle.size()));
}

int32_t QBStringGetIntValue(QBStringRef string) {
  const QBOpaqueString* s = Str(string);
  if (!s) return 0;
  errno = 0;
  // Reads an optional sign and digits after leading whitespace and ignores what follows: "12abc"
  // gives 12, and no digits give 0. strtoll saturates on overflow and the tests below clamp to 32
  // bits, so huge values end at the nearest limit.
  long long v = std::strtoll(s->text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double QBStringGetDoubleValue(QBStringRef string) {
  const QBOpaqueString* s = Str(string);
  if (!s) return 0;
  return std::strtod(s->text.c_str(), nullptr);
}

// The size argument is ignored; the text grows as needed.
QBMutableStringRef QBStringCreateMutable(QBAllocatorRef, QBIndex) { return NewString(std::string(), true); }

QBMutableStringRef QBStringCreateMutableCopy(QBAllocatorRef, QBIndex, QBStringRef string) {
  // Unlike QBStringCreateCopy, a null source gives an empty mutable string, not null.
  return NewString(StringText(string), true);
}

void QBStringAppend(QBMutableStringRef string, QBStringRef appended) {
  QBOpaqueString* s = MutableString(string);
  if (!s) return;
  // The joined text is complete before SetText replaces the old one, so a string can be appended
  // to itself.
  s->SetText(s->text + StringText(appended));
}

void QBStringAppendCString(QBMutableStringRef string, const char* cStr, QBStringEncoding encoding) {
  QBOpaqueString* s = MutableString(string);
  if (!s || !cStr) return;
  std::string text;
  // Bytes that do not decode leave the string as it was.
  if (!DecodeBytes(reinterpret_cast<const uint8_t*>(cStr), std::strlen(cStr), encoding, false, text)) return;
  s->SetText(s->text + text);
}

void QBStringAppendCharacters(QBMutableStringRef string, const UniChar* chars, QBIndex numChars) {
  QBOpaqueString* s = MutableString(string);
  if (!s || !chars || numChars <= 0) return;
  s->SetText(s->text + UTF16ToUTF8(chars, static_cast<size_t>(numChars)));
}

void QBStringAppendFormat(QBMutableStringRef string, QBDictionaryRef, QBStringRef format, ...) {
  QBOpaqueString* s = MutableString(string);
  const QBOpaqueString* f = Str(format);
  if (!s || !f) return;
  va_list ap;
  va_start(ap, format);
  // Formatting finishes before the string changes, so it may appear among its own arguments and is
  // described with its old contents.
  std::string text = FormatString(f->text, &ap);
  va_end(ap);
  s->SetText(s->text + text);
}

// The range counts UTF-16 units, and an invalid one leaves the string unchanged. A null
// replacement reads as empty, which is how QBStringDelete removes text, and an empty range
// inserts, with index equal to the length appending. Half a surrogate pair left by a cut becomes
// U+FFFD on the way back.
void QBStringReplace(QBMutableStringRef string, QBRange range, QBStringRef replacement) {
  QBOpaqueString* s = MutableString(string);
  if (!s || !ValidRange(s->length16, range)) return;
  std::u16string u = UTF8ToUTF16(s->text);
  std::u16string r = UTF8ToUTF16(StringText(replacement));
  u.replace(static_cast<size_t>(range.location), static_cast<size_t>(range.length), r);
  s->SetText(UTF16ToUTF8(reinterpret_cast<const UniChar*>(u.data()), u.size()));
}

void QBStringInsert(QBMutableStringRef string, QBIndex index, QBStringRef inserted) {
  QBStringReplace(string, QBRangeMake(index, 0), inserted);
}

void QBStringDelete(QBMutableStringRef string, QBRange range) { QBStringReplace(string, range, nullptr); }

// Replaces the entire contents, not occurrences of something; null empties the string.
void QBStringReplaceAll(QBMutableStringRef string, QBStringRef replacement) {
  QBOpaqueString* s = MutableString(string);
  if (!s) return;
  s->SetText(StringText(replacement));
}

QBIndex QBStringFindAndReplace(QBMutableStringRef string, QBStringRef toFind, QBStringRef replacement,
                               QBRange rangeToSearch, QBStringCompareFlags options) {
  QBOpaqueString* s = MutableString(string);
  const QBOpaqueString* f = Str(toFind);
  if (!s || !f || f->text.empty() || !ValidRange(s->length16, rangeToSearch)) return 0;
  bool fold = options & kQBCompareCaseInsensitive;
  std::u16string u = UTF8ToUTF16(s->text);
  // Matching runs on the folded copy while output is taken from u, so text that isn't replaced
  // keeps its case. The shared index k is valid because folding preserves length.
  std::u16string hay = Folded16(s->text, fold), needle = Folded16(f->text, fold);
  std::u16string r = UTF8ToUTF16(StringText(replacement));
  std::u16string out;
  QBIndex count = 0;
  size_t k = 0, begin = static_cast<size_t>(rangeToSearch.location);
  size_t end = begin + static_cast<size_t>(rangeToSearch.length);
  out.append(u, 0, begin);
  k = begin;
  while (k < end) {
    // A match must fit completely inside the range. After one, k jumps past it and the inserted
    // text is not searched, so replacing "aa" with "b" in "aaa" gives "ba" and a count of 1.
    if (k + needle.size() <= end && hay.compare(k, needle.size(), needle) == 0) {
      out += r;
      k += needle.size();
      ++count;
    } else {
      out += u[k++];
    }
  }
  out.append(u, end, std::u16string::npos);
  if (count) s->SetText(UTF16ToUTF8(reinterpret_cast<const UniChar*>(out.data()), out.size()));
  return count;
}

void QBStringLowercase(QBMutableStringRef string, QBLocaleRef) {
  QBOpaqueString* s = MutableString(string);
  if (!s) return;
  std::string out;
  // FoldCase doubles as the lowercase mapping, so only ASCII and Latin-1 letters change and the
  // locale has no influence.
  ForEachCodePoint(s->text, [&](uint32_t cp) { AppendUTF8(out, FoldCase(cp)); });
  s->SetText(std::move(out));
}

void QBStringUppercase(QBMutableStringRef string, QBLocaleRef) {
  QBOpaqueString* s = MutableString(string);
  if (!s) return;
  std::string out;
  ForEachCodePoint(s->text, [&](uint32_t cp) { AppendUTF8(out, UpperCase(cp)); });
  s->SetText(std::move(out));
}

void QBStringTrimWhitespace(QBMutableStringRef string) {
  QBOpaqueString* s = MutableString(string);
  if (!s) return;
  // These are all ASCII, and bytes of multi-byte characters are 0x80 or higher, so trimming cannot
  // split a character. Unicode spaces such as U+00A0 stay.
  const char* ws = " \t\r\n\v\f";
  size_t b = s->text.find_first_not_of(ws);
  // Empty or all-whitespace text has no character to keep, and b would be unusable as a substring
  // start.
  if (b == std::string::npos) {
    s->SetText(std::string());
    return;
  }
  size_t e = s->text.find_last_not_of(ws);
  // e is the index of the last kept byte, hence the + 1: for "  hi ", b is 2 and e is 3, which
  // keeps two bytes.
  s->SetText(s->text.substr(b, e - b + 1));
}

}  // extern "C"
