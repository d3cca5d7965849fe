// The figures plugin_io_bench reads from paired runs: a median, and the median of paired
// differences beside the half-width of its 95 % interval, which says whether the difference is
// noise. Header-only, so that a test reads the same decision the benchmark reports. Any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace benchstats {

// The upper median; 0 for no values.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// A difference is noise when its interval, median ± noise, holds zero. One below zero whose
// interval does not is reported as it is: something ran on one side and not the other.
struct PairedFigure {
  double median = 0;
  double noise = 0;
  bool IsNoise() const { return std::fabs(median) <= noise; }
};

// The interval's half-width comes from the differences' median absolute deviation.
inline PairedFigure PairedMedian(std::vector<double> inAdded) {
  if (inAdded.empty()) return {};
  const double median = Median(inAdded);
  const double count = static_cast<double>(inAdded.size());
  for (double& value : inAdded) value = std::fabs(value - median);
  const double spread = 1.4826 * Median(std::move(inAdded));
  return {median, 1.96 * 1.2533 * spread / std::sqrt(count)};
}

}  // namespace benchstats
