/*
 * Checks the mapping between a 0 to 1 scalar and decibels in both directions, the choice between a
 * straight and a shaped curve, and what happens to added ranges. Most cases build curves in memory
 * and compare numbers; the overlap case prepares the DSP test environment first and also reads the
 * log. The last case checks how optional volume properties are printed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DSPTestSupport.h"
#include "log/CaptureSink.h"
#include "volume/VLVolumeCurve.h"

namespace {

using ox::VLVolumeCurve;

// Clearing first leaves only the two ranges added here. The split 429496729 is about a fifth of
// 2147483647, so scalar 0.2 lands on the -30 dB joint, and 0.6, halfway through the second range,
// gives -15 dB.
VLVolumeCurve TwoRangeCurve() {
  VLVolumeCurve curve(0, -60.0, -30.0);
  curve.ClearRanges();
  curve.AddRange(0, 429496729, -60.0f, -30.0f);
  curve.AddRange(429496729, 2147483647, -30.0f, 0.0f);
  return curve;
}

TEST(VLVolumeCurve, ScalarsAndDecibelsConvertBothWays) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    VLVolumeCurve curve;
    float scalar;
    float decibels;
    bool backAgain;
  };
  // Kind 6 over 58 dB takes the cube root: 0.125 becomes 0.5, and -58 + 0.5 * 58 is -29. The last
  // three cases skip the way back, because their clamped decibels lead to 0 or 1 and not to the
  // input.
  const Case cases[] = {
      {"linear bottom", VLVolumeCurve(0, -96.0, 0.0), 0.0f, -96.0f, true},
      {"linear middle", VLVolumeCurve(0, -96.0, 0.0), 0.5f, -48.0f, true},
      {"linear top", VLVolumeCurve(0, -96.0, 0.0), 1.0f, 0.0f, true},
      {"cubic on a wide curve", VLVolumeCurve(6, -58.0, 0.0), 0.125f, -29.0f, true},
      {"narrow curve stays linear", VLVolumeCurve(6, -20.0, 0.0), 0.5f, -10.0f, true},
      {"exactly 30 dB stays linear", VLVolumeCurve(5, -30.0, 0.0), 0.5f, -15.0f, true},
      {"two ranges, first end", TwoRangeCurve(), 0.2f, -30.0f, true},
      {"two ranges, second", TwoRangeCurve(), 0.6f, -15.0f, true},
      {"below zero", VLVolumeCurve(0, -96.0, 0.0), -1.0f, -96.0f, false},
      {"above one", VLVolumeCurve(0, -96.0, 0.0), 2.0f, 0.0f, false},
      {"not a number", VLVolumeCurve(0, -96.0, 0.0), nan, -96.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.curve.ConvertScalarToDB(c.scalar), c.decibels, 1e-3);
    if (c.backAgain) {
      EXPECT_NEAR(c.curve.ConvertDBToScalar(c.decibels), c.scalar, 1e-5);
    }
  }
  const VLVolumeCurve linear(0, -96.0, 0.0);
  EXPECT_EQ(linear.ConvertDBToScalar(-200.0f), 0.0f);
  EXPECT_EQ(linear.ConvertDBToScalar(10.0f), 1.0f);
  EXPECT_EQ(linear.ConvertDBToScalar(nan), 0.0f);
}

TEST(VLVolumeCurve, TransferFunctionsFollowTheirTableAndLargeKindsActLikeFive) {
  EXPECT_FALSE(VLVolumeCurve(5, -30.0, 0.0).TransferFunctionApplies());
  // A span must exceed 30 dB before the kind has an effect; exactly 30 does not.
  EXPECT_TRUE(VLVolumeCurve(5, -30.0001, 0.0).TransferFunctionApplies());
  EXPECT_FALSE(VLVolumeCurve(0, -96.0, 0.0).TransferFunctionApplies());
  const VLVolumeCurve five(5, -60.0, 0.0);
  const VLVolumeCurve large(40, -60.0, 0.0);
  EXPECT_EQ(large.GetTransferFunction(), 40u);
  EXPECT_FLOAT_EQ(large.ConvertScalarToDB(0.3f), five.ConvertScalarToDB(0.3f));
  // Kind 2: a fraction f is the scalar f^(1/2).
  EXPECT_NEAR(VLVolumeCurve(2, -60.0, 0.0).ConvertScalarToDB(0.5f), -45.0f, 1e-3);
}

TEST(VLVolumeCurve, AnOverlappingRangeIsLoggedAndChangesNothing) {
  oxtest::SetUpDSPTests();
  VLVolumeCurve curve(0, -60.0, -40.0);
  curve.ClearRanges();
  curve.AddRange(0, 100, -60.0f, -40.0f);
  curve.AddRange(100, 200, -40.0f, -20.0f);  // touching ends are accepted
  const logging::CaptureSink sink;
  curve.AddRange(150, 300, -20.0f, 0.0f);  // overlaps the second, not the first
  EXPECT_TRUE(sink.FindContaining(" VLVolumeCurve::AddRange: new point overlaps"));
  // The maximum stays at the end of the second range, so the refused range was not trimmed to fit
  // either.
  EXPECT_EQ(curve.GetMaximumRaw(), 200);
  EXPECT_EQ(curve.GetMaximumDB(), -20.0f);
}

TEST(VolumeProperties, DescriptionShowsPresentFieldsOnly) {
  ox::VolumeProperties properties;
  EXPECT_EQ(properties.Describe(), "[  ]");
  properties.Max = -6.0f;
  properties.Curve = 2u;
  EXPECT_EQ(properties.Describe(), "[ ; Max: -6Curve: 2 ]");
  properties.Min = -60.5f;
  EXPECT_EQ(properties.Describe(), "[ Min: -60.5; Max: -6Curve: 2 ]");
  EXPECT_EQ(ox::FormatOptionalFloat(boost::none), "no value assigned");
}

}  // namespace
