// Strings: immutable and mutable, stored as UTF-8; lengths and indices count UTF-16 units.
// Any thread; a mutable string is used by one thread at a time. Not for IO threads (allocates).
#pragma once

#include <stdarg.h>

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

typedef uint32_t QBStringEncoding;
enum {
  kQBStringEncodingInvalidId = 0xFFFFFFFFu,
  kQBStringEncodingASCII = 1,
  kQBStringEncodingUTF8 = 2,
  kQBStringEncodingISOLatin1 = 3,
  kQBStringEncodingUTF16 = 4  // host byte order, no byte-order mark written
};

typedef QBOptionFlags QBStringCompareFlags;
enum {
  kQBCompareCaseInsensitive = 1,
  kQBCompareBackwards = 4,
  kQBCompareAnchored = 8,
  kQBCompareNumerically = 64
};

QBTypeID QBStringGetTypeID(void);

// Constant strings: immortal, interned (same text, same object); QBSTR takes string literals only.
QBStringRef QBStringMakeConstant(const char* utf8);
#define QBSTR(cStr) QBStringMakeConstant("" cStr "")

// Creation answers null when the bytes are not valid in the encoding (ASCII above 127, bad UTF-8).
QBStringRef QBStringCreateWithCString(QBAllocatorRef alloc, const char* cStr, QBStringEncoding encoding);
QBStringRef QBStringCreateWithBytes(QBAllocatorRef alloc, const uint8_t* bytes, QBIndex numBytes,
                                    QBStringEncoding encoding, bool isExternalRepresentation);
QBStringRef QBStringCreateWithCharacters(QBAllocatorRef alloc, const UniChar* chars, QBIndex numChars);
QBStringRef QBStringCreateCopy(QBAllocatorRef alloc, QBStringRef string);
QBStringRef QBStringCreateWithSubstring(QBAllocatorRef alloc, QBStringRef string, QBRange range);
// printf-style: %@ prints QBCopyDescription of an object (a string prints its text, null prints "(null)");
// %s %d %i %u %x %X %o %c %f %e %g %p %% and the length modifiers hh h l ll z t j work as in printf.
QBStringRef QBStringCreateWithFormat(QBAllocatorRef alloc, QBDictionaryRef formatOptions, QBStringRef format, ...);
QBStringRef QBStringCreateWithFormatAndArguments(QBAllocatorRef alloc, QBDictionaryRef formatOptions,
                                                 QBStringRef format, va_list arguments);
QBStringRef QBStringCreateByCombiningStrings(QBAllocatorRef alloc, QBArrayRef strings, QBStringRef separator);
QBArrayRef QBStringCreateArrayBySeparatingStrings(QBAllocatorRef alloc, QBStringRef string, QBStringRef separator);
QBDataRef QBStringCreateExternalRepresentation(QBAllocatorRef alloc, QBStringRef string, QBStringEncoding encoding,
                                               uint8_t lossByte);

QBIndex QBStringGetLength(QBStringRef string);  // UTF-16 units
UniChar QBStringGetCharacterAtIndex(QBStringRef string, QBIndex index);
void QBStringGetCharacters(QBStringRef string, QBRange range, UniChar* buffer);
// UTF-8: the stored bytes. ASCII: the stored bytes when all are ASCII, else null. Others: null.
// For a mutable string the pointer is good until its next edit.
const char* QBStringGetCStringPtr(QBStringRef string, QBStringEncoding encoding);
// Copies the whole string and a NUL; false (buffer holds "" when bufferSize > 0) when it does not fit
// or a character cannot be encoded.
bool QBStringGetCString(QBStringRef string, char* buffer, QBIndex bufferSize, QBStringEncoding encoding);
// Bytes that `length` UTF-16 units may need in the encoding (without the NUL); kQBNotFound on overflow.
QBIndex QBStringGetMaximumSizeForEncoding(QBIndex length, QBStringEncoding encoding);
// Encodes range into buffer (null buffer: only counts); unencodable characters become lossByte or stop
// the conversion when lossByte is 0. Returns UTF-16 units converted; *usedBufLen gets bytes.
QBIndex QBStringGetBytes(QBStringRef string, QBRange range, QBStringEncoding encoding, uint8_t lossByte,
                         bool isExternalRepresentation, uint8_t* buffer, QBIndex maxBufLen, QBIndex* usedBufLen);

QBComparisonResult QBStringCompare(QBStringRef a, QBStringRef b, QBStringCompareFlags options);
bool QBStringHasPrefix(QBStringRef string, QBStringRef prefix);
bool QBStringHasSuffix(QBStringRef string, QBStringRef suffix);
QBRange QBStringFind(QBStringRef string, QBStringRef toFind, QBStringCompareFlags options);  // {kQBNotFound, 0}
// Leading decimal integer / floating value (after blanks); 0 when there is none.
int32_t QBStringGetIntValue(QBStringRef string);
double QBStringGetDoubleValue(QBStringRef string);

// Mutable strings. maxLength 0 means unlimited (other values are advisory).
QBMutableStringRef QBStringCreateMutable(QBAllocatorRef alloc, QBIndex maxLength);
QBMutableStringRef QBStringCreateMutableCopy(QBAllocatorRef alloc, QBIndex maxLength, QBStringRef string);
void QBStringAppend(QBMutableStringRef string, QBStringRef appended);
void QBStringAppendCString(QBMutableStringRef string, const char* cStr, QBStringEncoding encoding);
void QBStringAppendCharacters(QBMutableStringRef string, const UniChar* chars, QBIndex numChars);
void QBStringAppendFormat(QBMutableStringRef string, QBDictionaryRef formatOptions, QBStringRef format, ...);
void QBStringInsert(QBMutableStringRef string, QBIndex index, QBStringRef inserted);
void QBStringDelete(QBMutableStringRef string, QBRange range);
void QBStringReplace(QBMutableStringRef string, QBRange range, QBStringRef replacement);
void QBStringReplaceAll(QBMutableStringRef string, QBStringRef replacement);
QBIndex QBStringFindAndReplace(QBMutableStringRef string, QBStringRef toFind, QBStringRef replacement,
                               QBRange rangeToSearch, QBStringCompareFlags options);
void QBStringLowercase(QBMutableStringRef string, QBLocaleRef locale);  // ASCII and Latin-1 letters
void QBStringUppercase(QBMutableStringRef string, QBLocaleRef locale);
void QBStringTrimWhitespace(QBMutableStringRef string);

QB_EXTERN_C_END
