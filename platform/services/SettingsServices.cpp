#include "services/SettingsServices.h"

#include <cstdint>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "dispatch/Queue.h"
#include "services/ServicesProfile.h"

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

// Each from its section, whose keys, kinds and ranges were checked (ServicesProfileKeys).
CarDNDBehaviour CarDNDOf(const json& j) {
  CarDNDBehaviour behaviour;
  static const std::pair<const char*, CarDNDBehaviour::Reply> kReplies[] = {{"active", CarDNDBehaviour::kActive},
                                                                            {"inactive", CarDNDBehaviour::kInactive},
                                                                            {"error", CarDNDBehaviour::kError},
                                                                            {"never", CarDNDBehaviour::kNever}};
  const std::string reply = j.value("reply", std::string("inactive"));
  for (const auto& [text, value] : kReplies) {
    if (reply == text) behaviour.reply = value;
  }
  if (j.contains("delayMs")) behaviour.delayMs = j["delayMs"].get<uint32_t>();
  if (j.contains("error")) behaviour.error = j["error"].get<std::string>();
  return behaviour;
}

PersonalAudioSettings PersonalAudioOf(const json& j) {
  PersonalAudioSettings settings;
  settings.personalMediaEnabled = j.value("personalMediaEnabled", false);
  if (j.contains("accommodationTypes")) settings.accommodationTypes = j["accommodationTypes"].get<uint32_t>();
  if (j.contains("enrollmentProgress")) settings.currentEnrollmentProgress = j["enrollmentProgress"].get<int32_t>();
  return settings;
}

VolumeLimitPreferences VolumeLimitOf(const json& j) {
  VolumeLimitPreferences preferences;
  if (j.contains("enabled")) preferences.enabled = j["enabled"].get<bool>();
  if (j.contains("threshold")) preferences.threshold = j["threshold"].get<int32_t>();
  return preferences;
}

// Caller holds the mutex.
void ParseLocked(Settings& ioSettings, const tellix::ProfileDocument* inDocument) {
  ioSettings.carDND = CarDNDBehaviour();
  ioSettings.personalAudio.reset();
  ioSettings.volumeLimit = VolumeLimitPreferences();
  if (inDocument == nullptr) return;
  if (const json* carDND = ServiceSection(*inDocument, "carDND")) ioSettings.carDND = CarDNDOf(*carDND);
  if (const json* personal = ServiceSection(*inDocument, "personalAudio"))
    ioSettings.personalAudio = PersonalAudioOf(*personal);
  if (const json* limit = ServiceSection(*inDocument, "volumeLimit")) ioSettings.volumeLimit = VolumeLimitOf(*limit);
}

// Caller holds the mutex. A profile that cannot be read leaves every service at its default.
void EnsureLoadedLocked(Settings& ioSettings) {
  if (ioSettings.loaded) return;
  ioSettings.loaded = true;
  try {
    ParseLocked(ioSettings, ReadServicesProfile(tellix::ResolveProfilePath()).get());
  } catch (const tellix::ProfileError&) {
    ParseLocked(ioSettings, nullptr);
  }
}

// All three from a document, or false with the message (naming the file, the key and its line).
bool Take(const std::function<tellix::ProfileDocumentRef()>& inRead, std::string* outError) {
  Settings& settings = TheSettings();
  std::lock_guard<std::mutex> lock(settings.mutex);
  try {
    ParseLocked(settings, inRead().get());
    settings.loaded = true;
  } catch (const tellix::ProfileError& e) {
    if (outError != nullptr) *outError = e.what();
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
  return Take([&] { return ParseServicesProfile(inProfileJson); }, outError);
}

bool LoadSettingsServices(const std::string& inProfilePath, std::string* outError) {
  return Take([&] { return ReadServicesProfile(inProfilePath); }, outError);
}

}  // namespace services
