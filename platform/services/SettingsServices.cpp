#include "services/SettingsServices.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "dispatch/Queue.h"
#include "tellix/Profile.h"

namespace services {

namespace {

using nlohmann::json;

struct Settings {
  std::mutex mutex;
  bool loaded = false;  // from the profile, or set by a test
  CarDNDBehaviour carDND;
  std::optional<PersonalAudioSettings> personalAudio;
  VolumeLimitPreferences volumeLimit;
};

Settings& TheSettings() {
  static Settings* const settings = new Settings();
  return *settings;
}

CarDNDBehaviour CarDNDOf(const json& j) {
  if (!j.is_object()) throw std::runtime_error("\"carDND\" is an object");
  CarDNDBehaviour behaviour;
  const std::string reply = j.value("reply", std::string("inactive"));
  if (reply == "active") {
    behaviour.reply = CarDNDBehaviour::kActive;
  } else if (reply == "inactive") {
    behaviour.reply = CarDNDBehaviour::kInactive;
  } else if (reply == "error") {
    behaviour.reply = CarDNDBehaviour::kError;
  } else if (reply == "never") {
    behaviour.reply = CarDNDBehaviour::kNever;
  } else {
    throw std::runtime_error("\"carDND\".\"reply\" is \"active\", \"inactive\", \"error\" or \"never\"");
  }
  behaviour.delayMs = j.value("delayMs", 0u);
  if (j.contains("error")) behaviour.error = j["error"].get<std::string>();
  return behaviour;
}

PersonalAudioSettings PersonalAudioOf(const json& j) {
  if (!j.is_object()) throw std::runtime_error("\"personalAudio\" is an object");
  PersonalAudioSettings settings;
  settings.personalMediaEnabled = j.value("personalMediaEnabled", false);
  settings.accommodationTypes = j.value("accommodationTypes", 0u);
  settings.currentEnrollmentProgress = j.value("enrollmentProgress", 0);
  return settings;
}

VolumeLimitPreferences VolumeLimitOf(const json& j) {
  if (!j.is_object()) throw std::runtime_error("\"volumeLimit\" is an object");
  VolumeLimitPreferences preferences;
  if (j.contains("enabled")) preferences.enabled = j["enabled"].get<bool>();
  if (j.contains("threshold")) preferences.threshold = j["threshold"].get<int32_t>();
  return preferences;
}

// Caller holds the mutex.
void ParseLocked(Settings& ioSettings, const json& inRoot) {
  ioSettings.carDND = CarDNDBehaviour();
  ioSettings.personalAudio.reset();
  ioSettings.volumeLimit = VolumeLimitPreferences();
  if (!inRoot.contains("services")) return;
  const json& section = inRoot["services"];
  if (section.contains("carDND")) ioSettings.carDND = CarDNDOf(section["carDND"]);
  if (section.contains("personalAudio")) ioSettings.personalAudio = PersonalAudioOf(section["personalAudio"]);
  if (section.contains("volumeLimit")) ioSettings.volumeLimit = VolumeLimitOf(section["volumeLimit"]);
}

// Caller holds the mutex. A profile that cannot be read leaves every service at its default.
void EnsureLoadedLocked(Settings& ioSettings) {
  if (ioSettings.loaded) return;
  ioSettings.loaded = true;
  try {
    ParseLocked(ioSettings, tellix::ReadProfileDocument(tellix::ResolveProfilePath()));
  } catch (const std::exception&) {
    ParseLocked(ioSettings, json::object());
  }
}

const dispatch::QueueRef& ReplyQueue() {
  static const dispatch::QueueRef* const queue = new dispatch::QueueRef(dispatch::queue_create("car integration"));
  return *queue;
}

}  // namespace

void SetCarDNDBehaviour(const CarDNDBehaviour& inBehaviour) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  EnsureLoadedLocked(settings);
  settings.carDND = inBehaviour;
}

void AutomaticDNDStatus::FetchAutomaticDNDAssertion(Reply inReply) {
  CarDNDBehaviour behaviour;
  {
    Settings& settings = TheSettings();
    std::lock_guard<std::mutex> lock(settings.mutex);
    EnsureLoadedLocked(settings);
    behaviour = settings.carDND;
  }
  if (behaviour.reply == CarDNDBehaviour::kNever || !inReply) return;
  dispatch::async_after(static_cast<uint64_t>(behaviour.delayMs) * 1000 * 1000, ReplyQueue(),
                        [behaviour, reply = std::move(inReply)] {
                          if (behaviour.reply == CarDNDBehaviour::kError) {
                            reply(false, &behaviour.error);
                          } else {
                            reply(behaviour.reply == CarDNDBehaviour::kActive, nullptr);
                          }
                        });
}

std::optional<PersonalAudioSettings> CopyPersonalAudioSettings() {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  EnsureLoadedLocked(settings);
  return settings.personalAudio;
}

void SetPersonalAudioSettings(std::optional<PersonalAudioSettings> inSettings) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  EnsureLoadedLocked(settings);
  settings.personalAudio = inSettings;
}

VolumeLimitPreferences CopyVolumeLimitPreferences() {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  EnsureLoadedLocked(settings);
  return settings.volumeLimit;
}

void SetVolumeLimitPreferences(const VolumeLimitPreferences& inPreferences) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  EnsureLoadedLocked(settings);
  settings.volumeLimit = inPreferences;
}

bool ParseSettingsServices(const std::string& inProfileJson, std::string* outError) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  try {
    ParseLocked(settings, json::parse(inProfileJson));
    settings.loaded = true;
  } catch (const std::exception& e) {
    if (outError != nullptr) *outError = std::string("\"services\": ") + e.what();
    return false;
  }
  return true;
}

bool LoadSettingsServices(const std::string& inProfilePath, std::string* outError) {
  std::ifstream file(inProfilePath);
  if (!file) {
    if (outError != nullptr) *outError = "cannot open '" + inProfilePath + "'";
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  return ParseSettingsServices(text.str(), outError);
}

}  // namespace services
