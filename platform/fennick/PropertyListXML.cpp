/*
 * Reads property lists from XML through expat callbacks and writes them back as indented text.
 * While reading, Start pushes a Frame for each open element, Text gathers characters into the top
 * frame, and End pops it, builds the value and gives it to the parent through Deliver; the last
 * value out becomes the root. All callbacks share one Reader, and its first error stops the parse.
 * Writing validates the tree and then walks it recursively.
 */
#include <expat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fennick/Object.h"
#include "fennick/PropertyListInternal.h"
#include "fennick/QBData.h"
#include "fennick/QBDate.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace fennick {
namespace plist {

namespace {

enum class Kind { Plist, Dict, Array, Key, String, Integer, Real, True, False, Data, Date };

// One open element. Leaves use text, dictionaries and arrays use container. The struct has no
// destructor, so whoever takes a frame off the stack must also release or pass on its references.
struct Frame {
  Kind kind;
  QBTypeRef container = nullptr;  // mutable array / dictionary being filled (owned)
  QBStringRef pendingKey = nullptr;  // dict: key waiting for its value (owned)
  std::string text;
  int children = 0;
};

// State of one parse, passed to each expat callback as user data. The parser is borrowed from
// ReadXML, while root and everything held by the stack is owned here.
struct Reader {
  XML_Parser parser = nullptr;
  QBPropertyListMutabilityOptions options = 0;
  std::vector<Frame> stack;
  QBTypeRef root = nullptr;
  int roots = 0;
  std::string error;
  bool sawPlistElement = false;

  // After a failed parse, open frames may still hold half-filled containers and a waiting key.
  // After a good one the stack is empty and ReadXML has already taken root.
  ~Reader() {
    for (Frame& f : stack) {
      QBRelease(f.container);
      QBRelease(f.pendingKey);
    }
    QBRelease(root);
  }

  // Only the first message is kept, with the line the parser has reached. Expat may still make
  // some callbacks after being stopped, which is why Start, End and Text return at once when error
  // is set.
  void Fail(const std::string& what) {
    if (error.empty()) {
      error = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + what;
      XML_StopParser(parser, XML_FALSE);
    }
  }

  // A key counts as a leaf: it gathers text and may not contain elements.
  bool IsLeaf(Kind k) const { return k != Kind::Plist && k != Kind::Dict && k != Kind::Array; }

  // Hands a finished value to its parent (+1 given; consumed).
  void Deliver(QBTypeRef value, bool isKey) {
    if (!value) {
      Fail("cannot make value");
      return;
    }
    // An empty stack means there is no <plist> wrapper, so a bare top-level <dict> is accepted as
    // well.
    if (stack.empty() || stack.back().kind == Kind::Plist) {
      if (isKey) {
        QBRelease(value);
        Fail("<key> outside a dictionary");
        return;
      }
      // A second value is released rather than stored, since root already owns the first and
      // overwriting it would leak.
      if (++roots > 1) {
        QBRelease(value);
        Fail("more than one top-level object");
        return;
      }
      root = value;
      return;
    }
    // Start lets nothing open inside a leaf, so the parent here is an array or a dictionary.
    Frame& parent = stack.back();
    if (parent.kind == Kind::Array) {
      if (isKey) {
        QBRelease(value);
        Fail("<key> inside an array");
        return;
      }
      QBArrayAppendValue(static_cast<QBMutableArrayRef>(const_cast<void*>(parent.container)), value);
      QBRelease(value);
      return;
    }
    // dictionary
    if (isKey) {
      // Two keys in a row: the earlier one still waits for its value, and replacing it would lose
      // it.
      if (parent.pendingKey) {
        QBRelease(value);
        Fail("<key> without a value");
        return;
      }
      // The reference moves into the frame, so it is not released here. It goes once the value
      // arrives, or during cleanup on failure.
      parent.pendingKey = static_cast<QBStringRef>(value);
      return;
    }
    if (!parent.pendingKey) {
      QBRelease(value);
      Fail("dictionary value without a <key>");
      return;
    }
    QBDictionarySetValue(static_cast<QBMutableDictionaryRef>(const_cast<void*>(parent.container)), parent.pendingKey,
                         value);
    QBRelease(parent.pendingKey);
    // Cleared so that the next value needs a key of its own and the released one is not released
    // again.
    parent.pendingKey = nullptr;
    QBRelease(value);
  }

  // Builds the value of a finished leaf from its collected text. Returns a reference for the
  // caller to pass on, or null, in most cases with the error already set through Bad.
  QBTypeRef MakeLeaf(Frame& f) {
    bool mutableLeaves = options == kQBPropertyListMutableContainersAndLeaves;
    switch (f.kind) {
      case Kind::Key:
      case Kind::String: {
        QBStringRef s = MakeString(f.text);
        // Keys stay immutable even when mutable leaves are asked for.
        if (mutableLeaves && f.kind == Kind::String) {
          QBMutableStringRef m = QBStringCreateMutableCopy(nullptr, 0, s);
          QBRelease(s);
          return m;
        }
        return s;
      }
      case Kind::Integer: {
        std::string t = Trim(f.text);
        const char* p = t.c_str();
        // The sign is split off so that the magnitude can be parsed unsigned and hexadecimal may
        // carry a sign too: -0x1F gives -31. A plain leading zero does not mean octal, so 010 is
        // ten.
        bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        int base = 10;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
          base = 16;
          p += 2;
        }
        // Catches blank text as well as a lone sign or a bare 0x.
        if (!*p) return Bad("empty <integer>");
        // strtoull would skip spaces after the sign ("- 5") and take its own signs.
        if (!std::isxdigit(static_cast<unsigned char>(*p)) || (base == 10 && !std::isdigit(static_cast<unsigned char>(*p)))) {
          return Bad("malformed <integer> \"" + t + "\"");
        }
        errno = 0;
        char* end = nullptr;
        unsigned long long mag = std::strtoull(p, &end, base);
        // A non-zero *end means characters were left over, as in 12abc; ERANGE means the magnitude
        // does not fit 64 bits.
        if (*end || errno == ERANGE || *p == '-' || *p == '+') return Bad("malformed <integer> \"" + t + "\"");
        int64_t v;
        if (negative) {
          if (mag > 9223372036854775808ull) return Bad("<integer> out of range");
          // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be cast and then
          // negated; that single value is handled on its own.
          v = mag == 9223372036854775808ull ? INT64_MIN : -static_cast<int64_t>(mag);
        } else {
          if (mag > static_cast<unsigned long long>(INT64_MAX)) return Bad("<integer> out of range");
          v = static_cast<int64_t>(mag);
        }
        return QBNumberCreate(nullptr, kQBNumberSInt64Type, &v);
      }
      case Kind::Real: {
        std::string t = Trim(f.text);
        double d;
        // These spellings include the ones RealText writes, so special values survive writing and
        // reading.
        if (t == "nan" || t == "NaN") {
          d = std::nan("");
        } else if (t == "+infinity" || t == "inf" || t == "infinity" || t == "+inf") {
          d = HUGE_VAL;
        } else if (t == "-infinity" || t == "-inf") {
          d = -HUGE_VAL;
        } else {
          char* end = nullptr;
          errno = 0;
          d = std::strtod(t.c_str(), &end);
          // For empty text strtod consumes nothing and *end is already the terminator, so
          // emptiness needs its own test.
          if (t.empty() || *end) return Bad("malformed <real> \"" + t + "\"");
          // A finite text beyond the double range is no infinity the writer meant.
          if (errno == ERANGE && std::isinf(d)) return Bad("<real> out of range \"" + t + "\"");
        }
        return QBNumberCreate(nullptr, kQBNumberFloat64Type, &d);
      }
      case Kind::True:
      case Kind::False:
        if (!Trim(f.text).empty()) return Bad("text inside <true/> or <false/>");
        // Retained so the caller can release it like any value created here.
        return QBRetain(f.kind == Kind::True ? static_cast<QBTypeRef>(kQBBooleanTrue) : kQBBooleanFalse);
      case Kind::Data: {
        std::vector<uint8_t> bytes;
        if (!DecodeBase64(f.text, bytes)) return Bad("malformed base64 in <data>");
        if (mutableLeaves) {
          QBMutableDataRef m = QBDataCreateMutable(nullptr, 0);
          QBDataAppendBytes(m, bytes.data(), static_cast<QBIndex>(bytes.size()));
          return m;
        }
        return QBDataCreate(nullptr, bytes.data(), static_cast<QBIndex>(bytes.size()));
      }
      case Kind::Date: {
        double at;
        if (!ParseISODate(Trim(f.text), at)) return Bad("malformed <date> \"" + Trim(f.text) + "\"");
        return QBDateCreate(nullptr, at);
      }
      default:
        return nullptr;
    }
  }

  QBTypeRef Bad(const std::string& what) {
    Fail(what);
    return nullptr;
  }

  // Strips XML white space at both ends: two spaces, 42 and a newline give b = 2 and e = 3, hence
  // the two characters 42. Text of nothing but white space gives an empty string.
  static std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
  }

  // Checks that the element may stand here before pushing its frame. A refused element pushes
  // nothing, and the error then keeps End from popping a frame that is not its own.
  void Start(const char* name) {
    if (!error.empty()) return;
    static const struct {
      const char* name;
      Kind kind;
    } kinds[] = {{"plist", Kind::Plist},     {"dict", Kind::Dict}, {"array", Kind::Array}, {"key", Kind::Key},
                 {"string", Kind::String},   {"integer", Kind::Integer}, {"real", Kind::Real}, {"true", Kind::True},
                 {"false", Kind::False},     {"data", Kind::Data}, {"date", Kind::Date}};
    const Kind* kind = nullptr;
    for (const auto& k : kinds)
      if (std::strcmp(k.name, name) == 0) kind = &k.kind;
    if (!kind) return Fail(std::string("unknown element <") + name + ">");
    if (!stack.empty() && IsLeaf(stack.back().kind)) return Fail(std::string("element <") + name + "> inside a value");
    if (*kind == Kind::Plist) {
      // <plist> is allowed once, as the outermost element and before any value.
      if (!stack.empty() || sawPlistElement || roots) return Fail("misplaced <plist>");
      sawPlistElement = true;
    } else if (stack.empty() && (sawPlistElement || roots)) {
      return Fail("content after the top-level object");
    }
    // The size is tested before the push and includes the <plist> frame, so the wrapper uses up
    // one level of the limit.
    if (stack.size() > static_cast<size_t>(kQBPropertyListMaxDepth)) return Fail("property list nested too deeply");
    Frame f;
    f.kind = *kind;
    // Containers are created mutable whatever the options, since children arrive one at a time;
    // End makes the immutable copy if one is wanted.
    if (*kind == Kind::Dict)
      f.container = QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
    else if (*kind == Kind::Array)
      f.container = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
    stack.push_back(std::move(f));
  }

  void End() {
    if (!error.empty() || stack.empty()) return;
    // From here the references in f are out of the Reader destructor's reach, so each path below
    // must release them or hand them on.
    Frame f = std::move(stack.back());
    stack.pop_back();
    if (f.kind == Kind::Plist) {
      // Reached with no value at all, as in an empty <plist/>; a second value has already failed
      // in Deliver.
      if (roots != 1) Fail("<plist> without exactly one object");
      return;
    }
    if (f.kind == Kind::Dict || f.kind == Kind::Array) {
      if (f.pendingKey) {
        QBRelease(f.pendingKey);
        QBRelease(f.container);
        return Fail("<key> without a value");
      }
      QBTypeRef value = f.container;
      // The children were finished before their parent closed, so a shallow copy here is enough to
      // make the whole tree immutable.
      if (options == kQBPropertyListImmutable) {
        value = f.kind == Kind::Dict ? static_cast<QBTypeRef>(QBDictionaryCreateCopy(nullptr, static_cast<QBDictionaryRef>(f.container)))
                                     : static_cast<QBTypeRef>(QBArrayCreateCopy(nullptr, static_cast<QBArrayRef>(f.container)));
        QBRelease(f.container);
      }
      return Deliver(value, false);
    }
    QBTypeRef v = MakeLeaf(f);
    // Bad has usually recorded a more exact message, which Fail keeps; this one shows only when
    // creating the object itself failed.
    if (!v) return Fail("bad value");
    Deliver(v, f.kind == Kind::Key);
  }

  // Expat may split one run of text over several calls, so pieces are appended and nothing is
  // interpreted before End. Between elements only white space is accepted.
  void Text(const char* s, int len) {
    if (!error.empty()) return;
    if (stack.empty() || !IsLeaf(stack.back().kind)) {
      for (int k = 0; k < len; ++k)
        if (s[k] != ' ' && s[k] != '\t' && s[k] != '\n' && s[k] != '\r') return Fail("text outside a value");
      return;
    }
    stack.back().text.append(s, static_cast<size_t>(len));
  }
};

void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char**) { static_cast<Reader*>(ud)->Start(name); }
void XMLCALL OnEnd(void* ud, const XML_Char*) { static_cast<Reader*>(ud)->End(); }
void XMLCALL OnText(void* ud, const XML_Char* s, int len) { static_cast<Reader*>(ud)->Text(s, len); }
// Entity declarations are how XML bombs and external lookups begin: a property list needs none.
void XMLCALL OnEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                          const XML_Char*, const XML_Char*) {
  static_cast<Reader*>(ud)->Fail("entity declarations are not allowed");
}

void Indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth), '\t'); }

// Quotes need no escape because the result is only used as element content, not in attributes.
void Escape(std::string& out, const std::string& s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;  // a parser turns a literal CR into LF
      default: out += c;
    }
  }
}

// Takes the fewest digits, from 15 to 17, that read back as the same double. 0.1 is done at 15,
// while 0.1 + 0.2 needs 17 and gives 0.30000000000000004. Seventeen digits are enough for any
// finite double.
std::string RealText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char buf[40];
  for (int prec = 15; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

// Appends one value and, by recursion, its children. There is no depth or cycle check here, so the
// tree must have passed Validate.
void WriteNode(QBTypeRef obj, int depth, std::string& out) {
  Indent(out, depth);
  switch (QBGetTypeID(obj)) {
    case kTypeIDString:
      out += "<string>";
      Escape(out, StringText(static_cast<QBStringRef>(obj)));
      out += "</string>\n";
      return;
    case kTypeIDNumber: {
      auto n = static_cast<QBNumberRef>(obj);
      // Floats of every width are written as doubles, and reading them back gives a 64-bit number.
      if (QBNumberIsFloatType(n)) {
        double d;
        QBNumberGetValue(n, kQBNumberFloat64Type, &d);
        out += "<real>" + RealText(d) + "</real>\n";
      } else {
        int64_t v;
        QBNumberGetValue(n, kQBNumberSInt64Type, &v);
        out += "<integer>" + std::to_string(v) + "</integer>\n";
      }
      return;
    }
    case kTypeIDBoolean:
      out += QBBooleanGetValue(static_cast<QBBooleanRef>(obj)) ? "<true/>\n" : "<false/>\n";
      return;
    case kTypeIDData: {
      auto d = static_cast<QBDataRef>(obj);
      out += "<data>" + EncodeBase64(QBDataGetBytePtr(d), static_cast<size_t>(QBDataGetLength(d))) + "</data>\n";
      return;
    }
    case kTypeIDDate:
      out += "<date>" + FormatISODate(QBDateGetAbsoluteTime(static_cast<QBDateRef>(obj))) + "</date>\n";
      return;
    case kTypeIDArray: {
      auto a = static_cast<QBArrayRef>(obj);
      QBIndex n = QBArrayGetCount(a);
      if (!n) {
        out += "<array/>\n";
        return;
      }
      out += "<array>\n";
      for (QBIndex k = 0; k < n; ++k) WriteNode(QBArrayGetValueAtIndex(a, k), depth + 1, out);
      Indent(out, depth);
      out += "</array>\n";
      return;
    }
    case kTypeIDDictionary: {
      auto d = static_cast<const QBOpaqueDictionary*>(AsObject(obj));
      if (d->keys.empty()) {
        out += "<dict/>\n";
        return;
      }
      out += "<dict>\n";
      // keys and values run in parallel, so one index gives a pair. Each key is written directly
      // before its value, which is the order Deliver expects.
      for (size_t k = 0; k < d->keys.size(); ++k) {
        Indent(out, depth + 1);
        out += "<key>";
        Escape(out, StringText(static_cast<QBStringRef>(d->keys[k])));
        out += "</key>\n";
        WriteNode(d->values[k], depth + 1, out);
      }
      Indent(out, depth);
      out += "</dict>\n";
      return;
    }
    default:
      return;  // Validate refused it already
  }
}

}  // namespace

QBPropertyListRef ReadXML(const uint8_t* bytes, size_t length, QBPropertyListMutabilityOptions options,
                          std::string& error) {
  Reader r;
  r.options = options;
  // Owning the parser here frees it on every return. The explicit encoding overrides whatever the
  // document declares.
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate("UTF-8"), XML_ParserFree);
  if (!parser) {
    error = "cannot create XML parser";
    return nullptr;
  }
  r.parser = parser.get();
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(r.parser, OnText);
  XML_SetEntityDeclHandler(r.parser, OnEntityDecl);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // Feed in slices: expat takes an int length.
  size_t offset = 0;
  bool ok = true;
  do {
    // An input of 3 GiB goes in as three slices of 1 GiB, and only the third is marked last. The
    // loop tests at its end so that empty input still gets one final call and expat can report it.
    size_t slice = length - offset > (1u << 30) ? (1u << 30) : length - offset;
    bool last = offset + slice == length;
    if (XML_Parse(r.parser, reinterpret_cast<const char*>(bytes + offset), static_cast<int>(slice),
                  last ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
      ok = false;
      break;
    }
    offset += slice;
  } while (offset < length);
  // Checked before the parser's own status: stopping the parser also makes XML_Parse fail, and
  // expat's text would then only say that parsing was aborted.
  if (!r.error.empty()) {
    error = r.error;
    return nullptr;
  }
  if (!ok) {
    error = "line " + std::to_string(XML_GetCurrentLineNumber(r.parser)) + ": " +
            XML_ErrorString(XML_GetErrorCode(r.parser));
    return nullptr;
  }
  if (!r.root) {
    error = "no property list object in the XML";
    return nullptr;
  }
  // Takes the reference out of the Reader, whose destructor would otherwise release the object
  // being returned.
  QBTypeRef root = r.root;
  r.root = nullptr;
  return root;
}

bool WriteXML(QBPropertyListRef plist, std::string& out, std::string& error) {
  // Must come first, since WriteNode silently skips types it does not know and recurses without a
  // limit. If validation fails, out keeps its old contents.
  if (!Validate(plist, true, error)) return false;
  out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  WriteNode(plist, 0, out);
  out += "</plist>\n";
  return true;
}

}  // namespace plist
}  // namespace fennick
