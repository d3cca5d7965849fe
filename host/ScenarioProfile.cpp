/*
 * Looks up in the loaded profile what hid and bluetooth steps name, and turns a miss into an
 * InputError that carries the step's place. CheckScenarioAgainstProfile puts a whole scenario
 * through the same two lookups that a single step can use, so both ways refuse with the same
 * words. The start-up text stands apart: it joins a failed start-up's line with what the profile
 * can tell about it.
 */
#include "ScenarioProfile.h"

#include "corvail/HostProfile.h"
#include "harvold/HID.h"
#include "services/BluetoothAudio.h"
#include "tellix/Profile.h"
#include "tellix/ProfileKeys.h"

namespace orvexhost {

uint64_t ProfileHIDService(const ScenarioStep& step, const std::string& source) {
  const std::string& text = step.args["service"].get_ref<const std::string&>();
  // The form was checked when the scenario loaded.
  harvold::HIDUsage usage;
  harvold::ParseHIDUsage(text, &usage);
  const uint64_t service = harvold::FindHIDService(usage.page, usage.usage);
  // Zero stands for no service, so a caller that gets a value back has a real one.
  if (service == 0) {
    throw InputError(step.Where(source) + "the product profile has no HID service of primary usage " +
                     tellix::QuotedText(text));
  }
  return service;
}

void CheckProfileAccessory(const ScenarioStep& step, const std::string& source) {
  const std::string& uid = step.args["accessory"].get_ref<const std::string&>();
  if (!services::HasBluetoothAccessory(uid)) {
    throw InputError(step.Where(source) + "the product profile has no Bluetooth accessory " + tellix::QuotedText(uid));
  }
}

std::string StartUpFailureText(const std::string& line, const tellix::ProfileDocument& profile) {
  if (line.empty()) return {};
  const std::string printed = tellix::PrintedText(line);
  // Only a failed route may be the start-up device's doing; the load refused what it could tell.
  if (line != "VLException thrown: nort") return printed;
  const std::string fault = corvail::FallbackStartUpFault(profile);
  return fault.empty() ? printed : printed + "; " + fault;
}

void CheckScenarioAgainstProfile(const Scenario& scenario) {
  for (const ScenarioStep& step : scenario.steps) {
    // The service found is dropped: here the lookup matters for its throw.
    if (step.op == "hid") ProfileHIDService(step, scenario.source);
    if (step.op == "bluetooth") CheckProfileAccessory(step, scenario.source);
  }
}

}  // namespace orvexhost
