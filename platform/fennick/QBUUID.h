// 128-bit identifiers. Immutable; any thread.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

typedef struct {
  uint8_t bytes[16];
} QBUUIDBytes;

QBTypeID QBUUIDGetTypeID(void);

QBUUIDRef QBUUIDCreate(QBAllocatorRef alloc);  // random (version 4)
QBUUIDRef QBUUIDCreateFromUUIDBytes(QBAllocatorRef alloc, QBUUIDBytes bytes);
QBUUIDRef QBUUIDCreateWithBytes(QBAllocatorRef alloc, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9, uint8_t b10, uint8_t b11,
                                uint8_t b12, uint8_t b13, uint8_t b14, uint8_t b15);
// Immortal and interned by value: a fixed identifier that a program compares against.
QBUUIDRef QBUUIDGetConstantUUIDWithBytes(QBAllocatorRef alloc, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                                         uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9,
                                         uint8_t b10, uint8_t b11, uint8_t b12, uint8_t b13, uint8_t b14,
                                         uint8_t b15);
// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", either case; null when the text is not of that form.
QBUUIDRef QBUUIDCreateFromString(QBAllocatorRef alloc, QBStringRef string);
QBStringRef QBUUIDCreateString(QBAllocatorRef alloc, QBUUIDRef uuid);  // upper-case form above
QBUUIDBytes QBUUIDGetUUIDBytes(QBUUIDRef uuid);

QB_EXTERN_C_END
