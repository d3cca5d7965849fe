// The per-channel volume controls of one scope of a physical device presented as one control:
// reads, property tests and ranges answer the first channel's; writes, configuration, defaults,
// listeners and mute go to every channel in the order they were added.
// Threads: those of its holders (host request threads, routing code). No lock of its own: each
// channel control guards its own state. Nothing here runs on an IO thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "volume/VolumeControl.h"

namespace ox {

class MasterVolumeControl_HAL_Common : public VolumeControl {
 public:
  MasterVolumeControl_HAL_Common() = default;
  // Deletes the channel controls, last first.
  ~MasterVolumeControl_HAL_Common() override;

  // Takes ownership; std::invalid_argument "Argument inSubVolumeControl is NULL" for null.
  void AddSubVolumeControl(std::unique_ptr<VolumeControl> inSubVolumeControl);

  // False for an empty list; else the first channel's answer. The other property operations throw
  // 'who?' for an address HasProperty refuses.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  std::string GetDescription() const override;
  // True when every channel took the listener. A refusal or an exception takes it back from the
  // channels that had taken it, so that no channel calls a listener its client was told is gone.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  // Every channel gets the range and an empty owned object; the caller keeps its own.
  void SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB, uint32_t inTransferFunction,
                             const VolumeConfiguration* inConfiguration, std::unique_ptr<OwnedObject>& ioOwnedObject,
                             uint32_t inIsMasterElement) override;
  // The first channel gets the owned object, the others an empty one; each its own copy of the ranges.
  void Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB, const VolumeConfiguration* inConfiguration,
                   std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) override;
  CorvailValueRange GetHardwareDecibelRange() const override;
  CorvailValueRange GetVolumeCurveRangeDB() const override;
  // True when every channel stored it; a refusing channel does not stop the others.
  bool StoreDefaultVolumeDecibels(float inDecibels) override;
  void ClearDefaultVolumeDecibels() override;
  void EnableSoftwareMute() override;
  void DisableSoftwareMute() override;
  // True when every channel is muted, and for an empty list.
  bool IsMuted() const override;

  const std::vector<std::unique_ptr<VolumeControl>>& GetSubVolumeControls() const { return mSubVolumeControls; }

 private:
  // 'who?' "Unsupported selector, scope, or element" unless HasProperty.
  void RequireAddress(const CorvailPropertyAddress& inAddress) const;
  // 'who?' "volume control list is empty" for an empty list.
  VolumeControl& FirstControl() const;
  void RequireControls() const;
  // Takes a listener back from channels that had taken it; failures are logged, never thrown.
  static void UnregisterFrom(const std::vector<VolumeControl*>& inControls, const CorvailPropertyAddress& inAddress,
                             CorvailObjectPropertyListenerProc inListener, void* inClientData) noexcept;

  std::vector<std::unique_ptr<VolumeControl>> mSubVolumeControls;
};

}  // namespace ox
