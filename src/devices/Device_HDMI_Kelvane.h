// HDMI and DisplayPort audio devices (transports 'hdmi', 'dprt'): one output port ('phdm' or
// 'pdsp') with placeholder controls, named by the product (on a desktop-class device after the
// user-assigned device name, followed as it changes), and the read-only 'dac3' (compressed AC-3
// unavailable) whose listeners the device keeps.
// Threads: host request threads and the device manager's; name changes arrive on the capability
// service's notification thread and only rename the port. Never IO threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "devices/Device_HAL_OwnListeners.h"
#include "physical/Stream_HAL_Common.h"

namespace ox {

class Stream_HDMI_Kelvane : public Stream_HAL_Common {
 public:
  explicit Stream_HDMI_Kelvane(CorvailObjectID inStreamID) : Stream_HAL_Common(inStreamID) {}
  ~Stream_HDMI_Kelvane() override;
};

class Device_HDMI_Kelvane : public Device_HAL_OwnListeners {
 public:
  Device_HDMI_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID, uint32_t inTransportType);
  // Cancels a name registration UnregisterAllPorts did not.
  ~Device_HDMI_Kelvane() override;

  // 'dac3' in any scope (read-only, 4 bytes); every request is checked first ('who?', '!siz').
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  void UnregisterAllPorts() override;
  bool Initialize() override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  std::shared_ptr<Stream_HAL_Common> CreateStream(CorvailObjectID inStreamID) override;

  uint32_t GetTransportType() const { return mTransportType; }
  // The HDMI port takes the user-assigned device name; a DisplayPort port keeps its own.
  void OnDeviceNameChanged();

 private:
  // ('dac3', 'glob', 0).
  bool IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const override;
  void CancelDeviceNameRegistration();

  uint32_t mTransportType;
  std::atomic<int> mDeviceNameToken{-1};
};

}  // namespace ox
