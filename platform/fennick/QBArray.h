// Ordered collections, immutable and mutable. Any thread; a mutable array is used by one thread
// at a time (concurrent readers of an immutable array are fine). Reading never allocates.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

typedef const void* (*QBArrayRetainCallBack)(QBAllocatorRef alloc, const void* value);
typedef void (*QBArrayReleaseCallBack)(QBAllocatorRef alloc, const void* value);
typedef QBStringRef (*QBArrayCopyDescriptionCallBack)(const void* value);
typedef bool (*QBArrayEqualCallBack)(const void* a, const void* b);
typedef struct {
  QBIndex version;  // 0
  QBArrayRetainCallBack retain;
  QBArrayReleaseCallBack release;
  QBArrayCopyDescriptionCallBack copyDescription;
  QBArrayEqualCallBack equal;
} QBArrayCallBacks;

// Retain/release with QBRetain/QBRelease, compare with QBEqual. Null callbacks: raw pointers,
// compared by address.
extern const QBArrayCallBacks kQBTypeArrayCallBacks;

typedef void (*QBArrayApplierFunction)(const void* value, void* context);

QBTypeID QBArrayGetTypeID(void);

QBArrayRef QBArrayCreate(QBAllocatorRef alloc, const void** values, QBIndex numValues,
                         const QBArrayCallBacks* callBacks);
QBArrayRef QBArrayCreateCopy(QBAllocatorRef alloc, QBArrayRef array);
QBIndex QBArrayGetCount(QBArrayRef array);  // 0 for null
// Borrowed; null when the index is out of range (rather than undefined behaviour).
const void* QBArrayGetValueAtIndex(QBArrayRef array, QBIndex index);
void QBArrayGetValues(QBArrayRef array, QBRange range, const void** values);
bool QBArrayContainsValue(QBArrayRef array, QBRange range, const void* value);
QBIndex QBArrayGetCountOfValue(QBArrayRef array, QBRange range, const void* value);
QBIndex QBArrayGetFirstIndexOfValue(QBArrayRef array, QBRange range, const void* value);
void QBArrayApplyFunction(QBArrayRef array, QBRange range, QBArrayApplierFunction applier, void* context);

QBMutableArrayRef QBArrayCreateMutable(QBAllocatorRef alloc, QBIndex capacity, const QBArrayCallBacks* callBacks);
QBMutableArrayRef QBArrayCreateMutableCopy(QBAllocatorRef alloc, QBIndex capacity, QBArrayRef array);
void QBArrayAppendValue(QBMutableArrayRef array, const void* value);
void QBArrayInsertValueAtIndex(QBMutableArrayRef array, QBIndex index, const void* value);
void QBArraySetValueAtIndex(QBMutableArrayRef array, QBIndex index, const void* value);  // index == count appends
void QBArrayRemoveValueAtIndex(QBMutableArrayRef array, QBIndex index);
void QBArrayRemoveAllValues(QBMutableArrayRef array);
void QBArrayAppendArray(QBMutableArrayRef array, QBArrayRef other, QBRange otherRange);
void QBArrayExchangeValuesAtIndices(QBMutableArrayRef array, QBIndex a, QBIndex b);
void QBArraySortValues(QBMutableArrayRef array, QBRange range, QBComparatorFunction comparator, void* context);

QB_EXTERN_C_END
