#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fennick/Object.h"
#include "fennick/QBNumber.h"
#include "fennick/QBNumberFormatter.h"
#include "fennick/QBString.h"

using namespace fennick;

extern "C" {
const QBStringRef kQBNumberFormatterMaxFractionDigits = QBSTR("kQBNumberFormatterMaxFractionDigits");
const QBStringRef kQBNumberFormatterMinFractionDigits = QBSTR("kQBNumberFormatterMinFractionDigits");
const QBStringRef kQBNumberFormatterMinIntegerDigits = QBSTR("kQBNumberFormatterMinIntegerDigits");
const QBStringRef kQBNumberFormatterUseGroupingSeparator = QBSTR("kQBNumberFormatterUseGroupingSeparator");
const QBStringRef kQBNumberFormatterDecimalSeparator = QBSTR("kQBNumberFormatterDecimalSeparator");
const QBStringRef kQBNumberFormatterGroupingSeparator = QBSTR("kQBNumberFormatterGroupingSeparator");
}

struct QBOpaqueNumberFormatter : Object {
  QBOpaqueNumberFormatter() : Object(kTypeIDNumberFormatter) {}
  ~QBOpaqueNumberFormatter() override { QBRelease(locale); }
  QBLocaleRef locale = nullptr;
  QBNumberFormatterStyle style = kQBNumberFormatterNoStyle;
  int maxFraction = 0;
  int minFraction = 0;
  int minInteger = 1;
  bool grouping = false;
  std::string decimal = ".";
  std::string group = ",";
};

namespace {

QBOpaqueNumberFormatter* Fmt(QBNumberFormatterRef f) {
  return AsMutable<QBOpaqueNumberFormatter>(f, kTypeIDNumberFormatter);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

std::string Group(const std::string& digits, const std::string& sep) {
  std::string out;
  size_t n = digits.size();
  for (size_t k = 0; k < n; ++k) {
    if (k && (n - k) % 3 == 0) out += sep;
    out += digits[k];
  }
  return out;
}

std::string Format(const QBOpaqueNumberFormatter& f, QBNumberRef number) {
  double d = 0;
  int64_t i = 0;
  bool isInt = !QBNumberIsFloatType(number);
  QBNumberGetValue(number, kQBNumberFloat64Type, &d);
  QBNumberGetValue(number, kQBNumberSInt64Type, &i);
  if (f.style == kQBNumberFormatterPercentStyle) {
    d *= 100;
    isInt = false;
  }
  if (!isInt && std::isnan(d)) return "NaN";
  if (!isInt && std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  if (f.style == kQBNumberFormatterScientificStyle) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", f.maxFraction, d);
    std::string s = buf;
    size_t e = s.find('E');
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    size_t dot = mant.find('.');
    if (dot != std::string::npos) {
      size_t keep = dot + 1 + static_cast<size_t>(f.minFraction);
      while (mant.size() > keep && mant.back() == '0') mant.pop_back();
      if (mant.back() == '.') mant.pop_back();
      else mant.replace(dot, 1, f.decimal);
    }
    return mant + "E" + std::to_string(std::atoi(exp.c_str()));
  }
  std::string text;
  bool negative;
  if (isInt) {
    negative = i < 0;
    uint64_t mag = negative ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    text = std::to_string(mag);
    if (f.minFraction > 0) text += "." + std::string(static_cast<size_t>(f.minFraction), '0');
  } else {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", f.maxFraction, std::fabs(d));
    text = buf;
    negative = std::signbit(d) && text.find_first_not_of("0.") != std::string::npos;
    size_t dot = text.find('.');
    if (dot != std::string::npos) {
      size_t keep = dot + 1 + static_cast<size_t>(f.minFraction);
      while (text.size() > keep && text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
  }
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot), frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  while (whole.size() < static_cast<size_t>(f.minInteger)) whole.insert(0, "0");
  if (f.minInteger == 0 && whole == "0" && !frac.empty()) whole.clear();
  std::string out = negative ? "-" : "";
  out += f.grouping ? Group(whole, f.group) : whole;
  if (!frac.empty()) out += f.decimal + frac;
  if (f.style == kQBNumberFormatterPercentStyle) out += "%";
  return out;
}

// Parses text; `used` gets the bytes consumed. Null when nothing parses.
QBNumberRef ParseNumber(const QBOpaqueNumberFormatter& f, const std::string& s, size_t& used, bool integersOnly) {
  size_t k = 0;
  while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
  std::string clean;
  if (k < s.size() && (s[k] == '-' || s[k] == '+')) clean += s[k++];
  size_t digitsStart = k;
  bool any = false, fraction = false;
  while (k < s.size()) {
    char c = s[k];
    if (c >= '0' && c <= '9') {
      clean += c;
      any = true;
      ++k;
    } else if (!fraction && f.grouping && s.compare(k, f.group.size(), f.group) == 0 && any && k + f.group.size() < s.size() &&
               s[k + f.group.size()] >= '0' && s[k + f.group.size()] <= '9') {
      k += f.group.size();
    } else if (!fraction && !integersOnly && s.compare(k, f.decimal.size(), f.decimal) == 0) {
      fraction = true;
      clean += '.';
      k += f.decimal.size();
    } else {
      break;
    }
  }
  if (!any) return nullptr;
  if (!integersOnly && k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    size_t e = k + 1;
    std::string exp = "e";
    if (e < s.size() && (s[e] == '-' || s[e] == '+')) exp += s[e++];
    size_t start = e;
    while (e < s.size() && s[e] >= '0' && s[e] <= '9') exp += s[e++];
    if (e > start) {
      clean += exp;
      fraction = true;
      k = e;
    }
  }
  bool percent = false;
  if (f.style == kQBNumberFormatterPercentStyle && k < s.size() && s[k] == '%') {
    percent = true;
    ++k;
  }
  while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
  used = k;
  (void)digitsStart;
  if (!fraction && !percent) {
    errno = 0;
    long long v = std::strtoll(clean.c_str(), nullptr, 10);
    if (errno != ERANGE) {
      int64_t x = v;
      return QBNumberCreate(nullptr, kQBNumberSInt64Type, &x);
    }
  }
  double d = std::strtod(clean.c_str(), nullptr);
  if (percent) d /= 100;
  return QBNumberCreate(nullptr, kQBNumberFloat64Type, &d);
}

}  // namespace

extern "C" {

QBTypeID QBNumberFormatterGetTypeID(void) { return kTypeIDNumberFormatter; }

QBNumberFormatterRef QBNumberFormatterCreate(QBAllocatorRef, QBLocaleRef locale, QBNumberFormatterStyle style) {
  if (style != kQBNumberFormatterNoStyle && style != kQBNumberFormatterDecimalStyle &&
      style != kQBNumberFormatterPercentStyle && style != kQBNumberFormatterScientificStyle)
    return nullptr;
  auto* f = new QBOpaqueNumberFormatter();
  f->locale = static_cast<QBLocaleRef>(QBRetain(locale ? locale : QBLocaleGetSystem()));
  f->style = style;
  if (style == kQBNumberFormatterDecimalStyle) {
    f->maxFraction = 3;
    f->grouping = true;
  } else if (style == kQBNumberFormatterPercentStyle) {
    f->grouping = true;
  } else if (style == kQBNumberFormatterScientificStyle) {
    f->maxFraction = 6;
  }
  return f;
}

QBNumberFormatterStyle QBNumberFormatterGetStyle(QBNumberFormatterRef formatter) {
  QBOpaqueNumberFormatter* f = Fmt(formatter);
  return f ? f->style : static_cast<QBNumberFormatterStyle>(kQBNumberFormatterNoStyle);
}

void QBNumberFormatterSetProperty(QBNumberFormatterRef formatter, QBStringRef key, QBTypeRef value) {
  QBOpaqueNumberFormatter* f = Fmt(formatter);
  if (!f || !value) return;
  int32_t n = 0;
  bool isNumber = QBGetTypeID(value) == kTypeIDNumber;
  if (isNumber) QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberSInt32Type, &n);
  if (QBEqual(key, kQBNumberFormatterMaxFractionDigits) && isNumber) {
    f->maxFraction = Clamp(n, 0, 100);
    if (f->minFraction > f->maxFraction) f->minFraction = f->maxFraction;
  } else if (QBEqual(key, kQBNumberFormatterMinFractionDigits) && isNumber) {
    f->minFraction = Clamp(n, 0, 100);
    if (f->maxFraction < f->minFraction) f->maxFraction = f->minFraction;
  } else if (QBEqual(key, kQBNumberFormatterMinIntegerDigits) && isNumber) {
    f->minInteger = Clamp(n, 0, 100);
  } else if (QBEqual(key, kQBNumberFormatterUseGroupingSeparator)) {
    if (QBGetTypeID(value) == kTypeIDBoolean) f->grouping = QBBooleanGetValue(static_cast<QBBooleanRef>(value));
    else if (isNumber) f->grouping = n != 0;
  } else if (QBEqual(key, kQBNumberFormatterDecimalSeparator) && QBGetTypeID(value) == kTypeIDString) {
    std::string s = StringText(static_cast<QBStringRef>(value));
    if (!s.empty()) f->decimal = s;
  } else if (QBEqual(key, kQBNumberFormatterGroupingSeparator) && QBGetTypeID(value) == kTypeIDString) {
    std::string s = StringText(static_cast<QBStringRef>(value));
    if (!s.empty()) f->group = s;
  }
}

QBTypeRef QBNumberFormatterCopyProperty(QBNumberFormatterRef formatter, QBStringRef key) {
  QBOpaqueNumberFormatter* f = Fmt(formatter);
  if (!f) return nullptr;
  int32_t n;
  if (QBEqual(key, kQBNumberFormatterMaxFractionDigits)) n = f->maxFraction;
  else if (QBEqual(key, kQBNumberFormatterMinFractionDigits)) n = f->minFraction;
  else if (QBEqual(key, kQBNumberFormatterMinIntegerDigits)) n = f->minInteger;
  else if (QBEqual(key, kQBNumberFormatterUseGroupingSeparator)) return QBRetain(f->grouping ? kQBBooleanTrue : kQBBooleanFalse);
  else if (QBEqual(key, kQBNumberFormatterDecimalSeparator)) return MakeString(f->decimal);
  else if (QBEqual(key, kQBNumberFormatterGroupingSeparator)) return MakeString(f->group);
  else return nullptr;
  return QBNumberCreate(nullptr, kQBNumberSInt32Type, &n);
}

QBStringRef QBNumberFormatterCreateStringWithNumber(QBAllocatorRef, QBNumberFormatterRef formatter, QBNumberRef number) {
  QBOpaqueNumberFormatter* f = Fmt(formatter);
  if (!f || QBGetTypeID(number) != kTypeIDNumber) return nullptr;
  return MakeString(Format(*f, number));
}

QBStringRef QBNumberFormatterCreateStringWithValue(QBAllocatorRef alloc, QBNumberFormatterRef formatter,
                                                   QBNumberType numberType, const void* valuePtr) {
  QBNumberRef n = QBNumberCreate(alloc, numberType, valuePtr);
  QBStringRef s = QBNumberFormatterCreateStringWithNumber(alloc, formatter, n);
  QBRelease(n);
  return s;
}

QBNumberRef QBNumberFormatterCreateNumberFromString(QBAllocatorRef, QBNumberFormatterRef formatter, QBStringRef string,
                                                    QBRange* rangep, QBNumberFormatterOptionFlags options) {
  QBOpaqueNumberFormatter* f = Fmt(formatter);
  if (!f || QBGetTypeID(string) != kTypeIDString) return nullptr;
  QBRange range = rangep ? *rangep : QBRangeMake(0, QBStringGetLength(string));
  QBStringRef part = QBStringCreateWithSubstring(nullptr, string, range);
  if (!part) return nullptr;
  std::string text = StringText(part);
  QBRelease(part);
  size_t used = 0;
  QBNumberRef n = ParseNumber(*f, text, used, options & kQBNumberFormatterParseIntegersOnly);
  if (n && !rangep && used != text.size()) {
    QBRelease(n);
    return nullptr;
  }
  if (n && rangep) {
    // bytes used are ASCII up to the first other character, so they count as UTF-16 units
    rangep->length = static_cast<QBIndex>(used);
  }
  return n;
}

bool QBNumberFormatterGetValueFromString(QBNumberFormatterRef formatter, QBStringRef string, QBRange* rangep,
                                         QBNumberType numberType, void* valuePtr) {
  QBNumberRef n = QBNumberFormatterCreateNumberFromString(nullptr, formatter, string, rangep, 0);
  if (!n) return false;
  QBNumberGetValue(n, numberType, valuePtr);
  QBRelease(n);
  return true;
}

}  // extern "C"
