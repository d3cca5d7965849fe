// System state pushed into the processing of a virtual device's current route: the volume-limit
// loudness target, the voice-recognition settings and the haptic vibration state; and the cover
// state reports. Each parameter is touched only when one of the route's chains has it.
// Threads: the callers' (the plug-in's property calls under the Global Routing Mutex, the
// settings manager's vibration callback, the cover sensor's thread). Never an IO thread.
#pragma once

#include <cstdint>
#include <vector>

#include "services/FlexlidEventListener.h"
#include "services/GorvaneLibraryLoader.h"

namespace ox {

class Orvex_Device;

namespace Orvex_Utilities {

// Brings the route's volume limiter in line with the settings manager's SPL target.
// std::logic_error "Precondition failure." without a device; nothing without a route device.
void ApplyVolumeLimitSPLTarget(Orvex_Device* inDevice);
// ('bem2', 2, 4) to 1.0 or 0.0 when the route has it.
void SetVoiceRecognitionBeamParameter(Orvex_Device* inDevice, bool inOn);
// ('dspg', 'btnp', 0) to 1.0 or 0.0 when the route has it.
void SetButtonPressTriggerParameter(Orvex_Device* inDevice, bool inOn);
// ('dspg', 'hptc', 0) of the 'vspd' device among the plug-in's virtual devices from the vibration
// state; takes the routing mutex, under which it reads the list.
void SetHapticVibrationParameterOnDSP(const std::vector<Orvex_Device*>& inVirtualDevices);

}  // namespace Orvex_Utilities

// Reports each cover state change: a statistics message, the state line, and the microphone
// mute of a closed cover to the issue detector. Registered once, for the whole process.
class FlexlidStateReporter : public FlexlidStateListener {
 public:
  static FlexlidStateReporter& GetInstance();
  // The cover sensor's thread. An unknown state is logged, never thrown back at the sensor.
  void FlexlidStateChanged(FlexlidState inState) override;
};
}  // namespace ox
