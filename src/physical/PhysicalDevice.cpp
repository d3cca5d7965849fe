#include "physical/PhysicalDevice.h"

#include <algorithm>
#include <stdexcept>

#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/SharedVolumeControls.h"
#include "volume/VolumeControl.h"

namespace ox {

std::weak_ptr<Stream> PhysicalDevice::GetStream(bool, uint32_t) const { return {}; }

std::weak_ptr<VolumeControl> PhysicalDevice::GetVolumeControl(bool inIsOutput, uint32_t inPortType) const {
  const auto found = mVolumeControls.find(ControlKey(inIsOutput, inPortType));
  if (found != mVolumeControls.end()) {
    OX_INVARIANT(kLogArea_Utilities, !found->second.expired());
    return found->second;
  }
  OX_INVARIANT(kLogArea_Utilities, !inIsOutput);
  OX_LOG_NOTE(kLogArea_Device, "No control present for (%s %s). returning null volumecontrol",
              QBStringToStdString(CopyUID().Get()).c_str(), FourCCToString(inPortType).c_str());
  return GetSharedNullVolumeControl();
}

void PhysicalDevice::AddControlToDeleteList(const std::shared_ptr<Object>& inControl) {
  if (std::find(mControlDeleteList.begin(), mControlDeleteList.end(), inControl) != mControlDeleteList.end()) return;
  OX_LOG_NOTE(kLogArea_Device, "Adding control %p to delete list", static_cast<const void*>(inControl.get()));
  mControlDeleteList.push_back(inControl);
}

void PhysicalDevice::AssignVolumeControl(bool inIsOutput, uint32_t inPortType,
                                         const std::shared_ptr<VolumeControl>& inControl) {
  const bool listed = std::any_of(mControlDeleteList.begin(), mControlDeleteList.end(),
                                  [&inControl](const std::shared_ptr<Object>& control) {
                                    return control.get() == static_cast<const Object*>(inControl.get());
                                  });
  OX_THROW_IF(kLogArea_Utilities, !listed, std::logic_error, "volumeControl does not exist in mControlDeleteList.");
  mVolumeControls.emplace(ControlKey(inIsOutput, inPortType), inControl);
}

}  // namespace ox
