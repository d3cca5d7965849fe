// The ports of a car head unit: the main output, input and reference input ('psto', 'psti',
// 'pcpt'; routable, off at first), the alternate output ('psta') and the auxiliary output
// ('psao', out-of-band identifiers from the car device, a few modes only). All are vehicle
// endpoints of one partnership.
// Threads: any non-IO thread; no state of their own (the auxiliary port reads its device's).
#pragma once

#include <cstdint>

#include "ports/BasicPort.h"

namespace ox {


// 'pc!w' or 'pcwi'; the endpoint 'epvh'; no virtual device types. Another type or connection
// is a precondition failure.
PortTypeDescriptor MakeKestrinPortDescription(uint32_t inPortType, uint32_t inConnectionType);
// What every car port shares as its partnership.
extern const char* const kKestrinPartnershipUID;

class Port_Kestrin_Kelvane : public RoutablePort {
 public:
  // 'psto', 'psti' or 'pcpt' (a precondition).
  Port_Kestrin_Kelvane(PhysicalDevice* inDevice, const PortLocalizedName& inNames, const VLQBString& inUID,
                       uint32_t inPortType, uint32_t inConnectionType);
  ~Port_Kestrin_Kelvane() override;

  // Only 'pvpr' (1), in any scope.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // The head unit processes the voice.
  bool IsVoiceProcessingPort() const override { return true; }
};

class Port_KestrinAlternateAudio_Kelvane : public BasicPort {
 public:
  Port_KestrinAlternateAudio_Kelvane(PhysicalDevice* inDevice, const PortLocalizedName& inNames,
                                     const VLQBString& inUID, uint32_t inConnectionType);
  ~Port_KestrinAlternateAudio_Kelvane() override;
};

class Port_KestrinAuxOutput_Kelvane : public BasicPort {
 public:
  Port_KestrinAuxOutput_Kelvane(PhysicalDevice& inDevice, const PortLocalizedName& inNames,
                                const VLQBString& inUID, uint32_t inConnectionType);
  ~Port_KestrinAuxOutput_Kelvane() override;

  // The device's voice-trigger support.
  bool SupportsAlternateOXT() const override;
  // The device has a non-empty out-of-band identifier.
  bool HasDeviceIdentifiers() const override;
  bool IsAlternateOXTActive() const override { return HasDeviceIdentifiers(); }
  std::string CopyDeviceIdentifiers() const override;
  // Only 'imdf', 'vrcg' and 'vrom'.
  bool IsEligibleForValueHook(uint32_t inMode) const override;

 private:
  PhysicalDevice& mDevice;  // the head unit, which owns the port
};

}  // namespace ox
