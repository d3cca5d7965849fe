// Small wrappers of framework values: the value wrappers with an owned flag (and a mutable flag
// for dictionaries and arrays), the preference helpers, and the holders that always own.
// No locks: a wrapper is used by one thread at a time; framework reference counts are atomic.
// Not for IO threads (creation and failure logs allocate).
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBBase.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "utilities/Option.h"
#include "utilities/TolvaneQB.h"

namespace ox {

// Ownership rule of the value wrappers: an owned wrapper holds one retain of its object and
// releases it when destroyed or when it lets go of the object; an unowned one only points at
// an object somebody else keeps alive. The constructors take over the caller's retain when
// `owned` is set.
template <class Raw>
class VLQBValue {
 public:
  explicit VLQBValue(Raw object = nullptr, bool owned = true) noexcept : mObject(object), mOwned(owned) {}
  VLQBValue(const VLQBValue& other) noexcept : mObject(other.mObject), mOwned(other.mOwned) {
    if (mOwned) QBRetain(mObject);
  }
  VLQBValue& operator=(const VLQBValue& other) noexcept {
    if (mObject == other.mObject) return *this;
    Let();
    mObject = other.mObject;
    mOwned = other.mOwned;
    if (mOwned) QBRetain(mObject);
    return *this;
  }
  ~VLQBValue() { Let(); }

  Raw Get() const noexcept { return mObject; }
  bool IsOwned() const noexcept { return mOwned; }

 protected:
  void Let() noexcept {
    if (mOwned && mObject != nullptr) QBRelease(mObject);
    mObject = nullptr;
  }

  Raw mObject;
  bool mOwned;
};

class VLQBString : public VLQBValue<QBStringRef> {
 public:
  using VLQBValue::VLQBValue;
  // Ends up owning the reference, with exactly one retain of it.
  VLQBString& Assign(QBStringRef string);
};

class VLQBNumber : public VLQBValue<QBNumberRef> {
 public:
  using VLQBValue::VLQBValue;
};

class VLQBBoolean : public VLQBValue<QBBooleanRef> {
 public:
  using VLQBValue::VLQBValue;
};

class VLQBArray;

// The dictionary and array wrappers: the ownership rule above, and whether the object may be
// changed through the wrapper.
template <class Raw>
class VLQBCollection {
 public:
  VLQBCollection(Raw object, bool owned, bool isMutable) noexcept
      : mObject(object), mOwned(owned), mMutable(isMutable) {}
  VLQBCollection(const VLQBCollection& other) noexcept
      : mObject(other.mObject), mOwned(other.mOwned), mMutable(other.mMutable) {
    if (mOwned) QBRetain(mObject);
  }
  VLQBCollection& operator=(const VLQBCollection& other) noexcept {
    if (this == &other) return *this;
    if (other.mOwned) QBRetain(other.mObject);
    Release();
    mObject = other.mObject;
    mOwned = other.mOwned;
    mMutable = other.mMutable;
    return *this;
  }
  ~VLQBCollection() { Release(); }

  Raw Get() const noexcept { return mObject; }
  bool IsOwned() const noexcept { return mOwned; }
  bool IsMutable() const noexcept { return mMutable; }

 protected:
  void Release() noexcept {
    if (mOwned && mObject != nullptr) QBRelease(mObject);
  }

  Raw mObject;
  bool mOwned;
  bool mMutable;
};

class VLQBDictionary : public VLQBCollection<QBDictionaryRef> {
 public:
  explicit VLQBDictionary(QBDictionaryRef dictionary = nullptr, bool owned = true, bool isMutable = false) noexcept
      : VLQBCollection(dictionary, owned, isMutable) {}

  static VLQBDictionary CreateMutable();

  // Change content only on a present, mutable dictionary.
  void AddUInt32(QBStringRef key, uint32_t value);
  void AddFloat32(QBStringRef key, float value);
  void AddFloat64(QBStringRef key, double value);
  void AddBool(QBStringRef key, bool value);
  void AddCString(QBStringRef key, const char* value);

  static bool GetUInt32(QBDictionaryRef dictionary, QBStringRef key, uint32_t& outValue);
  static bool GetFloat32(QBDictionaryRef dictionary, QBStringRef key, float& outValue);
  static bool GetString(QBDictionaryRef dictionary, QBStringRef key, QBStringRef& outValue);
  static bool GetArray(QBDictionaryRef dictionary, QBStringRef key, QBArrayRef& outValue);
  static void GetArray(const VLQBDictionary& dictionary, QBStringRef key, VLQBArray& outArray);
  static bool GetBool(QBDictionaryRef dictionary, QBStringRef key, bool& outValue);

 private:
  void SetValue(QBStringRef key, QBTypeRef value);
};

class VLQBArray : public VLQBCollection<QBArrayRef> {
 public:
  explicit VLQBArray(QBArrayRef array = nullptr, bool owned = true, bool isMutable = false) noexcept
      : VLQBCollection(array, owned, isMutable) {}

  void AppendUInt32(uint32_t value);
  bool GetValueAtIndex(uint32_t index, QBTypeRef& outValue) const;
  bool GetUInt32(uint32_t index, uint32_t& outValue) const;
  bool GetDictionary(uint32_t index, QBDictionaryRef& outValue) const;
  void GetFloat32(uint32_t index, float& outValue) const;
  // Replaces the array (retained when owned); the result is never mutable.
  VLQBArray& SetArray(QBArrayRef array);
  // std::runtime_error at the first element that is not a number.
  std::vector<uint32_t> ToUInt32Vector() const;

  static VLQBArray FromUInt32Set(const std::set<uint32_t>& values);
  static VLQBArray FromUInt32Vector(const std::vector<uint32_t>& values);
};

// The preferences of any application, any user and the current host.
class VLQBPreferences {
 public:
  static QBArrayRef CopyArrayValue(QBStringRef key);            // +1 or null
  static QBDictionaryRef CopyDictionaryValue(QBStringRef key);  // +1 or null
  static void DeleteValue(QBStringRef key);
};

// Always owns its object (one retain).
class QBObjectHolder {
 public:
  explicit QBObjectHolder(QBTypeRef taken = nullptr) noexcept : mObject(taken) {}
  QBObjectHolder(const QBObjectHolder& other) noexcept : mObject(QBRetain(other.mObject)) {}
  QBObjectHolder& operator=(const QBObjectHolder& other) noexcept {
    Reset(QBRetain(other.mObject));
    return *this;
  }
  virtual ~QBObjectHolder() {
    if (mObject != nullptr) QBRelease(mObject);
  }

  QBTypeRef Get() const noexcept { return mObject; }
  // Takes a reference the caller already retained and releases the old one.
  void Reset(QBTypeRef taken) noexcept {
    QBTypeRef old = mObject;
    mObject = taken;
    if (old != nullptr) QBRelease(old);
  }

 protected:
  QBTypeRef mObject;
};

class QBDictionaryHolder : public QBObjectHolder {
 public:
  using QBObjectHolder::QBObjectHolder;
  QBDictionaryRef GetDictionary() const noexcept { return static_cast<QBDictionaryRef>(mObject); }
  bool HasKey(QBStringRef key) const;
};

class QBArrayHolder : public QBObjectHolder {
 public:
  using QBObjectHolder::QBObjectHolder;
  QBArrayRef GetArray() const noexcept { return static_cast<QBArrayRef>(mObject); }
  static QBArrayHolder FromDictionary(const QBDictionaryHolder& dictionary, QBStringRef key);
  QBIndex GetCount() const;
};

class QBDataHolder : public QBObjectHolder {
 public:
  using QBObjectHolder::QBObjectHolder;
  QBDataRef GetData() const noexcept { return static_cast<QBDataRef>(mObject); }
  // 0 and null when empty.
  uint32_t GetLength() const;
  const uint8_t* GetBytes() const;
};

class QBNumberHolder : public QBObjectHolder {
 public:
  using QBObjectHolder::QBObjectHolder;
  QBNumberRef GetNumber() const noexcept { return static_cast<QBNumberRef>(mObject); }
  static QBNumberHolder FromDictionary(const QBDictionaryHolder& dictionary, QBStringRef key);
  static QBNumberHolder FromArray(const QBArrayHolder& array, QBIndex index);
  // Read as numberType into a 32-bit slot that starts as the default; number types wider than
  // the slot answer the default.
  uint32_t GetValue(QBNumberType numberType, uint32_t defaultValue) const;
  float GetFloat32(QBNumberType numberType, float defaultValue) const;
};

// Two references, each retained.
class VLQBObjectPair {
 public:
  VLQBObjectPair(QBTypeRef first, QBTypeRef second) noexcept : mFirst(first, TL::QB::kRetain), mSecond(second, TL::QB::kRetain) {}
  QBTypeRef First() const noexcept { return mFirst.get(); }
  QBTypeRef Second() const noexcept { return mSecond.get(); }

 private:
  TL::QB::ObjectRef mFirst;
  TL::QB::ObjectRef mSecond;
};

struct QBStatusAndOptionalRef {
  int32_t mStatus = 0;
  Option<TL::QB::ObjectRef> mRef;
};

}  // namespace ox
