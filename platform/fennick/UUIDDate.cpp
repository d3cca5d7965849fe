/*
 * Implements UUID, date, time zone and locale objects behind a C interface of opaque references.
 * Each kind is a struct derived from Object that carries a type id; the create functions allocate
 * one, and the accessors go through As with the expected id and return a neutral value (zero or
 * null) when it gives null. Absolute times are doubles counting seconds from 2001-01-01 UTC, and
 * CalendarSeconds turns them into a time_t for both date descriptions and zone offsets. Constant
 * UUIDs and the one locale are shared, immortal objects.
 */
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <unistd.h>

#include "fennick/Object.h"
#include "fennick/QBDate.h"
#include "fennick/QBNumberFormatter.h"
#include "fennick/QBString.h"
#include "fennick/QBUUID.h"

using namespace fennick;

struct QBOpaqueUUID : Object {
  QBOpaqueUUID() : Object(kTypeIDUUID) {}
  bool Equal(const Object& other) const override {
    // The cast is unchecked, so both objects must already be known to have the same type id.
    return std::memcmp(bytes.bytes, static_cast<const QBOpaqueUUID&>(other).bytes.bytes, 16) == 0;
  }
  QBHashCode Hash() const override { return HashBytes(bytes.bytes, 16); }
  std::string Describe() const override {
    char buf[40];
    const uint8_t* b = bytes.bytes;
    // Prints 36 characters in uppercase, grouped 8-4-4-4-12, plus the terminator, which fits in
    // 40. QBUUIDCreateString returns this text, and QBUUIDCreateFromString reads the same layout
    // back.
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return buf;
  }
  QBUUIDBytes bytes{};
};

namespace {
// The calendar second of an absolute time, when it is finite and its year fits a struct tm.
bool CalendarSeconds(QBAbsoluteTime at, time_t* out) {
  // Rounds down rather than towards zero, so half a second before 1970 (-0.5) belongs to second
  // -1, not 0.
  const double unix = std::floor(at + kQBAbsoluteTimeIntervalSince1970);
  // The limit is about 2.12 billion years, which keeps the year within a 32-bit int. The test must
  // come before the cast, because converting an out-of-range double to an integer is undefined.
  if (!(std::fabs(unix) < 6.7e16)) return false;  // also false for NaN
  *out = static_cast<time_t>(unix);
  return true;
}
}  // namespace

struct QBOpaqueDate : Object {
  QBOpaqueDate() : Object(kTypeIDDate) {}
  bool Equal(const Object& other) const override { return at == static_cast<const QBOpaqueDate&>(other).at; }
  QBHashCode Hash() const override { return HashDouble(at); }
  std::string Describe() const override {
    time_t t = 0;
    struct tm tm {};
    char buf[48];
    // Times without a calendar form are printed as a plain number of seconds. Otherwise 0 gives
    // "2001-01-01 00:00:00 +0000"; fractions of a second are dropped.
    if (!CalendarSeconds(at, &t) || gmtime_r(&t, &tm) == nullptr) {
      std::snprintf(buf, sizeof buf, "%g seconds since 2001-01-01", at);
      return buf;
    }
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
  }
  QBAbsoluteTime at = 0;
};

struct QBOpaqueTimeZone : Object {
  QBOpaqueTimeZone() : Object(kTypeIDTimeZone) {}
  ~QBOpaqueTimeZone() override { QBRelease(name); }
  // Only names are compared, so "UTC" and "GMT" are different zones although both have isUTC set.
  bool Equal(const Object& other) const override { return QBEqual(name, static_cast<const QBOpaqueTimeZone&>(other).name); }
  std::string Describe() const override { return StringText(name); }
  // Owned by the zone: set once in NewZone and released in the destructor.
  QBStringRef name = nullptr;
  // When set, the offset is 0 without asking the C library.
  bool isUTC = false;
};

struct QBOpaqueLocale : Object {
  QBOpaqueLocale() : Object(kTypeIDLocale) {}
  std::string Describe() const override { return StringText(identifier); }
  QBStringRef identifier = nullptr;  // constant
};

namespace {

QBUUIDRef NewUUID(const QBUUIDBytes& b) {
  auto* u = new QBOpaqueUUID();
  u->bytes = b;
  return u;
}

// Returns 0 to 15 for a digit of either case and -1 for any other character, which the parser uses
// to reject the string.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tries the TZ variable, then the first line of /etc/timezone, then the target of the
// /etc/localtime link, and settles for "UTC" when none gives a name.
std::string SystemZoneName() {
  const char* tz = std::getenv("TZ");
  // A leading colon is allowed in TZ and is not part of the name: ":Europe/Paris" gives
  // "Europe/Paris".
  if (tz && *tz) return tz[0] == ':' ? tz + 1 : tz;
  std::ifstream in("/etc/timezone");
  std::string line;
  if (in && std::getline(in, line) && !line.empty()) return line;
  char buf[PATH_MAX];
  // readlink does not terminate its result, so one byte is held back for the terminator written
  // below.
  ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    const char* z = std::strstr(buf, "zoneinfo/");
    // Skips the 9 characters of "zoneinfo/", so "/usr/share/zoneinfo/Europe/Paris" yields
    // "Europe/Paris".
    if (z) return z + 9;
  }
  return "UTC";
}

QBTimeZoneRef NewZone(const std::string& name, bool isUTC) {
  auto* z = new QBOpaqueTimeZone();
  z->name = MakeString(name);
  z->isUTC = isUTC;
  return z;
}

}  // namespace

extern "C" {

const QBTimeInterval kQBAbsoluteTimeIntervalSince1970 = 978307200.0;

QBTypeID QBUUIDGetTypeID(void) { return kTypeIDUUID; }

QBUUIDRef QBUUIDCreate(QBAllocatorRef) {
  static std::mutex m;
  static std::random_device rd;
  QBUUIDBytes b;
  {
    // The random device is shared by all threads, so its four 32-bit reads are made under the
    // lock.
    std::lock_guard<std::mutex> lock(m);
    for (int k = 0; k < 16; k += 4) {
      uint32_t r = rd();
      std::memcpy(b.bytes + k, &r, 4);
    }
  }
  // Sets the high four bits to 4, the version of a random UUID: 0xAB becomes 0x4B.
  b.bytes[6] = static_cast<uint8_t>((b.bytes[6] & 0x0F) | 0x40);
  // Sets the top two bits to binary 10, the standard variant: 0xFF becomes 0xBF.
  b.bytes[8] = static_cast<uint8_t>((b.bytes[8] & 0x3F) | 0x80);
  return NewUUID(b);
}

QBUUIDRef QBUUIDCreateFromUUIDBytes(QBAllocatorRef, QBUUIDBytes bytes) { return NewUUID(bytes); }

QBUUIDRef QBUUIDCreateWithBytes(QBAllocatorRef, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                                uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9, uint8_t b10, uint8_t b11, uint8_t b12,
                                uint8_t b13, uint8_t b14, uint8_t b15) {
  QBUUIDBytes b = {{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15}};
  return NewUUID(b);
}

// Interns by value: the same 16 bytes give the same pointer on every call. Lookup and insertion
// share one lock, so two threads asking for new bytes at once cannot create two objects.
QBUUIDRef QBUUIDGetConstantUUIDWithBytes(QBAllocatorRef, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                         uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8, uint8_t b9, uint8_t b10,
                                         uint8_t b11, uint8_t b12, uint8_t b13, uint8_t b14, uint8_t b15) {
  static std::mutex m;
  // Allocated once and never destroyed, so it stays usable while other static objects are torn
  // down.
  static auto* table = new std::map<std::array<uint8_t, 16>, QBUUIDRef>();
  std::array<uint8_t, 16> key = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
  std::lock_guard<std::mutex> lock(m);
  auto it = table->find(key);
  if (it != table->end()) return it->second;
  QBUUIDBytes b;
  std::memcpy(b.bytes, key.data(), 16);
  QBUUIDRef u = NewUUID(b);
  // The table keeps this pointer for the life of the process and hands it to many callers, so the
  // object must not go away with one of them.
  const_cast<Object*>(AsObject(u))->MakeImmortal();
  table->emplace(key, u);
  return u;
}

// Accepts only the 36-character dashed form, in either case; braces, spaces or missing dashes give
// null.
QBUUIDRef QBUUIDCreateFromString(QBAllocatorRef, QBStringRef string) {
  std::string s = StringText(string);
  if (s.size() != 36) return nullptr;
  QBUUIDBytes b;
  size_t out = 0;
  for (size_t k = 0; k < 36;) {
    // These are the dash positions of 8-4-4-4-12. The groups between them have even lengths, so a
    // digit pair never straddles a dash and reading s[k + 1] stays within the 36 characters.
    if (k == 8 || k == 13 || k == 18 || k == 23) {
      if (s[k] != '-') return nullptr;
      ++k;
      continue;
    }
    int hi = HexValue(s[k]), lo = HexValue(s[k + 1]);
    if (hi < 0 || lo < 0) return nullptr;
    // Joins two digits into a byte: '4' and 'b' give 4 * 16 + 11 = 75. The 32 digits fill exactly
    // 16 bytes.
    b.bytes[out++] = static_cast<uint8_t>(hi * 16 + lo);
    k += 2;
  }
  return NewUUID(b);
}

QBStringRef QBUUIDCreateString(QBAllocatorRef, QBUUIDRef uuid) {
  const QBOpaqueUUID* u = As<QBOpaqueUUID>(uuid, kTypeIDUUID);
  return u ? MakeString(u->Describe()) : nullptr;
}

QBUUIDBytes QBUUIDGetUUIDBytes(QBUUIDRef uuid) {
  const QBOpaqueUUID* u = As<QBOpaqueUUID>(uuid, kTypeIDUUID);
  return u ? u->bytes : QBUUIDBytes{};
}

QBAbsoluteTime QBAbsoluteTimeGetCurrent(void) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // The system clock counts from 1970, so the offset is subtracted. It follows wall-clock
  // adjustments and may step backwards.
  return std::chrono::duration<double>(now).count() - kQBAbsoluteTimeIntervalSince1970;
}

QBTypeID QBDateGetTypeID(void) { return kTypeIDDate; }

QBDateRef QBDateCreate(QBAllocatorRef, QBAbsoluteTime at) {
  auto* d = new QBOpaqueDate();
  d->at = at;
  return d;
}

QBAbsoluteTime QBDateGetAbsoluteTime(QBDateRef date) {
  const QBOpaqueDate* d = As<QBOpaqueDate>(date, kTypeIDDate);
  return d ? d->at : 0;
}

// Positive when date is the later one. An argument that As turns into null counts as time 0.
QBTimeInterval QBDateGetTimeIntervalSinceDate(QBDateRef date, QBDateRef other) {
  return QBDateGetAbsoluteTime(date) - QBDateGetAbsoluteTime(other);
}

QBComparisonResult QBDateCompare(QBDateRef a, QBDateRef b, void*) {
  double x = QBDateGetAbsoluteTime(a), y = QBDateGetAbsoluteTime(b);
  return x < y ? kQBCompareLessThan : (x > y ? kQBCompareGreaterThan : kQBCompareEqualTo);
}

QBTypeID QBTimeZoneGetTypeID(void) { return kTypeIDTimeZone; }

QBTimeZoneRef QBTimeZoneCopySystem(void) {
  std::string name = SystemZoneName();
  // These three names must match the ones in QBTimeZoneCreateWithName, so a zone gets the same
  // isUTC flag by either route.
  return NewZone(name, name == "UTC" || name == "GMT" || name == "Etc/UTC");
}

QBTimeZoneRef QBTimeZoneCreateWithName(QBAllocatorRef, QBStringRef name, bool) {
  std::string n = StringText(name);
  if (n == "UTC" || n == "GMT" || n == "Etc/UTC") return NewZone(n, true);
  if (n == SystemZoneName()) return QBTimeZoneCopySystem();
  return nullptr;  // only UTC and the system zone are known
}

QBStringRef QBTimeZoneGetName(QBTimeZoneRef zone) {
  const QBOpaqueTimeZone* z = As<QBOpaqueTimeZone>(zone, kTypeIDTimeZone);
  // Returns the zone's own reference without retaining it, so a caller that needs the name beyond
  // the zone's life must retain it.
  return z ? z->name : nullptr;
}

QBTimeInterval QBTimeZoneGetSecondsFromGMT(QBTimeZoneRef zone, QBAbsoluteTime at) {
  const QBOpaqueTimeZone* z = As<QBOpaqueTimeZone>(zone, kTypeIDTimeZone);
  if (!z || z->isUTC) return 0;
  time_t t = 0;
  struct tm tm {};
  // localtime_r knows only the process's own zone. That suffices because a zone without isUTC can
  // only be the system zone.
  if (!CalendarSeconds(at, &t) || localtime_r(&t, &tm) == nullptr) return 0;
  // Seconds east of Greenwich, with daylight saving in force at that moment included: 3600 for one
  // hour ahead.
  return static_cast<QBTimeInterval>(tm.tm_gmtoff);
}

QBTypeID QBLocaleGetTypeID(void) { return kTypeIDLocale; }

QBLocaleRef QBLocaleGetSystem(void) {
  // Built on first use; the language guarantees that concurrent first callers see a single
  // initialization.
  static QBLocaleRef system = [] {
    auto* l = new QBOpaqueLocale();
    l->identifier = QBSTR("en_US_POSIX");
    l->MakeImmortal();
    return static_cast<QBLocaleRef>(l);
  }();
  return system;
}

// No retain is made, since the shared locale is immortal.
QBLocaleRef QBLocaleCopyCurrent(void) { return QBLocaleGetSystem(); }

QBStringRef QBLocaleGetIdentifier(QBLocaleRef locale) {
  const QBOpaqueLocale* l = As<QBOpaqueLocale>(locale, kTypeIDLocale);
  return l ? l->identifier : nullptr;
}

}  // extern "C"
