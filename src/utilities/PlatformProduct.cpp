/*
 * Turns the capability service's product code into a small product number and its answers to three
 * questions into build flags, caching both for the life of the process. The number is looked up in
 * a table that is checked at compile time; an initialiser at the end runs the lookup while the
 * library loads, and later calls read the cached atomics. The build flags are filled on first use
 * under a once flag, and each getter passes through that guard before it reads its plain bool. A
 * code without a row gives 0, which is cached like any other result.
 */
#include "utilities/PlatformProduct.h"

#include <atomic>
#include <cstddef>
#include <iterator>
#include <mutex>

#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace PlatformUtilities_Kelvane {
namespace {

// --- product table ---------------------------------------------------------------------------

struct ProductRow {
  uint32_t code;
  uint32_t number;
};

// Product codes carry the product number in their low half; later revisions of a product
// answer the same number under another high half.
constexpr ProductRow Primary(uint32_t number) { return {0x4F580000u | number, number}; }
// The high half tells revisions apart and the low half is the number: Second(2) is 0x4F590002 and
// Third(2) is 0x4F5A0002, and both answer 2.
constexpr ProductRow Second(uint32_t number) { return {0x4F590000u | number, number}; }
constexpr ProductRow Third(uint32_t number) { return {0x4F5A0000u | number, number}; }

// Row order does not affect the lookup because codes are unique. A new row changes the counts
// asserted below, so those must be edited with it. Now 17 numbers have three codes, 7 have two and
// 111 have one: 51 + 14 + 111 = 176 rows.
constexpr ProductRow kProductTable[] = {
    Primary(2), Second(2), Third(2), Primary(3), Second(3), Third(3), Primary(4), Second(4),
    Third(4), Primary(6), Second(6), Third(6), Primary(8), Second(8), Third(8), Primary(9),
    Second(9), Third(9), Primary(10), Second(10), Third(10), Primary(13), Second(13), Third(13),
    Primary(14), Second(14), Third(14), Primary(15), Second(15), Third(15), Primary(16), Second(16),
    Third(16), Primary(17), Second(17), Third(17), Primary(18), Second(18), Third(18), Primary(19),
    Second(19), Third(19), Primary(20), Second(20), Third(20), Primary(21), Second(21), Third(21),
    Primary(22), Second(22), Third(22), Primary(23), Second(23), Primary(24), Second(24),
    Primary(25), Second(25), Primary(26), Second(26), Primary(27), Second(27), Primary(28),
    Second(28), Primary(29), Second(29), Primary(30), Primary(31), Primary(32), Primary(33),
    Primary(34), Primary(35), Primary(36), Primary(38), Primary(39), Primary(40), Primary(41),
    Primary(42), Primary(44), Primary(52), Primary(53), Primary(54), Primary(55), Primary(56),
    Primary(57), Primary(58), Primary(59), Primary(60), Primary(61), Primary(62), Primary(63),
    Primary(64), Primary(65), Primary(66), Primary(67), Primary(68), Primary(69), Primary(70),
    Primary(71), Primary(72), Primary(73), Primary(74), Primary(75), Primary(76), Primary(77),
    Primary(78), Primary(79), Primary(80), Primary(81), Primary(82), Primary(83), Primary(84),
    Primary(85), Primary(86), Primary(87), Primary(88), Primary(89), Primary(90), Primary(91),
    Primary(92), Primary(93), Primary(94), Primary(95), Primary(96), Primary(97), Primary(98),
    Primary(99), Primary(100), Primary(101), Primary(102), Primary(103), Primary(104), Primary(105),
    Primary(106), Primary(107), Primary(108), Primary(109), Primary(110), Primary(111),
    Primary(112), Primary(113), Primary(114), Primary(115), Primary(116), Primary(117),
    Primary(118), Primary(119), Primary(120), Primary(121), Primary(122), Primary(123),
    Primary(124), Primary(125), Primary(126), Primary(127), Primary(128), Primary(129),
    Primary(130), Primary(131), Primary(132), Primary(133), Primary(134), Primary(135),
    Primary(136), Primary(137), Primary(138), Primary(139), Primary(140), Primary(141),
    Primary(142), Primary(143), Primary(144), Primary(145), Primary(146), Primary(147),
    Primary(166), Primary(167),
};

// Bounds both the range check and the loop in CountNumbers, so a product with a higher number
// needs this raised first.
constexpr uint32_t kHighestProductNumber = 167;

// Compares with earlier rows only, which is enough once it has run for every row. The lookup stops
// at its first match, so a repeated code would make the later row unreachable.
constexpr bool IsCodeUnique(size_t row) {
  for (size_t other = 0; other < row; ++other) {
    if (kProductTable[other].code == kProductTable[row].code) return false;
  }
  return true;
}

constexpr size_t CountCodesOf(uint32_t number) {
  size_t count = 0;
  for (const ProductRow& row : kProductTable) count += row.number == number ? 1 : 0;
  return count;
}

// Evaluated in a static_assert, so a bad row stops the build. Only the gaps named here are
// enforced: a row for 7, also absent today, would pass this function and be caught by the counts
// instead.
constexpr bool TableIsSound() {
  for (size_t row = 0; row < std::size(kProductTable); ++row) {
    if (!IsCodeUnique(row)) return false;
    if (kProductTable[row].number < 2 || kProductTable[row].number > kHighestProductNumber) return false;
  }
  // Numbers that no code reaches, though callers test for some of them.
  if (CountCodesOf(1) != 0 || CountCodesOf(5) != 0) return false;
  for (uint32_t number = 148; number <= 165; ++number) {
    if (CountCodesOf(number) != 0) return false;
  }
  return true;
}

// Counts numbers, not rows: 23 has two codes and adds one to both CountNumbers(1) and
// CountNumbers(2), while 30 has a single code and adds only to the first.
constexpr size_t CountNumbers(size_t minimumCodes) {
  size_t count = 0;
  for (uint32_t number = 0; number <= kHighestProductNumber; ++number) {
    count += CountCodesOf(number) >= minimumCodes ? 1 : 0;
  }
  return count;
}

static_assert(std::size(kProductTable) == 176, "176 product codes");
static_assert(TableIsSound(), "unique codes, numbers 2 to 167, none for 1, 5 and 148 to 165");
static_assert(CountNumbers(1) == 135, "135 distinct product numbers");
static_assert(CountNumbers(2) == 24, "24 numbers reached by more than one code");

uint32_t LookUpProductNumber(int64_t code) {
  for (const ProductRow& row : kProductTable) {
    // The row's code is widened rather than the argument narrowed, so a value beyond 32 bits
    // cannot match through its low half.
    if (static_cast<int64_t>(row.code) == code) return row.number;
  }
  // No row holds 0, so this result cannot be confused with a real product.
  return 0;
}

// A plain flag and value: the first use is the load-time initialiser below, later ones only read.
std::atomic<bool> sProductTypeCached{false};
std::atomic<uint32_t> sProductType{0};

// --- build type ------------------------------------------------------------------------------

std::once_flag sBuildTypeOnce;
bool sIsInternalBuild = false;
bool sIsCarrierBuild = false;
bool sIsUIBuild = false;

// A missing answer, a false one and an object of another kind that does not equal true all give
// false.
bool AnswerIsTrue(const char* question) {
  const TL::QB::ObjectRef answer(TXCopyAnswer(question));
  return answer && QBEqual(answer.get(), kQBBooleanTrue);
}

bool AnswerIsText(const char* question, const char* text) {
  const TL::QB::ObjectRef answer(TXCopyAnswer(question));
  // The type is checked before the cast below, since an answer may be some other kind of object
  // and the comparison needs a string.
  if (!answer || QBGetTypeID(answer.get()) != QBStringGetTypeID()) return false;
  const TL::QB::StringRef wanted = TL::QB::MakeString(text);
  return QBStringCompare(static_cast<QBStringRef>(answer.get()), wanted.get(), 0) == kQBCompareEqualTo;
}

}  // namespace

uint32_t GetProductType() {
  if (sProductTypeCached.load(std::memory_order_acquire)) return sProductType.load(std::memory_order_relaxed);
  // The number is stored before the flag is released, so a thread that sees the flag set also sees
  // the number. Both atomics are constant-initialised, which lets another file's static
  // initialiser call this before the ones here have run.
  sProductType.store(LookUpProductNumber(TXGetProductType()), std::memory_order_relaxed);
  sProductTypeCached.store(true, std::memory_order_release);
  return sProductType.load(std::memory_order_relaxed);
}

void InitBuildTypeFlags() {
  // The flags are plain bools: completion of call_once is what makes these writes visible to other
  // threads, so they must not be read without coming through here. Should the lambda throw, the
  // once flag stays unset and the next call tries again.
  std::call_once(sBuildTypeOnce, [] {
    sIsInternalBuild = AnswerIsTrue("InternalBuild");
    sIsCarrierBuild = AnswerIsText("ReleaseType", "Carrier");
    sIsUIBuild = AnswerIsTrue("IsUIBuild");
  });
}

bool IsInternalBuild() {
  InitBuildTypeFlags();
  return sIsInternalBuild;
}

bool IsCarrierBuild() {
  InitBuildTypeFlags();
  return sIsCarrierBuild;
}

bool IsUIBuild() {
  InitBuildTypeFlags();
  return sIsUIBuild;
}

namespace {

// The product number is settled while the library loads, before the host calls the factory.
const bool sProductTypeSettledAtLoad = [] {
  // The call fills the cache even when the answer is 0, so later callers get 0 without another
  // lookup or log line.
  if (GetProductType() == 0) {
    OX_LOG_ERROR(kLogArea_Utilities,
                 "Unknown device! Please file a bug report against the audio component with this log.");
  }
  // The value only gives the constant something to hold; the initialiser is there for its side
  // effects.
  return true;
}();

}  // namespace
}  // namespace PlatformUtilities_Kelvane
}  // namespace ox
