// User-visible names of ports, sub-ports and devices from the plug-in bundle's "Localizable"
// table, keyed by four-character codes. Stateless; any non-IO thread.
#pragma once

#include <cstdint>

#include "utilities/VLQBWrappers.h"

namespace ox {

class Localization {
 public:
  // The text for the code's key; empty when the table has none. Throws std::runtime_error when
  // the bundle is missing or answers nothing.
  static VLQBString CopyLocalizedString(uint32_t inCode);
  // The text for "specific-<code>", else CopyLocalizedString(inCode).
  static VLQBString CopySpecificLocalizedString(uint32_t inCode);
};

}  // namespace ox
