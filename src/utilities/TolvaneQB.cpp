#include "utilities/TolvaneQB.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Tolvane {
namespace QB {

std::runtime_error MakeConstructError() { return std::runtime_error("Could not construct"); }
std::runtime_error MakeConvertError() { return std::runtime_error("Could not convert"); }
std::runtime_error CouldNotFindItemError() { return std::runtime_error("Could not find item"); }

ObjectRef ArrayRef::at(QBIndex index) const {
  QBArrayRef array = get();
  if (array == nullptr || index < 0 || index >= QBArrayGetCount(array)) throw CouldNotFindItemError();
  QBTypeRef element = QBArrayGetValueAtIndex(array, index);
  if (element == nullptr) throw CouldNotFindItemError();
  return ObjectRef(element, kRetain);
}

StringRef MakeStringRef(QBTypeRef borrowed) { return StringRef(borrowed, kRetain); }

KeyValuePair::KeyValuePair(const char* inKey, QBTypeRef inValue)
    : key(MakeString(inKey)), value(inValue, kRetain) {}

StringRef MakeString(const char* utf8) {
  if (utf8 == nullptr) throw MakeConstructError();
  QBStringRef string = QBStringCreateWithCString(kQBAllocatorDefault, utf8, kQBStringEncodingUTF8);
  if (string == nullptr) throw MakeConstructError();
  return StringRef(string);
}

StringRef make_StringRef(const char* utf8) { return MakeString(utf8); }

NumberRef MakeNumberFromFloat(float value) {
  QBNumberRef number = QBNumberCreate(kQBAllocatorDefault, kQBNumberFloatType, &value);
  if (number == nullptr) throw MakeConstructError();
  return NumberRef(number);
}

NumberRef MakeNumberFromDouble(double value) {
  QBNumberRef number = QBNumberCreate(kQBAllocatorDefault, kQBNumberDoubleType, &value);
  if (number == nullptr) throw MakeConstructError();
  return NumberRef(number);
}

NumberRef MakeUInt32Number(uint32_t value) {
  // Stored in the framework's C int kind; readers take the 32 bits back as unsigned.
  int intValue = static_cast<int>(value);
  QBNumberRef number = QBNumberCreate(kQBAllocatorDefault, kQBNumberIntType, &intValue);
  if (number == nullptr) throw MakeConstructError();
  return NumberRef(number);
}

KeyValuePair make_KeyValuePair(const std::string& key, const ObjectRef& value) {
  // The text may hold bytes that are not UTF-8: creation then fails and nothing is kept.
  QBStringRef keyString = QBStringCreateWithBytes(kQBAllocatorDefault,
                                                  reinterpret_cast<const uint8_t*>(key.data()),
                                                  static_cast<QBIndex>(key.size()), kQBStringEncodingUTF8, false);
  if (keyString == nullptr) throw MakeConstructError();
  return KeyValuePair(StringRef(keyString), value);
}

KeyValuePair make_KeyNumberPair(const char* key, uint32_t value) {
  StringRef keyString = MakeString(key);
  NumberRef number = MakeUInt32Number(value);  // keyString is released if this throws
  return KeyValuePair(std::move(keyString), std::move(number));
}

namespace {
DictionaryRef CreateDictionary(const std::vector<KeyValuePair>& pairs) {
  std::vector<const void*> keys;
  std::vector<const void*> values;
  keys.reserve(pairs.size());
  values.reserve(pairs.size());
  for (const KeyValuePair& pair : pairs) {
    keys.push_back(pair.key.get());
    values.push_back(pair.value.get());
  }
  QBDictionaryRef dictionary =
      QBDictionaryCreate(kQBAllocatorDefault, keys.data(), values.data(), static_cast<QBIndex>(pairs.size()),
                         &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  if (dictionary == nullptr) throw MakeConstructError();
  return DictionaryRef(dictionary);
}
}  // namespace

DictionaryRef MakeDictionary(const std::vector<KeyValuePair>& pairs) { return CreateDictionary(pairs); }

DictionaryRef make_DictionaryRef(const std::vector<KeyValuePair>& pairs) {
  for (const KeyValuePair& pair : pairs) {
    if (!pair.key || !pair.value) throw MakeConstructError();
  }
  return CreateDictionary(pairs);
}

DictionaryRef MakeDictionary(const std::map<std::string, ObjectRef>& entries) {
  std::vector<KeyValuePair> pairs;
  pairs.reserve(entries.size());
  for (const auto& entry : entries) pairs.push_back(make_KeyValuePair(entry.first, entry.second));
  return make_DictionaryRef(pairs);
}

ArrayRef MakeArrayFromValues(const std::vector<ObjectRef>& values) {
  std::vector<const void*> raw;
  raw.reserve(values.size());
  for (const ObjectRef& value : values) raw.push_back(value.get());
  QBArrayRef array = QBArrayCreate(kQBAllocatorDefault, raw.data(), static_cast<QBIndex>(raw.size()),
                                   &kQBTypeArrayCallBacks);
  if (array == nullptr) throw MakeConstructError();
  return ArrayRef(array);
}

ArrayRef MakeArray(const std::vector<ObjectRef>& values) {
  const std::vector<ObjectRef> copy(values);
  return MakeArrayFromValues(copy);
}

ArrayRef make_ArrayRef(const std::vector<ObjectRef>& values) { return MakeArray(values); }

ArrayRef MakeUInt32Array(const std::vector<uint32_t>& values) {
  std::vector<ObjectRef> numbers;
  numbers.reserve(values.size());
  for (uint32_t value : values) numbers.push_back(MakeUInt32Number(value));
  return MakeArrayFromValues(numbers);
}

ArrayRef make_UInt32ArrayArray(const std::vector<std::vector<uint32_t>>& values) {
  std::vector<ObjectRef> arrays;
  arrays.reserve(values.size());
  for (const std::vector<uint32_t>& inner : values) arrays.push_back(MakeUInt32Array(inner));
  return MakeArrayFromValues(arrays);
}

KeyValuePair make_KeyStringPair(const char* key, const char* value) {
  StringRef keyString = MakeString(key);
  StringRef valueString = MakeString(value);
  return KeyValuePair(std::move(keyString), std::move(valueString));
}

KeyValuePair make_KeyArrayPair(const char* key, const std::vector<ObjectRef>& values) {
  StringRef keyString = MakeString(key);
  ArrayRef array = MakeArrayFromValues(values);
  return KeyValuePair(std::move(keyString), std::move(array));
}

KeyValuePair make_KeyUInt32ArrayPair(const char* key, const std::vector<uint32_t>& values) {
  StringRef keyString = MakeString(key);
  ArrayRef array = MakeUInt32Array(values);
  return KeyValuePair(std::move(keyString), std::move(array));
}

KeyValuePair make_KeyUInt32ArrayArrayPair(const char* key, const std::vector<std::vector<uint32_t>>& values) {
  StringRef keyString = MakeString(key);
  ArrayRef array = make_UInt32ArrayArray(values);
  return KeyValuePair(std::move(keyString), std::move(array));
}

std::string CopyCString(QBStringRef string) {
  if (string == nullptr) return std::string();
  if (const char* direct = QBStringGetCStringPtr(string, kQBStringEncodingUTF8)) return std::string(direct);
  const QBIndex length = QBStringGetLength(string);
  QBIndex byteCount = 0;
  QBStringGetBytes(string, QBRangeMake(0, length), kQBStringEncodingUTF8, 0, false, nullptr, 0, &byteCount);
  std::string text(static_cast<size_t>(byteCount), '\0');
  QBIndex used = 0;
  QBStringGetBytes(string, QBRangeMake(0, length), kQBStringEncodingUTF8, 0, false,
                   reinterpret_cast<uint8_t*>(text.data()), byteCount, &used);
  text.resize(static_cast<size_t>(used));
  return text;
}

std::string StringToStdString(QBStringRef string) { return CopyCString(string); }

std::string ConvertToStdString(QBTypeRef object) {
  if (object == nullptr || QBGetTypeID(object) != QBStringGetTypeID()) throw MakeConvertError();
  return StringToStdString(static_cast<QBStringRef>(object));
}

boost::optional<std::string> convert_as_string(QBTypeRef object) {
  if (object == nullptr || QBGetTypeID(object) != QBStringGetTypeID()) return boost::none;
  return CopyCString(static_cast<QBStringRef>(object));
}

namespace {

// A framework number read in its own kind: an integer or a floating value.
struct NumberValue {
  bool isFloat = false;
  int64_t integer = 0;
  double floating = 0.0;
};

boost::optional<NumberValue> ReadNumber(QBTypeRef object) {
  if (object == nullptr || QBGetTypeID(object) != QBNumberGetTypeID()) return boost::none;
  QBNumberRef number = static_cast<QBNumberRef>(object);
  const QBNumberType kind = QBNumberGetType(number);
  if (kind < 1 || kind > kQBNumberMaxType) return boost::none;
  NumberValue value;
  value.isFloat = QBNumberIsFloatType(number);
  if (value.isFloat) {
    QBNumberGetValue(number, kQBNumberFloat64Type, &value.floating);
  } else {
    QBNumberGetValue(number, kQBNumberSInt64Type, &value.integer);
  }
  return value;
}

// Integers keep their 32 bits when they fit the signed or the unsigned 32-bit range (unsigned
// values travel in the framework's signed int kind); wider values are refused rather than cut.
boost::optional<uint32_t> IntegerTo32Bits(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max()) {
    return boost::none;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

boost::optional<uint32_t> NumberToOptionalUInt32(QBTypeRef object) {
  const boost::optional<NumberValue> value = ReadNumber(object);
  if (!value) return boost::none;
  if (!value->isFloat) return IntegerTo32Bits(value->integer);
  const double floating = std::trunc(value->floating);
  if (std::isnan(floating)) return boost::none;
  if (floating <= 0.0) return 0u;
  if (floating >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(floating);
}

boost::optional<int32_t> NumberToOptionalInt32(QBTypeRef object) {
  const boost::optional<NumberValue> value = ReadNumber(object);
  if (!value) return boost::none;
  if (!value->isFloat) {
    const boost::optional<uint32_t> bits = IntegerTo32Bits(value->integer);
    if (!bits) return boost::none;
    return static_cast<int32_t>(*bits);
  }
  const double floating = std::trunc(value->floating);
  if (std::isnan(floating)) return boost::none;
  if (floating <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (floating >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(floating);
}

boost::optional<float> NumberToOptionalFloat32(QBTypeRef object) {
  const boost::optional<NumberValue> value = ReadNumber(object);
  if (!value) return boost::none;
  if (!value->isFloat) return static_cast<float>(value->integer);
  return static_cast<float>(value->floating);
}

int32_t ConvertToInt32(QBTypeRef object) {
  const boost::optional<int32_t> value = NumberToOptionalInt32(object);
  if (!value) throw MakeConvertError();
  return *value;
}

uint32_t convert_to_UInt32(QBTypeRef object) {
  const boost::optional<uint32_t> value = NumberToOptionalUInt32(object);
  if (!value) throw MakeConvertError();
  return *value;
}

boost::optional<bool> BooleanToOptionalBool(QBTypeRef object) {
  if (object == nullptr || QBGetTypeID(object) != QBBooleanGetTypeID()) return boost::none;
  return QBBooleanGetValue(static_cast<QBBooleanRef>(object));
}

bool convert_to_bool(QBTypeRef object) {
  const boost::optional<bool> value = BooleanToOptionalBool(object);
  if (!value) throw MakeConvertError();
  return *value;
}

std::vector<float> ArrayToFloatVector(QBArrayRef array) {
  std::vector<float> result;
  const int32_t count = static_cast<int32_t>(QBArrayGetCount(array));
  if (count < 1) return result;
  result.reserve(static_cast<size_t>(count));
  for (int32_t index = 0; index < count; ++index) {
    const boost::optional<float> value = NumberToOptionalFloat32(QBArrayGetValueAtIndex(array, index));
    if (!value) throw MakeConvertError();
    result.push_back(*value);
  }
  return result;
}

std::vector<float> convert_to_FloatVector(QBTypeRef object) {
  if (object == nullptr || QBGetTypeID(object) != QBArrayGetTypeID()) throw MakeConvertError();
  return ArrayToFloatVector(static_cast<QBArrayRef>(object));
}

boost::optional<bool> get_bool(QBDictionaryRef dictionary, const std::string& key) {
  QBTypeRef value = ox::GetDictionaryValueForKey(dictionary, key);
  if (value == nullptr) return boost::none;
  return BooleanToOptionalBool(value);
}

QBTypeRef FindValue(QBDictionaryRef dictionary, const char* key) {
  if (dictionary == nullptr || key == nullptr) return nullptr;
  try {
    const StringRef keyString = make_StringRef(key);
    return QBDictionaryGetValue(dictionary, keyString.get());
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace QB
}  // namespace Tolvane

namespace ox {

std::string QBStringToStdString(QBStringRef string) {
  if (string == nullptr) return std::string();
  return TL::QB::CopyCString(string);
}

void QBStringCopyUTF8(QBStringRef string, char* buffer, size_t* ioSize) {
  if (buffer == nullptr || ioSize == nullptr || *ioSize == 0) return;
  const std::string text = QBStringToStdString(string);
  size_t count = std::min(text.size(), *ioSize - 1);
  // Back off to the start of a character so the copy stays valid UTF-8.
  if (count < text.size()) {
    while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
  }
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  *ioSize = count + 1;
}

QBTypeRef GetDictionaryValueForKey(QBDictionaryRef dictionary, const std::string& key) {
  if (dictionary == nullptr) return nullptr;
  QBStringRef keyString = QBStringCreateWithBytes(kQBAllocatorDefault, reinterpret_cast<const uint8_t*>(key.data()),
                                                  static_cast<QBIndex>(key.size()), kQBStringEncodingUTF8, false);
  if (keyString == nullptr) return nullptr;
  QBTypeRef value = QBDictionaryGetValue(dictionary, keyString);
  QBRelease(keyString);
  return value;
}

}  // namespace ox
