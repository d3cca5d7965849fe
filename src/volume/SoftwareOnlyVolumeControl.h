// The volume control of a route output without hardware volume: volume and mute go to the
// route's software volume command, or the volume to an external volume handler.
// Threads: host request threads and route configuration; never IO threads. mMutex guards the
// volume state and is never held while the command, the mute target or a handler is called.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "volume/ExternalHardwareVolumeHandler.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeControl.h"

namespace ox {

class SoftwareOnlyVolumeControl : public VolumeControl {
 public:
  // The mute target is not owned; none makes the control its own target.
  SoftwareOnlyVolumeControl(CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                            uint32_t inTransferFunction, SoftwareMuteInterface* inMuteTarget, double inMinimumDB,
                            double inMaximumDB);
  ~SoftwareOnlyVolumeControl() override;

  // Only the selector of an address is examined.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  std::string GetDescription() const override;
  // Nothing is relayed: true for an answered address.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  // Uses the range, the transfer function and the configuration's command; the owned object stays
  // with the caller. Products 2 and 3 always get their fixed curve.
  void SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB, uint32_t inTransferFunction,
                             const VolumeConfiguration* inConfiguration, std::unique_ptr<OwnedObject>& ioOwnedObject,
                             uint32_t inIsMasterElement) override;
  // std::runtime_error: a software-only control has one range.
  void Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB, const VolumeConfiguration* inConfiguration,
                   std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) override;
  CorvailValueRange GetHardwareDecibelRange() const override { return mHardwareRange; }
  CorvailValueRange GetVolumeCurveRangeDB() const override { return {0.0, 0.0}; }
  // Always the command, also while an external volume handler is installed.
  void EnableSoftwareMute() override;
  void DisableSoftwareMute() override;
  bool IsMuted() const override;

  CorvailPropertyScope GetScope() const { return mScope; }
  CorvailPropertyElement GetElement() const { return mElement; }

 private:
  void ApplyRange(const CorvailValueRange& inRange, uint32_t inTransferFunction,
                  const std::weak_ptr<VolumeCommand>& inCommand);
  void ApplyVolume();
  std::shared_ptr<VolumeCommand> LockCommand() const;
  void SetCommandMute(bool inMuted);

  const CorvailPropertyScope mScope;
  const CorvailPropertyElement mElement;
  const CorvailValueRange mHardwareRange;
  SoftwareMuteInterface* mMuteTarget;  // not owned

  mutable std::mutex mMutex;
  VLVolumeCurve mCurve;
  std::weak_ptr<VolumeCommand> mCommand;
  float mVolume = 1.0f;
  float mLastAppliedValue = 0.0f;
  bool mValueApplied = false;
  bool mExplicitMute = false;
  bool mAppliedSinceRangeSet = false;
  ExternalVolumeHandlerRecord mExternalHandler;
};

}  // namespace ox
