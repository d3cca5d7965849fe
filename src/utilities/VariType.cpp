/*
 * Holds one value of many possible types, with mTag telling which payload member is live. Plain
 * numbers and raw pointers are copied as bits, QB objects are shared by reference count, and maps,
 * lists, pairs and generators are owned heap copies. The copy constructor and Release must treat
 * each tag alike, or ownership goes wrong; assignment is built from those two. Getters check the
 * tag through Require before they touch the payload. The text functions at the end call each other
 * to print nested containers.
 */
#include "utilities/VariType.h"

#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>

#include <boost/lexical_cast.hpp>

#include "fennick/QBString.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// These tags share a counted reference. Copying and Release both ask this function, so a new
// shared tag added here is retained and released in balance.
bool IsSharedObjectTag(uint32_t tag) {
  return tag == kVariTypeQBObject || tag == kVariTypeQBDictionary || tag == kVariTypeQBString;
}

// The created reference passes to the caller, which stores it without another retain. A null
// result becomes an exception, so no text value is built around a null string.
QBStringRef MakeUTF8String(const char* bytes, size_t size) {
  QBStringRef string = QBStringCreateWithBytes(kQBAllocatorDefault, reinterpret_cast<const uint8_t*>(bytes),
                                               static_cast<QBIndex>(size), kQBStringEncodingUTF8, false);
  if (string == nullptr) throw TL::QB::MakeConstructError();
  return string;
}

// Equal sizes plus a lookup of each key make the result independent of the order in which the maps
// are walked.
bool MapsEqual(const VariTypeMap& a, const VariTypeMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& entry : a) {
    const auto found = b.find(entry.first);
    if (found == b.end() || !(entry.second == found->second)) return false;
  }
  return true;
}

// The size check comes first because the loop advances the second iterator without testing for its
// end.
bool ListsEqual(const VariTypeList& a, const VariTypeList& b) {
  if (a.size() != b.size()) return false;
  auto other = b.begin();
  for (const VariType& element : a) {
    if (!(element == *other++)) return false;
  }
  return true;
}

}  // namespace

// Takes a reference of its own, so the caller's reference is still the caller's to release.
VariType::VariType(QBDictionaryRef dictionary) noexcept : mTag(kVariTypeQBDictionary) {
  mPayload.object = QBRetain(dictionary);
}

VariType::VariType(QBStringRef string) noexcept : mTag(kVariTypeQBString) { mPayload.object = QBRetain(string); }

VariType::VariType(const char* text) : mTag(kVariTypeQBString) {
  mPayload.object = nullptr;
  // Must come before the length call, which would read through the null pointer.
  if (text == nullptr) throw TL::QB::MakeConstructError();
  mPayload.object = MakeUTF8String(text, std::char_traits<char>::length(text));
}

VariType::VariType(const std::string& text) : mTag(kVariTypeQBString) {
  mPayload.object = nullptr;
  // The explicit size passes the full byte count, including any zero bytes inside the text.
  mPayload.object = MakeUTF8String(text.data(), text.size());
}

// Containers are copied deeply, so later changes to the source do not show in this value.
VariType::VariType(const VariTypeMap& map) : mTag(kVariTypeMap) { mPayload.map = new VariTypeMap(map); }

VariType::VariType(const VariTypeList& list) : mTag(kVariTypeList) { mPayload.list = new VariTypeList(list); }

VariType::VariType(const VariTypePair& pair) : mTag(kVariTypePair) { mPayload.pair = new VariTypePair(pair); }

VariType::VariType(const VariTypeMapGenerator& generator) : mTag(kVariTypeMapGenerator) {
  mPayload.generator = new VariTypeMapGenerator(generator);
}

// The object is retained before the payload goes to the tag-and-payload constructor, giving the
// new value its own reference.
VariType VariType::MakeQBObject(QBTypeRef object) noexcept {
  Payload payload;
  payload.object = QBRetain(object);
  return VariType(kVariTypeQBObject, payload);
}

// A throw below leaves nothing to undo: this value never came to life and the containers'
// own copy constructors destroy what they had built.
VariType::VariType(const VariType& other) : mTag(other.mTag), mPayload(other.mPayload) {
  // The initializer list has already copied the payload bits, so a shared object needs only one
  // more retain.
  if (IsSharedObjectTag(mTag)) {
    QBRetain(mPayload.object);
    return;
  }
  // For owned payloads the copied pointer still belongs to the other value and must be replaced by
  // a clone, otherwise both destructors would delete it. A null pointer is simply kept.
  switch (mTag) {
    case kVariTypeMap:
      if (other.mPayload.map != nullptr) mPayload.map = new VariTypeMap(*other.mPayload.map);
      break;
    case kVariTypeList:
      if (other.mPayload.list != nullptr) mPayload.list = new VariTypeList(*other.mPayload.list);
      break;
    case kVariTypePair:
      if (other.mPayload.pair != nullptr) mPayload.pair = new VariTypePair(*other.mPayload.pair);
      break;
    case kVariTypeMapGenerator:
      if (other.mPayload.generator != nullptr) {
        mPayload.generator = new VariTypeMapGenerator(*other.mPayload.generator);
      }
      break;
    default:
      break;
  }
}

VariType& VariType::operator=(const VariType& other) {
  // Skips a needless clone when a value is assigned to itself.
  if (this == &other) return *this;
  // Copy first: other may live inside the payload that Release frees, and a failed copy
  // leaves this value as it was.
  VariType copy(other);
  // The old payload goes before the new tag is stored, because Release uses the tag to choose how
  // to free it.
  Release();
  mTag = copy.mTag;
  mPayload = copy.mPayload;
  // The payload now belongs to this value. Turning the temporary into a plain bool keeps its
  // destructor from freeing that payload again.
  copy.mTag = kVariTypeBool;
  copy.mPayload.u64 = 0;
  return *this;
}

VariType::~VariType() { Release(); }

// Leaves the tag and pointer as they were, so a second call would free the same payload twice.
// Callers must overwrite both straight away, as assignment does, or be ending the value's life, as
// the destructor does.
void VariType::Release() noexcept {
  if (IsSharedObjectTag(mTag)) {
    QBRelease(mPayload.object);
    return;
  }
  switch (mTag) {
    case kVariTypeMap:
      delete mPayload.map;
      break;
    case kVariTypeList:
      delete mPayload.list;
      break;
    case kVariTypePair:
      delete mPayload.pair;
      break;
    case kVariTypeMapGenerator:
      delete mPayload.generator;
      break;
    default:
      break;
  }
}

// The tag is logged as a number because std::bad_cast carries no detail about the type actually
// held.
void VariType::ThrowBadCast() const {
  OX_LOG_ERROR(kLogArea_Utilities, "Bad cast (type is %d)", static_cast<int>(mTag));
  throw std::bad_cast();
}

// Like the other getters, this names one exact tag and converts nothing, so callers must ask for
// the type that was stored.
bool VariType::GetBool() const {
  Require(kVariTypeBool);
  return mPayload.b;
}

int32_t VariType::GetSInt32() const {
  Require(kVariTypeSInt32);
  return mPayload.s32;
}

uint32_t VariType::GetUInt32() const {
  Require(kVariTypeUInt32);
  return mPayload.u32;
}

float VariType::GetFloat32() const {
  Require(kVariTypeFloat32);
  return mPayload.f32;
}

double VariType::GetFloat64() const {
  Require(kVariTypeFloat64);
  return mPayload.f64;
}

void* VariType::GetPointer() const {
  Require(kVariTypePointer);
  return mPayload.pointer;
}

// The reference is borrowed, not retained. A caller that needs it after this value changes or dies
// must retain it.
QBDictionaryRef VariType::GetQBDictionary() const {
  Require(kVariTypeQBDictionary);
  return static_cast<QBDictionaryRef>(mPayload.object);
}

QBStringRef VariType::GetQBString() const {
  Require(kVariTypeQBString);
  return static_cast<QBStringRef>(mPayload.object);
}

// std::as_const selects the const overload, which does the tag check; without it this function
// would call itself forever. Casting const away is valid because this overload runs only on a
// non-const value.
VariTypeMap& VariType::GetMap() { return const_cast<VariTypeMap&>(std::as_const(*this).GetMap()); }

// The reference points into the heap payload and dangles once this value is assigned to or
// destroyed.
const VariTypeMap& VariType::GetMap() const {
  Require(kVariTypeMap);
  return *mPayload.map;
}

VariTypeList& VariType::GetList() { return const_cast<VariTypeList&>(std::as_const(*this).GetList()); }

const VariTypeList& VariType::GetList() const {
  Require(kVariTypeList);
  return *mPayload.list;
}

VariTypePair& VariType::GetPair() { return const_cast<VariTypePair&>(std::as_const(*this).GetPair()); }

const VariTypePair& VariType::GetPair() const {
  Require(kVariTypePair);
  return *mPayload.pair;
}

VariTypeMapGenerator& VariType::GetMapGenerator() {
  return const_cast<VariTypeMapGenerator&>(std::as_const(*this).GetMapGenerator());
}

const VariTypeMapGenerator& VariType::GetMapGenerator() const {
  Require(kVariTypeMapGenerator);
  return *mPayload.generator;
}

bool VariType::operator==(const VariType& other) const {
  // Values of different types are unequal even when the numbers agree: a signed 32-bit 1 is not an
  // unsigned 32-bit 1.
  if (mTag != other.mTag) return false;
  const Payload& a = mPayload;
  const Payload& b = other.mPayload;
  switch (mTag) {
    case kVariTypeBool:
      return a.b == b.b;
    case kVariTypeSInt8:
      return a.s8 == b.s8;
    case kVariTypeSInt16:
      return a.s16 == b.s16;
    case kVariTypeSInt32:
      return a.s32 == b.s32;
    case kVariTypeSInt64:
      return a.s64 == b.s64;
    case kVariTypeUInt8:
      return a.u8 == b.u8;
    case kVariTypeUInt16:
      return a.u16 == b.u16;
    case kVariTypeUInt32:
      return a.u32 == b.u32;
    case kVariTypeUInt64:
      return a.u64 == b.u64;
    case kVariTypeFloat32:
      // Ordinary floating-point comparison applies, so a NaN value is unequal even to its own
      // copy, while 0.0 equals -0.0.
      return a.f32 == b.f32;
    case kVariTypeFloat64:
      return a.f64 == b.f64;
    case kVariTypePointer:
      return a.pointer == b.pointer;
    case kVariTypeQBObject:
    case kVariTypeQBDictionary:
    case kVariTypeQBString:
      // The library compares the objects, so two separate strings with the same text can be equal.
      return QBEqual(a.object, b.object);
    case kVariTypeMap:
      // Compares contents, coming back to this operator for each nested value.
      return MapsEqual(*a.map, *b.map);
    case kVariTypeList:
      return ListsEqual(*a.list, *b.list);
    case kVariTypePair:
      return *a.pair == *b.pair;
    case kVariTypeMapGenerator:
      // Callables have no equality of their own, so identity is used. Copying a value clones its
      // generator, so the copy is unequal to its source.
      return a.generator == b.generator;
    default:
      // An unrecognised tag is unequal to everything, itself included.
      return false;
  }
}

// Text forms.

namespace {

// Four blanks indent the elements of lists and pairs; eight indent a container that sits below a
// map key.
constexpr const char kFourBlanks[] = "    ";
constexpr const char kEightBlanks[] = "        ";

template <class Integer>
std::string IntegerText(Integer value) {
  return boost::lexical_cast<std::string>(value);
}

// printf's "%g" spells infinities and NaN (with its sign) as inf, -inf, nan and -nan.
std::string FloatText(double value, int precision) {
  // The longest result, with 17 digits, sign, point and exponent, takes well under 64 characters.
  char text[64];
  std::snprintf(text, sizeof(text), "%.*g", precision, value);
  return text;
}

std::string PointerText(const void* pointer) {
  std::ostringstream stream;
  // Keeps the program's global C++ locale from affecting how the address is written.
  stream.imbue(std::locale::classic());
  stream << pointer;
  return stream.str();
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace

std::string VariTypeToString(const VariType& value) {
  const VariType::Payload& payload = value.mPayload;
  switch (value.mTag) {
    case kVariTypeBool:
      return payload.b ? "1" : "0";
    case kVariTypeSInt8:
      // Eight-bit values are written as the character with that code, so 65 gives "A" and not
      // "65".
      return std::string(1, static_cast<char>(payload.s8));
    case kVariTypeUInt8:
      return std::string(1, static_cast<char>(payload.u8));
    case kVariTypeSInt16:
      return IntegerText(payload.s16);
    case kVariTypeSInt32:
      return IntegerText(payload.s32);
    case kVariTypeSInt64:
      return IntegerText(payload.s64);
    case kVariTypeUInt16:
      return IntegerText(payload.u16);
    case kVariTypeUInt32:
      return IntegerText(payload.u32);
    case kVariTypeUInt64:
      return IntegerText(payload.u64);
    case kVariTypeFloat32:
      // Nine significant digits are enough to read the same float back; 0.1f prints as
      // 0.100000001.
      return FloatText(payload.f32, 9);
    case kVariTypeFloat64:
      // A double needs 17 digits for the same round trip, so 0.1 prints as 0.10000000000000001.
      return FloatText(payload.f64, 17);
    case kVariTypePointer:
      return PointerText(payload.pointer);
    case kVariTypeQBDictionary:
      // Only the address is printed; the dictionary's contents are not expanded.
      return PointerText(payload.object);
    case kVariTypeQBString:
      return TL::QB::StringToStdString(static_cast<QBStringRef>(payload.object));
    case kVariTypeMapGenerator:
      return "std::function<VariTypeMap()>";
    case kVariTypeMap:
      // A container needs several lines, so the single-string form logs a note and returns empty
      // text. VariTypeToLines is the function that expands it.
      OX_LOG_INFO(kLogArea_Utilities, "Unable to return a single string for kVariTypeMap.");
      return std::string();
    case kVariTypeList:
      OX_LOG_INFO(kLogArea_Utilities, "Unable to return a single string for kVariTypeList.");
      return std::string();
    default:
      // Pairs and generic QB objects end here as well as unknown tags, with an empty string.
      OX_LOG_INFO(kLogArea_Utilities, "Unable to return a single string for VariType %d.",
                  static_cast<int>(value.mTag));
      return std::string();
  }
}

// Prints a value over as many lines as it needs, each starting with the given indent. A list
// holding the 32-bit number 1, with no indent, gives "{", then "1" after four blanks, then "}".
std::vector<std::string> VariTypeToLines(const VariType& value, const std::string& indent) {
  std::vector<std::string> lines;
  const uint32_t tag = value.GetType();
  // A map adds no braces of its own here; its entries are printed at the same indent.
  if (tag == kVariTypeMap) return VariTypeMapEntriesToLines(value.GetMap(), indent);
  if (tag == kVariTypeList) {
    lines.push_back(indent + "{");
    for (const VariType& element : value.GetList()) Append(lines, VariTypeToLines(element, indent + kFourBlanks));
    lines.push_back(indent + "}");
  } else if (tag == kVariTypePair) {
    lines.push_back(indent + "PAIR: {");
    Append(lines, VariTypeToLines(value.GetPair().first, indent + kFourBlanks));
    Append(lines, VariTypeToLines(value.GetPair().second, indent + kFourBlanks));
    lines.push_back(indent + "}");
  } else if (tag <= kVariTypeMapGenerator) {
    // This branch depends on the numeric order of the tags: a tag above kVariTypeMapGenerator
    // produces no line at all.
    lines.push_back(indent + VariTypeToString(value));
  }
  return lines;
}

std::vector<std::string> VariTypeMapEntriesToLines(const VariTypeMap& map, const std::string& indent) {
  std::vector<std::string> lines;
  for (const auto& entry : map) {
    // Keys are 32-bit codes shown as text in brackets, and this head begins the entry's first
    // line.
    const std::string head = indent + "[" + FourCCToString(entry.first) + "]: ";
    const VariType& value = entry.second;
    const uint32_t tag = value.GetType();
    // Everything except the three containers fits on the key's own line.
    if (tag != kVariTypeMap && tag != kVariTypeList && tag != kVariTypePair) {
      lines.push_back(head + VariTypeToString(value));
      continue;
    }
    // A pair is labelled as a list.
    lines.push_back(head + (tag == kVariTypeMap ? "VariTypeMap { " : "VariTypeList { "));
    // Nested values return through VariTypeToLines eight blanks deeper, so a list shows its own
    // braces inside the label's, while a map shows just its entries.
    Append(lines, VariTypeToLines(value, indent + kEightBlanks));
    lines.push_back(" } ");
  }
  return lines;
}

std::vector<std::string> VariTypeDescription(const VariTypeMap& map) { return VariTypeMapEntriesToLines(map, ""); }

}  // namespace ox
