/*
 * Builds the default routing request once, on first use, and renders a routing situation as text.
 */
#include "routing/base/CategoryMode.h"

#include "corvail/FourCC.h"
#include "utilities/StringUtilities.h"

namespace ox {

const CategoryMode& DefaultRouteRequest() {
  static const CategoryMode request{corvail::FourCC("csav"), corvail::FourCC("imdf"), Option<uint32_t>()};
  return request;
}

std::string CategoryModeToString(const CategoryMode& categoryMode) {
  std::string text = "[ Category: '" + FourCCToString(categoryMode.mCategory) + "'; Mode: '" +
                     FourCCToString(categoryMode.mMode);
  // The mode's quote is still open here, so this piece closes it first and leaves its own open for
  // the ending below.
  if (categoryMode.mOutputMode) text += "'; OutputMode: '" + FourCCToString(categoryMode.mOutputMode.Value());
  text += "' ]";
  return text;
}

}  // namespace ox
