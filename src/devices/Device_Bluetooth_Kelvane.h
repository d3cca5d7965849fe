// Bluetooth audio devices (transport 'blue', type 'tuni'): the values read when the device is
// made (endpoint type, in-ear detection, temporary sharing, ownership, product, current profile).
// Until their own initialisation exists they publish their streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <cstdint>
#include <memory>

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Bluetooth_Kelvane : public Device_HAL_Common {
 public:
  ~Device_Bluetooth_Kelvane() override;

  // 'epvh' when the "fakevehicle" default is set, else the host's category ('dcat', 0 when
  // unreadable).
  static uint32_t GetCategory(CorvailObjectID inObjectID);
  // The device's in-ear status {'iede', 'glob', 0}; unknown fields when unreadable.
  static InEarStatus IsInEarDetectionEnabled(CorvailObjectID inObjectID);

  uint32_t GetEndpointType() const { return mEndpointType; }
  bool HasInEarDetection() const { return mHasInEarDetection; }
  bool IsTemporarySharedDevice() const { return mTemporaryShared; }
  // 0 not supported, 1 owned, 2 not owned.
  uint32_t GetOwnership() const { return mOwnership; }
  uint32_t GetProductCode() const { return mProductCode; }

 protected:
  // A refused ownership read throws VLException with the host status.
  Device_Bluetooth_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);

 private:
  uint32_t mEndpointType;
  bool mHasInEarDetection;
  bool mTemporaryShared;
  uint32_t mOwnership;
  uint32_t mProductCode;
};

class Device_BluetoothUnified_Kelvane : public Device_Bluetooth_Kelvane {
 public:
  // A refused read of the current profile throws VLException with the host status.
  Device_BluetoothUnified_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_BluetoothUnified_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

  uint32_t GetCurrentProfile() const { return mCurrentProfile; }

 private:
  uint32_t mCurrentProfile;
  std::unique_ptr<HALPropertySynchronizer> mProfileSynchronizer;
  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
};

}  // namespace ox
