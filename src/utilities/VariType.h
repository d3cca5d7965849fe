// The tagged variant value that carries the routing model's property values, and its text forms.
// No lock: a value is used by one thread at a time. Values of the framework kinds share objects
// whose reference counts are atomic. Not for IO threads (copies allocate, getters may log).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "fennick/QBBase.h"

namespace ox {

// The tag numbers are part of the value's printed and logged form.
enum VariTypeTag : uint32_t {
  kVariTypeBool = 0,
  kVariTypeSInt8 = 1,
  kVariTypeSInt16 = 2,
  kVariTypeSInt32 = 3,
  kVariTypeSInt64 = 4,
  kVariTypeUInt8 = 5,
  kVariTypeUInt16 = 6,
  kVariTypeUInt32 = 7,
  kVariTypeUInt64 = 8,
  kVariTypeFloat32 = 9,
  kVariTypeFloat64 = 10,
  kVariTypePointer = 11,
  kVariTypeQBObject = 12,
  kVariTypeQBDictionary = 13,
  kVariTypeQBString = 14,
  kVariTypeMap = 15,
  kVariTypeList = 16,
  kVariTypePair = 17,
  kVariTypeMapGenerator = 18,
};

class VariType;
struct VariTypePair;
std::string VariTypeToString(const VariType& value);
using VariTypeMap = std::unordered_map<uint32_t, VariType>;
using VariTypeList = std::list<VariType>;
using VariTypeMapGenerator = std::function<VariTypeMap()>;

class VariType {
 public:
  VariType(bool value) noexcept : mTag(kVariTypeBool) { mPayload.b = value; }
  VariType(int8_t value) noexcept : mTag(kVariTypeSInt8) { mPayload.s8 = value; }
  VariType(int16_t value) noexcept : mTag(kVariTypeSInt16) { mPayload.s16 = value; }
  VariType(int32_t value) noexcept : mTag(kVariTypeSInt32) { mPayload.s32 = value; }
  VariType(int64_t value) noexcept : mTag(kVariTypeSInt64) { mPayload.s64 = value; }
  VariType(uint8_t value) noexcept : mTag(kVariTypeUInt8) { mPayload.u8 = value; }
  VariType(uint16_t value) noexcept : mTag(kVariTypeUInt16) { mPayload.u16 = value; }
  VariType(uint32_t value) noexcept : mTag(kVariTypeUInt32) { mPayload.u32 = value; }
  VariType(uint64_t value) noexcept : mTag(kVariTypeUInt64) { mPayload.u64 = value; }
  VariType(float value) noexcept : mTag(kVariTypeFloat32) { mPayload.f32 = value; }
  VariType(double value) noexcept : mTag(kVariTypeFloat64) { mPayload.f64 = value; }
  VariType(void* pointer) noexcept : mTag(kVariTypePointer) { mPayload.pointer = pointer; }
  // Framework references are retained; the caller keeps its own reference.
  VariType(QBDictionaryRef dictionary) noexcept;
  VariType(QBStringRef string) noexcept;
  // A new framework string from UTF-8 text; "Could not construct" when the text is not UTF-8.
  VariType(const char* text);
  VariType(const std::string& text);
  VariType(const VariTypeMap& map);
  VariType(const VariTypeList& list);
  VariType(const VariTypePair& pair);
  VariType(const VariTypeMapGenerator& generator);
  // Any other const pointer (an array, a generic object) would silently become a boolean.
  template <class T, std::enable_if_t<std::is_const<T>::value, int> = 0>
  VariType(T* pointer) = delete;

  // A framework object of any type, retained.
  static VariType MakeQBObject(QBTypeRef object) noexcept;

  VariType(const VariType& other);
  // The source is copied before the target's old payload goes, so a value may be assigned
  // one of its own elements.
  VariType& operator=(const VariType& other);
  ~VariType();

  uint32_t GetType() const noexcept { return mTag; }

  // Each getter accepts its one tag; any other logs "Bad cast (type is %d)" and throws
  // std::bad_cast. Framework objects are not retained for the caller.
  bool GetBool() const;
  int32_t GetSInt32() const;
  uint32_t GetUInt32() const;
  float GetFloat32() const;
  double GetFloat64() const;
  void* GetPointer() const;
  QBDictionaryRef GetQBDictionary() const;
  QBStringRef GetQBString() const;
  VariTypeMap& GetMap();
  const VariTypeMap& GetMap() const;
  VariTypeList& GetList();
  const VariTypeList& GetList() const;
  VariTypePair& GetPair();
  const VariTypePair& GetPair() const;
  VariTypeMapGenerator& GetMapGenerator();
  const VariTypeMapGenerator& GetMapGenerator() const;

  // Same tag and equal payload, recursively; NaN is unequal to itself, generators by identity.
  bool operator==(const VariType& other) const;
  bool operator!=(const VariType& other) const { return !(*this == other); }

 private:
  // Prints the kinds that have no typed getter.
  friend std::string VariTypeToString(const VariType& value);

  union Payload {
    bool b;
    int8_t s8;
    int16_t s16;
    int32_t s32;
    int64_t s64;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    float f32;
    double f64;
    void* pointer;
    QBTypeRef object;
    VariTypeMap* map;
    VariTypeList* list;
    VariTypePair* pair;
    VariTypeMapGenerator* generator;
  };

  explicit VariType(uint32_t tag, Payload payload) noexcept : mTag(tag), mPayload(payload) {}
  void Release() noexcept;
  [[noreturn]] void ThrowBadCast() const;
  void Require(uint32_t tag) const {
    if (mTag != tag) ThrowBadCast();
  }

  uint32_t mTag;
  Payload mPayload;
};

struct VariTypePair {
  VariTypePair(const VariType& inFirst, const VariType& inSecond) : first(inFirst), second(inSecond) {}
  bool operator==(const VariTypePair& other) const { return first == other.first && second == other.second; }
  VariType first;
  VariType second;
};

// Text forms. One string for a scalar value; tags without one (12, 15, 16, 17, unknown) log at
// information level and give "".
std::string VariTypeToString(const VariType& value);
// Indented lines for any value; containers print their elements.
std::vector<std::string> VariTypeToLines(const VariType& value, const std::string& indent);
std::vector<std::string> VariTypeMapEntriesToLines(const VariTypeMap& map, const std::string& indent);
std::vector<std::string> VariTypeDescription(const VariTypeMap& map);

}  // namespace ox
