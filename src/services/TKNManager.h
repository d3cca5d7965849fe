// The audio data analysis framework's manager, as route activation asks it about the connected
// wired device. Any non-IO thread; the library is loaded once by the issue-detector loader.
// This form answers only the headphone preference.
#pragma once

#include "utilities/Option.h"

namespace ox {

class TKNManager {
 public:
  // The library's preference telling whether the connected wired device is a headphone; absent
  // when the library or its entry is missing or it has no answer.
  Option<bool> CopyConnectedWiredDeviceIsHeadphone() const;
};

}  // namespace ox
