/*
 * Reads typed property values either straight from the host by object ID or through the library's
 * own Object layer. Two small source types offer the same Has, Size and Get operations, and the
 * shared reader templates work on whichever they are given. The public functions wrap an ID or an
 * Object in a source, run a reader and return a result that pairs a status with an optional value.
 * Errors travel in that status, so callers check both parts before using the value. For
 * object-valued properties, each variant settles who releases the reference that was read.
 */
#include "physical/HALPropertyReaders.h"

#include "corvail/CorvailHardware.h"
#include "hal/Object.h"

namespace ox {

namespace detail {

// This source talks to the host by ID and passes calls on without logging, unlike the relays of
// Device_HAL_Common.
bool HostPropertySource::Has(const CorvailPropertyAddress& inAddress) const {
  return CorvailObjectHasProperty(mObjectID, &inAddress);
}

// A failed query cannot be told from an empty property here, since both give 0. The status arrives
// only with Get.
uint32_t HostPropertySource::Size(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                  const void* inQualifierData) const {
  return HALGetPropertyDataSize(mObjectID, inAddress, inQualifierDataSize, inQualifierData);
}

CorvailStatus HostPropertySource::Get(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                      const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  return CorvailObjectGetPropertyData(mObjectID, &inAddress, inQualifierDataSize, inQualifierData, &ioDataSize,
                                      outData);
}

// The second source sends the same three operations through an Object. Its signatures must stay in
// step with HostPropertySource, because the templates are compiled against both.
bool ObjectPropertySource::Has(const CorvailPropertyAddress& inAddress) const {
  return ObjectHasProperty(mObject, inAddress);
}

uint32_t ObjectPropertySource::Size(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                    const void* inQualifierData) const {
  return ObjectGetPropertyDataSize(mObject, inAddress, inQualifierDataSize, inQualifierData);
}

CorvailStatus ObjectPropertySource::Get(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  return ObjectGetPropertyData(mObject, inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

namespace {

// Reads a reference and wraps it in Holder, which from then on owns it. On failure the value stays
// unset and only the status tells why, so no Holder is built around a reference that was never
// delivered.
template <class Holder, class Source>
HALPropertyResult<Holder> ReadHolder(const Source& inSource, const CorvailPropertyAddress& inAddress,
                                     uint32_t inQualifierDataSize, const void* inQualifierData) {
  HALPropertyResult<Holder> result;
  QBTypeRef object = nullptr;
  result.status = ReadPropertyReference(inSource, inAddress, inQualifierDataSize, inQualifierData, object);
  if (result.status == 0) result.value = Option<Holder>(Holder(object));  // adopts the host's reference
  return result;
}

}  // namespace

}  // namespace detail

// Turns an error into 0, and so suits callers that treat a missing property like an empty one. The
// size is a snapshot; the property may have changed by the time it is fetched.
uint32_t HALGetPropertyDataSize(const CorvailObjectID& inObjectID, const CorvailPropertyAddress& inAddress,
                                uint32_t inQualifierDataSize, const void* inQualifierData) {
  uint32_t size = 0;
  if (CorvailObjectGetPropertyDataSize(inObjectID, &inAddress, inQualifierDataSize, inQualifierData, &size) != 0) {
    return 0;
  }
  return size;
}

// The body is visible in this source file alone, so other files can use only the types
// instantiated below. A further type needs its own line there, or the program will not link.
template <class T>
HALPropertyResult<T> HALGetPropertyValue(const CorvailObjectID& inObjectID, const CorvailPropertyAddress& inAddress,
                                         uint32_t inQualifierDataSize, const void* inQualifierData) {
  return detail::ReadPropertyValue<detail::HostPropertySource, T>(detail::HostPropertySource{inObjectID}, inAddress,
                                                                  inQualifierDataSize, inQualifierData);
}
template HALPropertyResult<uint32_t> HALGetPropertyValue<uint32_t>(const CorvailObjectID&, const CorvailPropertyAddress&,
                                                                   uint32_t, const void*);
template HALPropertyResult<float> HALGetPropertyValue<float>(const CorvailObjectID&, const CorvailPropertyAddress&,
                                                             uint32_t, const void*);

// Returns the elements as 32-bit words, whatever they mean for the property, such as object IDs.
HALPropertyResult<std::vector<uint32_t>> HALGetPropertyArray(const CorvailObjectID& inObjectID,
                                                             const CorvailPropertyAddress& inAddress,
                                                             uint32_t inQualifierDataSize,
                                                             const void* inQualifierData) {
  return detail::ReadPropertyArray(detail::HostPropertySource{inObjectID}, inAddress, inQualifierDataSize,
                                   inQualifierData);
}

// The array and dictionary variants differ only in the holder. In both, the holder in the result
// releases the object, so the caller must not release it as well.
template <>
HALPropertyResult<QBArrayHolder> HALGetPropertyObject<QBArrayHolder>(const CorvailObjectID& inObjectID,
                                                                     const CorvailPropertyAddress& inAddress,
                                                                     uint32_t inQualifierDataSize,
                                                                     const void* inQualifierData) {
  return detail::ReadHolder<QBArrayHolder>(detail::HostPropertySource{inObjectID}, inAddress, inQualifierDataSize,
                                           inQualifierData);
}

template <>
HALPropertyResult<QBDictionaryHolder> HALGetPropertyObject<QBDictionaryHolder>(
    const CorvailObjectID& inObjectID, const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
    const void* inQualifierData) {
  return detail::ReadHolder<QBDictionaryHolder>(detail::HostPropertySource{inObjectID}, inAddress,
                                                inQualifierDataSize, inQualifierData);
}

// Hands out the bare reference with nothing to release it automatically. The caller takes over the
// reference that the holder variants would have adopted.
template <>
HALPropertyResult<QBTypeRef> HALGetPropertyObject<QBTypeRef>(const CorvailObjectID& inObjectID,
                                                             const CorvailPropertyAddress& inAddress,
                                                             uint32_t inQualifierDataSize,
                                                             const void* inQualifierData) {
  HALPropertyResult<QBTypeRef> result;
  QBTypeRef object = nullptr;
  result.status = detail::ReadPropertyReference(detail::HostPropertySource{inObjectID}, inAddress,
                                                inQualifierDataSize, inQualifierData, object);
  if (result.status == 0) result.value = Option<QBTypeRef>(object);
  return result;
}

// Converts the object to a checked string reference. An object that is not a string becomes an
// error status with no value, so the conversion's exception does not reach the caller.
template <>
HALPropertyResult<TL::QB::StringRef> HALGetPropertyObject<TL::QB::StringRef>(const CorvailObjectID& inObjectID,
                                                                           const CorvailPropertyAddress& inAddress,
                                                                           uint32_t inQualifierDataSize,
                                                                           const void* inQualifierData) {
  HALPropertyResult<TL::QB::StringRef> result;
  QBTypeRef object = nullptr;
  result.status = detail::ReadPropertyReference(detail::HostPropertySource{inObjectID}, inAddress,
                                                inQualifierDataSize, inQualifierData, object);
  // Leaves before the conversion and the release, as no object was delivered.
  if (result.status != 0) return result;
  try {
    result.value = Option<TL::QB::StringRef>(TL::QB::MakeStringRef(object));
  } catch (...) {
    result.status = detail::kReaderUnspecified;  // not a string
  }
  // Reached after both success and a failed conversion, so the reference from the read is dropped
  // either way. The string in the result therefore has to hold a reference of its own. The test
  // keeps null away from QBRelease.
  if (object != nullptr) QBRelease(object);
  return result;
}

// The overload for an Object in place of a host ID. It is no template and returns a dictionary
// holder, with the same ownership as the dictionary variant above.
HALPropertyResult<QBDictionaryHolder> HALGetPropertyObject(const Object& inObject,
                                                           const CorvailPropertyAddress& inAddress,
                                                           uint32_t inQualifierDataSize, const void* inQualifierData) {
  return detail::ReadHolder<QBDictionaryHolder>(detail::ObjectPropertySource{inObject}, inAddress,
                                                inQualifierDataSize, inQualifierData);
}

}  // namespace ox
