// Numbers (integer and floating kinds) and the two booleans. Immutable; any thread.
// Reading values (QBNumberGetValue, QBBooleanGetValue) never allocates.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

typedef QBIndex QBNumberType;
enum {
  kQBNumberSInt8Type = 1,
  kQBNumberSInt16Type = 2,
  kQBNumberSInt32Type = 3,
  kQBNumberSInt64Type = 4,
  kQBNumberFloat32Type = 5,
  kQBNumberFloat64Type = 6,
  kQBNumberCharType = 7,
  kQBNumberShortType = 8,
  kQBNumberIntType = 9,
  kQBNumberLongType = 10,
  kQBNumberLongLongType = 11,
  kQBNumberFloatType = 12,
  kQBNumberDoubleType = 13,
  kQBNumberQBIndexType = 14,
  kQBNumberIntegerType = 15,    // long
  kQBNumberNativeFloatType = 16,  // double
  kQBNumberMaxType = 16
};

QBTypeID QBNumberGetTypeID(void);

extern const QBNumberRef kQBNumberPositiveInfinity;
extern const QBNumberRef kQBNumberNegativeInfinity;
extern const QBNumberRef kQBNumberNaN;

// valuePtr points at a value of the C type of numberType; null for an unknown type or null pointer.
QBNumberRef QBNumberCreate(QBAllocatorRef alloc, QBNumberType numberType, const void* valuePtr);
// The stored kind: the sized kind matching the created one (Int -> SInt32, Double -> Float64, ...).
QBNumberType QBNumberGetType(QBNumberRef number);
QBIndex QBNumberGetByteSize(QBNumberRef number);
bool QBNumberIsFloatType(QBNumberRef number);
// Writes the value as numberType and answers whether that was lossless. When it is not:
// integer to narrower integer keeps the low bits (two's complement wrap); floating to integer
// truncates toward zero and saturates at the target's range (NaN gives 0); to Float32 the nearest value,
// saturating at the largest finite one.
// An unknown numberType or a null argument writes nothing and answers false.
bool QBNumberGetValue(QBNumberRef number, QBNumberType numberType, void* valuePtr);
// Numeric order across kinds; NaN sorts below every other value and equals NaN.
QBComparisonResult QBNumberCompare(QBNumberRef a, QBNumberRef b, void* context);

QBTypeID QBBooleanGetTypeID(void);
extern const QBBooleanRef kQBBooleanTrue;
extern const QBBooleanRef kQBBooleanFalse;
bool QBBooleanGetValue(QBBooleanRef boolean);

QB_EXTERN_C_END
