// Locales (the system locale only: '.' decimal, ',' grouping) and number formatters that turn
// numbers into text and text into numbers. A formatter is used by one thread at a time.
#pragma once

#include "fennick/QBBase.h"
#include "fennick/QBNumber.h"

QB_EXTERN_C_BEGIN

QBTypeID QBLocaleGetTypeID(void);
QBLocaleRef QBLocaleCopyCurrent(void);
QBLocaleRef QBLocaleGetSystem(void);          // borrowed
QBStringRef QBLocaleGetIdentifier(QBLocaleRef locale);  // borrowed

typedef QBIndex QBNumberFormatterStyle;
enum {
  kQBNumberFormatterNoStyle = 0,       // integers, no grouping
  kQBNumberFormatterDecimalStyle = 1,  // grouping, up to 3 fraction digits
  kQBNumberFormatterPercentStyle = 3,
  kQBNumberFormatterScientificStyle = 4
};

typedef QBOptionFlags QBNumberFormatterOptionFlags;
enum { kQBNumberFormatterParseIntegersOnly = 1 };

// Property keys (values are numbers, booleans or strings as noted).
extern const QBStringRef kQBNumberFormatterMaxFractionDigits;  // number
extern const QBStringRef kQBNumberFormatterMinFractionDigits;  // number
extern const QBStringRef kQBNumberFormatterMinIntegerDigits;   // number
extern const QBStringRef kQBNumberFormatterUseGroupingSeparator;  // boolean
extern const QBStringRef kQBNumberFormatterDecimalSeparator;   // string
extern const QBStringRef kQBNumberFormatterGroupingSeparator;  // string

QBTypeID QBNumberFormatterGetTypeID(void);
QBNumberFormatterRef QBNumberFormatterCreate(QBAllocatorRef alloc, QBLocaleRef locale, QBNumberFormatterStyle style);
QBNumberFormatterStyle QBNumberFormatterGetStyle(QBNumberFormatterRef formatter);
void QBNumberFormatterSetProperty(QBNumberFormatterRef formatter, QBStringRef key, QBTypeRef value);
QBTypeRef QBNumberFormatterCopyProperty(QBNumberFormatterRef formatter, QBStringRef key);
QBStringRef QBNumberFormatterCreateStringWithNumber(QBAllocatorRef alloc, QBNumberFormatterRef formatter,
                                                    QBNumberRef number);
QBStringRef QBNumberFormatterCreateStringWithValue(QBAllocatorRef alloc, QBNumberFormatterRef formatter,
                                                   QBNumberType numberType, const void* valuePtr);
// Parses the range (null: the whole string, which must then be used up except for blanks).
// *rangep (when given) is set to the part used. Null when nothing parses.
QBNumberRef QBNumberFormatterCreateNumberFromString(QBAllocatorRef alloc, QBNumberFormatterRef formatter,
                                                    QBStringRef string, QBRange* rangep,
                                                    QBNumberFormatterOptionFlags options);
bool QBNumberFormatterGetValueFromString(QBNumberFormatterRef formatter, QBStringRef string, QBRange* rangep,
                                         QBNumberType numberType, void* valuePtr);

QB_EXTERN_C_END
