// Property values written in scenarios as JSON, turned into property data and back.
// Called on the main thread only (the scenario runner); no shared state, no locks.
//
// Value types ("type" of a step):
//   u8 u16 u32 u64 i8 i16 i32 i64 f32 f64  a number, or an array of numbers packed one after another
//   fourcc                                  a four-character string (or an array of them) as u32;
//                                           read back in the code's printed form: its characters,
//                                           or 0x and eight hex digits for a code with a byte that
//                                           is not printable (corvail::FourCCText)
//   bytes                                   {"bytes": "hex"} or a hex string: raw bytes
//   format                                  a stream format record, given as an object of the
//                                           product profile's format fields (formatID, flags,
//                                           bytesPerPacket, framesPerPacket, bytesPerFrame,
//                                           channels, bitsPerChannel, sampleRate)
//   qb                                      a framework object (string, number, boolean, data, array,
//                                           dictionary); the property data is the reference
// An integer type takes a JSON integer within its range (never a fraction, 1.0 neither) or a
// boolean; f32 any number that becomes a finite float and is 0 only when 0; f32 and f64 an integer
// as written only when they hold it exactly.
// Without a type: an integer is u32 (i32 when negative; u64 above 2^32 - 1, i64 below -2^31), a
// fractional number f64, a boolean u32, {"bytes": "hex"} raw bytes, any other string, array or
// object a framework object.
#pragma once

#include "fennick/QBBase.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace orvexhost {

enum class ValueType { kU8, kU16, kU32, kU64, kI8, kI16, kI32, kI64, kF32, kF64, kFourCC, kBytes, kFormat, kFramework };

// False for a name outside the list above.
bool ParseValueType(const std::string& name, ValueType* type);
const char* ValueTypeName(ValueType type);

// The type a value without "type" is written as (see above).
ValueType InferValueType(const nlohmann::json& value);

// The type a step writes a value in: the name its typeKey gives (std::invalid_argument for one
// outside the list), else the one the value infers.
ValueType StepValueType(const nlohmann::json& args, const char* typeKey, const nlohmann::json& value);

// Property data ready for a set call. Owns the framework object it refers to, if any.
class PropertyData {
 public:
  PropertyData() = default;
  ~PropertyData();
  PropertyData(PropertyData&& other) noexcept;
  PropertyData& operator=(PropertyData&& other) noexcept;
  PropertyData(const PropertyData&) = delete;
  PropertyData& operator=(const PropertyData&) = delete;

  const void* Data() const { return objectIsData_ ? object_ : bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  static PropertyData FromBytes(std::vector<uint8_t> bytes);
  // Takes over one reference to object.
  static PropertyData FromObject(QBTypeRef object);
  // The same, with the reference itself as the data (the size is still a reference's).
  static PropertyData ObjectAsData(QBTypeRef object);

 private:
  std::vector<uint8_t> bytes_;
  QBTypeRef object_ = nullptr;
  bool objectIsData_ = false;
};

// Throws std::invalid_argument saying what is wrong with the value for the type: for a number, or
// a value where a number or a code belongs, a tellix::JsonPathError placed where it stands in the
// value (its index, its format field), so that the reader of the file can print it as the file
// gives it.
PropertyData EncodeValue(const nlohmann::json& value, ValueType type);

// Bytes as a property get returned them, as JSON of the type. For kFramework the bytes hold one
// reference that the caller owns; it is released here.
nlohmann::json DecodeValue(const std::vector<uint8_t>& bytes, ValueType type);

// value as a read of type gives it back: written by EncodeValue, refused as it refuses, then read
// by DecodeValue, so that an expected value compares with one read (a code in its printed form, a
// format's fields not given as 0, a hex string as {"bytes": "hex"}, true as 1).
nlohmann::json ValueAsRead(const nlohmann::json& value, ValueType type);

// Bytes of a type as a line shows a value, each kind apart from the others: in the dump's form of
// a value of its kind (corvail::PropertyValue::Describe: "48000 (f64)", "1651274862 'bltn'",
// "2 bytes: 01 02", "(1, 2)", "{ \"a\" = <0102>; }"), a fourcc as the u32 it is; a format as its
// fields, {"sampleRate":48000,...}, which no other kind prints as. For kFramework the bytes hold a
// reference, borrowed.
std::string TypedValueText(const std::vector<uint8_t>& bytes, ValueType type);

// Four-character strings given for codes (one, or an array of them), each as DecodeValue reads
// that code back, so that an expected code compares with one read; any other value as it is.
nlohmann::json CodesAsDecoded(const nlohmann::json& codes);

// Framework objects <-> JSON. JsonToFramework returns +1 (throws std::invalid_argument for null);
// FrameworkToJson borrows.
QBTypeRef JsonToFramework(const nlohmann::json& value);
nlohmann::json FrameworkToJson(QBTypeRef object);

// Equality of a value read back with an expected one: numbers within a relative 1e-6 (values
// stored as f32 read back inexactly), hex case ignored, everything else exact.
bool ValuesMatch(const nlohmann::json& actual, const nlohmann::json& expected);

std::string ToHex(const uint8_t* bytes, size_t size);
// Accepts upper and lower case, ignores blanks and colons; throws std::invalid_argument.
std::vector<uint8_t> FromHex(const std::string& hex);

}  // namespace orvexhost
