// What a scenario's steps name from the product profile, looked up in what the profile's readers
// loaded: a bluetooth step's accessory and a hid step's service, which no step adds or removes.
// Devices are not among them: addDevice and removeDevice change those as the run goes. Main
// thread: once the profile's sections are loaded and before the plug-in loads, and again as each
// step runs. And what the profile tells of a start-up that failed, once the plug-in has settled.
#pragma once

#include "Scenario.h"

#include <cstdint>
#include <string>

namespace tellix {
struct ProfileDocument;
}

namespace orvexhost {

// Throws InputError at the first step that names what the profile lacks, with the step's place.
void CheckScenarioAgainstProfile(const Scenario& scenario);

// The first simulated HID service whose primary usage is the hid step's "service".
uint64_t ProfileHIDService(const ScenarioStep& step, const std::string& source);
// Throws unless the profile lists the bluetooth step's "accessory".
void CheckProfileAccessory(const ScenarioStep& step, const std::string& source);

// How the host tells a start-up that failed: the plug-in's line (as it logged it; empty when the
// start-up did not fail) in its printed form, and beside it, where the route failed ('nort') with
// the profile's start-up device of more than one output stream, that device's place and what the
// start-up of a product the plug-in does not know lacks there. Empty for an empty line.
std::string StartUpFailureText(const std::string& line, const tellix::ProfileDocument& profile);

}  // namespace orvexhost
