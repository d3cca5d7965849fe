// The Tarsel accessory's two devices (UIDs "TarselInput", "TarselOutput"): one port each that
// routing treats as the built-in microphone or speaker; the output has a hardware volume.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_TarselInput : public Device_HAL_Common {
 public:
  Device_TarselInput(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_TarselInput() override;

  // std::runtime_error without input streams.
  bool Initialize() override;
  // 0 for 'pmbi'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

class Device_TarselOutput : public Device_HAL_Common {
 public:
  Device_TarselOutput(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_TarselOutput() override;

  // '?vls' on the output scope only, never settable.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // std::runtime_error without output streams.
  bool Initialize() override;
  // 0 for 'pspk'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
};

}  // namespace ox
