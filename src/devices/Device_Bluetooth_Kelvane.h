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
#include <memory>
#include <string>

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Bluetooth_Kelvane : public Device_HAL_Common {
 public:
  ~Device_Bluetooth_Kelvane() override;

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

  // 'epvh' when the "fakevehicle" default is set, else the endpoint type of the host's category
  // ('dcat', 0 when unreadable).
  static uint32_t ComputeEndpointType(CorvailObjectID inObjectID);
  // The device's in-ear status; the no-information status for a device without 'iede' (or ID
  // 0). A refused read throws VLException, an unknown value std::logic_error.
  static InEarStatus CopyInEarStatus(CorvailObjectID inObjectID);
  // The UID without the suffix ("" for no suffix); std::logic_error "invalid UID" when the UID is
  // missing or does not end in it.
  static std::string CreatePartnershipUID(const std::string& inUID, const std::string& inSuffix);

  // Listens to the host's (selector, 'glob', 0) when the device has it; a refusal is logged.
  void AddBluetoothPropertyListener(uint32_t inSelector);
  // The host's answer is ignored.
  void RemoveBluetoothPropertyListener(uint32_t inSelector);
  // The listener of the host's Bluetooth properties; the client data is the device.
  static CorvailStatus HandleBluetoothPropertiesChanged(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                        const CorvailPropertyAddress* inAddresses,
                                                        void* inClientData);

  uint32_t GetEndpointType() const { return mEndpointType.load(); }
  bool HasInEarDetection() const { return mHasInEarDetection; }
  bool IsTemporarySharedDevice() const { return mIsTemporarySharedDevice; }
  // 0 not supported, 1 owned, 2 not owned.
  uint32_t GetOwnershipState() const { return mOwnershipState.load(); }
  bool IsOwned() const { return GetOwnershipState() == 1; }
  bool IsNotDisowned() const { return GetOwnershipState() != 2; }
  uint32_t GetProductID() const { return mProductID; }
  // The profile the host runs ('tsco', 'tacl', 'tlea'); 0 for a device without profiles.
  virtual uint32_t GetCurrentProfile() const { return 0; }
  // The client callbacks behind the device-initiated volume changes; none here.
  virtual VudirOdadozPropertyListenerRelay* GetListenerRelay() { return nullptr; }

 protected:
  // A refused ownership read throws VLException with the host status.
  Device_Bluetooth_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);

  // The host's address of a port-side selector.
  static CorvailPropertyAddress TranslateAddress(const CorvailPropertyAddress& inAddress);

 private:
  // Tells the ports of a new 'spen' on the notification queue, while the device lives.
  void HandleSpatialModeChangedLater();

  std::atomic<uint32_t> mEndpointType;
  bool mHasInEarDetection;
  bool mIsTemporarySharedDevice;
  std::atomic<uint32_t> mOwnershipState;
  uint32_t mProductID;
};

class Device_BluetoothUnified_Kelvane : public Device_Bluetooth_Kelvane {
 public:
  // A refused read of the current profile throws VLException with the host status.
  Device_BluetoothUnified_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_BluetoothUnified_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // The UIDs of the partner devices ('wsag'); none when the host has no such list.
  TL::QB::ArrayRef CopyProfiles() const override;

  uint32_t GetCurrentProfile() const override { return mCurrentProfile.load(); }
  VudirOdadozPropertyListenerRelay* GetListenerRelay() override { return &mPropertyListenerRelay; }

 private:
  std::atomic<uint32_t> mCurrentProfile;
  std::unique_ptr<HALPropertySynchronizer> mProfileSynchronizer;
  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
};

}  // namespace ox
