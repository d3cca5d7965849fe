// What decides which alternate virtual device types the product supports: capability answers,
// the product number, the speaker policy and feature flags. The same conditions choose the types
// (RunTimeDefaults::GetAlternateOXTTypes) and guard the building of their records.
// Capability answers and feature flags are asked on every call; any non-IO thread.
#pragma once

#include <cstdint>

namespace ox {
namespace AlternateOXTSupport {

int64_t GetDeviceClass();
bool HasRendleCapability();
// The "assistant" answer, or a voice-assistant capable device.
bool HasNembra();
bool HasActuatorOutput();
// Product numbers 2 to 5.
bool IsCaptureFamilyProduct();
// Whether building the type's record may go ahead.
bool IsSupportConditionMet(uint32_t inType);

}  // namespace AlternateOXTSupport
}  // namespace ox
