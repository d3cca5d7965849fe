/*
 * Turns reads and writes of the mute property into the three mute calls of the mute interface, and
 * carries those calls out on a physical device. The property handlers in the shared base go
 * through the virtual calls, so they serve both kinds of control alike. The single-element kind
 * keeps no copy of the state: it writes to and reads from the device at its own scope and element.
 * The list kind passes a change to its entries in order and combines their answers into one.
 */
#include "physical/MuteControl_HAL_Common.h"

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
constexpr CorvailPropertySelector kMute = corvail::FourCC("mute");

CorvailPropertyAddress MuteAddress(CorvailPropertyScope inScope, CorvailPropertyElement inElement) {
  return {kMute, inScope, inElement};
}
}  // namespace

uint32_t HardwareMuteControl::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t,
                                                  const void*) const {
  // Other selectors get size 0, in step with the read and write below, which ignore them.
  return inAddress.mSelector == kMute ? sizeof(uint32_t) : 0;
}

void HardwareMuteControl::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*,
                                          uint32_t& ioDataSize, void* outData) const {
  // Returns with ioDataSize and outData untouched.
  if (inAddress.mSelector != kMute) return;
  StorePropertyData<uint32_t>(IsMuted() ? 1 : 0, ioDataSize, outData);
}

void HardwareMuteControl::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t, const void*,
                                          uint32_t inDataSize, const void* inData) {
  if (inAddress.mSelector != kMute) return;
  // Values other than 1 unmute: writing 2 ends in DisableSoftwareMute.
  if (ReadPropertyData<uint32_t>(inDataSize, inData) == 1) {
    EnableSoftwareMute();
  } else {
    DisableSoftwareMute();
  }
}

void MuteControl_HAL_Common::WriteMute(uint32_t inValue) {
  mDevice->SetPropertyData(MuteAddress(mScope, mElement), 0, nullptr, sizeof(inValue), &inValue);
}

void MuteControl_HAL_Common::EnableSoftwareMute() { WriteMute(1); }

void MuteControl_HAL_Common::DisableSoftwareMute() { WriteMute(0); }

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
  // A null control is dropped silently, so the loops below can dereference entries unchecked.
  if (inControl) mMuteControls.push_back(std::move(inControl));
}

void MasterMuteControl_HAL_Common::EnableSoftwareMute() {
  OX_THROW_STATUS_IF(kLogArea_Utilities, mMuteControls.empty(), kCorvailHardwareUnknownPropertyError,
                     "mute control list is empty");
  for (const auto& control : mMuteControls) control->EnableSoftwareMute();
}

void MasterMuteControl_HAL_Common::DisableSoftwareMute() {
  OX_THROW_STATUS_IF(kLogArea_Utilities, mMuteControls.empty(), kCorvailHardwareUnknownPropertyError,
                     "mute control list is empty");
  for (const auto& control : mMuteControls) control->DisableSoftwareMute();
}

bool MasterMuteControl_HAL_Common::IsMuted() const {
  for (const auto& control : mMuteControls) {
    // One unmuted entry settles the answer; later entries are not asked.
    if (!control->IsMuted()) return false;
  }
  return true;
}

}  // namespace ox
