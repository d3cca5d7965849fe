// Wireless media-streaming receivers (transport 'lrmx'): one streaming port of the receiver's
// port type (with a sibling 'past' port when it offers a tap stream), the receiver's own volume
// and mute controls when it lists them, and 'slv?' (knowable volume levels, always 0) on outputs.
// Threads: as every physical device; constructed by the device factory only; nothing changes
// after Initialize. Never IO threads.
#pragma once

#include <cstdint>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Lorimax_Kelvane : public Device_HAL_Common {
 public:
  // The receiver's port type ('appt') must be readable (VLException otherwise).
  Device_Lorimax_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Lorimax_Kelvane() override;

  // 'slv?' in the output scope only; the rest is the host device's, each request checked first.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // Checked as the getters are, and refused for what cannot be set ('nope').
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;

  // A receiver without outputs, of another port type, without a name or with a broken control
  // list is refused (std::runtime_error).
  bool Initialize() override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  uint32_t GetLorimaxPortType() const { return mPortType; }

 private:
  static uint32_t ReadPortType(CorvailObjectID inObjectID);
  void CreateControls();

  uint32_t mPortType;
};

}  // namespace ox
