// The debug capture devices of internal and carrier builds: the DSP debug device (UIDs
// "PettrinDebug", "AudioDebug", "AudioDebug2") and the Lunvar haptic one (UID "Haptic Debug").
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include "debug/Device_HapticDebug_Kelvane.h"

namespace ox {

class Device_BasicDSP_Debug : public Device_HapticDebug_Kelvane {
 public:
  Device_BasicDSP_Debug(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_BasicDSP_Debug() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // Not the master until its own initialisation exists.
  bool IsMasterHapticDevice() const override { return false; }
};

class Device_LunvarHapticDebug_Kelvane : public Device_HapticDebug_Kelvane {
 public:
  Device_LunvarHapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_LunvarHapticDebug_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // Not the master until its own initialisation exists.
  bool IsMasterHapticDevice() const override { return false; }
};

}  // namespace ox
