// What the Bluetooth ports and profiles ask of the Bluetooth audio device that owns them: the
// device's own Bluetooth property set (beneath any profile the device answers through), its
// endpoint type, ownership and in-ear facts, the profile the host runs, and the host listeners of
// its Bluetooth properties. The Bluetooth device kinds implement it.
// Threads: as Device_HAL_Common; never IO threads.
#pragma once

#include <cstdint>
#include <string>

#include "corvail/CorvailTypes.h"
#include "physical/Device_HAL_Common.h"
#include "ports/Port.h"

namespace ox {

class VudirOdadozPropertyListenerRelay;

class BluetoothAudioDevice : public Device_HAL_Common {
 public:
  // The device's own Bluetooth property answers, whatever a kind above answers through.
  virtual bool HasBluetoothProperty(const CorvailPropertyAddress& inAddress) const = 0;
  virtual bool IsBluetoothPropertySettable(const CorvailPropertyAddress& inAddress) const = 0;
  virtual uint32_t GetBluetoothPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData) const = 0;
  virtual void GetBluetoothPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t& ioDataSize, void* outData) const = 0;
  virtual void SetBluetoothPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t inDataSize, const void* inData) = 0;

  virtual uint32_t GetEndpointType() const = 0;
  virtual bool HasInEarDetection() const = 0;
  virtual bool IsTemporarySharedDevice() const = 0;
  // 0 not supported, 1 owned, 2 not owned.
  virtual uint32_t GetOwnershipState() const = 0;
  bool IsOwned() const { return GetOwnershipState() == 1; }
  bool IsNotDisowned() const { return GetOwnershipState() != 2; }
  // The device's in-ear status as the host reports it now.
  virtual InEarStatus ReadInEarStatus() const = 0;
  // The profile the host runs ('tsco', 'tacl', 'tlea'); 0 for a device without profiles.
  virtual uint32_t GetCurrentProfile() const = 0;

  virtual void AddBluetoothPropertyListener(uint32_t inSelector) = 0;
  virtual void RemoveBluetoothPropertyListener(uint32_t inSelector) = 0;
  // The client callbacks behind the device-initiated volume changes, or none.
  virtual VudirOdadozPropertyListenerRelay* GetListenerRelay() = 0;

  // The UID without the suffix ("" for no suffix); std::logic_error "invalid UID" when the UID is
  // missing or does not end in it.
  static std::string CreatePartnershipUID(const std::string& inUID, const std::string& inSuffix);

 protected:
  BluetoothAudioDevice(CorvailObjectID inObjectID, QBStringRef inUID) : Device_HAL_Common(inObjectID, inUID) {}
};

}  // namespace ox
