/*
 * Keeps the channel controls in the order they are added and refuses a null before the list
 * changes.
 */
#include "volume/MasterVolumeControl_HAL_Common.h"

#include <stdexcept>

#include "utilities/StandardUtilities.h"

namespace ox {

// Popped one by one, since the standard does not fix a vector's own destruction order.
MasterVolumeControl_HAL_Common::~MasterVolumeControl_HAL_Common() {
  while (!mSubVolumeControls.empty()) mSubVolumeControls.pop_back();
}

void MasterVolumeControl_HAL_Common::AddSubVolumeControl(std::unique_ptr<VolumeControl> inSubVolumeControl) {
  OX_THROW_IF_NULL(kLogArea_Volume, inSubVolumeControl, std::invalid_argument, "Argument inSubVolumeControl is NULL");
  mSubVolumeControls.push_back(std::move(inSubVolumeControl));
}

}  // namespace ox
