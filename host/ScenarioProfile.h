// What a scenario's steps name from the product profile, looked up in what the profile's readers
// loaded: a bluetooth step's accessory and a hid step's service, which no step adds or removes.
// Devices are not among them: addDevice and removeDevice change those as the run goes. Main
// thread: once the profile's sections are loaded and before the plug-in loads, and again as each
// step runs.
#pragma once

#include "Scenario.h"

#include <cstdint>
#include <string>

namespace orvexhost {

// Throws InputError at the first step that names what the profile lacks, with the step's place.
void CheckScenarioAgainstProfile(const Scenario& scenario);

// The first simulated HID service whose primary usage is the hid step's "service".
uint64_t ProfileHIDService(const ScenarioStep& step, const std::string& source);
// Throws unless the profile lists the bluetooth step's "accessory".
void CheckProfileAccessory(const ScenarioStep& step, const std::string& source);

}  // namespace orvexhost
