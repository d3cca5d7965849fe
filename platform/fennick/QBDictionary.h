// Key/value collections, immutable and mutable; keys compared with the key callbacks (QBEqual/QBHash
// for kQBTypeDictionaryKeyCallBacks). Entries are handed out in insertion order. Any thread; a mutable
// dictionary is used by one thread at a time. Lookups never allocate.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

typedef const void* (*QBDictionaryRetainCallBack)(QBAllocatorRef alloc, const void* value);
typedef void (*QBDictionaryReleaseCallBack)(QBAllocatorRef alloc, const void* value);
typedef QBStringRef (*QBDictionaryCopyDescriptionCallBack)(const void* value);
typedef bool (*QBDictionaryEqualCallBack)(const void* a, const void* b);
typedef QBHashCode (*QBDictionaryHashCallBack)(const void* value);

typedef struct {
  QBIndex version;  // 0
  QBDictionaryRetainCallBack retain;
  QBDictionaryReleaseCallBack release;
  QBDictionaryCopyDescriptionCallBack copyDescription;
  QBDictionaryEqualCallBack equal;
  QBDictionaryHashCallBack hash;
} QBDictionaryKeyCallBacks;

typedef struct {
  QBIndex version;  // 0
  QBDictionaryRetainCallBack retain;
  QBDictionaryReleaseCallBack release;
  QBDictionaryCopyDescriptionCallBack copyDescription;
  QBDictionaryEqualCallBack equal;
} QBDictionaryValueCallBacks;

extern const QBDictionaryKeyCallBacks kQBTypeDictionaryKeyCallBacks;
extern const QBDictionaryKeyCallBacks kQBCopyStringDictionaryKeyCallBacks;  // same as the type callbacks
extern const QBDictionaryValueCallBacks kQBTypeDictionaryValueCallBacks;

typedef void (*QBDictionaryApplierFunction)(const void* key, const void* value, void* context);

QBTypeID QBDictionaryGetTypeID(void);

// A repeated key keeps its last value. Null callbacks: raw pointers compared by address.
QBDictionaryRef QBDictionaryCreate(QBAllocatorRef alloc, const void** keys, const void** values, QBIndex numValues,
                                   const QBDictionaryKeyCallBacks* keyCallBacks,
                                   const QBDictionaryValueCallBacks* valueCallBacks);
QBDictionaryRef QBDictionaryCreateCopy(QBAllocatorRef alloc, QBDictionaryRef dictionary);
QBIndex QBDictionaryGetCount(QBDictionaryRef dictionary);  // 0 for null
QBIndex QBDictionaryGetCountOfKey(QBDictionaryRef dictionary, const void* key);
QBIndex QBDictionaryGetCountOfValue(QBDictionaryRef dictionary, const void* value);
bool QBDictionaryContainsKey(QBDictionaryRef dictionary, const void* key);
bool QBDictionaryContainsValue(QBDictionaryRef dictionary, const void* value);
const void* QBDictionaryGetValue(QBDictionaryRef dictionary, const void* key);  // borrowed; null when absent
bool QBDictionaryGetValueIfPresent(QBDictionaryRef dictionary, const void* key, const void** value);
// Either array may be null; each must hold QBDictionaryGetCount entries. Same order for both.
void QBDictionaryGetKeysAndValues(QBDictionaryRef dictionary, const void** keys, const void** values);
void QBDictionaryApplyFunction(QBDictionaryRef dictionary, QBDictionaryApplierFunction applier, void* context);

QBMutableDictionaryRef QBDictionaryCreateMutable(QBAllocatorRef alloc, QBIndex capacity,
                                                 const QBDictionaryKeyCallBacks* keyCallBacks,
                                                 const QBDictionaryValueCallBacks* valueCallBacks);
QBMutableDictionaryRef QBDictionaryCreateMutableCopy(QBAllocatorRef alloc, QBIndex capacity,
                                                     QBDictionaryRef dictionary);
void QBDictionaryAddValue(QBMutableDictionaryRef dictionary, const void* key, const void* value);      // only when absent
void QBDictionarySetValue(QBMutableDictionaryRef dictionary, const void* key, const void* value);      // add or replace
void QBDictionaryReplaceValue(QBMutableDictionaryRef dictionary, const void* key, const void* value);  // only when present
void QBDictionaryRemoveValue(QBMutableDictionaryRef dictionary, const void* key);
void QBDictionaryRemoveAllValues(QBMutableDictionaryRef dictionary);

QB_EXTERN_C_END
