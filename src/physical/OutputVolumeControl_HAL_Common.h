// The output volume control of one element of a physical device: it keeps the requested volume
// as a scalar, places it on its curve and splits it between the device's 'vold' and the route's
// software volume command; it mutes through its mute target and relays listeners to the device.
// Threads: host request threads, routing code, the host's listener thread (device changes), the
// notification queue and its own hardware update queue; never IO threads. mMutex guards the
// volume state and is never held while the device, the command, a handler or a queue is called.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "dispatch/Queue.h"
#include "physical/VolumeControl_HAL_Common.h"
#include "volume/ExternalHardwareVolumeHandler.h"

namespace ox {

class OutputVolumeControl_HAL_Common : public VolumeControl_HAL_Common {
 public:
  // std::invalid_argument "propertyFlags has no flags." for flags 0, std::logic_error for the
  // decibel bit. The mute target is not owned; none makes the control its own target.
  OutputVolumeControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyScope inScope,
                                 CorvailPropertyElement inElement, uint32_t inVolumeCurveKind, uint32_t inPropertyFlags,
                                 SoftwareMuteInterface* inMuteTarget);
  // Output scope, linear curve, the control its own mute target, and the published range the
  // device's range narrowed to [inMinimumDB, inMaximumDB].
  OutputVolumeControl_HAL_Common(PhysicalDevice* inDevice, CorvailPropertyElement inElement, uint32_t inPropertyFlags,
                                 double inMinimumDB, double inMaximumDB);
  ~OutputVolumeControl_HAL_Common() override;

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

  void SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB, uint32_t inTransferFunction,
                             const VolumeConfiguration* inConfiguration, std::unique_ptr<OwnedObject>& ioOwnedObject,
                             uint32_t inIsMasterElement) override;
  void Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB, const VolumeConfiguration* inConfiguration,
                   std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) override;
  // The published range.
  CorvailValueRange GetHardwareDecibelRange() const override;
  // The device's range read at construction.
  CorvailValueRange GetVolumeCurveRangeDB() const override;
  std::shared_ptr<const VLVolumeCurve> GetVolumeCurve() const override;
  // The device's 'mute' when it has one, else the software command (nothing while an external
  // volume handler is installed).
  void EnableSoftwareMute() override;
  void DisableSoftwareMute() override;
  bool IsMuted() const override;
  // False only for a device in its own software volume mode ('swen') in SoftwareHardwareMix:
  // its volume reports are then ignored.
  virtual bool FollowsDeviceVolumeChanges() const;

  // Applies the current scalar volume.
  void SetVolume();

  // The relayed listener registered on the device; the client data is the control.
  static CorvailStatus PhysicalDevicePropertyListener(Object* inDevice, uint32_t inNumberAddresses,
                                                      const CorvailPropertyAddress* inAddresses, void* inClientData);

  SoftwareMuteInterface* GetMuteTarget() const { return mMuteTarget; }

 private:
  // What the state mutex guards.
  struct State {
    uint32_t mIsMasterElement = 0;
    std::shared_ptr<const VLVolumeCurve> mCurve;  // replaced whole, never changed in place
    uint32_t mMode = HardwareOnly;
    float mHardwareMinimumDB = 0.0f;
    float mHardwareMaximumDB = 0.0f;
    std::weak_ptr<VolumeCommand> mCommand;
    float mScalarVolume = 0.54321f;
    float mCommittedHardwareDB = 0.0f;
    float mLastSoftwareValue = 0.0f;
    bool mSoftwareValueSent = false;
    bool mExplicitMute = false;
    bool mAppliedOnce = false;
    ExternalVolumeHandlerRecord mExternalHandler;
    std::unique_ptr<OwnedObject> mOwnedObject;
    std::vector<CorvailValueRange> mCurveRanges;
    uint32_t mVolumeConfirmations = 1;
  };
  // A copy of the state without what only configuration touches.
  struct Snapshot {
    uint32_t mIsMasterElement;
    std::shared_ptr<const VLVolumeCurve> mCurve;
    uint32_t mMode;
    float mHardwareMinimumDB;
    float mHardwareMaximumDB;
    std::shared_ptr<VolumeCommand> mCommand;  // locked; null when gone
    float mScalarVolume;
    float mCommittedHardwareDB;
    float mLastSoftwareValue;
    bool mSoftwareValueSent;
    bool mExplicitMute;
    bool mAppliedOnce;
    ExternalVolumeHandlerRecord mExternalHandler;
    uint32_t mVolumeConfirmations;
  };
  void Construct(uint32_t inVolumeCurveKind, const CorvailValueRange& inPublishedRange);
  Snapshot TakeSnapshot() const;
  bool ListMatches(const CorvailPropertyAddress& inAddress, uint32_t inIsMasterElement) const;
  std::shared_ptr<VolumeCommand> LockCommand() const;
  bool SupportsDucking() const;
  void SetMuted(bool inMuted);
  void AdoptOwnedObject(std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement);
  void Configure(const std::vector<CorvailValueRange>& inCurveRanges, uint32_t inTransferFunction,
                 const VolumeConfiguration* inConfiguration);
  float ReadHardwareVolumeDecibels() const;
  void PostHardwareReadOnlyVolumeUpdate(const std::weak_ptr<VolumeCommand>& inCommand, float inHardwareDB,
                                        float inScalarVolume) const;
  void HandleDeviceVolumeChange();
  void LogDeviceLines() const;
  void ReadScalarFactor(uint32_t inQualifierDataSize, const void* inQualifierData, uint32_t& ioDataSize,
                        void* outData) const;
  void SetExternalVolumeHandler(const ExternalVolumeHandlerRecord& inHandler);
  bool RelayToDevice(const CorvailPropertyAddress& inTrigger, bool inAdd);
  bool Relay(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener, void* inClientData,
             bool inAdd);
  bool DeviceHasHardwareVolume() const { return mDeviceHasHardwareVolume; }

  CorvailValueRange mDeviceRange{0.0, 0.0};
  float mPublishedMinimumDB = 0.0f;
  float mPublishedMaximumDB = 0.0f;
  bool mDeviceHasMute = false;
  bool mDeviceHasHardwareVolume = false;
  SoftwareMuteInterface* mMuteTarget;  // not owned
  dispatch::QueueRef mHardwareUpdateQueue;

  mutable std::mutex mMutex;
  State mState;
};

}  // namespace ox
