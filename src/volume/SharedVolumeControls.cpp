#include "volume/SharedVolumeControls.h"

namespace ox {

// Held by pointers that are never freed: readers may run during static destruction.
MuteControl& GetSharedMuteControl() {
  static MuteControl* const control = new MuteControl();
  return *control;
}

NullControl& GetSharedNullControl() {
  static NullControl* const control = new NullControl();
  return *control;
}

const std::shared_ptr<NullControl>& GetSharedNullVolumeControl() {
  static const auto* const control = new std::shared_ptr<NullControl>(std::make_shared<NullControl>());
  return *control;
}

}  // namespace ox
