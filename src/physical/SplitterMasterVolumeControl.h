// One master volume over the output devices of a splitter route: a client's scalar goes to every
// device's 'wsmv', and a device's own change of 'wsmv' reaches the clients listening for 'volm'.
// No curve, no decibels, no mute property; the software-mute operations only keep a flag.
// Threads: host request threads; the device listener runs on the host's listener thread and only
// posts; the follow-up runs on the notification manager's queue. The relay's mutex guards the
// client records and mListenerMutex the device listeners added; the volume is an atomic word.
// Never on an IO thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "volume/VolumeControl.h"

namespace ox {

class SplitterMasterVolumeControl : public VolumeControl,
                                    public std::enable_shared_from_this<SplitterMasterVolumeControl> {
 public:
  // Made shared (the listener's follow-up holds it weakly). The last device that has 'wsmv' gives
  // the initial volume; a failing read throws the host's status.
  explicit SplitterMasterVolumeControl(std::vector<CorvailObjectID> inDevices);
  // Takes back the device listeners that clients left registered.
  ~SplitterMasterVolumeControl() override;

  // Only the selector of an address is examined.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // A device that refuses the volume ends the write with its status (the devices before it keep
  // the new volume).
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
  CorvailValueRange GetHardwareDecibelRange() const override { return {0.0, 0.0}; }
  CorvailValueRange GetVolumeCurveRangeDB() const override { return {0.0, 0.0}; }
  void EnableSoftwareMute() override { mSoftwareMuted.store(true); }
  void DisableSoftwareMute() override { mSoftwareMuted.store(false); }
  bool IsMuted() const override { return mSoftwareMuted.load(); }

  float GetMasterVolume() const { return mMasterVolume.load(); }

  static CorvailStatus DeviceListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                      const CorvailPropertyAddress* inAddresses, void* inClientData);

 private:
  void RequireKnown(const CorvailPropertyAddress& inAddress, const char* inMessage) const;
  bool AnyDeviceHas(const CorvailPropertyAddress& inAddress) const;
  uint32_t ReadVolumeConfirmation() const;
  // On the notification queue: the device's new volume, told to the clients.
  void FollowDeviceVolume(CorvailObjectID inDevice);

  std::atomic<float> mMasterVolume{0.0f};
  std::atomic<bool> mSoftwareMuted{false};
  const std::vector<CorvailObjectID> mDevices;
  VudirOdadozPropertyListenerRelay mListenerRelay;
  std::mutex mListenerMutex;
  std::map<CorvailObjectID, uint32_t> mDeviceListeners;  // additions not yet taken back
};

}  // namespace ox
