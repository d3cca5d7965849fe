// The input volume (gain) control of one element of a physical device: it keeps the requested
// gain in decibels on a linear curve, splits it between the device's 'vold' and the route's
// software volume command, follows the gain changes the device reports and relays listeners.
// Threads: host request threads, routing code, the host's listener thread (device changes) and
// the notification queue; never IO threads. mMutex guards the volume state and is never held
// while the device, the command or a queue is called.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "physical/VolumeControl_HAL_Common.h"

namespace ox {

class InputVolumeControl_HAL_Common : public VolumeControl_HAL_Common {
 public:
  // std::invalid_argument "propertyFlags has no flags." for flags 0. The device is not owned and
  // outlives the control.
  InputVolumeControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyScope inScope,
                                CorvailPropertyElement inElement, uint32_t inVolumeCurveKind, uint32_t inPropertyFlags);
  ~InputVolumeControl_HAL_Common() override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  // Only the linear curve; the owned object and the master flag are not used.
  void SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB, uint32_t inTransferFunction,
                             const VolumeConfiguration* inConfiguration, std::unique_ptr<OwnedObject>& ioOwnedObject,
                             uint32_t inIsMasterElement) override;
  // std::runtime_error "Not implemented for input volume control".
  void Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB, const VolumeConfiguration* inConfiguration,
                   std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) override;
  // Both ask the device each time: its 'vdb#' at (scope, element), or 0 to 0.
  CorvailValueRange GetHardwareDecibelRange() const override;
  CorvailValueRange GetVolumeCurveRangeDB() const override;
  bool StoreDefaultVolumeDecibels(float inDecibels) override;
  void ClearDefaultVolumeDecibels() override;
  // An input control has no software mute.
  void EnableSoftwareMute() override {}
  void DisableSoftwareMute() override {}
  bool IsMuted() const override { return false; }

  // The relayed listener registered on the device; the client data is the control. It lets no
  // exception out to the host: a bad call is logged and answered 0.
  static CorvailStatus PhysicalDevicePropertyListener(Object* inDevice, uint32_t inNumberAddresses,
                                                      const CorvailPropertyAddress* inAddresses, void* inClientData);

 private:
  // What mMutex guards.
  struct State {
    CorvailValueRange mUserRange{0.0, 0.0};
    std::shared_ptr<const VLVolumeCurve> mCurve;  // replaced whole, never changed in place
    float mVolumeDB = 0.0f;
    float mDefaultDB = 0.0f;
    bool mHasDefault = false;
    bool mMuted = false;
    float mHardwareMinimumDB = 0.0f;
    float mHardwareMaximumDB = 0.0f;
    float mLastSoftwareValue = 0.0f;
    uint32_t mMode = HardwareOnly;
    std::weak_ptr<VolumeCommand> mCommand;
    bool mSoftwareApplied = false;
  };

  State Snapshot() const;
  void CheckAccess(const CorvailPropertyAddress& inAddress) const;
  uint32_t DeviceAnswerOrHasVolume(CorvailPropertySelector inSelector, uint32_t inQualifierDataSize,
                                   const void* inQualifierData) const;
  float ReadDeviceVolume() const;
  void SetVolumeAndApply(float inDecibels);
  void ApplyInputVolume();
  void PostVolumeNotification() const;
  void HandleDeviceVolumeChange();
  bool Relay(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
             void* inClientData, bool inAdd);

  bool mHasHardwareVolume = false;
  CorvailValueRange mHardwareRange{0.0, 0.0};

  mutable std::mutex mMutex;
  State mState;
};

}  // namespace ox
