// A set of codes with a sense: Require lets only the listed values pass, Forbid every value but
// them. Plain immutable data once built; any thread may read it, no locks, no IO-thread use.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace ox {

enum FourCCFilterKind : uint32_t {
  kFourCCFilterKind_Require = 2,
  kFourCCFilterKind_Forbid = 3,
};

template <class T = uint32_t>
struct FourCCFilter {
  FourCCFilter() = default;
  FourCCFilter(uint32_t kind, std::set<T> values) : mKind(kind), mValues(std::move(values)) {}

  // An empty set answers by its kind alone, so the default filter passes everything.
  static bool Matches(const FourCCFilter& filter, T value) {
    if (filter.mValues.empty()) return filter.mKind == kFourCCFilterKind_Forbid;
    if (filter.mValues.count(value) != 0) return filter.mKind != kFourCCFilterKind_Forbid;
    return filter.mKind == kFourCCFilterKind_Forbid;
  }

  uint32_t mKind = kFourCCFilterKind_Forbid;
  std::set<T> mValues;
};

// "Require: { 1, 2 }" or "Forbid: { }"-style text; values in ascending order, in decimal.
template <class T>
std::string FourCCFilterToString(const FourCCFilter<T>& filter) {
  std::string text = filter.mKind == kFourCCFilterKind_Require ? "Require" : "Forbid";
  text += ": { ";
  bool first = true;
  for (const T& value : filter.mValues) {
    if (!first) text += ", ";
    first = false;
    // Promotion keeps u8 values numeric instead of printing them as characters.
    text += std::to_string(+value);
  }
  text += " }";
  return text;
}

}  // namespace ox
