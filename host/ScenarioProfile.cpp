#include "ScenarioProfile.h"

#include "harvold/HID.h"
#include "services/BluetoothAudio.h"
#include "tellix/ProfileKeys.h"

namespace orvexhost {

uint64_t ProfileHIDService(const ScenarioStep& step, const std::string& source) {
  const std::string& text = step.args["service"].get_ref<const std::string&>();
  // The form was checked when the scenario loaded.
  harvold::HIDUsage usage;
  harvold::ParseHIDUsage(text, &usage);
  const uint64_t service = harvold::FindHIDService(usage.page, usage.usage);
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

void CheckScenarioAgainstProfile(const Scenario& scenario) {
  for (const ScenarioStep& step : scenario.steps) {
    if (step.op == "hid") ProfileHIDService(step, scenario.source);
    if (step.op == "bluetooth") CheckProfileAccessory(step, scenario.source);
  }
}

}  // namespace orvexhost
