/*
 * Stores the values of host objects and answers property calls on them. A call takes the host's
 * state mutex, finds the table entry through FindLocked, and then either copies the value out or
 * checks and replaces it. A value holds plain bytes with a number kind, or one counted reference
 * to a framework object, and its copies and moves keep that count balanced. Writes collect the
 * changed addresses under the mutex and announce them only after letting it go. The describing
 * code turns any value into one line of text for dumps.
 */
#include "corvail/HostObject.h"

#include <cstdio>
#include <sstream>

#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "corvail/HostImpl.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "tellix/ProfileKeys.h"

namespace corvail {

// Wildcards count on either side, so an address of wildcard selector, input scope and element 0
// matches every selector at that scope and element. FindLocked is narrower: it honours wildcards
// in stored keys and does not expand one in the address asked.
bool AddressesMatch(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) noexcept {
  const uint32_t any = kCorvailObjectPropertySelectorWildcard;
  if (a.mScope != any && b.mScope != any && a.mScope != b.mScope) return false;
  if (a.mSelector != any && b.mSelector != any && a.mSelector != b.mSelector) return false;
  return a.mElement == kCorvailObjectPropertyElementWildcard || b.mElement == kCorvailObjectPropertyElementWildcard ||
         a.mElement == b.mElement;
}

// ---------------------------------------------------------------------------------------------
PropertyValue PropertyValue::Bytes(std::vector<uint8_t> bytes) {
  PropertyValue v;
  v.bytes_ = std::move(bytes);
  return v;
}

PropertyValue PropertyValue::Object(QBTypeRef object) {
  PropertyValue v;
  v.object_ = QBRetain(object);
  return v;
}

// Raw bytes get width 0 whatever the caller passes, because WithBytes takes a width other than 0
// to mean that there is a number type to keep.
PropertyValue PropertyValue::Numbers(Kind kind, uint8_t width, std::vector<uint8_t> bytes) {
  PropertyValue v = Bytes(std::move(bytes));
  v.kind_ = kind;
  v.width_ = kind == Kind::kRaw ? 0 : width;
  return v;
}

PropertyValue PropertyValue::WithBytes(std::vector<uint8_t> bytes) const {
  PropertyValue v = Bytes(std::move(bytes));
  // With 4-byte floats, 8 new bytes stay floats (two of them) and 6 become raw. No bytes at all
  // also keep the type, since 0 divides evenly, so a list can be emptied and refilled. The width
  // is tested first to avoid dividing by 0.
  if (width_ != 0 && v.bytes_.size() % width_ == 0) {
    v.kind_ = kind_;
    v.width_ = width_;
  }
  return v;
}

// An object or a typed number wins over the old type; only raw bytes inherit it. If the old value
// is an object its width is 0, so raw bytes stay raw.
PropertyValue PropertyValue::Replaced(PropertyValue next) const {
  if (next.IsObject() || next.kind_ != Kind::kRaw) return next;
  return WithBytes(std::move(next.bytes_));
}

PropertyValue::PropertyValue(const PropertyValue& other)
    : bytes_(other.bytes_), object_(QBRetain(other.object_)), kind_(other.kind_), width_(other.width_) {}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
  if (this == &other) return *this;
  // The old reference is released last, after the new one is retained. Both values may hold the
  // same object, and releasing first could destroy it before it is retained again.
  QBTypeRef old = object_;
  bytes_ = other.bytes_;
  object_ = QBRetain(other.object_);
  kind_ = other.kind_;
  width_ = other.width_;
  QBRelease(old);
  return *this;
}

PropertyValue::PropertyValue(PropertyValue&& other) noexcept
    : bytes_(std::move(other.bytes_)), object_(other.object_), kind_(other.kind_), width_(other.width_) {
  // The reference moves without a new retain, so the source must forget it or its destructor would
  // release it a second time.
  other.object_ = nullptr;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept {
  if (this == &other) return *this;
  QBRelease(object_);
  bytes_ = std::move(other.bytes_);
  object_ = other.object_;
  kind_ = other.kind_;
  width_ = other.width_;
  other.object_ = nullptr;
  return *this;
}

PropertyValue::~PropertyValue() { QBRelease(object_); }

// An object counts as one pointer however much it contains, since the reference itself is what
// crosses the property calls.
uint32_t PropertyValue::Size() const {
  return object_ != nullptr ? static_cast<uint32_t>(sizeof(QBTypeRef)) : static_cast<uint32_t>(bytes_.size());
}

// The caller's size is changed only on success, from the room given to the bytes written: a double
// read into 16 bytes leaves 8. An empty value needs no buffer.
CorvailStatus PropertyValue::CopyOut(uint32_t* ioSize, void* outData) const {
  if (ioSize == nullptr) return kCorvailHardwareIllegalOperationError;
  const uint32_t size = Size();
  if (*ioSize < size) return kCorvailHardwareBadPropertySizeError;
  if (size > 0 && outData == nullptr) return kCorvailHardwareIllegalOperationError;
  if (object_ != nullptr) {
    // Retained only after every check has passed, so that a failed get leaves no reference behind
    // for the caller to release.
    QBTypeRef copy = QBRetain(object_);  // the caller owns this reference
    std::memcpy(outData, &copy, sizeof(copy));
  } else if (size > 0) {
    std::memcpy(outData, bytes_.data(), size);
  }
  *ioSize = size;
  return kCorvailHardwareNoError;
}

namespace {

// An unsigned 32-bit number, with its four-character form when that is printable.
void DescribeCode(std::ostream& out, uint32_t u) {
  out << u;
  if (IsPrintableFourCC(u) && u > 0xFFFF) out << " " << QuotedFourCC(u);
}

// A framework object written out, every string in it (keys too) quoted and escaped as a name is,
// so that no string looks like a number, a list or a word of the dump: "text", a number (a float
// always with its point or exponent), true or false, <hex data>, (array, items), { key = value; }.
void DescribeObject(std::ostream& out, QBTypeRef object) {
  const QBTypeID type = QBGetTypeID(object);
  if (type == QBStringGetTypeID()) {
    out << tellix::JsonQuoted(StringOf(object));
  } else if (type == QBBooleanGetTypeID()) {
    out << (QBBooleanGetValue(static_cast<QBBooleanRef>(object)) ? "true" : "false");
  } else if (type == QBNumberGetTypeID()) {
    QBStringRef d = QBCopyDescription(object);
    std::string text = StringOf(d);
    QBRelease(d);
    // A float whose description is only digits and a minus sign gets ".0", so 48000 held as a
    // float prints as 48000.0 and differs from the integer. Text with a point, an exponent or
    // letters is left as it is.
    const bool integral = text.find_first_not_of("-0123456789") == std::string::npos;
    out << text << (integral && QBNumberIsFloatType(static_cast<QBNumberRef>(object)) ? ".0" : "");
  } else if (type == QBDataGetTypeID()) {
    const auto data = static_cast<QBDataRef>(object);
    const uint8_t* bytes = QBDataGetBytePtr(data);
    char hex[3];
    out << "<";
    for (QBIndex i = 0; i < QBDataGetLength(data); ++i) {
      std::snprintf(hex, sizeof(hex), "%02x", bytes[i]);
      // A space parts each group of four bytes: 01 02 03 04 05 prints as <01020304 05>.
      out << (i != 0 && i % 4 == 0 ? " " : "") << hex;
    }
    out << ">";
  } else if (type == QBArrayGetTypeID()) {
    const auto array = static_cast<QBArrayRef>(object);
    out << "(";
    for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
      if (i != 0) out << ", ";
      DescribeObject(out, QBArrayGetValueAtIndex(array, i));
    }
    out << ")";
  } else if (type == QBDictionaryGetTypeID()) {
    const auto dictionary = static_cast<QBDictionaryRef>(object);
    const auto count = static_cast<size_t>(QBDictionaryGetCount(dictionary));
    std::vector<const void*> keys(count);
    std::vector<const void*> values(count);
    // Keys and values arrive in matching positions, in the dictionary's own order; nothing sorts
    // them here. Nested containers are written by the recursive calls below.
    QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    out << "{";
    for (size_t i = 0; i < count; ++i) {
      out << " ";
      DescribeObject(out, keys[i]);
      out << " = ";
      DescribeObject(out, values[i]);
      out << ";";
    }
    out << " }";
  } else {
    // Any other kind by its type's name and its description, quoted.
    QBStringRef name = QBCopyTypeIDDescription(type);
    QBStringRef d = QBCopyDescription(object);
    out << "<" << StringOf(name) << " " << tellix::JsonQuoted(StringOf(d)) << ">";
    QBRelease(d);
    QBRelease(name);
  }
}

// The type of numbers other than the plain 32-bit ones, which need none.
const char* WidthTag(PropertyValue::Kind kind, uint8_t width) {
  if (kind == PropertyValue::Kind::kFloat) return width == sizeof(float) ? " (f32)" : " (f64)";
  const bool isSigned = kind == PropertyValue::Kind::kSigned;
  switch (width) {
    case 1:
      return isSigned ? " (i8)" : " (u8)";
    case 2:
      return isSigned ? " (i16)" : " (u16)";
    case 8:
      return isSigned ? " (i64)" : " (u64)";
    default:
      return "";
  }
}

// Copies instead of casting the pointer, because a number inside the byte vector need not be
// aligned for its type.
template <typename T>
T Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// One integer of the given width (1, 2, 4 or 8 bytes), widened for printing.
template <typename I8, typename I16, typename I32, typename I64>
I64 ReadInteger(const uint8_t* p, uint8_t width) {
  switch (width) {
    case 1:
      return Read<I8>(p);
    case 2:
      return Read<I16>(p);
    case 4:
      return Read<I32>(p);
    default:
      return Read<I64>(p);
  }
}

}  // namespace

// Guards the reads in Describe: the bytes must be a whole number of numbers, of a width the
// readers know. Anything else is shown as raw data.
bool PropertyValue::ReadsAsNumbers() const {
  if (kind_ == Kind::kRaw || bytes_.empty() || bytes_.size() % width_ != 0) return false;
  if (kind_ == Kind::kFloat) return width_ == sizeof(float) || width_ == sizeof(double);
  return width_ == 1 || width_ == 2 || width_ == 4 || width_ == 8;
}

// Tries the object first, then typed numbers, then four raw bytes as a 32-bit code, and last the
// byte dump. A list carries its type once, at the end: two floats print as "0.5 0.25 (f32)".
std::string PropertyValue::Describe() const {
  std::ostringstream out;
  if (object_ != nullptr) {
    DescribeObject(out, object_);
    // A lone number is told apart from the raw numbers, which print bare.
    if (QBGetTypeID(object_) == QBNumberGetTypeID()) out << " (number)";
    return out.str();
  }
  if (ReadsAsNumbers()) {
    for (size_t at = 0; at < bytes_.size(); at += width_) {
      if (at != 0) out << " ";
      const uint8_t* p = bytes_.data() + at;
      if (kind_ == Kind::kFloat) {
        if (width_ == sizeof(float)) {
          out << tellix::ShortestText(Read<float>(p));
        } else {
          out << tellix::ShortestText(Read<double>(p));
        }
      } else if (width_ == 4 && kind_ == Kind::kUnsigned) {
        DescribeCode(out, Read<uint32_t>(p));
      } else if (kind_ == Kind::kSigned) {
        out << ReadInteger<int8_t, int16_t, int32_t, int64_t>(p, width_);
      } else {
        out << ReadInteger<uint8_t, uint16_t, uint32_t, uint64_t>(p, width_);
      }
    }
    out << WidthTag(kind_, width_);
    return out.str();
  }
  if (bytes_.size() == 4) {
    DescribeCode(out, As<uint32_t>());
    return out.str();
  }
  return DescribeBytes();
}

// The size is that of the whole value even when the bytes are cut: 33 bytes print their count, the
// first 32 and then " ...".
std::string PropertyValue::DescribeBytes() const {
  std::ostringstream out;
  out << bytes_.size() << (bytes_.size() == 1 ? " byte" : " bytes");
  if (!bytes_.empty()) {
    out << ":";
    char hex[4];
    for (size_t i = 0; i < bytes_.size() && i < 32; ++i) {
      std::snprintf(hex, sizeof(hex), " %02x", bytes_[i]);
      out << hex;
    }
    if (bytes_.size() > 32) out << " ...";
  }
  return out.str();
}

// ---------------------------------------------------------------------------------------------
HostObject::HostObject(Host& host, CorvailObjectID id, CorvailClassID classID, CorvailClassID baseClassID,
                       CorvailObjectID owner)
    : host_(host), id_(id), classID_(classID), baseClassID_(baseClassID), owner_(owner) {}

HostObject::~HostObject() = default;

// Tries the exact key, then a wildcard element, a wildcard scope and both, so the most specific
// entry wins. The pointer leads into the table: use it only while holding the state mutex, and not
// after the entry is removed.
const Property* HostObject::FindLocked(const CorvailPropertyAddress& a) const {
  auto it = properties_.find(PropertyKey{a.mSelector, a.mScope, a.mElement});
  if (it != properties_.end()) return &it->second;
  // Entries stored with a wildcard scope or element answer any.
  for (const PropertyKey& k : {PropertyKey{a.mSelector, a.mScope, kCorvailObjectPropertyElementWildcard},
                               PropertyKey{a.mSelector, kCorvailObjectPropertyScopeWildcard, a.mElement},
                               PropertyKey{a.mSelector, kCorvailObjectPropertyScopeWildcard,
                                           kCorvailObjectPropertyElementWildcard}}) {
    it = properties_.find(k);
    if (it != properties_.end()) return &it->second;
  }
  // A stream's properties do not depend on the scope asked.
  if (classID_ == kCorvailStreamClassID && a.mScope != kCorvailObjectPropertyScopeGlobal) {
    it = properties_.find(PropertyKey{a.mSelector, kCorvailObjectPropertyScopeGlobal, a.mElement});
    if (it != properties_.end()) return &it->second;
  }
  return nullptr;
}

Property* HostObject::FindLocked(const CorvailPropertyAddress& a) {
  return const_cast<Property*>(static_cast<const HostObject*>(this)->FindLocked(a));
}

// Replaces value and type outright, along with these two flags. An existing entry keeps its
// variableSize and ignoresWrites, and a new one starts with both false, so callers set those
// afterwards.
void HostObject::SetPropertyLocked(const PropertyKey& key, PropertyValue value, bool settable, bool deferred) {
  Property& p = properties_[key];
  p.value = std::move(value);
  p.settable = settable;
  p.deferred = deferred;
}

void HostObject::UpdateValueLocked(const PropertyKey& key, PropertyValue value) {
  Property& p = properties_[key];
  // Going through Replaced lets raw bytes keep the stored number type. For a missing key the fresh
  // entry is raw and empty, so the given value goes in as it is.
  p.value = p.value.Replaced(std::move(value));
}

void HostObject::RemovePropertyLocked(const PropertyKey& key) { properties_.erase(key); }

// Looks at global scope, element 0. A missing property and one that holds bytes both give an empty
// string, so callers cannot tell them apart.
std::string HostObject::StringPropertyLocked(CorvailPropertySelector selector) const {
  const Property* p = FindLocked({selector, kCorvailObjectPropertyScopeGlobal, 0});
  return p != nullptr && p->value.IsObject() ? StringOf(p->value.ObjectRef()) : std::string();
}

std::string HostObject::NameLocked() const { return StringPropertyLocked(kCorvailObjectPropertyName); }
std::string HostObject::UIDLocked() const { return StringPropertyLocked(kCorvailDevicePropertyDeviceUID); }

bool HostObject::SizeFits(const Property& property, uint32_t size) {
  if (property.variableSize) return true;
  return size == property.value.Size();
}

// Call this without the state mutex, as SetPropertyData does.
void HostObject::Announce(std::vector<CorvailPropertyAddress> addresses) const {
  host_.Impl().Announce(id_, std::move(addresses));
}

// This and the other property calls lock the state mutex themselves. It is not recursive, so code
// that already holds it must use the Locked methods instead.
bool HostObject::HasProperty(const CorvailPropertyAddress& address) const {
  std::lock_guard<std::mutex> lock(host_.StateMutex());
  return FindLocked(address) != nullptr;
}

CorvailStatus HostObject::IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const {
  std::lock_guard<std::mutex> lock(host_.StateMutex());
  const Property* p = FindLocked(address);
  if (p == nullptr) return kCorvailHardwareUnknownPropertyError;
  *outSettable = p->settable;
  return kCorvailHardwareNoError;
}

// The lock ends with the call, so a variable-size value may change before the data is fetched.
// GetPropertyData therefore checks the room again.
CorvailStatus HostObject::GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t, const void*,
                                              uint32_t* outSize) const {
  std::lock_guard<std::mutex> lock(host_.StateMutex());
  const Property* p = FindLocked(address);
  if (p == nullptr) return kCorvailHardwareUnknownPropertyError;
  *outSize = p->value.Size();
  return kCorvailHardwareNoError;
}

CorvailStatus HostObject::GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*,
                                          uint32_t* ioSize, void* outData) const {
  std::lock_guard<std::mutex> lock(host_.StateMutex());
  const Property* p = FindLocked(address);
  if (p == nullptr) return kCorvailHardwareUnknownPropertyError;
  return p->value.CopyOut(ioSize, outData);
}

// Every check comes before the store, so a refused write leaves the value and the list of changes
// as they were.
CorvailStatus HostObject::WriteTableLocked(const CorvailPropertyAddress& address, uint32_t size, const void* data,
                                           std::vector<CorvailPropertyAddress>* changed) {
  Property* p = FindLocked(address);
  if (p == nullptr) return kCorvailHardwareUnknownPropertyError;
  if (!p->settable) return kCorvailHardwareIllegalOperationError;
  if (!SizeFits(*p, size)) return kCorvailHardwareBadPropertySizeError;
  if (size > 0 && data == nullptr) return kCorvailHardwareIllegalOperationError;
  PropertyValue next;
  if (p->value.IsObject()) {
    QBTypeRef object = nullptr;
    std::memcpy(&object, data, sizeof(object));
    if (object == nullptr) return kCorvailHardwareIllegalOperationError;
    // An object can only be replaced by one of the same framework type: a string stays a string,
    // and readers such as StringPropertyLocked can rely on it.
    if (QBGetTypeID(object) != QBGetTypeID(p->value.ObjectRef())) return kCorvailHardwareIllegalOperationError;
    // Takes a reference of its own; the writer keeps, and still has to release, the one it passed.
    next = PropertyValue::Object(object);
  } else {
    const auto* bytes = static_cast<const uint8_t*>(data);
    next = p->value.WithBytes(std::vector<uint8_t>(bytes, bytes + size));
  }
  p->value = std::move(next);
  // Records the address as asked, which can differ from the stored key when a wildcard entry or a
  // stream's global entry answered. Writing an equal value counts as a change too.
  changed->push_back(address);
  return kCorvailHardwareNoError;
}

CorvailStatus HostObject::SetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t size,
                                          const void* data) {
  std::vector<CorvailPropertyAddress> changed;
  CorvailStatus status;
  {
    std::lock_guard<std::mutex> lock(host_.StateMutex());
    status = WriteTableLocked(address, size, data, &changed);
  }
  if (status == kCorvailHardwareNoError) Announce(std::move(changed));
  return status;
}

}  // namespace corvail
