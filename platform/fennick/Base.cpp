/*
 * Implements what all reference-counted objects share: bookkeeping at creation and destruction,
 * retain and release, equality, hashing and descriptions. The constructor adds each object to a
 * live count and to a sharded set of addresses, and the destructor, reached when QBRelease gives
 * up the last reference, takes it out again. Immortal objects bypass reference counting and leave
 * the live count, but stay in the address set. The C functions check references for null before
 * they call into the object.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "fennick/Object.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace {
std::atomic<QBIndex> gLiveObjects{0};
struct QBOpaqueAllocatorTag {
  int unused;
};
// The addresses of these tags serve as the allocator references below, which keeps the three
// distinct from each other and from the null default.
const QBOpaqueAllocatorTag gSystemDefault{0}, gMalloc{0}, gNull{0};

// Every object made and not yet freed, so that a reference handed over as raw bytes can be checked
// before it is used. Sharded to keep creation on many threads from contending; never destroyed, as
// objects die during static destruction too.
struct LiveShard {
  std::mutex mutex;
  std::unordered_set<const void*> objects;
};
constexpr std::size_t kLiveShards = 16;
LiveShard& ShardOf(const void* object) {
  static LiveShard* const shards = new LiveShard[kLiveShards];
  // Heap blocks are commonly aligned to 16 bytes, so the low four bits are dropped; otherwise such
  // objects would all share shard 0. Address 0x1010 gives 0x101 % 16 = 1.
  return shards[(reinterpret_cast<std::uintptr_t>(object) >> 4) % kLiveShards];
}
}  // namespace

struct QBOpaqueAllocator {};

const QBAllocatorRef kQBAllocatorDefault = nullptr;
const QBAllocatorRef kQBAllocatorSystemDefault = reinterpret_cast<QBAllocatorRef>(&gSystemDefault);
const QBAllocatorRef kQBAllocatorMalloc = reinterpret_cast<QBAllocatorRef>(&gMalloc);
const QBAllocatorRef kQBAllocatorNull = reinterpret_cast<QBAllocatorRef>(&gNull);

namespace fennick {

Object::Object(QBTypeID type) : typeID(type) {
  gLiveObjects.fetch_add(1, std::memory_order_relaxed);
  LiveShard& shard = ShardOf(this);
  std::lock_guard<std::mutex> lock(shard.mutex);
  // The set holds the address of the Object base, so QBDebugIsObject recognises a reference only
  // if it carries that same address.
  shard.objects.insert(this);
}

Object::~Object() {
  // An immortal object already left the count in MakeImmortal; subtracting here too would count it
  // twice.
  if (!immortal.load(std::memory_order_relaxed)) gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
  LiveShard& shard = ShardOf(this);
  std::lock_guard<std::mutex> lock(shard.mutex);
  shard.objects.erase(this);
}

void Object::MakeImmortal() {
  // The exchange returns the old flag, so repeated or concurrent calls lower the live count once.
  if (!immortal.exchange(true)) gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

std::string Object::Describe() const {
  char buf[96];
  std::snprintf(buf, sizeof buf, "<%s %p>", TypeName(typeID).c_str(), static_cast<const void*>(this));
  return buf;
}

std::string TypeName(QBTypeID type) {
  switch (type) {
    case kTypeIDString: return "QBString";
    case kTypeIDNumber: return "QBNumber";
    case kTypeIDBoolean: return "QBBoolean";
    case kTypeIDData: return "QBData";
    case kTypeIDArray: return "QBArray";
    case kTypeIDDictionary: return "QBDictionary";
    case kTypeIDUUID: return "QBUUID";
    case kTypeIDDate: return "QBDate";
    case kTypeIDTimeZone: return "QBTimeZone";
    case kTypeIDLocale: return "QBLocale";
    case kTypeIDNumberFormatter: return "QBNumberFormatter";
    case kTypeIDRunLoop: return "QBRunLoop";
    case kTypeIDRunLoopSource: return "QBRunLoopSource";
    case kTypeIDBundle: return "QBBundle";
    case kTypeIDNotificationCenter: return "QBNotificationCenter";
    case kTypeIDReadStream: return "QBReadStream";
    case kTypeIDWriteStream: return "QBWriteStream";
    default: return "QBType";
  }
}

std::string DescribeRef(QBTypeRef ref) { return ref ? AsObject(ref)->Describe() : std::string("(null)"); }

// Xors each byte in before multiplying, in the manner of FNV-1a, with unsigned wrap-around. Empty
// input returns the starting value.
QBHashCode HashBytes(const void* bytes, size_t length) {
  uint64_t h = 1469598103934665603ull;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t k = 0; k < length; ++k) {
    h ^= p[k];
    h *= 1099511628211ull;
  }
  return static_cast<QBHashCode>(h);
}

QBHashCode HashDouble(double value) {
  // Equal numbers of different kinds hash alike: integral values hash as integers.
  if (value == value && value >= -9.2e18 && value <= 9.2e18 && static_cast<double>(static_cast<int64_t>(value)) == value) {
    // The range test precedes the cast because converting a double outside int64_t is undefined.
    // 3.0 hashes as the integer 3, and -0.0 as 0, matching 0.0, which it equals; 2.5 goes on to
    // its own bytes.
    int64_t i = static_cast<int64_t>(value);
    return HashBytes(&i, sizeof i);
  }
  // NaN has many bit patterns; they all get one hash.
  if (value != value) return 0x7ff8;
  return HashBytes(&value, sizeof value);
}

}  // namespace fennick

using fennick::AsObject;

extern "C" {

QBTypeRef QBRetain(QBTypeRef object) {
  if (!object) return nullptr;
  const fennick::Object* o = AsObject(object);
  if (o->immortal.load(std::memory_order_relaxed)) return object;
  // Relaxed order is enough: the caller already holds a reference, so the object cannot disappear
  // during the increment.
  const_cast<fennick::Object*>(o)->refCount.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void QBRelease(QBTypeRef object) {
  if (!object) return;
  auto* o = const_cast<fennick::Object*>(AsObject(object));
  if (o->immortal.load(std::memory_order_relaxed)) return;
  // Acquire-release order lets the thread that deletes the object see what other threads wrote
  // before their releases. With a count of 2 and two releasing threads, one reads 2 and the other
  // reads 1 and deletes.
  long before = o->refCount.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) {
    delete o;
  } else if (before <= 0) {
    // Over-release corrupts memory later; stop here where the fault is.
    std::fprintf(stderr, "fennick: QBRelease of %p with retain count %ld\n", object, before);
    std::abort();
  }
}

QBIndex QBGetRetainCount(QBTypeRef object) {
  if (!object) return 0;
  const fennick::Object* o = AsObject(object);
  if (o->immortal.load(std::memory_order_relaxed)) return 0x7fffffff;
  return o->refCount.load(std::memory_order_relaxed);
}

QBTypeID QBGetTypeID(QBTypeRef object) { return object ? AsObject(object)->typeID : fennick::kTypeIDNotAType; }

QBStringRef QBCopyTypeIDDescription(QBTypeID typeID) { return fennick::MakeString(fennick::TypeName(typeID)); }

bool QBEqual(QBTypeRef a, QBTypeRef b) {
  // Identity also settles two nulls, which compare equal.
  if (a == b) return true;
  if (!a || !b) return false;
  const fennick::Object* x = AsObject(a);
  const fennick::Object* y = AsObject(b);
  // Equal is reached only with an object of the same type ID.
  if (x->typeID != y->typeID) return false;
  return x->Equal(*y);
}

QBHashCode QBHash(QBTypeRef object) { return object ? AsObject(object)->Hash() : 0; }

QBStringRef QBCopyDescription(QBTypeRef object) {
  if (!object) return nullptr;
  return fennick::MakeString(AsObject(object)->Describe());
}

QBIndex QBDebugLiveObjectCount(void) { return gLiveObjects.load(std::memory_order_relaxed); }

bool QBDebugIsObject(const void* candidate) {
  if (candidate == nullptr) return false;
  // The two booleans are recognised by address, without consulting the set.
  if (candidate == kQBBooleanTrue || candidate == kQBBooleanFalse) return true;
  LiveShard& shard = ShardOf(candidate);
  std::lock_guard<std::mutex> lock(shard.mutex);
  // The candidate is compared as an address and not read through. The answer holds only for this
  // moment unless the caller keeps a reference.
  return shard.objects.count(candidate) != 0;
}

}  // extern "C"
