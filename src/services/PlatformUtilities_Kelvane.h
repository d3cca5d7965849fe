// What the platform under the plug-in offers beyond the product number and build type
// (utilities/PlatformProduct.h): capability tests from the capability service, the device tree,
// feature flags and the DSP library.
// Any non-IO thread; every cached answer is set up under its own once-only guard.
#pragma once

#include <cstdint>

#include "utilities/PlatformProduct.h"

namespace ox {
namespace PlatformUtilities_Kelvane {

// The assistant capability answer, or product number 148 or 161. Cached.
bool IsNembraCapableDevice();
// Product number 165. Cached.
bool IsCachedProductType();
// The audio entry's "supports-secure-microphone" flag. Cached once read without a failure; a
// flag of the wrong size throws std::logic_error "Precondition failure." and stays unread.
bool SupportsSecureMicrophone();
// Feature flag "nembra_recording_flexibility", then the capability answer
// "DeviceSupportsNembraBargeIn" (both asked on each call), then the cached device-tree flag
// "supports-concurrent-hp-lp-mics"; false at the first false.
bool SupportsNembraRecordingFlexibility();
// The DSP library manager's voice-processor version is 10 or above; false without the library.
bool VoiceProcessorVersionAbove9();

}  // namespace PlatformUtilities_Kelvane

// What the DSP library's "GetFrestleManager" entry returns: the manager, asked through its table.
struct FrestleManager {
  uint32_t (*GetVoiceProcessorVersion)(const FrestleManager* manager);
};
using GetFrestleManagerProc = const FrestleManager* (*)();

}  // namespace ox
