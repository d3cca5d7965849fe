// A published level control over a fake route-side control: the decibel range it hands on.
#include <gtest/gtest.h>

#include "BasePlugInHost.h"
#include "FakeRouteDevice.h"

#include <limits>
#include <stdexcept>

#include "device/Orvex_Control.h"
#include "log/CaptureSink.h"

namespace {

using corvail::FourCC;

TEST(OrvexControlTest, TheDecibelRangeRefusesBoundsBeyondTheLargestFloat) {
  logging::CaptureSink log;
  ox::Orvex_LevelControl control(0, oxtest::gPlugIn, nullptr, FourCC("outp"), 0);
  oxtest::FakeRouteControl route;
  control.SetDispatchControl(&route);

  const double infinity = std::numeric_limits<double>::infinity();
  route.SetRange(-infinity, -6.0);
  EXPECT_EQ(control.GetMinimumDecibels(), -std::numeric_limits<float>::infinity());
  EXPECT_FLOAT_EQ(control.GetMaximumDecibels(), -6.0f);

  route.SetRange(-96.0, 1e39);
  EXPECT_FLOAT_EQ(control.GetMinimumDecibels(), -96.0f);
  EXPECT_THROW(control.GetMaximumDecibels(), std::overflow_error);
  EXPECT_TRUE(log.FindContaining("value exceeded the MAXFLOAT."));
  route.SetRange(1e39, 1e39);
  EXPECT_THROW(control.GetMinimumDecibels(), std::overflow_error) << "the minimum is checked too";

  control.SetDispatchControl(nullptr);
  EXPECT_EQ(control.GetMinimumDecibels(), 0.0f);
  EXPECT_EQ(control.GetMaximumDecibels(), 0.0f);
}

}  // namespace
