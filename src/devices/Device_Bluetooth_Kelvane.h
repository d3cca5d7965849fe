// Bluetooth audio devices (transport 'blue', type 'tuni'): what every Bluetooth accessory has
// (endpoint type, ownership, product, in-ear detection and temporary sharing), its Bluetooth
// property set over the host's (the ports' own selectors translated to the host's), the reading
// of the in-ear status, the partnership UID that pairs one accessory's ports, and the host
// listeners of its Bluetooth properties.
// Threads: host request, routing and port code, the host's listener thread and the notification
// queue; never IO threads. The endpoint type and ownership are atomic, written by the change
// handlers while others read them; the rest is fixed at construction. No lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dispatch/Queue.h"
#include "hal/Object.h"
#include "physical/DeviceInfoListener.h"
#include "physical/BluetoothAudioDevice.h"
#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Bluetooth_Kelvane : public BluetoothAudioDevice {
 public:
  ~Device_Bluetooth_Kelvane() override;

  // Both directions' streams, then the listeners of the Bluetooth properties.
  bool Initialize() override;
  // The Bluetooth listeners go first.
  void UnregisterAllPorts() override;

  // The Bluetooth property set: 'baid', 'vnid' and 'osac' answered here, the rest relayed to the
  // host under its own selector. The ports and profiles end in these (qualified) calls.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  // 'who?' for a property the device lacks; the in-ear states converted ('btip', 'btis', 'btps').
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // 'spen' is written only while the device supports spatial audio ('spap'); without it the
  // write does nothing and succeeds.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // The same set, whatever a kind above answers through.
  bool HasBluetoothProperty(const CorvailPropertyAddress& inAddress) const final;
  bool IsBluetoothPropertySettable(const CorvailPropertyAddress& inAddress) const final;
  uint32_t GetBluetoothPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData) const final;
  void GetBluetoothPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t& ioDataSize, void* outData) const final;
  void SetBluetoothPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                const void* inQualifierData, uint32_t inDataSize, const void* inData) final;

  // 'epvh' when the "fakevehicle" default is set, else the endpoint type of the host's category
  // ('dcat', 0 when unreadable).
  static uint32_t ComputeEndpointType(CorvailObjectID inObjectID);
  // The device's in-ear status; the no-information status for a device without 'iede' (or ID
  // 0). A refused read throws VLException, an unknown value std::logic_error.
  static InEarStatus CopyInEarStatus(CorvailObjectID inObjectID);
  InEarStatus ReadInEarStatus() const override { return CopyInEarStatus(GetObjectID()); }

  // Listens to the host's (selector, 'glob', 0) when the device (not its profile) has it; a
  // refusal is logged.
  void AddBluetoothPropertyListener(uint32_t inSelector) override;
  // The host's answer is ignored.
  void RemoveBluetoothPropertyListener(uint32_t inSelector) override;
  // The listener of the host's Bluetooth properties; the client data is the device. Most
  // changes are handled on the notification queue, in the order they came.
  static CorvailStatus HandleBluetoothPropertiesChanged(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                        const CorvailPropertyAddress* inAddresses,
                                                        void* inClientData);

  uint32_t GetEndpointType() const override { return mEndpointType.load(); }
  bool HasInEarDetection() const override { return mHasInEarDetection; }
  bool IsTemporarySharedDevice() const override { return mIsTemporarySharedDevice; }
  uint32_t GetOwnershipState() const override { return mOwnershipState.load(); }
  uint32_t GetProductID() const { return mProductID; }
  // No profiles here.
  uint32_t GetCurrentProfile() const override { return 0; }
  // No device-initiated volume changes here.
  VudirOdadozPropertyListenerRelay* GetListenerRelay() override { return nullptr; }

 protected:
  // A refused ownership read throws VLException with the host status.
  Device_Bluetooth_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);

  // The host's address of a port-side selector.
  static CorvailPropertyAddress TranslateAddress(const CorvailPropertyAddress& inAddress);

 private:
  // A handler of the device on the notification queue, held only weakly until it runs; a
  // failure ends only the handler (logged).
  void QueueHandler(std::function<void(Device_Bluetooth_Kelvane&)> inHandler);
  void UpdateInEarStatus();
  void HandleHeadsetDetectionChanged();
  void HandleNameChanged();
  void HandleListenModeChanged();
  void HandleOwnershipChanged();
  void HandleConnectionFailed();
  void HandleSpatialModeChanged();
  void NotifyPortsOfPropertyChange(uint32_t inSelector);
  // A take (true) or relinquish request of the headset for its hands-free ports.
  void HandleOwnershipRequest(bool inTake);
  // The device's own 32-bit read; a failure throws VLException.
  uint32_t ReadOwnUInt32(uint32_t inSelector) const;
  // Each Bluetooth port of the device is told that the selector changed.
  void NotifyBluetoothPorts(uint32_t inSelector) const;

  std::atomic<uint32_t> mEndpointType;
  bool mHasInEarDetection;
  bool mIsTemporarySharedDevice;
  std::atomic<uint32_t> mOwnershipState;
  uint32_t mProductID;
};

class BluetoothProfile;

// The device the host publishes as one unified Bluetooth device: one profile object per profile
// the host announces ('avap'), the profile it runs ('avcp') and the switch of it on the device's
// own "Profile Change Queue", property answers through the running profile, and the SCO volume
// relayed to clients of the device-initiated volume change ('divc').
// Threads: as its base; profile updates run on the notification queue, switches on the profile
// change queue (entered synchronously, never from itself). mProfilesMutex guards mProfiles
// (exclusive to insert or erase); profiles are shared, so one in use outlives its removal.
class Device_BluetoothUnified_Kelvane : public Device_Bluetooth_Kelvane {
 public:
  // A refused read of the current profile throws VLException with the host status.
  Device_BluetoothUnified_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_BluetoothUnified_Kelvane() override;

  // Through the running profile; without its object a few Bluetooth properties only.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  // A property the device lacks is a precondition failure.
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // ('divc', 'outp', 0) clients hear the host's ('vold', 'outp', 0); the rest as every device.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                 CorvailObjectPropertyListenerProc inListener, void* inClientData) override;

  void UnregisterAllPorts() override;
  // Then follows the host's profiles and SCO volume and schedules the first profile update.
  bool Initialize() override;
  // The running profile's answer; true without its object.
  bool HasRateAbove8kHz() const override;
  // Element 0 for its five audio port types ('phpB', 'plei', 'pmbt', 'phpb', 'pleo'); any other
  // type, its tap streams' included, is logged and refused.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // Chooses the profile from the ports ('phpB' A2DP, hands-free, LE) and switches to it; an empty
  // list ends one activation. A failed switch still counts and throws its status.
  void SetActivePorts(const std::vector<std::shared_ptr<Port>>& inPorts, uint32_t inReason, bool inValue) override;
  // The partner UIDs: the A2DP profile's aggregated devices; none without that profile.
  TL::QB::ArrayRef CopyProfiles() const override;

  uint32_t GetCurrentProfile() const override { return mCurrentProfile.load(); }
  VudirOdadozPropertyListenerRelay* GetListenerRelay() override { return &mPropertyListenerRelay; }
  uint32_t GetActiveCount() const { return mActiveCount.load(); }
  std::shared_ptr<BluetoothProfile> FindProfile(uint32_t inProfileCode) const;

  // Switches the host to the profile, waiting up to 3200 ms for it on the profile change queue;
  // the host's status, 0 once it runs the profile.
  CorvailStatus SwitchProfile(uint32_t inProfile, uint32_t inReason);

  static CorvailStatus HandleProfileNotification(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                 const CorvailPropertyAddress* inAddresses, void* inClientData);
  static CorvailStatus HandleSCOVolumeChanged(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                              const CorvailPropertyAddress* inAddresses, void* inClientData);
  static void HandleRouteDidChange(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues,
                                   DeviceInfoNotificationType inType, void* inClientData);

 private:
  // Queued on the notification queue while the device lives.
  void ScheduleProfileUpdate();
  void UpdateProfiles();
  void UpdateAggregatedDevices();
  void ResetProfileAfterRouteChange();
  // A function of the device on the notification queue, held only weakly until it runs.
  void QueueForDevice(void (Device_BluetoothUnified_Kelvane::*inHandler)());
  std::shared_ptr<BluetoothProfile> MakeProfile(uint32_t inProfileCode);
  // Makes the ports of the failed profile unroutable.
  void HandleFailedSwitch(uint32_t inProfile, CorvailStatus inStatus);

  std::atomic<uint32_t> mCurrentProfile;
  std::map<uint32_t, std::shared_ptr<BluetoothProfile>> mProfiles;
  mutable std::shared_timed_mutex mProfilesMutex;
  std::unique_ptr<HALPropertySynchronizer> mProfileSynchronizer;
  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
  DeviceInfoListenerRecord mRouteResetListener;
  std::atomic<bool> mRouteResetListening{false};
  std::atomic<uint32_t> mActiveCount{0};
  std::atomic<uint32_t> mLastSwitchReason;  // written only on the profile change queue
  dispatch::QueueRef mProfileChangeQueue;
};

}  // namespace ox
