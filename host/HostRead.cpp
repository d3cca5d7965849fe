/*
 * Property reads for the host's client side, all built on ReadProperty, which asks for the size
 * and then the bytes. ReadIDs and ReadFrameworkValue check that the property is there first, and
 * turn a refusal into an empty list or a JSON null, so their callers cannot tell "absent" from
 * "refused".
 */
#include "HostRead.h"

#include <algorithm>
#include <cstring>

namespace orvexhost {

bool IsDeviceClass(CorvailClassID c) { return c == kCorvailDeviceClassID || c == kCorvailAggregateDeviceClassID; }

CorvailStatus ReadProperty(CorvailObjectID id, const CorvailPropertyAddress& a, const PropertyData& qualifier,
                           std::vector<uint8_t>* out) {
  uint32_t size = 0;
  CorvailStatus status = CorvailObjectGetPropertyDataSize(id, &a, qualifier.Size(), qualifier.Data(), &size);
  if (status != kCorvailHardwareNoError) return status;
  out->assign(size, 0);
  // Nothing to read: a read into no buffer is refused by the object (and logged by a plug-in).
  if (size == 0) return kCorvailHardwareNoError;
  status = CorvailObjectGetPropertyData(id, &a, qualifier.Size(), qualifier.Data(), &size,
                                        out->empty() ? nullptr : out->data());
  // The second call writes back how much it delivered, so 12 bytes announced and 8 delivered
  // leaves 8. The minimum keeps a larger answer from growing the buffer with zeros nobody sent.
  if (status == kCorvailHardwareNoError) out->resize(std::min<size_t>(size, out->size()));
  return status;
}

std::vector<CorvailObjectID> ReadIDs(CorvailObjectID id, CorvailPropertySelector selector, CorvailPropertyScope scope) {
  const CorvailPropertyAddress a = {selector, scope, kCorvailObjectPropertyElementMaster};
  std::vector<uint8_t> bytes;
  std::vector<CorvailObjectID> ids;
  if (!CorvailObjectHasProperty(id, &a) || ReadProperty(id, a, PropertyData{}, &bytes) != kCorvailHardwareNoError) {
    return ids;
  }
  // The division rounds down, so a partial ID at the end is dropped.
  ids.resize(bytes.size() / sizeof(CorvailObjectID));
  if (!ids.empty()) std::memcpy(ids.data(), bytes.data(), ids.size() * sizeof(CorvailObjectID));
  return ids;
}

nlohmann::json ReadFrameworkValue(CorvailObjectID id, CorvailPropertySelector selector, CorvailPropertyScope scope) {
  const CorvailPropertyAddress a = {selector, scope, kCorvailObjectPropertyElementMaster};
  std::vector<uint8_t> bytes;
  if (!CorvailObjectHasProperty(id, &a) || ReadProperty(id, a, PropertyData{}, &bytes) != kCorvailHardwareNoError ||
      bytes.size() != sizeof(QBTypeRef)) {
    return nullptr;
  }
  QBTypeRef ref = nullptr;
  std::memcpy(&ref, bytes.data(), sizeof ref);
  // The bytes are a pointer only by the object's word, so it is tested before DecodeValue treats
  // it as one.
  if (!QBDebugIsObject(ref)) return nullptr;
  return DecodeValue(bytes, ValueType::kFramework);
}

}  // namespace orvexhost
