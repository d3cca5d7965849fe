// Byte buffers, immutable and mutable. Any thread; a mutable data is used by one thread at a time.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

QBTypeID QBDataGetTypeID(void);

QBDataRef QBDataCreate(QBAllocatorRef alloc, const uint8_t* bytes, QBIndex length);
// Keeps the caller's buffer. bytesDeallocator: kQBAllocatorNull keeps it alive (caller frees),
// null / kQBAllocatorDefault / kQBAllocatorMalloc hand it to free() when the data goes away.
QBDataRef QBDataCreateWithBytesNoCopy(QBAllocatorRef alloc, const uint8_t* bytes, QBIndex length,
                                      QBAllocatorRef bytesDeallocator);
QBDataRef QBDataCreateCopy(QBAllocatorRef alloc, QBDataRef data);
QBIndex QBDataGetLength(QBDataRef data);
const uint8_t* QBDataGetBytePtr(QBDataRef data);  // may be null for empty data
void QBDataGetBytes(QBDataRef data, QBRange range, uint8_t* buffer);  // range must lie inside

QBMutableDataRef QBDataCreateMutable(QBAllocatorRef alloc, QBIndex capacity);
QBMutableDataRef QBDataCreateMutableCopy(QBAllocatorRef alloc, QBIndex capacity, QBDataRef data);
uint8_t* QBDataGetMutableBytePtr(QBMutableDataRef data);
void QBDataSetLength(QBMutableDataRef data, QBIndex length);  // new bytes are zero
void QBDataIncreaseLength(QBMutableDataRef data, QBIndex extraLength);
void QBDataAppendBytes(QBMutableDataRef data, const uint8_t* bytes, QBIndex length);
void QBDataReplaceBytes(QBMutableDataRef data, QBRange range, const uint8_t* newBytes, QBIndex newLength);
void QBDataDeleteBytes(QBMutableDataRef data, QBRange range);

QB_EXTERN_C_END
