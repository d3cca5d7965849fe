// Absolute time, dates and a minimal time zone (the system zone's name and offset). Any thread.
#pragma once

#include "fennick/QBBase.h"

QB_EXTERN_C_BEGIN

extern const QBTimeInterval kQBAbsoluteTimeIntervalSince1970;

QBAbsoluteTime QBAbsoluteTimeGetCurrent(void);

QBTypeID QBDateGetTypeID(void);
QBDateRef QBDateCreate(QBAllocatorRef alloc, QBAbsoluteTime at);
QBAbsoluteTime QBDateGetAbsoluteTime(QBDateRef date);
QBTimeInterval QBDateGetTimeIntervalSinceDate(QBDateRef date, QBDateRef other);
QBComparisonResult QBDateCompare(QBDateRef a, QBDateRef b, void* context);

QBTypeID QBTimeZoneGetTypeID(void);
// The zone of the TZ environment variable or the system's setting ("UTC" when unknown).
QBTimeZoneRef QBTimeZoneCopySystem(void);
QBTimeZoneRef QBTimeZoneCreateWithName(QBAllocatorRef alloc, QBStringRef name, bool tryAbbrev);  // null if unknown
QBStringRef QBTimeZoneGetName(QBTimeZoneRef zone);
QBTimeInterval QBTimeZoneGetSecondsFromGMT(QBTimeZoneRef zone, QBAbsoluteTime at);

QB_EXTERN_C_END
