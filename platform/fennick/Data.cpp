/*
 * Implements byte buffers behind a C interface. An object either owns its bytes in a vector or
 * points at an external buffer handed over without copying. Readers go through Bytes() and
 * Length(), which serve both kinds, while mutators work on the vector directly. That holds because
 * mutable objects are created here without an external buffer, and the no-copy constructor leaves
 * its object immutable.
 */
#include <cstdlib>
#include <cstring>

#include "fennick/Object.h"
#include "fennick/QBData.h"

using namespace fennick;

QBOpaqueData::~QBOpaqueData() {
  // The external buffer is released with free, so one handed over for freeing must have come from
  // malloc.
  if (external && freeExternal) std::free(const_cast<uint8_t*>(external));
}

bool QBOpaqueData::Equal(const Object& other) const {
  const auto& o = static_cast<const QBOpaqueData&>(other);
  // Zero length is settled before memcmp, whose pointers must be valid even when no bytes are
  // compared.
  return Length() == o.Length() && (Length() == 0 || std::memcmp(Bytes(), o.Bytes(), Length()) == 0);
}

// Hashes at most the first 80 bytes to bound the cost. Equal data still hashes equally; longer
// buffers that differ only after byte 80 collide and are told apart by Equal.
QBHashCode QBOpaqueData::Hash() const { return HashBytes(Bytes(), Length() < 80 ? Length() : 80); }

std::string QBOpaqueData::Describe() const {
  static const char* hex = "0123456789abcdef";
  std::string s = "<";
  const uint8_t* b = Bytes();
  for (size_t k = 0; k < Length(); ++k) {
    // A space goes in after every fourth byte, so 01 02 03 04 05 prints as "<01020304 05>".
    if (k && k % 4 == 0) s += ' ';
    s += hex[b[k] >> 4];
    s += hex[b[k] & 15];
  }
  return s + ">";
}

namespace {
const QBOpaqueData* Dat(QBDataRef d) { return As<QBOpaqueData>(d, kTypeIDData); }
QBOpaqueData* MutableData(QBMutableDataRef d) {
  QBOpaqueData* x = AsMutable<QBOpaqueData>(d, kTypeIDData);
  return x && x->isMutable ? x : nullptr;
}
bool InRange(size_t length, QBRange r) {
  // Written as a subtraction so that location plus length cannot overflow: with length 10, {8, 2}
  // passes and {8, 3} fails.
  return r.location >= 0 && r.length >= 0 && static_cast<size_t>(r.location) <= length &&
         static_cast<size_t>(r.length) <= length - static_cast<size_t>(r.location);
}
}  // namespace

extern "C" {

QBTypeID QBDataGetTypeID(void) { return kTypeIDData; }

QBDataRef QBDataCreate(QBAllocatorRef, const uint8_t* bytes, QBIndex length) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  auto* d = new QBOpaqueData();
  if (length) d->bytes.assign(bytes, bytes + length);
  return d;
}

QBDataRef QBDataCreateWithBytesNoCopy(QBAllocatorRef, const uint8_t* bytes, QBIndex length,
                                      QBAllocatorRef bytesDeallocator) {
  if (length < 0 || (!bytes && length > 0)) return nullptr;
  auto* d = new QBOpaqueData();
  // Null bytes got this far only with length zero, so the result is a plain empty object.
  if (!bytes) return d;
  d->external = bytes;
  d->externalLength = static_cast<size_t>(length);
  // With kQBAllocatorNull the caller keeps ownership and must keep the buffer alive as long as
  // this object. With another value, even null, the object frees it.
  d->freeExternal = bytesDeallocator != kQBAllocatorNull;
  return d;
}

QBDataRef QBDataCreateCopy(QBAllocatorRef alloc, QBDataRef data) {
  const QBOpaqueData* d = Dat(data);
  if (!d) return nullptr;
  // Sharing is allowed only for immutable data that owns its bytes. External data is copied for
  // real, so the copy does not depend on the caller's buffer.
  if (!d->isMutable && !d->external) return static_cast<QBDataRef>(QBRetain(d));
  return QBDataCreate(alloc, d->Bytes(), static_cast<QBIndex>(d->Length()));
}

QBIndex QBDataGetLength(QBDataRef data) {
  const QBOpaqueData* d = Dat(data);
  return d ? static_cast<QBIndex>(d->Length()) : 0;
}

const uint8_t* QBDataGetBytePtr(QBDataRef data) {
  const QBOpaqueData* d = Dat(data);
  // Empty data gives null, so test the length, not this pointer, to tell it from a failed
  // conversion.
  return d && d->Length() ? d->Bytes() : nullptr;
}

void QBDataGetBytes(QBDataRef data, QBRange range, uint8_t* buffer) {
  const QBOpaqueData* d = Dat(data);
  if (!d || !buffer || !InRange(d->Length(), range) || !range.length) return;
  std::memcpy(buffer, d->Bytes() + range.location, static_cast<size_t>(range.length));
}

QBMutableDataRef QBDataCreateMutable(QBAllocatorRef, QBIndex capacity) {
  auto* d = new QBOpaqueData();
  d->isMutable = true;
  if (capacity > 0) d->bytes.reserve(static_cast<size_t>(capacity));
  return d;
}

QBMutableDataRef QBDataCreateMutableCopy(QBAllocatorRef alloc, QBIndex capacity, QBDataRef data) {
  QBMutableDataRef m = QBDataCreateMutable(alloc, capacity);
  const QBOpaqueData* d = Dat(data);
  // The capacity is just a reservation; assign grows the vector when the source is longer.
  if (d && d->Length()) m->bytes.assign(d->Bytes(), d->Bytes() + d->Length());
  return m;
}

uint8_t* QBDataGetMutableBytePtr(QBMutableDataRef data) {
  QBOpaqueData* d = MutableData(data);
  // The pointer lasts only until a call that resizes the data, as the vector may then move its
  // storage.
  return d && !d->bytes.empty() ? d->bytes.data() : nullptr;
}

void QBDataSetLength(QBMutableDataRef data, QBIndex length) {
  QBOpaqueData* d = MutableData(data);
  // Growing fills the new bytes with zero, shrinking cuts off the tail.
  if (d && length >= 0) d->bytes.resize(static_cast<size_t>(length), 0);
}

void QBDataIncreaseLength(QBMutableDataRef data, QBIndex extraLength) {
  QBOpaqueData* d = MutableData(data);
  if (d && extraLength > 0) d->bytes.resize(d->bytes.size() + static_cast<size_t>(extraLength), 0);
}

void QBDataAppendBytes(QBMutableDataRef data, const uint8_t* bytes, QBIndex length) {
  QBOpaqueData* d = MutableData(data);
  if (d && bytes && length > 0) d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

void QBDataReplaceBytes(QBMutableDataRef data, QBRange range, const uint8_t* newBytes, QBIndex newLength) {
  QBOpaqueData* d = MutableData(data);
  if (!d || !InRange(d->bytes.size(), range) || newLength < 0 || (!newBytes && newLength > 0)) return;
  std::vector<uint8_t> repl(newBytes, newBytes + newLength);  // newBytes may point into d
  auto at = d->bytes.begin() + range.location;
  d->bytes.erase(at, at + range.length);
  // The position is computed afresh because the erase invalidated the earlier iterator. Replacing
  // {1, 2} in 1 2 3 4 5 with a single 9 gives 1 9 4 5.
  d->bytes.insert(d->bytes.begin() + range.location, repl.begin(), repl.end());
}

void QBDataDeleteBytes(QBMutableDataRef data, QBRange range) { QBDataReplaceBytes(data, range, nullptr, 0); }

}  // extern "C"
