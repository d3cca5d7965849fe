// The volume control for places that have no real one: fixed answers (full scale, 0 dB, an empty
// decibel range) and a software-mute flag.
// Threads: those of their holders (host request threads under the virtual device's state mutex,
// routing code under the routing mutex); no locks of their own. Not for IO threads (failures log).
#pragma once

#include <cstdint>
#include <string>

#include "hal/Object.h"
#include "volume/VolumeControl.h"

namespace ox {

class NullControl : public VolumeControl {
 public:
  // inVolumeControlSupported is answered for 'vcsp'.
  explicit NullControl(bool inVolumeControlSupported = false) : mSupported(inVolumeControlSupported) {}
  ~NullControl() override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  std::string GetDescription() const override;
  // Nothing is registered; the answer is true.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  void SetVolumeCurveRangeDB(const CorvailValueRange&, uint32_t, const VolumeConfiguration*,
                             std::unique_ptr<OwnedObject>&, uint32_t) override {}
  void Reconfigure(const std::vector<CorvailValueRange>&, const VolumeConfiguration*, std::unique_ptr<OwnedObject>&,
                   uint32_t) override {}
  CorvailValueRange GetHardwareDecibelRange() const override { return {0.0, 0.0}; }
  CorvailValueRange GetVolumeCurveRangeDB() const override { return {0.0, 0.0}; }
  void EnableSoftwareMute() override { mMuted = true; }
  void DisableSoftwareMute() override { mMuted = false; }
  bool IsMuted() const override { return mMuted; }

 private:
  float mDecibels = 0.0f;
  float mScalar = 1.0f;
  bool mSupported;
  bool mMuted = false;
};

}  // namespace ox
