// The per-channel volume controls of one scope presented as one. So far it owns its list and
// answers as the null control.
// Threads: those of its holders (device kinds, routing code); never IO threads.
#pragma once

#include <memory>
#include <vector>

#include "hal/NullControl.h"

namespace ox {

class MasterVolumeControl_HAL_Common : public NullControl {
 public:
  MasterVolumeControl_HAL_Common() = default;
  // Deletes the channel controls, last first.
  ~MasterVolumeControl_HAL_Common() override;

  // Takes ownership; std::invalid_argument "Argument inSubVolumeControl is NULL" for null.
  void AddSubVolumeControl(std::unique_ptr<VolumeControl> inSubVolumeControl);

  const std::vector<std::unique_ptr<VolumeControl>>& GetSubVolumeControls() const { return mSubVolumeControls; }

 private:
  std::vector<std::unique_ptr<VolumeControl>> mSubVolumeControls;
};

}  // namespace ox
