#include "services/SettingsServices.h"

#include <climits>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "dispatch/Queue.h"
#include "services/ServicesProfile.h"

namespace services {

namespace {

using nlohmann::json;

// A car that has not answered in a minute has no answer.
constexpr int64_t kMostCarDNDDelayMs = 60 * 1000;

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
  if (j.contains("delayMs")) {
    behaviour.delayMs = static_cast<uint32_t>(IntegerWithin(j, "delayMs", "\"carDND\"", 0, kMostCarDNDDelayMs));
  }
  if (j.contains("error")) behaviour.error = j["error"].get<std::string>();
  return behaviour;
}

PersonalAudioSettings PersonalAudioOf(const json& j) {
  if (!j.is_object()) throw std::runtime_error("\"personalAudio\" is an object");
  PersonalAudioSettings settings;
  settings.personalMediaEnabled = j.value("personalMediaEnabled", false);
  if (j.contains("accommodationTypes")) {
    settings.accommodationTypes =
        static_cast<uint32_t>(IntegerWithin(j, "accommodationTypes", "\"personalAudio\"", 0, UINT32_MAX));
  }
  if (j.contains("enrollmentProgress")) {
    settings.currentEnrollmentProgress =
        static_cast<int32_t>(IntegerWithin(j, "enrollmentProgress", "\"personalAudio\"", INT32_MIN, INT32_MAX));
  }
  return settings;
}

VolumeLimitPreferences VolumeLimitOf(const json& j) {
  if (!j.is_object()) throw std::runtime_error("\"volumeLimit\" is an object");
  VolumeLimitPreferences preferences;
  if (j.contains("enabled")) preferences.enabled = j["enabled"].get<bool>();
  if (j.contains("threshold")) {
    preferences.threshold = static_cast<int32_t>(IntegerWithin(j, "threshold", "\"volumeLimit\"", INT32_MIN, INT32_MAX));
  }
  return preferences;
}

// Caller holds the mutex.
void ParseLocked(Settings& ioSettings, const json& inRoot) {
  ioSettings.carDND = CarDNDBehaviour();
  ioSettings.personalAudio.reset();
  ioSettings.volumeLimit = VolumeLimitPreferences();
  if (!inRoot.contains("services")) return;
  const json& section = inRoot["services"];
  if (!section.is_object()) throw std::runtime_error("\"services\" is an object");
  if (section.contains("carDND")) ioSettings.carDND = CarDNDOf(section["carDND"]);
  if (section.contains("personalAudio")) ioSettings.personalAudio = PersonalAudioOf(section["personalAudio"]);
  if (section.contains("volumeLimit")) ioSettings.volumeLimit = VolumeLimitOf(section["volumeLimit"]);
}

// Caller holds the mutex. A profile that cannot be read leaves every service at its default.
void EnsureLoadedLocked(Settings& ioSettings) {
  if (ioSettings.loaded) return;
  ioSettings.loaded = true;
  try {
    ParseLocked(ioSettings, ReadServicesProfile(tellix::ResolveProfilePath()));
  } catch (const std::exception&) {
    ParseLocked(ioSettings, json::object());
  }
}

// All three from a document, or false with the message (prefixed with where it came from).
bool Take(const std::function<json()>& inRead, const std::string& inOrigin, std::string* outError) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  try {
    ParseLocked(settings, inRead());
    settings.loaded = true;
  } catch (const tellix::ProfileError& e) {
    if (outError != nullptr) *outError = e.what();
    return false;
  } catch (const std::exception& e) {
    if (outError != nullptr) *outError = inOrigin + "\"services\": " + e.what();
    return false;
  }
  return true;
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
  return Take([&] { return ParseServicesProfile(inProfileJson); }, "", outError);
}

bool LoadSettingsServices(const std::string& inProfilePath, std::string* outError) {
  return Take([&] { return ReadServicesProfile(inProfilePath); }, inProfilePath + ": ", outError);
}

}  // namespace services
