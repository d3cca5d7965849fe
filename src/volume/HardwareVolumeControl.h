// The published stand-in of a physical device's own volume control: it holds the control weakly
// and forwards every operation to it while it lives, so a route's control set never keeps a
// device's control alive. Threads: those of the control it forwards to; no state of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "volume/VolumeControl.h"

namespace ox {

class HardwareVolumeControl : public VolumeControl {
 public:
  // std::runtime_error "inPhysicalDeviceOwnedVolumeControl has expired" for a control already gone.
  explicit HardwareVolumeControl(std::weak_ptr<VolumeControl> inPhysicalDeviceOwnedVolumeControl);

  // The forwarded operations throw std::runtime_error "Could not lock weak ptr" once the control
  // has gone; the default volume and the curve are the proxy's own (none).
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  std::string GetDescription() const override;
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  void SetVolumeCurveRangeDB(const CorvailValueRange& inDesiredVolumeCurveRangeDB, uint32_t inTransferFunction,
                             const VolumeConfiguration* inConfiguration, std::unique_ptr<OwnedObject>& ioOwnedObject,
                             uint32_t inIsMasterElement) override;
  void Reconfigure(const std::vector<CorvailValueRange>& inCurveRangesDB, const VolumeConfiguration* inConfiguration,
                   std::unique_ptr<OwnedObject>& ioOwnedObject, uint32_t inIsMasterElement) override;
  CorvailValueRange GetHardwareDecibelRange() const override;
  CorvailValueRange GetVolumeCurveRangeDB() const override;
  void EnableSoftwareMute() override;
  void DisableSoftwareMute() override;
  bool IsMuted() const override;

  // The control forwarded to; empty once it has gone.
  std::shared_ptr<VolumeControl> CopyControl() const { return mControl.lock(); }

 private:
  std::shared_ptr<VolumeControl> Lock() const;

  std::weak_ptr<VolumeControl> mControl;
};

}  // namespace ox
