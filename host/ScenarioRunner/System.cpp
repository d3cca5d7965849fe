// ScenarioRunner's system steps: notifications posted, HID keys, forced preferences, Bluetooth
// accessories and the accessory service. They wait, through the core's SettlePlugIn, for what they set off.
#include "ScenarioRunner.h"
#include "ScenarioRunner/Shared.h"

#include "HostNotify.h"
#include "HostOptions.h"
#include "ScenarioProfile.h"
#include "corvail/CorvailHardware.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "harvold/HID.h"
#include "services/BluetoothAudio.h"
#include "services/OstrelAudio.h"
#include "tellix/ProfileKeys.h"

#include <string>
#include <vector>

namespace orvexhost {

namespace {

using namespace runner_files;

}  // namespace

void ScenarioRunner::Notify(const ScenarioStep& step) {
  const std::string name = step.args["name"].get<std::string>();
  std::string error;
  const bool hasState = step.args.contains("state");
  const uint64_t state = hasState ? step.args["state"].get<uint64_t>() : 0;
  const bool posted = records_ != nullptr ? records_->Post(name, hasState, state, &error)
                                          : PostNotification(name, hasState, state, &error);
  if (!posted) {
    throw RunError(step.Where(source_) + "cannot post " + tellix::QuotedText(name) + ": " + error);
  }
  // The plug-in handles the notification on its own queues, and may then submit route updates to
  // its serializer.
  SettlePlugIn();
  out_ << "notify " << tellix::JsonQuoted(name);
  if (hasState) out_ << " state " << step.args["state"].get<uint64_t>();
  out_ << "\n";
}

void ScenarioRunner::Hid(const ScenarioStep& step) {
  const std::string serviceText = step.args["service"].get<std::string>();
  const std::string usageText = step.args["usage"].get<std::string>();
  // The form was checked when the scenario loaded.
  harvold::HIDUsage key;
  harvold::ParseHIDUsage(usageText, &key);
  const bool down = step.args["down"].get<bool>();
  const uint64_t service = ProfileHIDService(step, source_);
  harvold::SetHIDKeyState(service, key, down);
  // The key's event reaches the plug-in's queues through harvold's delivery thread.
  harvold::WaitForDeliveries();
  SettlePlugIn();
  out_ << "hid " << serviceText << " " << usageText << (down ? " down" : " up") << "\n";
}

void ForcePreference(const std::string& domain, const std::string& key, const nlohmann::json& value) {
  QBTypeRef object = value.is_null() ? nullptr : JsonToFramework(value);
  QBStringRef domainRef = QBStringCreateWithCString(nullptr, domain.c_str(), kQBStringEncodingUTF8);
  QBStringRef keyRef = QBStringCreateWithCString(nullptr, key.c_str(), kQBStringEncodingUTF8);
  QBPreferencesSetForcedAppValue(keyRef, object, domainRef);
  QBRelease(keyRef);
  QBRelease(domainRef);
  if (object != nullptr) QBRelease(object);
}

void ScenarioRunner::Preference(const ScenarioStep& step) {
  const std::string domain = step.args["domain"].get<std::string>();
  const std::string key = step.args["key"].get<std::string>();
  ForcePreference(domain, key, step.args["value"]);
  out_ << "preference " << FieldText(domain) << " " << tellix::JsonQuoted(key) << " = "
       << tellix::PrintedJson(step.args["value"]) << "\n";
}

void ScenarioRunner::Bluetooth(const ScenarioStep& step) {
  const std::string action = step.args["action"].get<std::string>();
  const std::string uid = step.args["accessory"].get<std::string>();
  // An accessory the profile lacks is the scenario's mistake, whatever the action.
  CheckProfileAccessory(step, source_);
  // The loader saw that the action is known and has the keys it needs.
  const auto number = [&](const char* key) { return step.args[key].get<uint32_t>(); };
  bool done = false;
  if (action == "connect") {
    std::string error;
    const CorvailObjectID id = services::ConnectBluetoothAccessory(host_, uid, &error);
    if (id == 0) throw InputError(step.Where(source_) + "cannot connect: " + error);
    done = true;
  } else if (action == "disconnect") {
    const CorvailObjectID id = host_.FindDeviceByUID(uid);
    if (id != 0) StopClient(id);
    done = services::DisconnectBluetoothAccessory(host_, uid);
  } else if (action == "profiles") {
    std::vector<uint32_t> profiles;
    for (const json& code : step.args.value("profiles", json::array()))
      profiles.push_back(CodeOf(code.get<std::string>()));
    done = services::SetBluetoothProfiles(host_, uid, profiles);
  } else if (action == "inEar") {
    done = services::SetBluetoothInEar(host_, uid, number("primary"), number("secondary"));
  } else if (action == "ownership") {
    done = services::SetBluetoothOwnership(host_, uid, number("ownership"));
  } else if (action == "take" || action == "relinquish") {
    done = services::RequestBluetoothOwnership(host_, uid, action == "take");
  } else if (action == "volume") {
    done = services::SetBluetoothVolume(host_, uid, StepNumber<float>(step.args["decibels"]));
  } else {
    throw InputError(step.Where(source_) + "unknown bluetooth action " + tellix::QuotedText(action));
  }
  if (!done) {
    throw InputError(step.Where(source_) + "bluetooth " + action + " of " + tellix::QuotedText(uid) +
                     " failed: not connected");
  }
  // A switch the plug-in asks for waits for the accessory, which may bring more work.
  for (int round = 0; round < 2; ++round) {
    services::WaitForBluetoothSwitches();
    host_.WaitForPlugInToSettle(plugIn_);
  }
  out_ << "bluetooth " << action << " " << tellix::JsonQuoted(uid) << "\n";
}

void ScenarioRunner::Accessory(const ScenarioStep& step) {
  std::string error;
  if (!services::OstrelAudioApply(step.args.dump(), &error)) throw InputError(step.Where(source_) + error);
  // The plug-in hears of the change on its run loop and handles it on its queues.
  if (!services::OstrelAudioWaitForCallbacks(10 * 1000)) {
    throw RunError(step.Where(source_) + "the accessory's callbacks did not run within 10 s");
  }
  SettlePlugIn();
  json shown = step.args;
  shown.erase("op");
  shown.erase("comment");
  out_ << "accessory " << tellix::PrintedJson(shown) << "\n";
}

}  // namespace orvexhost
