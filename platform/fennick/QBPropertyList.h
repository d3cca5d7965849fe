// Property lists in XML and binary form, and file streams to read and write them.
// Any thread; no shared state. Malformed input gives null and an error text, never a crash.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

typedef QBIndex QBPropertyListFormat;
enum {
  kQBPropertyListXMLFormat_v1_0 = 100,
  kQBPropertyListBinaryFormat_v1_0 = 200
};

typedef QBOptionFlags QBPropertyListMutabilityOptions;
enum {
  kQBPropertyListImmutable = 0,
  kQBPropertyListMutableContainers = 1,
  kQBPropertyListMutableContainersAndLeaves = 2
};

// Containers nested deeper than this are refused when reading and writing. The XML form carries
// strings of XML 1.0 characters (a carriage return is written as a character reference) and
// dates in the years 0000 to 9999 to the second; other values are refused for it (the binary
// form carries them all).
enum { kQBPropertyListMaxDepth = 512 };

// The format is detected from the bytes. On failure: null, *error (when given) gets a +1 string
// saying what was wrong; *format is written only on success.
QBPropertyListRef QBPropertyListCreateWithData(QBAllocatorRef alloc, QBDataRef data,
                                               QBPropertyListMutabilityOptions options,
                                               QBPropertyListFormat* format, QBStringRef* error);
// Null and *error when plist holds something that is not a property list (or keys that are not strings).
QBDataRef QBPropertyListCreateData(QBAllocatorRef alloc, QBPropertyListRef plist, QBPropertyListFormat format,
                                   QBOptionFlags options, QBStringRef* error);
bool QBPropertyListIsValid(QBPropertyListRef plist, QBPropertyListFormat format);
QBPropertyListRef QBPropertyListCreateDeepCopy(QBAllocatorRef alloc, QBPropertyListRef plist,
                                               QBPropertyListMutabilityOptions options);

// File streams.
QBTypeID QBReadStreamGetTypeID(void);
QBTypeID QBWriteStreamGetTypeID(void);
QBReadStreamRef QBReadStreamCreateWithFile(QBAllocatorRef alloc, QBStringRef path);
QBWriteStreamRef QBWriteStreamCreateWithFile(QBAllocatorRef alloc, QBStringRef path);
bool QBReadStreamOpen(QBReadStreamRef stream);
// The error number of the last failed open (a positive system error code), 0 after a good one.
int32_t QBReadStreamGetError(QBReadStreamRef stream);
void QBReadStreamClose(QBReadStreamRef stream);
QBIndex QBReadStreamRead(QBReadStreamRef stream, uint8_t* buffer, QBIndex length);  // -1 on error, 0 at end
bool QBWriteStreamOpen(QBWriteStreamRef stream);  // creates or truncates the file
void QBWriteStreamClose(QBWriteStreamRef stream);
QBIndex QBWriteStreamWrite(QBWriteStreamRef stream, const uint8_t* buffer, QBIndex length);  // -1 on error

// streamLength 0 reads to the end. The stream must be open.
QBPropertyListRef QBPropertyListCreateWithStream(QBAllocatorRef alloc, QBReadStreamRef stream, QBIndex streamLength,
                                                 QBPropertyListMutabilityOptions options,
                                                 QBPropertyListFormat* format, QBStringRef* error);
// Bytes written, 0 on failure (with *error).
QBIndex QBPropertyListWrite(QBPropertyListRef plist, QBWriteStreamRef stream, QBPropertyListFormat format,
                            QBOptionFlags options, QBStringRef* error);

// Whole-file helpers. Reading refuses what is not a regular file (it never waits on a FIFO or
// reads a device to no end) and files larger than kQBPropertyListMaxFileBytes.
// Writing goes to a temporary file in the same folder, then renames it, so a reader never sees
// half a file.
enum { kQBPropertyListMaxFileBytes = 64 << 20 };
QBPropertyListRef QBPropertyListCreateWithContentsOfFile(QBAllocatorRef alloc, const char* path,
                                                         QBPropertyListMutabilityOptions options,
                                                         QBPropertyListFormat* format, QBStringRef* error);
bool QBPropertyListWriteToFile(QBPropertyListRef plist, const char* path, QBPropertyListFormat format,
                               QBStringRef* error);

QB_EXTERN_C_END
