// What activated a route request: the trigger of the route activation description under
// "initiation context", kept only where the category and mode allow it, and the UID of the
// activating device, normalised to the ports the route should use. Stateless; the caller's thread
// (route configuration, the plug-in's properties); the UID lookup takes the port manager's mutex.
#pragma once

#include <cstdint>
#include <string>

#include "fennick/QBDictionary.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

// 'cpar', 'cprs', 'cprB', 'cpBs'.
bool IsPlayAndRecordCategory(uint32_t inCategory);
// 'cvcl', 'ctty'.
bool IsCallCategory(uint32_t inCategory);
// 'rmvc', 'imvc', 'gmct', 'imoc'.
bool IsChatMode(uint32_t inMode);
bool IsVoiceActivationTrigger(uint32_t inTrigger);
bool IsCallActivationTrigger(uint32_t inTrigger);

// 'none' without a description, without a trigger, or for a trigger the category and mode do
// not allow.
uint32_t GetActivationTrigger(const CategoryMode& inCategoryMode, QBDictionaryRef inDescription);
// Empty when no usable device is named.
std::string GetActivationDeviceUID(QBDictionaryRef inDescription, uint32_t inTrigger);

}  // namespace ox
