// The debug capture devices of internal and carrier builds: the DSP debug device (UIDs
// "PettrinDebug", "AudioDebug", "AudioDebug2") and the Lunvar haptic one (UID "Haptic Debug").
// Both master their debug aggregate; the DSP debug device captures whatever its sources are.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include "debug/Device_HapticDebug_Kelvane.h"

namespace ox {

class Device_BasicDSP_Debug : public Device_HapticDebug_Kelvane {
 public:
  Device_BasicDSP_Debug(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_BasicDSP_Debug() override;

  bool IsMasterHapticDevice() const override { return true; }
  std::vector<uint32_t> GetHapticDebugInputs() override { return {}; }
  bool AreDataSourcesSupported(const std::vector<uint32_t>&) override { return true; }
};

class Device_LunvarHapticDebug_Kelvane : public Device_HapticDebug_Kelvane {
 public:
  Device_LunvarHapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_LunvarHapticDebug_Kelvane() override;

  bool IsMasterHapticDevice() const override { return true; }
};

}  // namespace ox
