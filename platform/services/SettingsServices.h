// Three small services the settings manager reads, in process, each taken from the product
// profile's "services" on first use unless a test set it first:
//  - the car-integration service's automatic do-not-disturb fetch ("carDND": {"reply": "active",
//    "inactive", "error" or "never", "delayMs": 0 to 60000, "error": text}), answered once on a
//    thread of the service after the delay, or never;
//  - the personal audio settings ("personalAudio": {"personalMediaEnabled": bool,
//    "accommodationTypes": n, "enrollmentProgress": n}); absent means the service does not exist;
//  - the audio data analysis service's volume-limit preferences ("volumeLimit": {"enabled": bool,
//    "threshold": a 32-bit integer}); a missing key has no value.
// Any thread; one mutex guards the three settings, never held while a reply runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace services {

struct CarDNDBehaviour {
  enum Reply { kActive, kInactive, kError, kNever };
  Reply reply = kInactive;
  uint32_t delayMs = 0;
  std::string error = "The car integration service is not available";
};
void SetCarDNDBehaviour(const CarDNDBehaviour& inBehaviour);

// The automatic do-not-disturb status object: one fetch answers (active, error) once, with a null
// error on success.
class AutomaticDNDStatus {
 public:
  using Reply = std::function<void(bool inActive, const std::string* inError)>;
  void FetchAutomaticDNDAssertion(Reply inReply);
};

struct PersonalAudioSettings {
  bool personalMediaEnabled = false;
  uint32_t accommodationTypes = 0;
  int32_t currentEnrollmentProgress = 0;
};
// None while the personal audio service is absent.
std::optional<PersonalAudioSettings> CopyPersonalAudioSettings();
void SetPersonalAudioSettings(std::optional<PersonalAudioSettings> inSettings);

struct VolumeLimitPreferences {
  std::optional<bool> enabled;
  std::optional<int32_t> threshold;
};
VolumeLimitPreferences CopyVolumeLimitPreferences();
void SetVolumeLimitPreferences(const VolumeLimitPreferences& inPreferences);

// Replaces all three with the profile's; a malformed section is an error naming it.
bool ParseSettingsServices(const std::string& inProfileJson, std::string* outError);
bool LoadSettingsServices(const std::string& inProfilePath, std::string* outError);

}  // namespace services
