// The audio data analysis framework's manager, as route activation and the settings manager ask
// it: whether the connected wired device is a headphone, and the volume-limit preferences. Any
// non-IO thread; the library is loaded once by the issue-detector loader; the preferences come
// from the platform's service.
#pragma once

#include <cstdint>

#include "utilities/Option.h"

namespace ox {

class TKNManager {
 public:
  // The library's preference telling whether the connected wired device is a headphone; absent
  // when the library or its entry is missing or it has no answer.
  Option<bool> CopyConnectedWiredDeviceIsHeadphone() const;
  // TKFPreferenceKeyVolumeLimitEnabled and TKFPreferenceKeyVolumeLimitThreshold (dB SPL); absent
  // when the preference has no value.
  Option<bool> CopyVolumeLimitEnabled() const;
  Option<int32_t> CopyVolumeLimitThreshold() const;
};

}  // namespace ox
