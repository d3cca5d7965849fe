// Wired remote-bus accessories (transport 'drbs'): a wired headset (with TTY on phones), the T47
// headset (an empty headset-info dictionary), a line out, or an accessory-protocol line out whose
// volume, mute and connection belong to the accessory manager (answered on output element 1).
// Threads: host request threads and the device manager's; the accessory manager's listeners and
// jack changes arrive on the notification queue. The relay's mutex guards its listeners; the rest
// is written while the kind initialises. Never IO threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/Device_HAL_OwnListeners.h"

namespace ox {

class HeadsetJackHandler;

class Device_DorritBus_Kelvane : public Device_HAL_OwnListeners {
 public:
  Device_DorritBus_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_DorritBus_Kelvane() override;

  // 'mavd' (any element) and the accessory's 'mute', 'vcsp', 'vold', 'vdb#' on element 1 are the
  // kind's own; every request is checked first ('who?', '!siz', 'nope').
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
  // 0 for every port type the kind makes.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // Only checks: the headset microphone's 'emic' on the input side, nothing on the output side.
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;

  // The headset-info dictionary exists and is empty.
  bool IsT47Accessory() const;
  // The accessory manager's listeners; the context is the device.
  static void HandleOstrelPortConnectionChanged(uint32_t inPortType, void* inClientData);
  static void HandleOstrelVolumeSupportChanged(uint32_t inPortType, void* inClientData);

 private:
  // The output 'volm', 'vold' and 'vcsp' of element 1 are announced by the device itself.
  bool IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const override;
  void CreatePorts();
  void CreateOutputPorts(uint32_t inTerminal);
  void CreateWiredHeadsetPorts();
  void CreateHeadsetJackHandler();
  void CreateOutputVolumeControl(uint32_t inPortType, uint32_t inSubCode);
  void UpdateOstrelLineOutConnection(uint32_t inPortType);

  bool mIsOstrelLineOut = false;
  std::unique_ptr<HeadsetJackHandler> mHeadsetJackHandler;
};

}  // namespace ox
