#include <gtest/gtest.h>

#include <vector>

#include "PairedFigure.h"

namespace {

// plugin_io_bench's added_is_noise, from the paired differences of a run: 1 only when the
// median's 95 % interval holds zero, whichever side of zero the median lies on.
TEST(PairedFigureTest, AddedIsNoiseOnlyWhenTheIntervalHoldsZero) {
  struct Case {
    const char* name;
    std::vector<double> differences;
    double median;
    bool noise;
  };
  const Case cases[] = {
      {"centred on zero", {-3, -1, 0, 2, 4}, 0, true},
      {"above zero, the interval reaching below it", {-4, -1, 1, 3, 6}, 1, true},
      {"wholly above zero", {9, 10, 10, 11, 12}, 10, false},
      {"wholly below zero", {-12, -11, -10, -10, -9}, -10, false},
      {"no spread at all", {5, 5, 5}, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const benchstats::PairedFigure figure = benchstats::PairedMedian(c.differences);
    EXPECT_DOUBLE_EQ(figure.median, c.median);
    EXPECT_EQ(figure.IsNoise(), c.noise) << "interval " << figure.median - figure.noise << " to "
                                         << figure.median + figure.noise;
  }
}

}  // namespace
