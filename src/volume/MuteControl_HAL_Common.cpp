/*
 * Turns software mute into reads and writes of a device's 'mute' property for one scope and
 * element, and fans the same calls out over a list of such controls. No state is cached, so each
 * query goes to the device.
 */
#include "volume/MuteControl_HAL_Common.h"

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
CorvailPropertyAddress MuteAddress(CorvailPropertyScope inScope, CorvailPropertyElement inElement) {
  return {corvail::FourCC("mute"), inScope, inElement};
}
}  // namespace

void MuteControl_HAL_Common::WriteMute(uint32_t inValue) {
  mDevice->SetPropertyData(MuteAddress(mScope, mElement), 0, nullptr, sizeof(inValue), &inValue);
}

void MuteControl_HAL_Common::EnableSoftwareMute() { WriteMute(1); }

void MuteControl_HAL_Common::DisableSoftwareMute() { WriteMute(0); }

// Exactly 1 counts as muted; 0, 2 or any other value reads as unmuted.
bool MuteControl_HAL_Common::IsMuted() const {
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  mDevice->GetPropertyData(MuteAddress(mScope, mElement), 0, nullptr, size, &value);
  return value == 1;
}

MasterMuteControl_HAL_Common::~MasterMuteControl_HAL_Common() {
  while (!mMuteControls.empty()) mMuteControls.pop_back();
}

void MasterMuteControl_HAL_Common::AddMuteControl(std::unique_ptr<MuteControl_HAL_Common> inControl) {
  if (inControl) mMuteControls.push_back(std::move(inControl));
}

void MasterMuteControl_HAL_Common::EnableSoftwareMute() {
  OX_THROW_STATUS_IF(kLogArea_Utilities, mMuteControls.empty(), kCorvailHardwareUnknownPropertyError,
                     "mute control list is empty");
  // If one control throws, the loop ends there and the controls before it stay muted.
  for (const auto& control : mMuteControls) control->EnableSoftwareMute();
}

void MasterMuteControl_HAL_Common::DisableSoftwareMute() {
  OX_THROW_STATUS_IF(kLogArea_Utilities, mMuteControls.empty(), kCorvailHardwareUnknownPropertyError,
                     "mute control list is empty");
  for (const auto& control : mMuteControls) control->DisableSoftwareMute();
}

// One unmuted control is enough for false, and the ones after it are not asked. An empty list
// answers true.
bool MasterMuteControl_HAL_Common::IsMuted() const {
  for (const auto& control : mMuteControls) {
    if (!control->IsMuted()) return false;
  }
  return true;
}

}  // namespace ox
