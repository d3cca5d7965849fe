/*
 * Reads, builds and owns framework values behind checks of their run-time type. Lookups go through
 * LookUp and IsKind, so a null dictionary, a missing key and a value of the wrong kind all end as
 * a plain failure instead of a bad cast. Values handed out as raw references by the getters are
 * not retained, while the holders and the preference copies carry a retain of their own. Unsigned
 * 32-bit numbers travel as signed ones with the same bits and are cast back on reading.
 */
#include "utilities/VLQBWrappers.h"

#include "fennick/QBPreferences.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Null matches no kind, so callers can pass a failed lookup straight in and cast after a true
// answer.
bool IsKind(QBTypeRef value, QBTypeID kind) { return value != nullptr && QBGetTypeID(value) == kind; }

// The value comes back without a retain of its own; a caller that keeps it beyond the dictionary's
// hold must retain it.
QBTypeRef LookUp(QBDictionaryRef dictionary, QBStringRef key) {
  if (dictionary == nullptr || key == nullptr) return nullptr;
  return QBDictionaryGetValue(dictionary, key);
}

QBNumberRef NumberOrNull(QBTypeRef value) {
  return IsKind(value, QBNumberGetTypeID()) ? static_cast<QBNumberRef>(value) : nullptr;
}

// Size of the C value a number type names (0 for an unknown type).
size_t NumberTypeSize(QBNumberType type) {
  // The holders compare this size with their 4-byte slot before letting the framework write into
  // it.
  switch (type) {
    case kQBNumberSInt8Type:
    case kQBNumberCharType:
      return 1;
    case kQBNumberSInt16Type:
    case kQBNumberShortType:
      return 2;
    case kQBNumberSInt32Type:
    case kQBNumberIntType:
    case kQBNumberFloat32Type:
    case kQBNumberFloatType:
      return 4;
    case kQBNumberSInt64Type:
    case kQBNumberLongLongType:
    case kQBNumberFloat64Type:
    case kQBNumberDoubleType:
      return 8;
    case kQBNumberLongType:
    case kQBNumberQBIndexType:
    case kQBNumberIntegerType:
      // Follows the platform: where long has 8 bytes, these types are too wide for the holders'
      // slot.
      return sizeof(long);
    case kQBNumberNativeFloatType:
      return sizeof(double);
    default:
      return 0;
  }
}

QBTypeRef CopyPreferenceOfKind(QBStringRef key, QBTypeID kind, const char* complaint) {
  QBPropertyListRef value =
      QBPreferencesCopyValue(key, kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost);
  if (value == nullptr) return nullptr;
  if (QBGetTypeID(value) != kind) {
    // The copy came with a retain, and the caller will only see null, so it has to be given back
    // here or it would leak.
    QBRelease(value);
    LogToDefaultLog(kLogLevel_Warning, "%s", complaint);
    return nullptr;
  }
  return value;
}

}  // namespace

VLQBString& VLQBString::Assign(QBStringRef string) {
  // Computed before anything changes, since it decides whether a retain is still missing. Same
  // object already owned: no retain is added. Same object so far unowned: one is added. Different
  // object: the old one is let go and the new one retained.
  const bool alreadyOwned = mOwned && string == mObject;
  if (string != mObject) {
    Let();
    mObject = string;
  }
  mOwned = true;
  if (!alreadyOwned) QBRetain(mObject);
  return *this;
}

VLQBDictionary VLQBDictionary::CreateMutable() {
  QBMutableDictionaryRef dictionary =
      QBDictionaryCreateMutable(kQBAllocatorDefault, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  // The wrapper takes over the retain from creation. If creation failed it is empty and not
  // mutable, so later Add calls do nothing.
  return VLQBDictionary(dictionary, true, dictionary != nullptr);
}

// A null value is ignored, which lets the Add methods pass on a failed creation unchecked; the key
// then keeps whatever it had.
void VLQBDictionary::SetValue(QBStringRef key, QBTypeRef value) {
  if (mObject == nullptr || !mMutable || value == nullptr) return;
  // The wrapper stores the read-only reference type, so the mutable flag alone justifies this
  // cast. Whoever sets the flag in the constructor must pass an object that really is mutable.
  QBDictionarySetValue(const_cast<QBMutableDictionaryRef>(mObject), key, value);
}

void VLQBDictionary::AddUInt32(QBStringRef key, uint32_t value) {
  if (mObject == nullptr || !mMutable) return;
  // Keeps the bits: 4294967295 is stored as -1, and GetUInt32 turns it back. Code that reads the
  // number as signed sees -1.
  const int32_t signedValue = static_cast<int32_t>(value);
  const TL::QB::ObjectRef number(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &signedValue));
  SetValue(key, number.get());
}

void VLQBDictionary::AddFloat64(QBStringRef key, double value) {
  if (mObject == nullptr || !mMutable) return;
  const TL::QB::ObjectRef number(QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat64Type, &value));
  SetValue(key, number.get());
}

void VLQBDictionary::AddFloat32(QBStringRef key, float value) {
  if (mObject == nullptr || !mMutable) return;
  const TL::QB::ObjectRef number(QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat32Type, &value));
  SetValue(key, number.get());
}

// The two boolean objects are shared constants, so nothing is created or released, and SetValue's
// own checks are enough.
void VLQBDictionary::AddBool(QBStringRef key, bool value) { SetValue(key, value ? kQBBooleanTrue : kQBBooleanFalse); }

void VLQBDictionary::AddCString(QBStringRef key, const char* value) {
  if (value == nullptr || mObject == nullptr || !mMutable) return;
  // The text is taken as ASCII. When no string can be made from it, SetValue drops the null and
  // the entry stays as it was.
  const TL::QB::ObjectRef string(QBStringCreateWithCString(kQBAllocatorDefault, value, kQBStringEncodingASCII));
  SetValue(key, string.get());
}

// On false outValue is untouched, so a caller can preset it with a default.
bool VLQBDictionary::GetUInt32(QBDictionaryRef dictionary, QBStringRef key, uint32_t& outValue) {
  QBNumberRef number = NumberOrNull(LookUp(dictionary, key));
  if (number == nullptr) return false;
  int32_t value = 0;
  QBNumberGetValue(number, kQBNumberSInt32Type, &value);
  outValue = static_cast<uint32_t>(value);
  return true;
}

bool VLQBDictionary::GetFloat32(QBDictionaryRef dictionary, QBStringRef key, float& outValue) {
  QBNumberRef number = NumberOrNull(LookUp(dictionary, key));
  if (number == nullptr) return false;
  QBNumberGetValue(number, kQBNumberFloat32Type, &outValue);
  return true;
}

// The string is lent, not retained: it stays valid only as long as something else, such as the
// dictionary, holds it.
bool VLQBDictionary::GetString(QBDictionaryRef dictionary, QBStringRef key, QBStringRef& outValue) {
  QBTypeRef value = LookUp(dictionary, key);
  if (!IsKind(value, QBStringGetTypeID())) return false;
  outValue = static_cast<QBStringRef>(value);
  return true;
}

bool VLQBDictionary::GetArray(QBDictionaryRef dictionary, QBStringRef key, QBArrayRef& outValue) {
  QBTypeRef value = LookUp(dictionary, key);
  if (!IsKind(value, QBArrayGetTypeID())) return false;
  outValue = static_cast<QBArrayRef>(value);
  return true;
}

void VLQBDictionary::GetArray(const VLQBDictionary& dictionary, QBStringRef key, VLQBArray& outArray) {
  // Emptied first, so a missing key or a value that is no array leaves outArray empty rather than
  // with its former content. SetArray then retains the found array if outArray is an owning
  // wrapper.
  outArray.SetArray(nullptr);
  QBArrayRef array = nullptr;
  if (GetArray(dictionary.Get(), key, array)) outArray.SetArray(array);
}

// Accepts a real boolean or a number, where 0 is false and other integers such as 2 or -1 are
// true. Other kinds, strings included, return false and leave outValue alone.
bool VLQBDictionary::GetBool(QBDictionaryRef dictionary, QBStringRef key, bool& outValue) {
  QBTypeRef value = LookUp(dictionary, key);
  if (IsKind(value, QBBooleanGetTypeID())) {
    outValue = QBBooleanGetValue(static_cast<QBBooleanRef>(value));
    return true;
  }
  if (QBNumberRef number = NumberOrNull(value)) {
    int32_t integer = 0;
    QBNumberGetValue(number, kQBNumberSInt32Type, &integer);
    outValue = integer != 0;
    return true;
  }
  return false;
}

void VLQBArray::AppendUInt32(uint32_t value) {
  if (mObject == nullptr || !mMutable) return;
  const int32_t signedValue = static_cast<int32_t>(value);
  const TL::QB::ObjectRef number(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &signedValue));
  // A number that could not be created is skipped, so the array ends up shorter and later elements
  // take lower indexes.
  if (!number) return;
  QBArrayAppendValue(const_cast<QBMutableArrayRef>(mObject), number.get());
}

// An index past the end leaves outValue untouched, whereas a null element sets it to null; both
// return false. The element is not retained.
bool VLQBArray::GetValueAtIndex(uint32_t index, QBTypeRef& outValue) const {
  if (mObject == nullptr || index >= static_cast<uint32_t>(QBArrayGetCount(mObject))) return false;
  outValue = QBArrayGetValueAtIndex(mObject, static_cast<QBIndex>(index));
  return outValue != nullptr;
}

bool VLQBArray::GetUInt32(uint32_t index, uint32_t& outValue) const {
  QBTypeRef value = nullptr;
  if (!GetValueAtIndex(index, value)) return false;
  QBNumberRef number = NumberOrNull(value);
  if (number == nullptr) return false;
  int32_t integer = 0;
  QBNumberGetValue(number, kQBNumberSInt32Type, &integer);
  outValue = static_cast<uint32_t>(integer);
  return true;
}

bool VLQBArray::GetDictionary(uint32_t index, QBDictionaryRef& outValue) const {
  QBTypeRef value = nullptr;
  if (!GetValueAtIndex(index, value) || !IsKind(value, QBDictionaryGetTypeID())) return false;
  outValue = static_cast<QBDictionaryRef>(value);
  return true;
}

// Has no result to report failure: with a bad index or an element that is no number, outValue
// keeps what the caller put there.
void VLQBArray::GetFloat32(uint32_t index, float& outValue) const {
  QBTypeRef value = nullptr;
  if (!GetValueAtIndex(index, value)) return;
  if (QBNumberRef number = NumberOrNull(value)) QBNumberGetValue(number, kQBNumberFloat32Type, &outValue);
}

VLQBArray& VLQBArray::SetArray(QBArrayRef array) {
  // An unowned wrapper just points at the new array, which somebody else must keep alive.
  if (mOwned) {
    // Retain first: the new array may be the one being let go.
    QBRetain(array);
    if (mObject != nullptr) QBRelease(mObject);
  }
  mObject = array;
  mMutable = false;
  return *this;
}

std::vector<uint32_t> VLQBArray::ToUInt32Vector() const {
  const uint32_t count = mObject != nullptr ? static_cast<uint32_t>(QBArrayGetCount(mObject)) : 0;
  std::vector<uint32_t> values;
  values.reserve(count);
  for (uint32_t index = 0; index < count; ++index) {
    uint32_t value = 0;
    if (!GetUInt32(index, value)) {
      // Throwing instead of skipping keeps each position in the vector equal to its index in the
      // array.
      OX_THROW(kLogArea_Utilities, std::runtime_error, "GetUInt32 failed for index %u of input VLQBArray", index);
    }
    values.push_back(value);
  }
  return values;
}

VLQBArray VLQBArray::FromUInt32Set(const std::set<uint32_t>& values) {
  // A set iterates in ascending order without duplicates, and the array takes over that order.
  return FromUInt32Vector(std::vector<uint32_t>(values.begin(), values.end()));
}

VLQBArray VLQBArray::FromUInt32Vector(const std::vector<uint32_t>& values) {
  QBMutableArrayRef array = QBArrayCreateMutable(kQBAllocatorDefault, 0, &kQBTypeArrayCallBacks);
  // Owned, so the retain from creation passes to the wrapper, and mutable so that AppendUInt32
  // works. After a failed creation the appends do nothing and an empty wrapper is returned.
  VLQBArray wrapper(array, true, array != nullptr);
  for (uint32_t value : values) wrapper.AppendUInt32(value);
  return wrapper;
}

QBArrayRef VLQBPreferences::CopyArrayValue(QBStringRef key) {
  return static_cast<QBArrayRef>(
      CopyPreferenceOfKind(key, QBArrayGetTypeID(), " VLQBPreferences::CopyArrayValue: not a QBArray"));
}

QBDictionaryRef VLQBPreferences::CopyDictionaryValue(QBStringRef key) {
  return static_cast<QBDictionaryRef>(CopyPreferenceOfKind(
      key, QBDictionaryGetTypeID(), " VLQBPreferences::CopyDictionaryValue: not a QBDictionary"));
}

void VLQBPreferences::DeleteValue(QBStringRef key) {
  // Setting null removes the entry. The application, user and host are those CopyPreferenceOfKind
  // reads, so both address the same entry; synchronizing then writes the change out.
  QBPreferencesSetValue(key, nullptr, kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost);
  QBPreferencesSynchronize(kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost);
}

bool QBDictionaryHolder::HasKey(QBStringRef key) const {
  if (mObject == nullptr) return false;
  return QBDictionaryContainsKey(GetDictionary(), key);
}

uint32_t QBDataHolder::GetLength() const {
  return mObject == nullptr ? 0 : static_cast<uint32_t>(QBDataGetLength(GetData()));
}

// The pointer leads into the data object itself, so it must not be used after the holder has let
// go of it.
const uint8_t* QBDataHolder::GetBytes() const { return mObject == nullptr ? nullptr : QBDataGetBytePtr(GetData()); }

QBArrayHolder QBArrayHolder::FromDictionary(const QBDictionaryHolder& dictionary, QBStringRef key) {
  QBTypeRef value = LookUp(dictionary.GetDictionary(), key);
  if (!IsKind(value, QBArrayGetTypeID())) return QBArrayHolder();
  // The holder releases its object when destroyed, and the lookup gave no retain, so one is added
  // here. Without it the dictionary's own reference would be released.
  return QBArrayHolder(QBRetain(value));
}

QBIndex QBArrayHolder::GetCount() const { return mObject != nullptr ? QBArrayGetCount(GetArray()) : 0; }

QBNumberHolder QBNumberHolder::FromDictionary(const QBDictionaryHolder& dictionary, QBStringRef key) {
  QBNumberRef number = NumberOrNull(LookUp(dictionary.GetDictionary(), key));
  return number != nullptr ? QBNumberHolder(QBRetain(number)) : QBNumberHolder();
}

QBNumberHolder QBNumberHolder::FromArray(const QBArrayHolder& array, QBIndex index) {
  // The index is signed, so negative values need their own test. For a count of 3, the indexes 0
  // to 2 pass, while -1 and 3 give an empty holder.
  if (array.Get() == nullptr || index < 0 || index >= array.GetCount()) return QBNumberHolder();
  QBNumberRef number = NumberOrNull(QBArrayGetValueAtIndex(array.GetArray(), index));
  return number != nullptr ? QBNumberHolder(QBRetain(number)) : QBNumberHolder();
}

uint32_t QBNumberHolder::GetValue(QBNumberType numberType, uint32_t defaultValue) const {
  uint32_t slot = defaultValue;
  // The framework writes as many bytes as the type has, so a 64-bit type would write 8 bytes into
  // the 4-byte slot. It is refused before the call.
  if (mObject == nullptr || NumberTypeSize(numberType) > sizeof(slot)) return defaultValue;
  QBNumberGetValue(GetNumber(), numberType, &slot);
  return slot;
}

float QBNumberHolder::GetFloat32(QBNumberType numberType, float defaultValue) const {
  float slot = defaultValue;
  // A double type measures 8 bytes and answers the default, even where the stored number would fit
  // a float.
  if (mObject == nullptr || NumberTypeSize(numberType) > sizeof(slot)) return defaultValue;
  QBNumberGetValue(GetNumber(), numberType, &slot);
  return slot;
}

}  // namespace ox
