// Reference-counted framework objects: the base calls every object type shares.
// Any thread may call these; reference counts are atomic. Nothing here runs on an IO thread
// except QBRetain/QBRelease of objects that another thread keeps alive (no allocation then).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QB_EXTERN_C_BEGIN extern "C" {
#define QB_EXTERN_C_END }
#else
#define QB_EXTERN_C_BEGIN
#define QB_EXTERN_C_END
#endif

#if defined(__GNUC__)
#define QB_FORMAT_FUNCTION(F, A) __attribute__((format(printf, F, A)))
#else
#define QB_FORMAT_FUNCTION(F, A)
#endif

QB_EXTERN_C_BEGIN

typedef const void* QBTypeRef;
typedef unsigned long QBTypeID;
typedef long QBIndex;
typedef unsigned long QBHashCode;
typedef unsigned long QBOptionFlags;
typedef uint16_t UniChar;

typedef struct {
  QBIndex location;
  QBIndex length;
} QBRange;

static inline QBRange QBRangeMake(QBIndex location, QBIndex length) {
  QBRange r;
  r.location = location;
  r.length = length;
  return r;
}

typedef QBIndex QBComparisonResult;
enum {
  kQBCompareLessThan = -1,
  kQBCompareEqualTo = 0,
  kQBCompareGreaterThan = 1
};
typedef QBComparisonResult (*QBComparatorFunction)(const void* a, const void* b, void* context);

enum { kQBNotFound = -1 };

// Allocators are accepted first on every Create/Copy call in the usual style; objects always
// come from the general heap. kQBAllocatorNull / kQBAllocatorMalloc only matter as the
// deallocator of QBDataCreateWithBytesNoCopy.
typedef const struct QBOpaqueAllocator* QBAllocatorRef;
extern const QBAllocatorRef kQBAllocatorDefault;  // null
extern const QBAllocatorRef kQBAllocatorSystemDefault;
extern const QBAllocatorRef kQBAllocatorMalloc;
extern const QBAllocatorRef kQBAllocatorNull;

// Object reference types. The mutable forms may be passed wherever the immutable ones are taken.
typedef const struct QBOpaqueString* QBStringRef;
typedef struct QBOpaqueString* QBMutableStringRef;
typedef const struct QBOpaqueNumber* QBNumberRef;
typedef const struct QBOpaqueBoolean* QBBooleanRef;
typedef const struct QBOpaqueData* QBDataRef;
typedef struct QBOpaqueData* QBMutableDataRef;
typedef const struct QBOpaqueArray* QBArrayRef;
typedef struct QBOpaqueArray* QBMutableArrayRef;
typedef const struct QBOpaqueDictionary* QBDictionaryRef;
typedef struct QBOpaqueDictionary* QBMutableDictionaryRef;
typedef const struct QBOpaqueUUID* QBUUIDRef;
typedef const struct QBOpaqueDate* QBDateRef;
typedef const struct QBOpaqueTimeZone* QBTimeZoneRef;
typedef const struct QBOpaqueLocale* QBLocaleRef;
typedef struct QBOpaqueNumberFormatter* QBNumberFormatterRef;
typedef struct QBOpaqueRunLoop* QBRunLoopRef;
typedef struct QBOpaqueRunLoopSource* QBRunLoopSourceRef;
typedef struct QBOpaqueBundle* QBBundleRef;
typedef struct QBOpaqueNotificationCenter* QBNotificationCenterRef;
typedef struct QBOpaqueReadStream* QBReadStreamRef;
typedef struct QBOpaqueWriteStream* QBWriteStreamRef;

// A property list is a string, number, boolean, data, date, array or dictionary.
typedef QBTypeRef QBPropertyListRef;

typedef double QBTimeInterval;
typedef QBTimeInterval QBAbsoluteTime;  // seconds since 2001-01-01 00:00:00 UTC

// Null is tolerated by QBRelease (no-op) and QBRetain (returns null).
QBTypeRef QBRetain(QBTypeRef object);
void QBRelease(QBTypeRef object);
QBIndex QBGetRetainCount(QBTypeRef object);  // immortal constants answer a huge count
QBTypeID QBGetTypeID(QBTypeRef object);
QBStringRef QBCopyTypeIDDescription(QBTypeID typeID);
bool QBEqual(QBTypeRef a, QBTypeRef b);  // both null: true; one null: false
QBHashCode QBHash(QBTypeRef object);
QBStringRef QBCopyDescription(QBTypeRef object);  // +1; never null for a non-null object

// Objects alive right now (constants not counted): tests check that retains and releases balance.
QBIndex QBDebugLiveObjectCount(void);
// Whether candidate is a framework object alive right now (constants included), without
// touching it: for references that arrive as raw bytes from elsewhere.
bool QBDebugIsObject(const void* candidate);

QB_EXTERN_C_END
