// Internal: the object model behind the QB... calls. Not a public header.
// Reference counts are atomic; everything else about an object is guarded by its user (one thread
// at a time for mutable objects) unless the type says otherwise.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBBase.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"

namespace fennick {

enum TypeIDs : QBTypeID {
  kTypeIDNotAType = 0,
  kTypeIDString = 7,
  kTypeIDNumber,
  kTypeIDBoolean,
  kTypeIDData,
  kTypeIDArray,
  kTypeIDDictionary,
  kTypeIDUUID,
  kTypeIDDate,
  kTypeIDTimeZone,
  kTypeIDLocale,
  kTypeIDNumberFormatter,
  kTypeIDRunLoop,
  kTypeIDRunLoopSource,
  kTypeIDBundle,
  kTypeIDNotificationCenter,
  kTypeIDReadStream,
  kTypeIDWriteStream,
};

struct ImmortalTag {};

struct Object {
  explicit Object(QBTypeID type);
  // Constant-initialised constants (booleans): usable during other units' static initialisation.
  constexpr Object(QBTypeID type, ImmortalTag) : typeID(type), refCount(1), immortal(true) {}
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  virtual bool Equal(const Object& other) const { return this == &other; }
  virtual QBHashCode Hash() const { return static_cast<QBHashCode>(reinterpret_cast<uintptr_t>(this) >> 4); }
  virtual std::string Describe() const;

  // Constants live for the process and are not counted as live objects.
  void MakeImmortal();

  const QBTypeID typeID;
  std::atomic<long> refCount{1};
  std::atomic<bool> immortal{false};
};

inline const Object* AsObject(QBTypeRef ref) { return static_cast<const Object*>(ref); }

// The object as T when it has that type, else null (null-safe).
template <class T>
const T* As(QBTypeRef ref, QBTypeID type) {
  if (!ref) return nullptr;
  const Object* o = AsObject(ref);
  return o->typeID == type ? static_cast<const T*>(o) : nullptr;
}
template <class T>
T* AsMutable(QBTypeRef ref, QBTypeID type) {
  return const_cast<T*>(As<T>(ref, type));
}

std::string TypeName(QBTypeID type);
std::string DescribeRef(QBTypeRef ref);  // description text of any object ("(null)" for null)

// Strings (String.cpp).
QBStringRef MakeString(std::string utf8);  // +1; the text must be valid UTF-8
std::string StringText(QBStringRef string);  // "" for null or a non-string
bool ValidUTF8(const char* bytes, size_t length);
std::u16string UTF8ToUTF16(const std::string& utf8);
std::string UTF16ToUTF8(const UniChar* chars, size_t count);
void AppendUTF8(std::string& out, uint32_t codePoint);
std::string FormatString(const std::string& format, va_list* args);

// Hashing helpers shared by several types.
QBHashCode HashBytes(const void* bytes, size_t length);
QBHashCode HashDouble(double value);

}  // namespace fennick

// The opaque structs of the public headers.
struct QBOpaqueString : fennick::Object {
  QBOpaqueString() : Object(fennick::kTypeIDString) {}
  bool Equal(const Object& other) const override;
  QBHashCode Hash() const override;
  std::string Describe() const override { return text; }
  void SetText(std::string t);

  std::string text;  // UTF-8
  QBIndex length16 = 0;
  bool allASCII = true;
  bool isMutable = false;
};

struct QBOpaqueNumber : fennick::Object {
  QBOpaqueNumber() : Object(fennick::kTypeIDNumber) {}
  bool Equal(const Object& other) const override;
  QBHashCode Hash() const override;
  std::string Describe() const override;
  bool IsFloat() const { return type == kQBNumberFloat32Type || type == kQBNumberFloat64Type; }

  QBNumberType type = kQBNumberSInt64Type;  // one of the sized kinds 1..6
  int64_t i = 0;
  double d = 0;
};

struct QBOpaqueBoolean : fennick::Object {
  constexpr explicit QBOpaqueBoolean(bool v) : Object(fennick::kTypeIDBoolean, fennick::ImmortalTag{}), value(v) {}
  QBHashCode Hash() const override { return value ? 1 : 0; }
  std::string Describe() const override { return value ? "true" : "false"; }
  const bool value;
};

struct QBOpaqueData : fennick::Object {
  QBOpaqueData() : Object(fennick::kTypeIDData) {}
  ~QBOpaqueData() override;
  bool Equal(const Object& other) const override;
  QBHashCode Hash() const override;
  std::string Describe() const override;
  const uint8_t* Bytes() const { return external ? external : bytes.data(); }
  size_t Length() const { return external ? externalLength : bytes.size(); }

  std::vector<uint8_t> bytes;
  const uint8_t* external = nullptr;  // no-copy data
  size_t externalLength = 0;
  bool freeExternal = false;
  bool isMutable = false;
};

struct QBOpaqueArray : fennick::Object {
  QBOpaqueArray() : Object(fennick::kTypeIDArray) {}
  ~QBOpaqueArray() override;
  bool Equal(const Object& other) const override;
  QBHashCode Hash() const override { return static_cast<QBHashCode>(values.size()); }
  std::string Describe() const override;
  const void* Retain(const void* v) const;
  void ReleaseValue(const void* v) const;
  bool ValuesEqual(const void* a, const void* b) const;

  QBArrayCallBacks callBacks{};
  std::vector<const void*> values;
  bool isMutable = false;
};

struct QBOpaqueDictionary : fennick::Object {
  QBOpaqueDictionary() : Object(fennick::kTypeIDDictionary) {}
  ~QBOpaqueDictionary() override;
  bool Equal(const Object& other) const override;
  QBHashCode Hash() const override { return static_cast<QBHashCode>(keys.size()); }
  std::string Describe() const override;

  QBIndex Find(const void* key) const;  // index into keys/values, or -1
  void Set(const void* key, const void* value);  // add or replace
  void RemoveAt(size_t index);
  void Clear();
  void RebuildIndex();
  QBHashCode KeyHash(const void* key) const;
  bool KeysEqual(const void* a, const void* b) const;
  bool ValuesEqual(const void* a, const void* b) const;

  QBDictionaryKeyCallBacks keyCallBacks{};
  QBDictionaryValueCallBacks valueCallBacks{};
  std::vector<const void*> keys;
  std::vector<const void*> values;
  std::unordered_multimap<QBHashCode, uint32_t> index;  // key hash -> entry; rebuilt on removal
  bool isMutable = false;
};
