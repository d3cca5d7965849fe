// Owning references to framework objects that check the kind they hold, makers of framework
// objects and conversions to plain values, failing with runtime errors.
// References are single-owner values with no locks; framework reference counts are atomic, so
// references on different threads may share an object. Not for IO threads (most calls allocate).
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "fennick/QBArray.h"
#include "fennick/QBBase.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace Tolvane {
namespace QB {

std::runtime_error MakeConstructError();  // "Could not construct"
std::runtime_error MakeConvertError();    // "Could not convert"
std::runtime_error CouldNotFindItemError();  // "Could not find item"

// Selects the retaining constructor: the reference is borrowed and gets its own retain.
struct RetainTag {};
inline constexpr RetainTag kRetain{};

// Any framework object; owns one retain, released on destruction or replacement.
class ObjectRef {
 public:
  ObjectRef() noexcept = default;
  explicit ObjectRef(QBTypeRef taken) noexcept : mObject(taken) {}
  ObjectRef(QBTypeRef borrowed, RetainTag) noexcept : mObject(QBRetain(borrowed)) {}
  ObjectRef(const ObjectRef& other) noexcept : mObject(QBRetain(other.mObject)) {}
  ObjectRef(ObjectRef&& other) noexcept : mObject(other.mObject) { other.mObject = nullptr; }
  ObjectRef& operator=(const ObjectRef& other) noexcept {
    reset(QBRetain(other.mObject));
    return *this;
  }
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    if (this != &other) {
      QBTypeRef taken = other.mObject;
      other.mObject = nullptr;
      reset(taken);
    }
    return *this;
  }
  ~ObjectRef() { QBRelease(mObject); }

  QBTypeRef get() const noexcept { return mObject; }
  explicit operator bool() const noexcept { return mObject != nullptr; }
  // Gives the retain back to the caller.
  QBTypeRef release() noexcept {
    QBTypeRef object = mObject;
    mObject = nullptr;
    return object;
  }
  // Takes over a reference the caller already retained.
  void reset(QBTypeRef taken = nullptr) noexcept {
    QBTypeRef old = mObject;
    mObject = taken;
    QBRelease(old);
  }

 protected:
  QBTypeRef mObject = nullptr;
};

template <class Raw>
struct RefKind;
template <>
struct RefKind<QBStringRef> {
  static QBTypeID TypeID() { return QBStringGetTypeID(); }
};
template <>
struct RefKind<QBDictionaryRef> {
  static QBTypeID TypeID() { return QBDictionaryGetTypeID(); }
};
template <>
struct RefKind<QBArrayRef> {
  static QBTypeID TypeID() { return QBArrayGetTypeID(); }
};
template <>
struct RefKind<QBNumberRef> {
  static QBTypeID TypeID() { return QBNumberGetTypeID(); }
};
template <>
struct RefKind<QBDataRef> {
  static QBTypeID TypeID() { return QBDataGetTypeID(); }
};

// A reference that holds only objects of one kind (or null).
template <class Raw>
class TypedRef : public ObjectRef {
 public:
  TypedRef() noexcept = default;
  // Takes over the caller's retain; another kind is released and refused.
  explicit TypedRef(QBTypeRef taken) : ObjectRef(taken) {
    if (taken != nullptr && QBGetTypeID(taken) != RefKind<Raw>::TypeID()) {
      reset();
      throw MakeConstructError();
    }
  }
  // Retains a borrowed reference; another kind is refused before anything is retained.
  TypedRef(QBTypeRef borrowed, RetainTag) {
    if (borrowed != nullptr && QBGetTypeID(borrowed) != RefKind<Raw>::TypeID()) throw MakeConstructError();
    mObject = QBRetain(borrowed);
  }

  Raw get() const noexcept { return static_cast<Raw>(mObject); }
  Raw release() noexcept { return static_cast<Raw>(ObjectRef::release()); }
};

class StringRef : public TypedRef<QBStringRef> {
 public:
  using TypedRef::TypedRef;
};

class DictionaryRef : public TypedRef<QBDictionaryRef> {
 public:
  using TypedRef::TypedRef;
};

class NumberRef : public TypedRef<QBNumberRef> {
 public:
  using TypedRef::TypedRef;
};

class DataRef : public TypedRef<QBDataRef> {
 public:
  using TypedRef::TypedRef;
};

class ArrayRef : public TypedRef<QBArrayRef> {
 public:
  using TypedRef::TypedRef;
  // The element, retained; "Could not find item" for a null array, a bad index or a null element.
  ObjectRef at(QBIndex index) const;
  // The element as a reference of one kind; "Could not construct" for an element of another.
  template <class Ref>
  Ref at(QBIndex index) const {
    const ObjectRef element = at(index);
    return Ref(element.get(), kRetain);
  }
  QBIndex size() const { return QBArrayGetCount(get()); }
};

// Retaining constructor of a string reference from a borrowed one.
StringRef MakeStringRef(QBTypeRef borrowed);

// Key and value of the dictionary makers, both owned.
struct KeyValuePair {
  KeyValuePair(const char* key, QBTypeRef value);  // value retained; null stays null
  KeyValuePair(StringRef inKey, ObjectRef inValue) : key(std::move(inKey)), value(std::move(inValue)) {}
  StringRef key;
  ObjectRef value;
};

// Makers; every failure to create throws "Could not construct".
StringRef MakeString(const char* utf8);
StringRef make_StringRef(const char* utf8);
NumberRef MakeNumberFromFloat(float value);
NumberRef MakeNumberFromDouble(double value);
NumberRef MakeUInt32Number(uint32_t value);
KeyValuePair make_KeyValuePair(const std::string& key, const ObjectRef& value);
KeyValuePair make_KeyNumberPair(const char* key, uint32_t value);
KeyValuePair make_KeyStringPair(const char* key, const char* value);
KeyValuePair make_KeyArrayPair(const char* key, const std::vector<ObjectRef>& values);
KeyValuePair make_KeyUInt32ArrayPair(const char* key, const std::vector<uint32_t>& values);
KeyValuePair make_KeyUInt32ArrayArrayPair(const char* key, const std::vector<std::vector<uint32_t>>& values);
DictionaryRef MakeDictionary(const std::vector<KeyValuePair>& pairs);
DictionaryRef make_DictionaryRef(const std::vector<KeyValuePair>& pairs);  // refuses null keys and values
DictionaryRef MakeDictionary(const std::map<std::string, ObjectRef>& entries);
ArrayRef MakeArray(const std::vector<ObjectRef>& values);
ArrayRef make_ArrayRef(const std::vector<ObjectRef>& values);
ArrayRef MakeArrayFromValues(const std::vector<ObjectRef>& values);
ArrayRef MakeUInt32Array(const std::vector<uint32_t>& values);
// An array of number arrays, one per inner list, in order.
ArrayRef make_UInt32ArrayArray(const std::vector<std::vector<uint32_t>>& values);

// Conversions to plain values; the throwing ones fail with "Could not convert".
std::string CopyCString(QBStringRef string);
std::string StringToStdString(QBStringRef string);
std::string ConvertToStdString(QBTypeRef object);
boost::optional<std::string> convert_as_string(QBTypeRef object);
boost::optional<uint32_t> NumberToOptionalUInt32(QBTypeRef object);
boost::optional<int32_t> NumberToOptionalInt32(QBTypeRef object);
boost::optional<float> NumberToOptionalFloat32(QBTypeRef object);
int32_t ConvertToInt32(QBTypeRef object);
uint32_t convert_to_UInt32(QBTypeRef object);
boost::optional<bool> BooleanToOptionalBool(QBTypeRef object);
bool convert_to_bool(QBTypeRef object);
std::vector<float> ArrayToFloatVector(QBArrayRef array);
std::vector<float> convert_to_FloatVector(QBTypeRef object);

// Tolerant lookups: never throw.
boost::optional<bool> get_bool(QBDictionaryRef dictionary, const std::string& key);
QBTypeRef FindValue(QBDictionaryRef dictionary, const char* key);

}  // namespace QB
}  // namespace Tolvane

namespace TL = Tolvane;

namespace ox {

// Text of a string or empty text for null.
std::string QBStringToStdString(QBStringRef string);
// Copies at most *ioSize - 1 bytes of UTF-8 and a NUL, never splitting a character; *ioSize becomes
// the bytes written plus 1. Size 0 writes nothing; a null string writes empty text.
void QBStringCopyUTF8(QBStringRef string, char* buffer, size_t* ioSize);
// Borrowed value for a text key; null when anything is missing.
QBTypeRef GetDictionaryValueForKey(QBDictionaryRef dictionary, const std::string& key);

}  // namespace ox
