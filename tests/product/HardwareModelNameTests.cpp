// The hardware model name loses its board-variant suffix and is cut at 64 bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "product/HardwareModelName.h"
#include "tellix/Tellix.h"

namespace ox {
namespace {

TEST(HardwareModelNameTest, TheFirstMatchingSuffixIsTrimmedFromBothEnds) {
  // The model is state of the whole process, so it is saved here and put back after the loop; the
  // checks in between do not stop the test early.
  const std::optional<std::string> saved = tellix::CopySystemInfo("hw.model");
  const struct {
    std::optional<std::string> model;
    const char* expected;
  } cases[] = {
      {"X1AP", "X1"},        {"X1DEVAP", "X1DEV"}, {"X1DEV", "X1"},  {"APX1AP", "X1"},
      {"X1ap", "X1"},        {"X1dev", "X1"},      {"X1Ap", "X1Ap"}, {"X1", "X1"},
      {std::nullopt, ""},    {std::string(70, 'q'), "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"},
  };
  // One suffix goes per end: X1DEVAP loses AP but keeps DEV, and APX1AP loses both APs. Mixed
  // case, as in X1Ap, does not match, and no model gives an empty name.
  for (const auto& c : cases) {
    tellix::SetSystemInfo("hw.model", c.model);
    EXPECT_EQ(GetHardwareModelName(), c.expected) << c.model.value_or("(none)");
  }
  tellix::SetSystemInfo("hw.model", saved);
}

}  // namespace
}  // namespace ox
