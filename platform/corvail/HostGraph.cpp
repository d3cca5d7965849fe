/*
 * Keeps one device's graph state behind a single mutex and serves it by selector: the description
 * as a retained reference, parameters as floats, properties as raw bytes. The parameter and
 * property codes are fixed by the Settings given at construction, so a set replaces the value of a
 * known code and refuses an unknown one. The description changes only through StoreDescription,
 * while readers take their own reference through CopyDescription.
 */
#include "corvail/HostGraph.h"

#include <cstring>
#include <utility>

#include "corvail/FourCC.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBString.h"

namespace corvail {

namespace {
constexpr CorvailPropertySelector kDescription = FourCC("hdsp");
constexpr CorvailPropertySelector kGraphProperty = FourCC("dgpr");
constexpr CorvailPropertySelector kGraphParameter = FourCC("dgpm");

QBTypeRef MakeEmptyDictionary() {
  return QBDictionaryCreate(nullptr, nullptr, nullptr, 0, &kQBTypeDictionaryKeyCallBacks,
                            &kQBTypeDictionaryValueCallBacks);
}

// The size must be exactly four bytes, so a longer qualifier is refused rather than cut. The bytes
// are copied because a caller's pointer need not be aligned for a uint32_t.
bool ReadCode(uint32_t qualifierSize, const void* qualifier, uint32_t* outCode) {
  if (qualifierSize != sizeof(uint32_t) || qualifier == nullptr) return false;
  std::memcpy(outCode, qualifier, sizeof(uint32_t));
  return true;
}
}  // namespace

HostGraph::HostGraph(Settings settings) : settings_(std::move(settings)), description_(MakeEmptyDictionary()) {}

HostGraph::~HostGraph() {
  if (description_ != nullptr) QBRelease(description_);
}

bool HostGraph::IsGraphSelector(CorvailPropertySelector selector) {
  return selector == kDescription || selector == kGraphProperty || selector == kGraphParameter;
}

// The element is not looked at: any element of an accepted scope passes.
bool HostGraph::IsGraphAddress(const CorvailPropertyAddress& address) {
  if (address.mSelector == kDescription) return address.mScope == kCorvailObjectPropertyScopeOutput;
  return IsGraphSelector(address.mSelector) && (address.mScope == kCorvailObjectPropertyScopeOutput ||
                                                address.mScope == kCorvailObjectPropertyScopeInput);
}

QBTypeRef HostGraph::CopyDescription() const {
  // The retain happens under the lock; otherwise a store on another thread could release the last
  // reference between reading the pointer and retaining it.
  std::lock_guard<std::mutex> lock(mutex_);
  return QBRetain(description_);
}

void HostGraph::StoreDescription(QBTypeRef description) {
  // Retained before the swap, so storing the reference already held leaves its count as it was:
  // one up here, one down below.
  QBRetain(description);
  QBTypeRef old = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::exchange(description_, description);
    ++loads_;
  }
  // Released after the lock has gone, since the last release destroys the dictionary and whatever
  // only it keeps alive.
  if (old != nullptr) QBRelease(old);
}

uint32_t HostGraph::LoadCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loads_;
}

// The argument is cast unchecked, so it must be a dictionary. It is left unchanged, and the caller
// owns the copy returned.
QBTypeRef HostGraph::MakeAltered(QBTypeRef description) {
  QBMutableDictionaryRef copy =
      QBDictionaryCreateMutableCopy(nullptr, 0, static_cast<QBDictionaryRef>(description));
  QBStringRef key = QBStringCreateWithCString(nullptr, "dsp graph", kQBStringEncodingUTF8);
  QBStringRef text = QBStringCreateWithCString(nullptr, "graph the device made of it", kQBStringEncodingUTF8);
  QBDictionarySetValue(copy, key, text);
  QBRelease(text);
  QBRelease(key);
  return copy;
}

CorvailStatus HostGraph::GetDataSize(CorvailPropertySelector selector, uint32_t qualifierSize, const void* qualifier,
                                     uint32_t* outSize) const {
  // The description needs no qualifier, so none is checked.
  if (selector == kDescription) {
    *outSize = sizeof(QBTypeRef);
    return kCorvailHardwareNoError;
  }
  uint32_t code = 0;
  if (!ReadCode(qualifierSize, qualifier, &code)) return kCorvailHardwareBadPropertySizeError;
  std::lock_guard<std::mutex> lock(mutex_);
  if (selector == kGraphParameter) {
    if (settings_.parameters.count(code) == 0) return kCorvailHardwareUnknownPropertyError;
    *outSize = sizeof(float);
    return kCorvailHardwareNoError;
  }
  // A property's size is that of the bytes last set: after a 12-byte set this answers 12.
  const auto found = settings_.properties.find(code);
  if (found == settings_.properties.end()) return kCorvailHardwareUnknownPropertyError;
  *outSize = static_cast<uint32_t>(found->second.size());
  return kCorvailHardwareNoError;
}

CorvailStatus HostGraph::GetData(CorvailPropertySelector selector, uint32_t qualifierSize, const void* qualifier,
                                 uint32_t* ioSize, void* outData) const {
  if (ioSize == nullptr || outData == nullptr) return kCorvailHardwareBadPropertySizeError;
  if (selector == kDescription) {
    // Checked before the description is retained, so a refused call leaves no reference behind.
    if (*ioSize < sizeof(QBTypeRef)) return kCorvailHardwareBadPropertySizeError;
    // This +1 reference passes to the caller through outData, and the caller has to release it.
    const QBTypeRef description = CopyDescription();
    std::memcpy(outData, &description, sizeof(description));
    *ioSize = sizeof(description);
    return kCorvailHardwareNoError;
  }
  uint32_t code = 0;
  if (!ReadCode(qualifierSize, qualifier, &code)) return kCorvailHardwareBadPropertySizeError;
  std::lock_guard<std::mutex> lock(mutex_);
  if (selector == kGraphParameter) {
    const auto found = settings_.parameters.find(code);
    if (found == settings_.parameters.end()) return kCorvailHardwareUnknownPropertyError;
    if (*ioSize < sizeof(float)) return kCorvailHardwareBadPropertySizeError;
    std::memcpy(outData, &found->second, sizeof(float));
    *ioSize = sizeof(float);
    return kCorvailHardwareNoError;
  }
  const auto found = settings_.properties.find(code);
  if (found == settings_.properties.end()) return kCorvailHardwareUnknownPropertyError;
  if (*ioSize < found->second.size()) return kCorvailHardwareBadPropertySizeError;
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!found->second.empty()) std::memcpy(outData, found->second.data(), found->second.size());
  *ioSize = static_cast<uint32_t>(found->second.size());
  return kCorvailHardwareNoError;
}

CorvailStatus HostGraph::SetData(CorvailPropertySelector selector, uint32_t qualifierSize, const void* qualifier,
                                 uint32_t size, const void* data) {
  uint32_t code = 0;
  if (!ReadCode(qualifierSize, qualifier, &code)) return kCorvailHardwareBadPropertySizeError;
  // Null data is accepted with size zero, which empties a property; a parameter still fails the
  // float size check below.
  if (size != 0 && data == nullptr) return kCorvailHardwareBadPropertySizeError;
  std::lock_guard<std::mutex> lock(mutex_);
  if (selector == kGraphParameter) {
    const auto found = settings_.parameters.find(code);
    if (found == settings_.parameters.end()) return kCorvailHardwareUnknownPropertyError;
    if (size != sizeof(float)) return kCorvailHardwareBadPropertySizeError;
    std::memcpy(&found->second, data, sizeof(float));
    return kCorvailHardwareNoError;
  }
  const auto found = settings_.properties.find(code);
  if (found == settings_.properties.end()) return kCorvailHardwareUnknownPropertyError;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Takes any length, so the new value may be longer or shorter than the old one.
  found->second.assign(bytes, bytes + size);
  return kCorvailHardwareNoError;
}

}  // namespace corvail
