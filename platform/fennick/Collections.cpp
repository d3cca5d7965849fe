/*
 * Implements arrays and dictionaries of untyped pointers behind a C interface, leaving ownership,
 * equality, hashing and description to callback tables copied into each container at creation.
 * Exported functions first convert the reference: readers use Arr or Dict, writers use MutableArr
 * or MutableDict, which give null for an immutable container, so a write to one does nothing. A
 * dictionary keeps parallel key and value vectors plus an index from key hash to slot, and the
 * three must change together. Containers retain what enters and release what leaves, while getters
 * hand out borrowed pointers. Nothing here locks, so threads sharing a mutable container must
 * synchronise themselves.
 */
#include <algorithm>

#include "fennick/Object.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBString.h"

using namespace fennick;

namespace {
const void* RetainCB(QBAllocatorRef, const void* v) { return QBRetain(v); }
void ReleaseCB(QBAllocatorRef, const void* v) { QBRelease(v); }
// String keys are copied so that a mutable key changed later does not move its entry.
const void* CopyStringCB(QBAllocatorRef, const void* v) {
  // The copy is a reference the dictionary owns, just like a retained key, so ReleaseCB balances
  // both paths.
  if (QBGetTypeID(v) == kTypeIDString) return QBStringCreateCopy(nullptr, static_cast<QBStringRef>(v));
  return QBRetain(v);
}
}  // namespace

extern "C" {
const QBArrayCallBacks kQBTypeArrayCallBacks = {0, RetainCB, ReleaseCB, QBCopyDescription, QBEqual};
const QBDictionaryKeyCallBacks kQBTypeDictionaryKeyCallBacks = {0, RetainCB, ReleaseCB, QBCopyDescription, QBEqual, QBHash};
const QBDictionaryKeyCallBacks kQBCopyStringDictionaryKeyCallBacks = {0, CopyStringCB, ReleaseCB, QBCopyDescription,
                                                                      QBEqual, QBHash};
const QBDictionaryValueCallBacks kQBTypeDictionaryValueCallBacks = {0, RetainCB, ReleaseCB, QBCopyDescription, QBEqual};
}

namespace {

// Falls back to the printed address when the container has no description callback. Otherwise the
// callback returns a string owned by this function, which is released once its text has been
// copied out.
std::string DescribeValue(const void* v, QBStringRef (*copyDescription)(const void*)) {
  if (!copyDescription) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", v);
    return buf;
  }
  QBStringRef d = copyDescription(v);
  std::string s = StringText(d);
  QBRelease(d);
  return s;
}

const QBOpaqueArray* Arr(QBArrayRef a) { return As<QBOpaqueArray>(a, kTypeIDArray); }
QBOpaqueArray* MutableArr(QBMutableArrayRef a) {
  // Gives null for an immutable array as well as for a failed conversion, so mutators need only
  // one test.
  QBOpaqueArray* x = AsMutable<QBOpaqueArray>(a, kTypeIDArray);
  return x && x->isMutable ? x : nullptr;
}
// Subtracts instead of adding location and length, so huge values cannot overflow. With count 5,
// the range {3, 2} passes because 2 <= 5 - 3, {3, 3} fails, and {5, 0} passes as an empty range at
// the end.
bool RangeIn(size_t count, QBRange r) {
  return r.location >= 0 && r.length >= 0 && static_cast<size_t>(r.location) <= count &&
         static_cast<size_t>(r.length) <= count - static_cast<size_t>(r.location);
}

QBOpaqueArray* NewArray(const QBArrayCallBacks* cb, bool isMutable) {
  auto* a = new QBOpaqueArray();
  // The table is copied, so the caller's struct need not outlive this call. Without one, the
  // callbacks the object was constructed with stay in place.
  if (cb) a->callBacks = *cb;
  a->isMutable = isMutable;
  return a;
}

const QBOpaqueDictionary* Dict(QBDictionaryRef d) { return As<QBOpaqueDictionary>(d, kTypeIDDictionary); }
QBOpaqueDictionary* MutableDict(QBMutableDictionaryRef d) {
  // Same rule as MutableArr: an immutable dictionary yields null and the caller's write is
  // dropped.
  QBOpaqueDictionary* x = AsMutable<QBOpaqueDictionary>(d, kTypeIDDictionary);
  return x && x->isMutable ? x : nullptr;
}

QBOpaqueDictionary* NewDictionary(const QBDictionaryKeyCallBacks* kcb, const QBDictionaryValueCallBacks* vcb,
                                  bool isMutable) {
  auto* d = new QBOpaqueDictionary();
  if (kcb) d->keyCallBacks = *kcb;
  if (vcb) d->valueCallBacks = *vcb;
  d->isMutable = isMutable;
  return d;
}

}  // namespace

// ---- arrays

QBOpaqueArray::~QBOpaqueArray() {
  for (const void* v : values) ReleaseValue(v);
}

// Store the returned pointer, not the argument, since a retain callback may return a different
// object. Without a callback the pointer is kept as it is and not owned.
const void* QBOpaqueArray::Retain(const void* v) const { return callBacks.retain ? callBacks.retain(nullptr, v) : v; }
void QBOpaqueArray::ReleaseValue(const void* v) const {
  if (callBacks.release) callBacks.release(nullptr, v);
}
// Identical pointers match without calling the callback. With no equal callback, identity is the
// whole test.
bool QBOpaqueArray::ValuesEqual(const void* a, const void* b) const {
  return a == b || (callBacks.equal && callBacks.equal(a, b));
}

// Compares slot by slot, so order matters, and uses this array's callbacks, not the other's. The
// cast is unchecked, so both objects must already be known to be arrays.
bool QBOpaqueArray::Equal(const Object& other) const {
  const auto& o = static_cast<const QBOpaqueArray&>(other);
  if (values.size() != o.values.size()) return false;
  for (size_t k = 0; k < values.size(); ++k)
    if (!ValuesEqual(values[k], o.values[k])) return false;
  return true;
}

std::string QBOpaqueArray::Describe() const {
  std::string s = "(";
  for (size_t k = 0; k < values.size(); ++k) {
    // The separator goes before every value but the first, giving "(a, b)" for two values and "()"
    // for none.
    s += k ? ", " : "";
    s += DescribeValue(values[k], callBacks.copyDescription);
  }
  return s + ")";
}

extern "C" {

QBTypeID QBArrayGetTypeID(void) { return kTypeIDArray; }

QBArrayRef QBArrayCreate(QBAllocatorRef, const void** values, QBIndex numValues, const QBArrayCallBacks* callBacks) {
  // A null values pointer is accepted only with a count of zero, which creates an empty array.
  if (numValues < 0 || (!values && numValues > 0)) return nullptr;
  QBOpaqueArray* a = NewArray(callBacks, false);
  a->values.reserve(static_cast<size_t>(numValues));
  for (QBIndex k = 0; k < numValues; ++k) a->values.push_back(a->Retain(values[k]));
  return a;
}

QBArrayRef QBArrayCreateCopy(QBAllocatorRef, QBArrayRef array) {
  const QBOpaqueArray* src = Arr(array);
  if (!src) return nullptr;
  // An immutable array cannot change, so its copy is the same object with one more reference. The
  // caller owes one release whichever path is taken.
  if (!src->isMutable) return static_cast<QBArrayRef>(QBRetain(src));
  QBOpaqueArray* a = NewArray(&src->callBacks, false);
  a->values.reserve(src->values.size());
  // Elements are retained through the callbacks taken over from the source, so the copy holds its
  // own claim on each of them.
  for (const void* v : src->values) a->values.push_back(a->Retain(v));
  return a;
}

QBIndex QBArrayGetCount(QBArrayRef array) {
  const QBOpaqueArray* a = Arr(array);
  return a ? static_cast<QBIndex>(a->values.size()) : 0;
}

const void* QBArrayGetValueAtIndex(QBArrayRef array, QBIndex index) {
  const QBOpaqueArray* a = Arr(array);
  // A stored null gives the same result as a bad index, so callers that store nulls must check the
  // count themselves.
  if (!a || index < 0 || static_cast<size_t>(index) >= a->values.size()) return nullptr;
  return a->values[static_cast<size_t>(index)];
}

void QBArrayGetValues(QBArrayRef array, QBRange range, const void** values) {
  const QBOpaqueArray* a = Arr(array);
  // The buffer needs room for range.length pointers. On a bad range it is left untouched, and the
  // pointers written are not retained for the caller.
  if (!a || !values || !RangeIn(a->values.size(), range)) return;
  std::copy_n(a->values.begin() + range.location, range.length, values);
}

QBIndex QBArrayGetFirstIndexOfValue(QBArrayRef array, QBRange range, const void* value) {
  const QBOpaqueArray* a = Arr(array);
  if (!a || !RangeIn(a->values.size(), range)) return kQBNotFound;
  // The result counts from the start of the array, not of the range: searching {2, 3} with a match
  // in slot 4 returns 4.
  for (QBIndex k = range.location; k < range.location + range.length; ++k)
    if (a->ValuesEqual(a->values[static_cast<size_t>(k)], value)) return k;
  return kQBNotFound;
}

bool QBArrayContainsValue(QBArrayRef array, QBRange range, const void* value) {
  return QBArrayGetFirstIndexOfValue(array, range, value) != kQBNotFound;
}

QBIndex QBArrayGetCountOfValue(QBArrayRef array, QBRange range, const void* value) {
  const QBOpaqueArray* a = Arr(array);
  if (!a || !RangeIn(a->values.size(), range)) return 0;
  QBIndex n = 0;
  for (QBIndex k = range.location; k < range.location + range.length; ++k)
    n += a->ValuesEqual(a->values[static_cast<size_t>(k)], value) ? 1 : 0;
  return n;
}

void QBArrayApplyFunction(QBArrayRef array, QBRange range, QBArrayApplierFunction applier, void* context) {
  const QBOpaqueArray* a = Arr(array);
  if (!a || !applier || !RangeIn(a->values.size(), range)) return;
  // The size is read again on each pass because the applier may shrink the array; the walk then
  // ends early instead of reading past the end.
  for (QBIndex k = range.location; k < range.location + range.length && static_cast<size_t>(k) < a->values.size(); ++k)
    applier(a->values[static_cast<size_t>(k)], context);
}

QBMutableArrayRef QBArrayCreateMutable(QBAllocatorRef, QBIndex capacity, const QBArrayCallBacks* callBacks) {
  QBOpaqueArray* a = NewArray(callBacks, true);
  // Capacity only reserves space. It is no upper limit, and zero or a negative value is ignored.
  if (capacity > 0) a->values.reserve(static_cast<size_t>(capacity));
  return a;
}

QBMutableArrayRef QBArrayCreateMutableCopy(QBAllocatorRef, QBIndex capacity, QBArrayRef array) {
  const QBOpaqueArray* src = Arr(array);
  // A source that does not convert still yields a usable, empty mutable array with the standard
  // object callbacks, unlike QBArrayCreateCopy, which returns null.
  QBOpaqueArray* a = NewArray(src ? &src->callBacks : &kQBTypeArrayCallBacks, true);
  if (capacity > 0) a->values.reserve(static_cast<size_t>(capacity));
  if (src)
    for (const void* v : src->values) a->values.push_back(a->Retain(v));
  return a;
}

void QBArrayInsertValueAtIndex(QBMutableArrayRef array, QBIndex index, const void* value) {
  QBOpaqueArray* a = MutableArr(array);
  // An index equal to the count is allowed and appends; anything beyond it is ignored so that no
  // gap can arise.
  if (!a || index < 0 || static_cast<size_t>(index) > a->values.size()) return;
  a->values.insert(a->values.begin() + index, a->Retain(value));
}

void QBArrayAppendValue(QBMutableArrayRef array, const void* value) {
  QBOpaqueArray* a = MutableArr(array);
  if (a) a->values.push_back(a->Retain(value));
}

void QBArraySetValueAtIndex(QBMutableArrayRef array, QBIndex index, const void* value) {
  QBOpaqueArray* a = MutableArr(array);
  if (!a || index < 0 || static_cast<size_t>(index) > a->values.size()) return;
  // Setting one past the end grows the array: with 3 values, index 3 appends, while index 4 was
  // rejected above.
  if (static_cast<size_t>(index) == a->values.size()) {
    a->values.push_back(a->Retain(value));
    return;
  }
  const void* old = a->values[static_cast<size_t>(index)];
  // The new value is retained before the old one is released. If both are the same object and the
  // array holds its last reference, the reverse order would destroy it.
  a->values[static_cast<size_t>(index)] = a->Retain(value);
  a->ReleaseValue(old);
}

void QBArrayRemoveValueAtIndex(QBMutableArrayRef array, QBIndex index) {
  QBOpaqueArray* a = MutableArr(array);
  if (!a || index < 0 || static_cast<size_t>(index) >= a->values.size()) return;
  // The value is taken out before its release, so code run by the release callback does not find a
  // dead pointer in the array.
  const void* old = a->values[static_cast<size_t>(index)];
  a->values.erase(a->values.begin() + index);
  a->ReleaseValue(old);
}

void QBArrayRemoveAllValues(QBMutableArrayRef array) {
  QBOpaqueArray* a = MutableArr(array);
  if (!a) return;
  // Moving the values out first leaves the array already empty while release callbacks run, so one
  // that reaches back into it sees a consistent state.
  std::vector<const void*> old;
  old.swap(a->values);
  for (const void* v : old) a->ReleaseValue(v);
}

void QBArrayAppendArray(QBMutableArrayRef array, QBArrayRef other, QBRange otherRange) {
  QBOpaqueArray* a = MutableArr(array);
  const QBOpaqueArray* o = Arr(other);
  if (!a || !o || !RangeIn(o->values.size(), otherRange)) return;
  // The snapshot is needed because push_back may reallocate the very vector being read when an
  // array is appended to itself.
  std::vector<const void*> add(o->values.begin() + otherRange.location,
                               o->values.begin() + otherRange.location + otherRange.length);  // other may be array
  for (const void* v : add) a->values.push_back(a->Retain(v));
}

void QBArrayExchangeValuesAtIndices(QBMutableArrayRef array, QBIndex i, QBIndex j) {
  QBOpaqueArray* a = MutableArr(array);
  // A count of zero stands in for a null array, and the bounds test then covers both indices.
  QBIndex n = a ? static_cast<QBIndex>(a->values.size()) : 0;
  if (!a || i < 0 || j < 0 || i >= n || j >= n) return;
  std::swap(a->values[static_cast<size_t>(i)], a->values[static_cast<size_t>(j)]);
}

void QBArraySortValues(QBMutableArrayRef array, QBRange range, QBComparatorFunction comparator, void* context) {
  QBOpaqueArray* a = MutableArr(array);
  if (!a || !comparator || !RangeIn(a->values.size(), range)) return;
  // Only the less-than result is looked at; equal and greater both mean "not before". The stable
  // sort keeps equal values in their earlier order. Pointers just change places, so no retain or
  // release is needed.
  std::stable_sort(a->values.begin() + range.location, a->values.begin() + range.location + range.length,
                   [&](const void* x, const void* y) { return comparator(x, y, context) == kQBCompareLessThan; });
}

}  // extern "C"

// ---- dictionaries

QBOpaqueDictionary::~QBOpaqueDictionary() { Clear(); }

// Without a hash callback the address is the hash, shifted right by three bits: 0x1000 becomes
// 0x200. Addresses that then share a hash are still told apart by KeysEqual.
QBHashCode QBOpaqueDictionary::KeyHash(const void* key) const {
  return keyCallBacks.hash ? keyCallBacks.hash(key) : static_cast<QBHashCode>(reinterpret_cast<uintptr_t>(key) >> 3);
}
bool QBOpaqueDictionary::KeysEqual(const void* a, const void* b) const {
  return a == b || (keyCallBacks.equal && keyCallBacks.equal(a, b));
}
bool QBOpaqueDictionary::ValuesEqual(const void* a, const void* b) const {
  return a == b || (valueCallBacks.equal && valueCallBacks.equal(a, b));
}

// The index only narrows the search to keys with the same hash; KeysEqual decides among them.
// Returns the slot shared by keys and values, or -1 when the key is absent.
QBIndex QBOpaqueDictionary::Find(const void* key) const {
  auto range = index.equal_range(KeyHash(key));
  for (auto it = range.first; it != range.second; ++it)
    if (KeysEqual(keys[it->second], key)) return static_cast<QBIndex>(it->second);
  return -1;
}

// Inserts or overwrites. The vectors and the index gain an entry only when Find reports no equal
// key, which keeps keys unique.
void QBOpaqueDictionary::Set(const void* key, const void* value) {
  QBIndex at = Find(key);
  // Retained before the old value is released below, so setting a key to the value it already
  // holds cannot destroy that value.
  const void* v = valueCallBacks.retain ? valueCallBacks.retain(nullptr, value) : value;
  if (at >= 0) {
    // On an overwrite the stored key stays and the key passed in is not retained, so the entry
    // also keeps its slot.
    const void* old = values[static_cast<size_t>(at)];
    values[static_cast<size_t>(at)] = v;
    if (valueCallBacks.release) valueCallBacks.release(nullptr, old);
    return;
  }
  const void* k = keyCallBacks.retain ? keyCallBacks.retain(nullptr, key) : key;
  keys.push_back(k);
  values.push_back(v);
  // Hashes the stored key, which may be a copy of the one passed in. The key was already pushed,
  // so its slot is size - 1.
  index.emplace(KeyHash(k), static_cast<uint32_t>(keys.size() - 1));
}

// Needed whenever slots shift, since the index stores slot numbers and not pointers. It hashes
// each remaining key again.
void QBOpaqueDictionary::RebuildIndex() {
  index.clear();
  for (size_t k = 0; k < keys.size(); ++k) index.emplace(KeyHash(keys[k]), static_cast<uint32_t>(k));
}

void QBOpaqueDictionary::RemoveAt(size_t at) {
  const void* k = keys[at];
  const void* v = values[at];
  // Erasing moves later entries down one slot: removing slot 1 of 4 turns slots 2 and 3 into 1 and
  // 2. The index would then point at wrong entries, so it is rebuilt, making a removal linear in
  // the size.
  keys.erase(keys.begin() + static_cast<long>(at));
  values.erase(values.begin() + static_cast<long>(at));
  RebuildIndex();
  // Released last, when vectors and index agree again, so a release callback that uses this
  // dictionary finds it consistent.
  if (keyCallBacks.release) keyCallBacks.release(nullptr, k);
  if (valueCallBacks.release) valueCallBacks.release(nullptr, v);
}

void QBOpaqueDictionary::Clear() {
  // The contents move to locals and the index is emptied before any release, so callbacks see an
  // empty dictionary. The destructor relies on this too.
  std::vector<const void*> k, v;
  k.swap(keys);
  v.swap(values);
  index.clear();
  for (const void* x : k)
    if (keyCallBacks.release) keyCallBacks.release(nullptr, x);
  for (const void* x : v)
    if (valueCallBacks.release) valueCallBacks.release(nullptr, x);
}

// Slot order does not matter. Keys are unique, so equal sizes plus finding each of these keys in
// the other are enough. Lookup uses the other's key callbacks, value comparison this one's.
bool QBOpaqueDictionary::Equal(const Object& other) const {
  const auto& o = static_cast<const QBOpaqueDictionary&>(other);
  if (keys.size() != o.keys.size()) return false;
  for (size_t k = 0; k < keys.size(); ++k) {
    QBIndex at = o.Find(keys[k]);
    if (at < 0 || !ValuesEqual(values[k], o.values[static_cast<size_t>(at)])) return false;
  }
  return true;
}

std::string QBOpaqueDictionary::Describe() const {
  std::string s = "{";
  for (size_t k = 0; k < keys.size(); ++k) {
    // Each entry brings its own leading space and semicolon, so one entry reads "{ a = 1; }" and
    // an empty dictionary "{ }".
    s += " " + DescribeValue(keys[k], keyCallBacks.copyDescription) + " = " +
         DescribeValue(values[k], valueCallBacks.copyDescription) + ";";
  }
  return s + " }";
}

extern "C" {

QBTypeID QBDictionaryGetTypeID(void) { return kTypeIDDictionary; }

QBDictionaryRef QBDictionaryCreate(QBAllocatorRef, const void** keys, const void** values, QBIndex numValues,
                                   const QBDictionaryKeyCallBacks* keyCallBacks,
                                   const QBDictionaryValueCallBacks* valueCallBacks) {
  if (numValues < 0 || ((!keys || !values) && numValues > 0)) return nullptr;
  QBOpaqueDictionary* d = NewDictionary(keyCallBacks, valueCallBacks, false);
  // Going through Set means a repeated key keeps its first slot and takes the last value: keys a,
  // b, a with values 1, 2, 3 give a = 3, b = 2 and a count of 2.
  for (QBIndex k = 0; k < numValues; ++k) d->Set(keys[k], values[k]);
  return d;
}

QBDictionaryRef QBDictionaryCreateCopy(QBAllocatorRef, QBDictionaryRef dictionary) {
  const QBOpaqueDictionary* src = Dict(dictionary);
  if (!src) return nullptr;
  // As with arrays, an immutable source is shared by adding a reference instead of being
  // duplicated.
  if (!src->isMutable) return static_cast<QBDictionaryRef>(QBRetain(src));
  QBOpaqueDictionary* d = NewDictionary(&src->keyCallBacks, &src->valueCallBacks, false);
  for (size_t k = 0; k < src->keys.size(); ++k) d->Set(src->keys[k], src->values[k]);
  return d;
}

QBIndex QBDictionaryGetCount(QBDictionaryRef dictionary) {
  const QBOpaqueDictionary* d = Dict(dictionary);
  return d ? static_cast<QBIndex>(d->keys.size()) : 0;
}

QBIndex QBDictionaryGetCountOfKey(QBDictionaryRef dictionary, const void* key) {
  // Keys are unique, so the count can only be 0 or 1.
  return QBDictionaryContainsKey(dictionary, key) ? 1 : 0;
}

QBIndex QBDictionaryGetCountOfValue(QBDictionaryRef dictionary, const void* value) {
  const QBOpaqueDictionary* d = Dict(dictionary);
  if (!d) return 0;
  QBIndex n = 0;
  // Values have no index, so this compares against each one in turn.
  for (const void* v : d->values) n += d->ValuesEqual(v, value) ? 1 : 0;
  return n;
}

bool QBDictionaryContainsKey(QBDictionaryRef dictionary, const void* key) {
  const QBOpaqueDictionary* d = Dict(dictionary);
  return d && d->Find(key) >= 0;
}

bool QBDictionaryContainsValue(QBDictionaryRef dictionary, const void* value) {
  return QBDictionaryGetCountOfValue(dictionary, value) > 0;
}

const void* QBDictionaryGetValue(QBDictionaryRef dictionary, const void* key) {
  const QBOpaqueDictionary* d = Dict(dictionary);
  if (!d) return nullptr;
  QBIndex at = d->Find(key);
  // Null means either an absent key or a stored null; QBDictionaryGetValueIfPresent tells the two
  // apart.
  return at >= 0 ? d->values[static_cast<size_t>(at)] : nullptr;
}

bool QBDictionaryGetValueIfPresent(QBDictionaryRef dictionary, const void* key, const void** value) {
  const QBOpaqueDictionary* d = Dict(dictionary);
  if (!d) return false;
  QBIndex at = d->Find(key);
  if (at < 0) return false;
  // The out pointer is optional and is written only on success, so on a miss the caller's variable
  // keeps its former content.
  if (value) *value = d->values[static_cast<size_t>(at)];
  return true;
}

void QBDictionaryGetKeysAndValues(QBDictionaryRef dictionary, const void** keys, const void** values) {
  const QBOpaqueDictionary* d = Dict(dictionary);
  if (!d) return;
  // Either output may be null. Both follow slot order, so keys[n] belongs to values[n], and each
  // buffer must hold as many pointers as the dictionary's count.
  if (keys) std::copy(d->keys.begin(), d->keys.end(), keys);
  if (values) std::copy(d->values.begin(), d->values.end(), values);
}

void QBDictionaryApplyFunction(QBDictionaryRef dictionary, QBDictionaryApplierFunction applier, void* context) {
  const QBOpaqueDictionary* d = Dict(dictionary);
  if (!d || !applier) return;
  // Walks by slot and rereads the size each time. An applier should not remove entries, because
  // later ones move down a slot and one would be skipped.
  for (size_t k = 0; k < d->keys.size(); ++k) applier(d->keys[k], d->values[k], context);
}

QBMutableDictionaryRef QBDictionaryCreateMutable(QBAllocatorRef, QBIndex capacity,
                                                 const QBDictionaryKeyCallBacks* keyCallBacks,
                                                 const QBDictionaryValueCallBacks* valueCallBacks) {
  QBOpaqueDictionary* d = NewDictionary(keyCallBacks, valueCallBacks, true);
  if (capacity > 0) {
    // Only the two vectors are reserved; the index grows as entries arrive.
    d->keys.reserve(static_cast<size_t>(capacity));
    d->values.reserve(static_cast<size_t>(capacity));
  }
  return d;
}

QBMutableDictionaryRef QBDictionaryCreateMutableCopy(QBAllocatorRef, QBIndex capacity, QBDictionaryRef dictionary) {
  const QBOpaqueDictionary* src = Dict(dictionary);
  // A source that does not convert gives an empty mutable dictionary with the standard object
  // callbacks, not null.
  QBOpaqueDictionary* d = src ? NewDictionary(&src->keyCallBacks, &src->valueCallBacks, true)
                              : NewDictionary(&kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks, true);
  (void)capacity;
  if (src)
    for (size_t k = 0; k < src->keys.size(); ++k) d->Set(src->keys[k], src->values[k]);
  return d;
}

void QBDictionaryAddValue(QBMutableDictionaryRef dictionary, const void* key, const void* value) {
  QBOpaqueDictionary* d = MutableDict(dictionary);
  // Adds only when the key is absent; an existing value is left alone.
  if (d && d->Find(key) < 0) d->Set(key, value);
}

void QBDictionarySetValue(QBMutableDictionaryRef dictionary, const void* key, const void* value) {
  QBOpaqueDictionary* d = MutableDict(dictionary);
  if (d) d->Set(key, value);
}

void QBDictionaryReplaceValue(QBMutableDictionaryRef dictionary, const void* key, const void* value) {
  QBOpaqueDictionary* d = MutableDict(dictionary);
  // The counterpart of adding: changes an existing entry and never creates one.
  if (d && d->Find(key) >= 0) d->Set(key, value);
}

void QBDictionaryRemoveValue(QBMutableDictionaryRef dictionary, const void* key) {
  QBOpaqueDictionary* d = MutableDict(dictionary);
  if (!d) return;
  QBIndex at = d->Find(key);
  if (at >= 0) d->RemoveAt(static_cast<size_t>(at));
}

void QBDictionaryRemoveAllValues(QBMutableDictionaryRef dictionary) {
  QBOpaqueDictionary* d = MutableDict(dictionary);
  if (d) d->Clear();
}

}  // extern "C"
