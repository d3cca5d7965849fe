#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fennick/Object.h"
#include "fennick/QBNumber.h"

using namespace fennick;

namespace {

QBNumberType Canonical(QBNumberType t) {
  switch (t) {
    case kQBNumberSInt8Type:
    case kQBNumberCharType: return kQBNumberSInt8Type;
    case kQBNumberSInt16Type:
    case kQBNumberShortType: return kQBNumberSInt16Type;
    case kQBNumberSInt32Type:
    case kQBNumberIntType: return kQBNumberSInt32Type;
    case kQBNumberSInt64Type:
    case kQBNumberLongType:
    case kQBNumberLongLongType:
    case kQBNumberQBIndexType:
    case kQBNumberIntegerType: return kQBNumberSInt64Type;
    case kQBNumberFloat32Type:
    case kQBNumberFloatType: return kQBNumberFloat32Type;
    case kQBNumberFloat64Type:
    case kQBNumberDoubleType:
    case kQBNumberNativeFloatType: return kQBNumberFloat64Type;
    default: return 0;
  }
}

// Byte size of the C type behind a number kind.
size_t ByteSize(QBNumberType t) {
  switch (t) {
    case kQBNumberSInt8Type: return 1;
    case kQBNumberCharType: return sizeof(char);
    case kQBNumberSInt16Type: return 2;
    case kQBNumberShortType: return sizeof(short);
    case kQBNumberSInt32Type: return 4;
    case kQBNumberIntType: return sizeof(int);
    case kQBNumberSInt64Type: return 8;
    case kQBNumberLongType:
    case kQBNumberIntegerType: return sizeof(long);
    case kQBNumberLongLongType: return sizeof(long long);
    case kQBNumberQBIndexType: return sizeof(QBIndex);
    case kQBNumberFloat32Type:
    case kQBNumberFloatType: return sizeof(float);
    default: return sizeof(double);
  }
}

bool IsFloatKind(QBNumberType t) { return Canonical(t) == kQBNumberFloat32Type || Canonical(t) == kQBNumberFloat64Type; }

// Writes a signed integer of `bytes` width, keeping the low bits.
void StoreInt(void* out, size_t bytes, int64_t v) {
  switch (bytes) {
    case 1: { int8_t x = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint64_t>(v))); std::memcpy(out, &x, 1); break; }
    case 2: { int16_t x = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); std::memcpy(out, &x, 2); break; }
    case 4: { int32_t x = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); std::memcpy(out, &x, 4); break; }
    default: std::memcpy(out, &v, 8); break;
  }
}

int64_t IntMax(size_t bytes) { return bytes >= 8 ? INT64_MAX : (int64_t{1} << (bytes * 8 - 1)) - 1; }
int64_t IntMin(size_t bytes) { return -IntMax(bytes) - 1; }

std::string Shortest(double d, bool single) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char buf[40];
  for (int prec = single ? 6 : 15; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    double back = std::strtod(buf, nullptr);
    if (single ? static_cast<float>(back) == static_cast<float>(d) : back == d) break;
  }
  return buf;
}

QBOpaqueNumber* NewNumber(QBNumberType canonical, int64_t i, double d) {
  auto* n = new QBOpaqueNumber();
  n->type = canonical;
  if (n->IsFloat())
    n->d = d;
  else
    n->i = i;
  return n;
}

QBNumberRef MakeConstant(double d) {
  QBOpaqueNumber* n = NewNumber(kQBNumberFloat64Type, 0, d);
  n->MakeImmortal();
  return n;
}

const QBOpaqueNumber* Num(QBNumberRef n) { return As<QBOpaqueNumber>(n, kTypeIDNumber); }

QBOpaqueBoolean gTrue(true);
QBOpaqueBoolean gFalse(false);

}  // namespace

bool QBOpaqueNumber::Equal(const Object& other) const {
  return QBNumberCompare(this, static_cast<const QBOpaqueNumber*>(&other), nullptr) == kQBCompareEqualTo;
}

QBHashCode QBOpaqueNumber::Hash() const { return IsFloat() ? HashDouble(d) : HashDouble(static_cast<double>(i)); }

std::string QBOpaqueNumber::Describe() const {
  if (!IsFloat()) return std::to_string(i);
  return Shortest(d, type == kQBNumberFloat32Type);
}

extern "C" {

const QBNumberRef kQBNumberPositiveInfinity = MakeConstant(HUGE_VAL);
const QBNumberRef kQBNumberNegativeInfinity = MakeConstant(-HUGE_VAL);
const QBNumberRef kQBNumberNaN = MakeConstant(std::nan(""));
const QBBooleanRef kQBBooleanTrue = &gTrue;
const QBBooleanRef kQBBooleanFalse = &gFalse;

QBTypeID QBNumberGetTypeID(void) { return kTypeIDNumber; }
QBTypeID QBBooleanGetTypeID(void) { return kTypeIDBoolean; }

QBNumberRef QBNumberCreate(QBAllocatorRef, QBNumberType numberType, const void* valuePtr) {
  QBNumberType c = Canonical(numberType);
  if (!c || !valuePtr) return nullptr;
  size_t size = ByteSize(numberType);
  if (IsFloatKind(numberType)) {
    double d;
    if (size == sizeof(float)) {
      float f;
      std::memcpy(&f, valuePtr, sizeof f);
      d = f;
    } else {
      std::memcpy(&d, valuePtr, sizeof d);
    }
    return NewNumber(c, 0, d);
  }
  int64_t i;
  switch (size) {
    case 1: { int8_t x; std::memcpy(&x, valuePtr, 1); i = x; break; }
    case 2: { int16_t x; std::memcpy(&x, valuePtr, 2); i = x; break; }
    case 4: { int32_t x; std::memcpy(&x, valuePtr, 4); i = x; break; }
    default: std::memcpy(&i, valuePtr, 8); break;
  }
  return NewNumber(c, i, 0);
}

QBNumberType QBNumberGetType(QBNumberRef number) {
  const QBOpaqueNumber* n = Num(number);
  return n ? n->type : 0;
}

QBIndex QBNumberGetByteSize(QBNumberRef number) {
  const QBOpaqueNumber* n = Num(number);
  return n ? static_cast<QBIndex>(ByteSize(n->type)) : 0;
}

bool QBNumberIsFloatType(QBNumberRef number) {
  const QBOpaqueNumber* n = Num(number);
  return n && n->IsFloat();
}

bool QBNumberGetValue(QBNumberRef number, QBNumberType numberType, void* valuePtr) {
  const QBOpaqueNumber* n = Num(number);
  if (!n || !valuePtr || !Canonical(numberType)) return false;
  size_t size = ByteSize(numberType);
  if (IsFloatKind(numberType)) {
    double v = n->IsFloat() ? n->d : static_cast<double>(n->i);
    bool lossless = n->IsFloat() || (v >= -9223372036854775808.0 && v < 9223372036854775808.0 && static_cast<int64_t>(v) == n->i);
    if (size == sizeof(float)) {
      float f;
      if (std::isfinite(v) && std::fabs(v) > FLT_MAX) {
        f = v > 0 ? FLT_MAX : -FLT_MAX;
        lossless = false;
      } else {
        f = static_cast<float>(v);
        if (!std::isnan(v) && static_cast<double>(f) != v) lossless = false;
      }
      std::memcpy(valuePtr, &f, sizeof f);
    } else {
      std::memcpy(valuePtr, &v, sizeof v);
    }
    return lossless;
  }
  if (!n->IsFloat()) {
    StoreInt(valuePtr, size, n->i);
    return size >= 8 || (n->i >= IntMin(size) && n->i <= IntMax(size));
  }
  double d = n->d;
  int64_t v;
  bool lossless = true;
  if (std::isnan(d)) {
    v = 0;
    lossless = false;
  } else if (d >= static_cast<double>(IntMax(size)) + 1.0 || (size >= 8 && d >= 9223372036854775808.0)) {
    v = IntMax(size);
    lossless = false;
  } else if (d < static_cast<double>(IntMin(size))) {
    v = IntMin(size);
    lossless = false;
  } else {
    v = static_cast<int64_t>(d);  // toward zero
    lossless = static_cast<double>(v) == d;
  }
  StoreInt(valuePtr, size, v);
  return lossless;
}

QBComparisonResult QBNumberCompare(QBNumberRef a, QBNumberRef b, void*) {
  const QBOpaqueNumber* x = Num(a);
  const QBOpaqueNumber* y = Num(b);
  if (!x || !y) return x == y ? kQBCompareEqualTo : (x ? kQBCompareGreaterThan : kQBCompareLessThan);
  if (!x->IsFloat() && !y->IsFloat())
    return x->i < y->i ? kQBCompareLessThan : (x->i > y->i ? kQBCompareGreaterThan : kQBCompareEqualTo);
  long double p = x->IsFloat() ? static_cast<long double>(x->d) : static_cast<long double>(x->i);
  long double q = y->IsFloat() ? static_cast<long double>(y->d) : static_cast<long double>(y->i);
  bool pn = std::isnan(p), qn = std::isnan(q);
  if (pn || qn) return pn && qn ? kQBCompareEqualTo : (pn ? kQBCompareLessThan : kQBCompareGreaterThan);
  return p < q ? kQBCompareLessThan : (p > q ? kQBCompareGreaterThan : kQBCompareEqualTo);
}

bool QBBooleanGetValue(QBBooleanRef boolean) {
  const QBOpaqueBoolean* b = As<QBOpaqueBoolean>(boolean, kTypeIDBoolean);
  return b && b->value;
}

}  // extern "C"
