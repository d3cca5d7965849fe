/*
 * Converts between JSON values, the raw bytes of a property and framework objects, with a value
 * type choosing the byte layout. EncodeValue turns JSON into a PropertyData, which owns its bytes
 * and, for a framework value, one reference to the object. DecodeValue reads bytes back, and
 * ValueAsRead runs a value through both directions, so that an expected value has the shape of a
 * read one when ValuesMatch compares them. References need care: DecodeValue releases the one its
 * bytes hold, while TypedValueText and FrameworkToJson borrow. Input that does not fit its type is
 * refused by an exception.
 */
#include "PropertyValue.h"

#include "corvail/FourCC.h"
#include "corvail/HostObject.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace orvexhost {
namespace {

using nlohmann::json;

struct TypeName {
  ValueType type;
  const char* name;
};
// Searched from the top in both directions, by name and by type. A new ValueType needs a row here,
// or its name is not parsed and ValueTypeName prints it as "?".
constexpr TypeName kTypeNames[] = {
    {ValueType::kU8, "u8"},         {ValueType::kU16, "u16"},     {ValueType::kU32, "u32"},
    {ValueType::kU64, "u64"},       {ValueType::kI8, "i8"},       {ValueType::kI16, "i16"},
    {ValueType::kI32, "i32"},       {ValueType::kI64, "i64"},     {ValueType::kF32, "f32"},
    {ValueType::kF64, "f64"},       {ValueType::kFourCC, "fourcc"}, {ValueType::kBytes, "bytes"},
    {ValueType::kFormat, "format"}, {ValueType::kFramework, "qb"},
};

template <typename T>
void Append(std::vector<uint8_t>* out, T value) {
  // Grown first and copied into: gcc 12 at -O3 misreads an insert of a small array as an overflow.
  const size_t at = out->size();
  // T alone sets how many bytes are added, in the machine's own byte order, so a caller passing a
  // literal has to name the type: Append<uint32_t>(&out, 0) adds four bytes.
  out->resize(at + sizeof(T));
  std::memcpy(out->data() + at, &value, sizeof(T));
}

template <typename T>
T Read(const uint8_t* p) {
  T value;
  // Copied rather than read through a cast pointer, because p may point anywhere in a byte buffer
  // and need not be aligned for T. The caller makes sure that sizeof(T) bytes are there.
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// A number as T, read as the product profile's reader reads one; a boolean is 0 or 1.
template <typename T>
T NumberOf(const json& v) {
  // Only the integer types take a boolean; for f32 and f64 a boolean goes on to the number check
  // below and is refused.
  if constexpr (std::is_integral_v<T>) {
    if (v.is_boolean()) return static_cast<T>(v.get<bool>() ? 1 : 0);
  }
  if (!v.is_number()) throw tellix::JsonPathError({}, "expected a number, got ", v, "");
  T value{};
  std::string why;
  if (!tellix::ReadNumber(v, &value, &why)) throw tellix::JsonPathError({}, v, why);
  return value;
}

// A code as its four characters, or as the text prints one with a byte that is no printable
// character: "0x" and eight hexadecimal digits.
uint32_t FourCCOf(const json& v) {
  const std::string* s = v.is_string() ? &v.get_ref<const std::string&>() : nullptr;
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  // Everything is checked before std::stoul sees it, since stoul would also take a sign or leading
  // blanks and stop quietly at the first other character. Eight digits always fit 32 bits:
  // "0x00000001" gives 1. At ten bytes this form cannot be mistaken for a four-character code.
  if (s != nullptr && s->size() == 10 && s->compare(0, 2, "0x") == 0 && std::all_of(s->begin() + 2, s->end(), hex)) {
    return static_cast<uint32_t>(std::stoul(s->substr(2), nullptr, 16));
  }
  // The size counts bytes, not characters: a two-byte UTF-8 character and two ASCII letters also
  // make a code.
  if (s == nullptr || s->size() != 4) {
    throw tellix::JsonPathError({}, "expected a four-character string or 0x and eight hexadecimal digits, got ", v, "");
  }
  char code[5] = {(*s)[0], (*s)[1], (*s)[2], (*s)[3], 0};
  return corvail::FourCC(code);
}

// Each element of value (or value itself) written by put.
template <typename Put>
std::vector<uint8_t> Pack(const json& value, Put put) {
  std::vector<uint8_t> out;
  if (value.is_array()) {
    // AtPath puts the element's index into a fault that put throws, so the message can point into
    // the array. An empty array writes nothing, and an element that is itself an array goes to put
    // as it is, without being flattened.
    for (size_t i = 0; i < value.size(); ++i) tellix::AtPath({{std::string(), i, true}}, [&] { put(&out, value[i]); });
  } else {
    put(&out, value);
  }
  return out;
}

// Stream format record: f64 sample rate, then seven u32 fields and a reserved u32.
constexpr size_t kFormatSize = 40;
// The names a product profile gives a format's fields, in the record's order.
const char* const kFormatFields[] = {"formatID",      "flags",    "bytesPerPacket", "framesPerPacket",
                                     "bytesPerFrame", "channels", "bitsPerChannel"};

// Writes one record of 8 + 7 * 4 + 4 = 40 bytes, the kFormatSize that DecodeValue divides by. The
// order comes from kFormatFields, not from the order of the keys in the object, and a field that
// is left out is written as 0.
std::vector<uint8_t> EncodeFormat(const json& v) {
  if (!v.is_object()) throw std::invalid_argument("a format is an object");
  // Unknown keys are refused first, because the code below looks up only the names it knows: a
  // misspelled field would otherwise pass unnoticed and be written as 0.
  for (const auto& item : v.items()) {
    bool known = item.key() == "sampleRate";
    for (const char* f : kFormatFields) known = known || item.key() == f;
    if (!known) throw std::invalid_argument("unknown format field " + tellix::QuotedText(item.key()));
  }
  // A field's fault names the field.
  const auto field = [&v](const char* name, auto read) {
    // v is const, and a const lookup of a missing key is not allowed by the JSON library, so
    // callers test contains() before they use this.
    return tellix::AtPath({{name}}, [&] { return read(v[name]); });
  };
  std::vector<uint8_t> out;
  Append<double>(&out, v.contains("sampleRate") ? field("sampleRate", NumberOf<double>) : 0.0);
  for (const char* f : kFormatFields) {
    uint32_t number = 0;
    if (v.contains(f)) {
      number = std::strcmp(f, "formatID") == 0 && v[f].is_string() ? FourCCOf(v[f]) : field(f, NumberOf<uint32_t>);
    }
    Append<uint32_t>(&out, number);
  }
  // The reserved word completes the record; without it the size would be 36 and DecodeValue would
  // refuse the bytes.
  Append<uint32_t>(&out, 0);
  return out;
}

// Reads the layout EncodeFormat writes: field i stands at 8 + 4 * i, so channels (i = 5) is at
// byte 28. The caller provides all 40 bytes. The reserved word at byte 36 is not reported.
json DecodeFormat(const uint8_t* p) {
  json v;
  v["sampleRate"] = Read<double>(p);
  for (size_t i = 0; i < 7; ++i) {
    const uint32_t field = Read<uint32_t>(p + 8 + 4 * i);
    if (i == 0) {
      v[kFormatFields[i]] = corvail::FourCCText(field);
    } else {
      v[kFormatFields[i]] = field;
    }
  }
  return v;
}

template <typename T>
json DecodeNumbers(const std::vector<uint8_t>& bytes) {
  // A remainder means the bytes were not written as this type: 6 bytes make three u16 values but
  // no whole number of u32 values.
  if (bytes.size() % sizeof(T) != 0) {
    throw std::invalid_argument(std::to_string(bytes.size()) + " bytes are not a whole number of " +
                                std::to_string(sizeof(T)) + "-byte values");
  }
  json out = json::array();
  for (size_t i = 0; i < bytes.size(); i += sizeof(T)) out.push_back(Read<T>(bytes.data() + i));
  // A single value comes back bare, so [5] written as u32 is read as 5. ValueAsRead brings an
  // expected value through the same step. No bytes at all give an empty array.
  return out.size() == 1 ? out[0] : out;
}

// The object must have "bytes" as its sole key; with a second key beside it, it is an ordinary
// object and becomes a dictionary.
bool IsBytesObject(const json& v) {
  return v.is_object() && v.size() == 1 && v.contains("bytes") && v["bytes"].is_string();
}

}  // namespace

// *type is left untouched when the name is not found.
bool ParseValueType(const std::string& name, ValueType* type) {
  for (const TypeName& t : kTypeNames) {
    if (name == t.name) {
      *type = t.type;
      return true;
    }
  }
  return false;
}

const char* ValueTypeName(ValueType type) {
  for (const TypeName& t : kTypeNames) {
    if (t.type == type) return t.name;
  }
  return "?";
}

ValueType InferValueType(const json& value) {
  if (value.is_boolean()) return ValueType::kU32;
  if (value.is_number_float()) return ValueType::kF64;
  if (value.is_number_integer()) {
    // The JSON parser stores integers without a minus sign as unsigned, but a value built from a
    // C++ int is signed even when positive; the second test covers that one. Both then choose by
    // size: 4294967295 is u32 and 4294967296 is u64.
    if (value.is_number_unsigned() || value.get<int64_t>() >= 0) {
      return value.get<uint64_t>() <= 0xFFFFFFFFULL ? ValueType::kU32 : ValueType::kU64;
    }
    return value.get<int64_t>() >= std::numeric_limits<int32_t>::min() ? ValueType::kI32 : ValueType::kI64;
  }
  // Tested before the fallback, which would turn the same object into a framework dictionary.
  if (IsBytesObject(value)) return ValueType::kBytes;
  return ValueType::kFramework;
}

ValueType StepValueType(const json& args, const char* typeKey, const json& value) {
  if (!args.contains(typeKey)) return InferValueType(value);
  ValueType type;
  if (!ParseValueType(args[typeKey].get<std::string>(), &type)) {
    throw std::invalid_argument("unknown value type " + tellix::QuotedText(args[typeKey].get<std::string>()));
  }
  return type;
}

// Gives back the one reference taken over in FromObject. A moved-from or bytes-only value has a
// null object_ and releases nothing.
PropertyData::~PropertyData() {
  if (object_ != nullptr) QBRelease(object_);
}

PropertyData::PropertyData(PropertyData&& other) noexcept
    : bytes_(std::move(other.bytes_)), object_(other.object_), objectIsData_(other.objectIsData_) {
  // The reference now belongs to this object; left in other as well, it would be released twice.
  other.object_ = nullptr;
  other.objectIsData_ = false;
}

PropertyData& PropertyData::operator=(PropertyData&& other) noexcept {
  // Without this test a self-assignment would release the object and then clear the pointer to it.
  if (this != &other) {
    if (object_ != nullptr) QBRelease(object_);
    bytes_ = std::move(other.bytes_);
    object_ = other.object_;
    objectIsData_ = other.objectIsData_;
    other.object_ = nullptr;
    other.objectIsData_ = false;
  }
  return *this;
}

PropertyData PropertyData::FromBytes(std::vector<uint8_t> bytes) {
  PropertyData d;
  d.bytes_ = std::move(bytes);
  return d;
}

PropertyData PropertyData::FromObject(QBTypeRef object) {
  PropertyData d;
  // Stored before the bytes are appended, so that the destructor releases the object if the append
  // runs out of memory. The bytes hold the pointer itself, not the object's contents, and are good
  // only while this PropertyData lives.
  d.object_ = object;
  Append<QBTypeRef>(&d.bytes_, object);
  return d;
}

PropertyData PropertyData::ObjectAsData(QBTypeRef object) {
  PropertyData d = FromObject(object);
  // Data() now returns the object rather than the address of the bytes holding its pointer. The
  // bytes stay filled, because Size() is still taken from them.
  d.objectIsData_ = true;
  return d;
}

// Each number type packs its values with no gaps: [1, 2] as u16 is four bytes, as u32 eight. An
// empty array gives no bytes, so Data() is null and Size() is 0.
PropertyData EncodeValue(const json& value, ValueType type) {
  switch (type) {
    case ValueType::kU8:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<uint8_t>(v)); }));
    case ValueType::kU16:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<uint16_t>(v)); }));
    case ValueType::kU32:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<uint32_t>(v)); }));
    case ValueType::kU64:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<uint64_t>(v)); }));
    case ValueType::kI8:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<int8_t>(v)); }));
    case ValueType::kI16:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<int16_t>(v)); }));
    case ValueType::kI32:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<int32_t>(v)); }));
    case ValueType::kI64:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<int64_t>(v)); }));
    case ValueType::kF32:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<float>(v)); }));
    case ValueType::kF64:
      return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, NumberOf<double>(v)); }));
    case ValueType::kFourCC: return PropertyData::FromBytes(Pack(value, [](auto* o, const json& v) { Append(o, FourCCOf(v)); }));
    case ValueType::kBytes:
      if (IsBytesObject(value)) return PropertyData::FromBytes(FromHex(value["bytes"].get<std::string>()));
      // A bare hex string gets here only when the step names the type, since InferValueType makes
      // a framework string of any string.
      if (value.is_string()) return PropertyData::FromBytes(FromHex(value.get<std::string>()));
      throw std::invalid_argument("bytes are given as {\"bytes\": \"hex\"} or a hex string");
    case ValueType::kFormat:
      // An array of formats becomes records laid end to end, 80 bytes for two; a single object
      // becomes one record.
      return PropertyData::FromBytes(value.is_array() ? Pack(value, [](auto* o, const json& v) {
        const std::vector<uint8_t> one = EncodeFormat(v);
        o->insert(o->end(), one.begin(), one.end());
      })
                                                      : EncodeFormat(value));
    // JsonToFramework returns a reference the caller owns, and FromObject takes it over, so
    // nothing is released here.
    case ValueType::kFramework: return PropertyData::FromObject(JsonToFramework(value));
  }
  throw std::invalid_argument("unknown value type");
}

// Framework values skip DecodeValue, because it would release the reference that data's destructor
// releases as well.
json ValueAsRead(const json& value, ValueType type) {
  const PropertyData data = EncodeValue(value, type);
  const std::vector<uint8_t>& bytes = data.Bytes();
  // The data keeps its reference: borrowed here, not handed over.
  if (type == ValueType::kFramework) return FrameworkToJson(Read<QBTypeRef>(bytes.data()));
  // DecodeValue refuses a format of no bytes, yet an empty array of formats encodes to just that,
  // so it is answered here. The number types decode no bytes to an empty array by themselves.
  if (type == ValueType::kFormat && bytes.empty()) return json::array();
  return DecodeValue(bytes, type);
}

std::string TypedValueText(const std::vector<uint8_t>& bytes, ValueType type) {
  using Kind = corvail::PropertyValue::Kind;
  // width is the size of one number in bytes and has to agree with the type's size in EncodeValue.
  const auto numbers = [&bytes](Kind kind, uint8_t width) {
    return corvail::PropertyValue::Numbers(kind, width, bytes).Describe();
  };
  switch (type) {
    case ValueType::kU8:
      return numbers(Kind::kUnsigned, 1);
    case ValueType::kU16:
      return numbers(Kind::kUnsigned, 2);
    case ValueType::kU32:
    case ValueType::kFourCC:
      return numbers(Kind::kUnsigned, 4);
    case ValueType::kU64:
      return numbers(Kind::kUnsigned, 8);
    case ValueType::kI8:
      return numbers(Kind::kSigned, 1);
    case ValueType::kI16:
      return numbers(Kind::kSigned, 2);
    case ValueType::kI32:
      return numbers(Kind::kSigned, 4);
    case ValueType::kI64:
      return numbers(Kind::kSigned, 8);
    case ValueType::kF32:
      return numbers(Kind::kFloat, 4);
    case ValueType::kF64:
      return numbers(Kind::kFloat, 8);
    case ValueType::kBytes:
      // Read as bytes by the step's word: four of them are no code or number here.
      return corvail::PropertyValue::Bytes(bytes).DescribeBytes();
    case ValueType::kFormat: {
      // Bytes that are not whole records print as the bytes they are.
      const bool whole = !bytes.empty() && bytes.size() % kFormatSize == 0;
      if (whole) return tellix::PrintedJson(DecodeValue(bytes, type));
      break;
    }
    case ValueType::kFramework: {
      // The size is checked before the read, and a wrong size or a null reference leaves the
      // switch to be printed as plain bytes. Nothing is released, unlike in DecodeValue.
      const QBTypeRef object = bytes.size() == sizeof(QBTypeRef) ? Read<QBTypeRef>(bytes.data()) : nullptr;
      if (object != nullptr) return corvail::PropertyValue::Object(object).Describe();
      break;
    }
  }
  return corvail::PropertyValue::Bytes(bytes).Describe();
}

// Codes pass through the number and back to text, so a code with an unprintable byte takes its 0x
// form: "ab", the byte 1 and "c" become "0x61620163". Numbers and strings of other lengths are
// returned unchanged.
json CodesAsDecoded(const json& codes) {
  const auto decoded = [](const json& code) {
    return code.is_string() && code.get_ref<const std::string&>().size() == 4
               ? json(corvail::FourCCText(FourCCOf(code)))
               : code;
  };
  if (!codes.is_array()) return decoded(codes);
  json out = json::array();
  for (const json& code : codes) out.push_back(decoded(code));
  return out;
}

json DecodeValue(const std::vector<uint8_t>& bytes, ValueType type) {
  switch (type) {
    case ValueType::kU8: return DecodeNumbers<uint8_t>(bytes);
    case ValueType::kU16: return DecodeNumbers<uint16_t>(bytes);
    case ValueType::kU32: return DecodeNumbers<uint32_t>(bytes);
    case ValueType::kU64: return DecodeNumbers<uint64_t>(bytes);
    case ValueType::kI8: return DecodeNumbers<int8_t>(bytes);
    case ValueType::kI16: return DecodeNumbers<int16_t>(bytes);
    case ValueType::kI32: return DecodeNumbers<int32_t>(bytes);
    case ValueType::kI64: return DecodeNumbers<int64_t>(bytes);
    case ValueType::kF32: return DecodeNumbers<float>(bytes);
    case ValueType::kF64: return DecodeNumbers<double>(bytes);
    case ValueType::kFourCC: {
      // Decoded as u32 first, which brings the size check and the bare single value along; the
      // numbers are then replaced by their text, in place for an array.
      json codes = DecodeNumbers<uint32_t>(bytes);
      if (!codes.is_array()) return corvail::FourCCText(codes.get<uint32_t>());
      for (json& c : codes) c = corvail::FourCCText(c.get<uint32_t>());
      return codes;
    }
    case ValueType::kBytes: return json{{"bytes", ToHex(bytes.data(), bytes.size())}};
    case ValueType::kFormat: {
      // Needs at least one whole record. 40 bytes give one object, 80 an array of two, and 0 or 50
      // are refused.
      if (bytes.empty() || bytes.size() % kFormatSize != 0) {
        throw std::invalid_argument(std::to_string(bytes.size()) + " bytes are not stream format records");
      }
      json out = json::array();
      for (size_t i = 0; i < bytes.size(); i += kFormatSize) out.push_back(DecodeFormat(bytes.data() + i));
      return out.size() == 1 ? out[0] : out;
    }
    case ValueType::kFramework: {
      if (bytes.size() != sizeof(QBTypeRef)) {
        throw std::invalid_argument(std::to_string(bytes.size()) + " bytes are not a framework object reference");
      }
      const QBTypeRef object = Read<QBTypeRef>(bytes.data());
      // Converted before the release, which may free the object. The bytes still hold the old
      // pointer afterwards, so the same bytes must not be decoded a second time.
      json out = FrameworkToJson(object);
      QBRelease(object);
      return out;
    }
  }
  throw std::invalid_argument("unknown value type");
}

QBTypeRef JsonToFramework(const json& value) {
  if (value.is_null()) throw std::invalid_argument("null has no framework form");
  // The two booleans are shared constants; the retain gives the caller a reference to release, as
  // with the objects created below.
  if (value.is_boolean()) return QBRetain(value.get<bool>() ? kQBBooleanTrue : kQBBooleanFalse);
  if (value.is_number_float()) {
    const double d = value.get<double>();
    return QBNumberCreate(nullptr, kQBNumberFloat64Type, &d);
  }
  if (value.is_number_integer()) {
    // Framework numbers are made from signed 64-bit values here, so 2^63 - 1 is the largest
    // accepted; a larger one would turn negative in the conversion below.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw std::invalid_argument(value.dump() + " is too large for a framework number");
    }
    const int64_t n = value.get<int64_t>();
    // The smaller type is used whenever the value fits: 5 becomes a 32-bit number, 3000000000 a
    // 64-bit one.
    if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
      const int32_t small = static_cast<int32_t>(n);
      return QBNumberCreate(nullptr, kQBNumberSInt32Type, &small);
    }
    return QBNumberCreate(nullptr, kQBNumberSInt64Type, &n);
  }
  if (value.is_string()) {
    return QBStringCreateWithCString(nullptr, value.get_ref<const std::string&>().c_str(), kQBStringEncodingUTF8);
  }
  // Must come before the dictionary code at the end, which would otherwise take this object as a
  // dictionary with the key "bytes".
  if (IsBytesObject(value)) {
    const std::vector<uint8_t> raw = FromHex(value["bytes"].get<std::string>());
    return QBDataCreate(nullptr, raw.data(), static_cast<QBIndex>(raw.size()));
  }
  if (value.is_array()) {
    QBMutableArrayRef array = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
    try {
      for (const json& element : value) {
        QBTypeRef e = JsonToFramework(element);
        QBArrayAppendValue(array, e);
        // The array holds its own reference through its callbacks, so the one from JsonToFramework
        // is dropped here.
        QBRelease(e);
      }
    } catch (...) {
      // An element can be refused at any depth, as the null in [1, [null]]. Each level releases
      // its own unfinished container and passes the exception on.
      QBRelease(array);
      throw;
    }
    return array;
  }
  QBMutableDictionaryRef dict =
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  try {
    for (const auto& item : value.items()) {
      // The value is converted before the key is created, so if the conversion throws there is no
      // key to release.
      QBTypeRef v = JsonToFramework(item.value());
      QBStringRef k = QBStringCreateWithCString(nullptr, item.key().c_str(), kQBStringEncodingUTF8);
      QBDictionarySetValue(dict, k, v);
      QBRelease(k);
      QBRelease(v);
    }
  } catch (...) {
    QBRelease(dict);
    throw;
  }
  return dict;
}

namespace {

std::string StringOf(QBStringRef s) {
  const char* p = QBStringGetCStringPtr(s, kQBStringEncodingUTF8);
  return p != nullptr ? std::string(p) : std::string();
}

std::string DescriptionOf(QBTypeRef object) {
  QBStringRef d = QBCopyDescription(object);
  // The text is copied out before the description it comes from is released.
  std::string text = StringOf(d);
  QBRelease(d);
  return text;
}

}  // namespace

// Borrows the object and walks arrays and dictionaries recursively. A null reference becomes JSON
// null, which JsonToFramework would not take back.
json FrameworkToJson(QBTypeRef object) {
  if (object == nullptr) return nullptr;
  const QBTypeID type = QBGetTypeID(object);
  if (type == QBStringGetTypeID()) return StringOf(static_cast<QBStringRef>(object));
  if (type == QBBooleanGetTypeID()) return QBBooleanGetValue(static_cast<QBBooleanRef>(object));
  if (type == QBNumberGetTypeID()) {
    const QBNumberRef n = static_cast<QBNumberRef>(object);
    if (QBNumberIsFloatType(n)) {
      double d = 0;
      QBNumberGetValue(n, kQBNumberFloat64Type, &d);
      return d;
    }
    int64_t i = 0;
    QBNumberGetValue(n, kQBNumberSInt64Type, &i);
    return i;
  }
  if (type == QBDataGetTypeID()) {
    const QBDataRef d = static_cast<QBDataRef>(object);
    return json{{"bytes", ToHex(QBDataGetBytePtr(d), static_cast<size_t>(QBDataGetLength(d)))}};
  }
  if (type == QBArrayGetTypeID()) {
    const QBArrayRef a = static_cast<QBArrayRef>(object);
    json out = json::array();
    for (QBIndex i = 0; i < QBArrayGetCount(a); ++i) out.push_back(FrameworkToJson(QBArrayGetValueAtIndex(a, i)));
    return out;
  }
  if (type == QBDictionaryGetTypeID()) {
    const QBDictionaryRef d = static_cast<QBDictionaryRef>(object);
    const QBIndex count = QBDictionaryGetCount(d);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    if (count > 0) QBDictionaryGetKeysAndValues(d, keys.data(), values.data());
    json out = json::object();
    for (size_t i = 0; i < keys.size(); ++i) {
      // JSON keys are strings, so any other key is named by its description. If two keys come out
      // as the same text, the one listed later replaces the earlier.
      const bool stringKey = QBGetTypeID(keys[i]) == QBStringGetTypeID();
      const std::string key = stringKey ? StringOf(static_cast<QBStringRef>(keys[i])) : DescriptionOf(keys[i]);
      out[key] = FrameworkToJson(values[i]);
    }
    return out;
  }
  // A type without a JSON counterpart is given as its description, so converting that back yields
  // a string, not the object.
  return DescriptionOf(object);
}

bool ValuesMatch(const json& actual, const json& expected) {
  if (actual.is_number() && expected.is_number()) {
    // Two integers are compared exactly; as doubles, large neighbours above 2^53 could look equal.
    if (actual.is_number_integer() && expected.is_number_integer()) return actual == expected;
    const double a = actual.get<double>();
    const double e = expected.get<double>();
    // The scale is never below 1, so near zero the tolerance is an absolute 1e-6. Around 48000 it
    // is about 0.048: 48000.04 matches and 48000.1 does not.
    return std::fabs(a - e) <= 1e-6 * std::max({1.0, std::fabs(a), std::fabs(e)});
  }
  // Compared as decoded bytes, so "01 0A" equals "010a". Malformed hex on either side is a
  // mismatch here, not an exception.
  if (IsBytesObject(actual) && IsBytesObject(expected)) {
    try {
      return FromHex(actual["bytes"].get<std::string>()) == FromHex(expected["bytes"].get<std::string>());
    } catch (const std::invalid_argument&) {
      return false;
    }
  }
  // Works one way: a true that was read matches an expected 1, but a 1 that was read does not
  // match an expected true, which the type check below rejects.
  if (actual.is_boolean() && expected.is_number_integer()) return ValuesMatch(json(actual.get<bool>() ? 1 : 0), expected);
  // Numbers have to be settled before this point, since the JSON library counts signed, unsigned
  // and fractional numbers as different types.
  if (actual.type() != expected.type()) return false;
  if (actual.is_array()) {
    if (actual.size() != expected.size()) return false;
    for (size_t i = 0; i < actual.size(); ++i) {
      if (!ValuesMatch(actual[i], expected[i])) return false;
    }
    return true;
  }
  if (actual.is_object()) {
    // With equal sizes, finding each expected key is enough to show that actual has no extra ones.
    if (actual.size() != expected.size()) return false;
    for (const auto& item : expected.items()) {
      const auto found = actual.find(item.key());
      if (found == actual.end() || !ValuesMatch(*found, item.value())) return false;
    }
    return true;
  }
  return actual == expected;
}

std::string ToHex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // The high half goes first, the order FromHex reads: 0x1f gives "1f".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  // The first digit of a pair waits here, and -1 means none is waiting. Separators do not end a
  // pair, so "1 f" is the same byte as "1f".
  int high = -1;
  for (char c : hex) {
    if (c == ' ' || c == ':' || c == '\t' || c == '\n') continue;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      throw std::invalid_argument(std::string("'") + c + "' is not a hex digit");
    }
    if (high < 0) {
      high = digit;
    } else {
      // For "1f" this is 1 << 4 | 15 = 31.
      out.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  // A digit still waiting means an odd count, as in "abc". An empty string is accepted and gives
  // no bytes.
  if (high >= 0) throw std::invalid_argument("hex bytes need an even number of digits");
  return out;
}

}  // namespace orvexhost
