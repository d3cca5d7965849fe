// The product's choices of optional alternate virtual devices, handed by its routing-table
// builder (routing/settings) to the alternate device support here. A value record; no locks.
#pragma once

#include <boost/optional.hpp>

namespace ox {

struct AlternateDeviceOptions {
  boost::optional<bool> mEnableBrovik;
  boost::optional<bool> mEnableKrenn;
};

}  // namespace ox
