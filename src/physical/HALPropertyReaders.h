// Reads of host object properties (and of the plug-in's own Objects) as a status with an
// optional value: has-property, data size, then the data, never throwing, locking or logging.
// Any thread but IO threads (the array reader allocates). The host is never handed more room
// than the value holds: a larger answered size is 'what', arrays are read in whole words.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "fennick/QBBase.h"
#include "utilities/Option.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Object;

template <class T>
struct HALPropertyResult {
  CorvailStatus status = static_cast<CorvailStatus>(corvail::FourCC("what"));
  Option<T> value;  // present exactly when status is 0
};

// The host's size, or 0 when the host answers any error.
uint32_t HALGetPropertyDataSize(const CorvailObjectID& inObjectID, const CorvailPropertyAddress& inAddress,
                                uint32_t inQualifierDataSize = 0, const void* inQualifierData = nullptr);

// T is uint32_t or float: one 32-bit word.
template <class T>
HALPropertyResult<T> HALGetPropertyValue(const CorvailObjectID& inObjectID, const CorvailPropertyAddress& inAddress,
                                         uint32_t inQualifierDataSize = 0, const void* inQualifierData = nullptr);

// size / 4 words; a size of 0 (or a failed size query) is status 0 with an empty list.
HALPropertyResult<std::vector<uint32_t>> HALGetPropertyArray(const CorvailObjectID& inObjectID,
                                                             const CorvailPropertyAddress& inAddress,
                                                             uint32_t inQualifierDataSize = 0,
                                                             const void* inQualifierData = nullptr);

// T is QBArrayHolder, QBDictionaryHolder, TL::QB::StringRef or QBTypeRef (handed to the caller,
// who releases it). A string form that reads another kind of object answers 'what'.
template <class T>
HALPropertyResult<T> HALGetPropertyObject(const CorvailObjectID& inObjectID, const CorvailPropertyAddress& inAddress,
                                          uint32_t inQualifierDataSize = 0, const void* inQualifierData = nullptr);

template <>
HALPropertyResult<QBArrayHolder> HALGetPropertyObject<QBArrayHolder>(const CorvailObjectID&,
                                                                     const CorvailPropertyAddress&, uint32_t,
                                                                     const void*);
template <>
HALPropertyResult<QBDictionaryHolder> HALGetPropertyObject<QBDictionaryHolder>(const CorvailObjectID&,
                                                                               const CorvailPropertyAddress&,
                                                                               uint32_t, const void*);
template <>
HALPropertyResult<TL::QB::StringRef> HALGetPropertyObject<TL::QB::StringRef>(const CorvailObjectID&,
                                                                           const CorvailPropertyAddress&, uint32_t,
                                                                           const void*);
template <>
HALPropertyResult<QBTypeRef> HALGetPropertyObject<QBTypeRef>(const CorvailObjectID&, const CorvailPropertyAddress&,
                                                             uint32_t, const void*);

// The same read of a dictionary against one of the plug-in's own objects.
HALPropertyResult<QBDictionaryHolder> HALGetPropertyObject(const Object& inObject,
                                                           const CorvailPropertyAddress& inAddress,
                                                           uint32_t inQualifierDataSize = 0,
                                                           const void* inQualifierData = nullptr);

namespace detail {

// Where a reader's three calls go. A source answers Has, Size (0 on failure) and Get.
struct HostPropertySource {
  CorvailObjectID mObjectID;
  bool Has(const CorvailPropertyAddress& inAddress) const;
  uint32_t Size(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                const void* inQualifierData) const;
  CorvailStatus Get(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize, const void* inQualifierData,
                    uint32_t& ioDataSize, void* outData) const;
};

struct ObjectPropertySource {
  const Object& mObject;
  bool Has(const CorvailPropertyAddress& inAddress) const;
  uint32_t Size(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                const void* inQualifierData) const;
  CorvailStatus Get(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize, const void* inQualifierData,
                    uint32_t& ioDataSize, void* outData) const;
};

constexpr CorvailStatus kReaderUnknownProperty = static_cast<CorvailStatus>(corvail::FourCC("who?"));
constexpr CorvailStatus kReaderUnspecified = static_cast<CorvailStatus>(corvail::FourCC("what"));

// One fixed-size value (a word or an object reference) read into outValue; an object reference
// only from a property of exactly a reference's size.
template <class Source, class Raw>
CorvailStatus ReadFixedProperty(const Source& inSource, const CorvailPropertyAddress& inAddress,
                                uint32_t inQualifierDataSize, const void* inQualifierData, Raw& outValue) {
  if (!inSource.Has(inAddress)) return kReaderUnknownProperty;
  uint32_t size = inSource.Size(inAddress, inQualifierDataSize, inQualifierData);
  // An object removed between the two questions fails the size query: it is gone, as a read
  // begun a moment later would have found, not a fault.
  if (size == 0 && !inSource.Has(inAddress)) return kReaderUnknownProperty;
  if (size == 0 || size > sizeof(Raw)) return kReaderUnspecified;
  if (std::is_pointer_v<Raw> && size != sizeof(Raw)) return kReaderUnspecified;
  return inSource.Get(inAddress, inQualifierDataSize, inQualifierData, size, &outValue);
}

template <class Source, class T>
HALPropertyResult<T> ReadPropertyValue(const Source& inSource, const CorvailPropertyAddress& inAddress,
                                       uint32_t inQualifierDataSize, const void* inQualifierData) {
  static_assert(sizeof(T) == 4, "scalar readers read one 32-bit word");
  HALPropertyResult<T> result;
  T value{};
  result.status = ReadFixedProperty(inSource, inAddress, inQualifierDataSize, inQualifierData, value);
  if (result.status == 0) result.value = Option<T>(value);
  return result;
}

template <class Source>
HALPropertyResult<std::vector<uint32_t>> ReadPropertyArray(const Source& inSource,
                                                           const CorvailPropertyAddress& inAddress,
                                                           uint32_t inQualifierDataSize,
                                                           const void* inQualifierData) {
  HALPropertyResult<std::vector<uint32_t>> result;
  if (!inSource.Has(inAddress)) {
    result.status = kReaderUnknownProperty;
    return result;
  }
  uint32_t expected = inSource.Size(inAddress, inQualifierDataSize, inQualifierData);
  std::vector<uint32_t> words(expected / sizeof(uint32_t));
  // The list may change length between the size and the read: read again at its new size.
  for (int attempt = 0; !words.empty(); ++attempt) {
    uint32_t size = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
    result.status = inSource.Get(inAddress, inQualifierDataSize, inQualifierData, size, words.data());
    if (result.status == 0) {
      words.resize(std::min<size_t>(words.size(), size / sizeof(uint32_t)));
      break;
    }
    const uint32_t now = inSource.Size(inAddress, inQualifierDataSize, inQualifierData);
    if (attempt == 3 || now == expected) return result;
    expected = now;
    words.assign(expected / sizeof(uint32_t), 0);
  }
  result.status = 0;
  result.value = Option<std::vector<uint32_t>>(std::move(words));
  return result;
}

// The reference the source handed over (+1), or null with the status.
template <class Source>
CorvailStatus ReadPropertyReference(const Source& inSource, const CorvailPropertyAddress& inAddress,
                                    uint32_t inQualifierDataSize, const void* inQualifierData, QBTypeRef& outObject) {
  outObject = nullptr;
  const CorvailStatus status = ReadFixedProperty(inSource, inAddress, inQualifierDataSize, inQualifierData, outObject);
  if (status != 0 && outObject != nullptr) {
    QBRelease(outObject);
    outObject = nullptr;
  }
  return status;
}

}  // namespace detail

}  // namespace ox
