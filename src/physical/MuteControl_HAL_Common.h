// The hardware mute of a physical device: one element's 'mute' property, or a list of channel
// mutes presented as one. Used through SoftwareMuteInterface; their own 'mute' (u32) reads and
// writes the same state, so that a virtual device's mute bound to them really mutes the hardware
// (the MuteControl base's fixed answers for everything else).
// Threads: the caller's (routing code, device kinds); no locks of their own; never IO threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "hal/MuteControl.h"
#include "volume/VolumeControl.h"

namespace ox {

class PhysicalDevice;

// What both kinds share: their own 'mute' (4 bytes) is the muted state, read and written through
// the mute interface.
class HardwareMuteControl : public MuteControl, public SoftwareMuteInterface {
 public:
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
};

class MuteControl_HAL_Common : public HardwareMuteControl {
 public:
  MuteControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyScope inScope, CorvailPropertyElement inElement)
      : mDevice(inDevice), mScope(inScope), mElement(inElement) {}

  // Write 1 or 0 to the device's 'mute'; failures of the device call pass out.
  void EnableSoftwareMute() override;
  void DisableSoftwareMute() override;
  // Only a value of 1 counts as muted.
  bool IsMuted() const override;

  PhysicalDevice* GetDevice() const { return mDevice; }
  CorvailPropertyScope GetScope() const { return mScope; }
  CorvailPropertyElement GetElement() const { return mElement; }

 private:
  void WriteMute(uint32_t inValue);

  PhysicalDevice* mDevice;  // not owned
  CorvailPropertyScope mScope;
  CorvailPropertyElement mElement;
};

class MasterMuteControl_HAL_Common : public HardwareMuteControl {
 public:
  MasterMuteControl_HAL_Common() = default;
  // Deletes the channel controls, last first.
  ~MasterMuteControl_HAL_Common() override;

  // Takes ownership; ascending channel order.
  void AddMuteControl(std::unique_ptr<MuteControl_HAL_Common> inControl);
  // Every entry in order; VLException 'who?' "mute control list is empty" for an empty list.
  void EnableSoftwareMute() override;
  void DisableSoftwareMute() override;
  // True when every entry is muted (and for an empty list).
  bool IsMuted() const override;

  const std::vector<std::unique_ptr<MuteControl_HAL_Common>>& GetMuteControls() const { return mMuteControls; }

 private:
  std::vector<std::unique_ptr<MuteControl_HAL_Common>> mMuteControls;
};

}  // namespace ox
