// The routing situation a request names: a category, a mode and, for some, an output mode. Plain
// data any thread may copy; the text form allocates.
#pragma once

#include <cstdint>
#include <string>

#include "utilities/Option.h"

namespace ox {

struct CategoryMode {
  uint32_t mCategory = 0;
  uint32_t mMode = 0;
  Option<uint32_t> mOutputMode;

  bool operator==(const CategoryMode& other) const {
    return mCategory == other.mCategory && mMode == other.mMode && mOutputMode == other.mOutputMode;
  }
  bool operator!=(const CategoryMode& other) const { return !(*this == other); }
};

std::string CategoryModeToString(const CategoryMode& categoryMode);
// The route request start-up asks for, and the routing situation of an object that knows no
// other: 'csav', 'imdf'.
const CategoryMode& DefaultRouteRequest();

}  // namespace ox
