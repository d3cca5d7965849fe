// A host object: ID, class and a property table (selector, scope, element) -> value, settable flag.
// Threads: any client thread; the table is guarded by the host's state mutex, which the property
// calls take themselves and never hold while calling out. No IO-thread use.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace corvail {

class Host;

// Wildcard matching of two addresses: '****' selector/scope or 0xFFFFFFFF element on either side.
bool AddressesMatch(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) noexcept;

// A property's value: raw bytes, or one retained framework object (pointer-sized on the wire; a
// get hands out a +1 reference).
class PropertyValue {
 public:
  // How the bytes read, for dumps: raw, or numbers of one width (a scalar or a list of them).
  enum class Kind : uint8_t { kRaw, kUnsigned, kSigned, kFloat };

  PropertyValue() = default;
  static PropertyValue Bytes(std::vector<uint8_t> bytes);
  static PropertyValue Object(QBTypeRef object);  // retains
  // Numbers of the kind, width bytes each, as a value of a type read from anywhere shows them.
  static PropertyValue Numbers(Kind kind, uint8_t width, std::vector<uint8_t> bytes);
  template <typename T>
  static PropertyValue Of(const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    return Typed<T>(std::vector<uint8_t>(p, p + sizeof(T)));
  }
  template <typename T>
  static PropertyValue Array(const std::vector<T>& values) {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    return Typed<T>(std::vector<uint8_t>(p, p + sizeof(T) * values.size()));
  }
  // New bytes for this value: they keep its kind where their size is a whole number of its
  // numbers (a client's write does not turn a float into raw bytes).
  PropertyValue WithBytes(std::vector<uint8_t> bytes) const;
  // The value that replaces this one: raw bytes take this value's kind as WithBytes does.
  PropertyValue Replaced(PropertyValue next) const;
  PropertyValue(const PropertyValue& other);
  PropertyValue& operator=(const PropertyValue& other);
  PropertyValue(PropertyValue&& other) noexcept;
  PropertyValue& operator=(PropertyValue&& other) noexcept;
  ~PropertyValue();

  bool IsObject() const { return object_ != nullptr; }
  QBTypeRef ObjectRef() const { return object_; }
  const std::vector<uint8_t>& Data() const { return bytes_; }
  Kind GetKind() const { return kind_; }
  uint32_t Size() const;
  // Copies into the caller's buffer: '!siz' when the room is smaller than the value.
  CorvailStatus CopyOut(uint32_t* ioSize, void* outData) const;
  template <typename T>
  T As(T fallback = T{}) const {
    if (bytes_.size() < sizeof(T)) return fallback;
    T v;
    std::memcpy(&v, bytes_.data(), sizeof(T));
    return v;
  }
  // For dumps: a short readable form on one line in which each kind of value prints apart: each
  // number in its type, a float as the shortest text that reads back ("0.5 (f32)", "48000 (f64)",
  // "5 (u64)"; plain 32-bit integers bare, an
  // unsigned one with its printable code, "1651274862 'bltn'"), other bytes by their size and first
  // 32 ("3 bytes: 01 02 03"), a framework object written out with its strings quoted ("\"Codec\"",
  // "{ \"a\" = (1, 2.5); }", "3 (number)").
  std::string Describe() const;
  // Raw data as its bytes, whatever its size: "4 bytes: 00 00 80 3f".
  std::string DescribeBytes() const;

 private:
  template <typename T>
  static PropertyValue Typed(std::vector<uint8_t> bytes) {
    PropertyValue v = Bytes(std::move(bytes));
    if constexpr (std::is_floating_point_v<T>) {
      v.kind_ = Kind::kFloat;
    } else if constexpr (std::is_integral_v<T>) {
      v.kind_ = std::is_signed_v<T> ? Kind::kSigned : Kind::kUnsigned;
    }
    if constexpr (std::is_arithmetic_v<T>) v.width_ = sizeof(T);
    if constexpr (std::is_same_v<T, CorvailValueRange>) {  // a minimum and a maximum, both f64
      v.kind_ = Kind::kFloat;
      v.width_ = sizeof(double);
    }
    return v;
  }
  bool ReadsAsNumbers() const;

  std::vector<uint8_t> bytes_;
  QBTypeRef object_ = nullptr;
  Kind kind_ = Kind::kRaw;
  uint8_t width_ = 0;  // bytes per number; 0 for raw bytes
};

struct Property {
  PropertyValue value;
  bool settable = false;
  // Writes that real hardware applies later: the value changes on the driver thread.
  bool deferred = false;
  // Byte values whose size may change with a write (lists, data).
  bool variableSize = false;
  // A driver that accepts writes and never applies them (nothing changes, nothing is announced).
  bool ignoresWrites = false;
};

struct PropertyKey {
  CorvailPropertySelector selector;
  CorvailPropertyScope scope;
  CorvailPropertyElement element;
  bool operator<(const PropertyKey& o) const {
    return std::tie(selector, scope, element) < std::tie(o.selector, o.scope, o.element);
  }
};

class HostObject {
 public:
  HostObject(Host& host, CorvailObjectID id, CorvailClassID classID, CorvailClassID baseClassID,
             CorvailObjectID owner);
  virtual ~HostObject();
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  CorvailObjectID ID() const { return id_; }
  CorvailClassID ClassID() const { return classID_; }
  CorvailClassID BaseClassID() const { return baseClassID_; }
  CorvailObjectID Owner() const { return owner_; }
  Host& GetHost() const { return host_; }

  // The property protocol. Default: the table. An entry stored with scope '****' or element
  // 0xFFFFFFFF answers any scope or element.
  virtual bool HasProperty(const CorvailPropertyAddress& address) const;
  virtual CorvailStatus IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const;
  virtual CorvailStatus GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                            const void* qualifier, uint32_t* outSize) const;
  virtual CorvailStatus GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                        const void* qualifier, uint32_t* ioSize, void* outData) const;
  // Settable table entries take a value of the stored size (or any size for variable-size bytes);
  // deferred ones are applied on the driver thread. Announces the change.
  virtual CorvailStatus SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                        const void* qualifier, uint32_t size, const void* data);

  // Host state mutex held by the caller.
  void SetPropertyLocked(const PropertyKey& key, PropertyValue value, bool settable = false, bool deferred = false);
  // Replaces the value only, keeping the flags (adds a read-only entry when missing).
  void UpdateValueLocked(const PropertyKey& key, PropertyValue value);
  void RemovePropertyLocked(const PropertyKey& key);
  const Property* FindLocked(const CorvailPropertyAddress& address) const;
  Property* FindLocked(const CorvailPropertyAddress& address);
  const std::map<PropertyKey, Property>& PropertiesLocked() const { return properties_; }

  // Text for listings and dumps: name ('lnam') and UID ('uid ') when set.
  std::string NameLocked() const;
  std::string UIDLocked() const;
  std::string StringPropertyLocked(CorvailPropertySelector selector) const;

  // Immediate writes of table entries: checks, stores, returns the addresses to announce.
  // Host state mutex held.
  CorvailStatus WriteTableLocked(const CorvailPropertyAddress& address, uint32_t size, const void* data,
                                 std::vector<CorvailPropertyAddress>* changed);

 protected:
  // Whether a write of this size fits the stored value.
  static bool SizeFits(const Property& property, uint32_t size);
  // Queues the addresses for the listener thread.
  void Announce(std::vector<CorvailPropertyAddress> addresses) const;

  Host& host_;

 private:
  CorvailObjectID id_;
  CorvailClassID classID_;
  CorvailClassID baseClassID_;
  CorvailObjectID owner_;
  std::map<PropertyKey, Property> properties_;
};

}  // namespace corvail
