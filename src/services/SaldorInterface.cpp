/*
 * Answers questions about personal media by taking a fresh copy of the personal audio settings on
 * each call, and owns the one shared state pair. The pair is written elsewhere; here it is only
 * created and its first word read.
 */
#include "services/SaldorInterface.h"

#include <optional>

#include "services/SettingsServices.h"
#include "utilities/Log.h"

namespace ox {
namespace SaldorInterface {

namespace {
constexpr uint32_t kPersonalMediaAccommodation = 1u << 2;
constexpr int32_t kEnrollmentProgressSpeech = 2;
}  // namespace

TamberState& EnsureTamberState() {
  // A function-local static: the first caller builds it, and concurrent first callers wait for
  // that.
  static TamberState sState;
  return sState;
}

bool IsPersonalMediaAccommodationActive() {
  const std::optional<services::PersonalAudioSettings> settings = services::CopyPersonalAudioSettings();
  if (!settings || !settings->personalMediaEnabled) return false;
  // The mask is 4: types 6 (binary 110) answer true, types 3 (binary 011) false.
  return (settings->accommodationTypes & kPersonalMediaAccommodation) != 0;
}

bool GetKeepVolumeLimitChain() {
  const bool keep = EnsureTamberState().mKeepVolumeLimitChain.load() != 0;
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Tamber keep VolumeLimit chain: %s", keep ? "ON" : "OFF");
  return keep;
}

bool IsEnrollmentProgressSpeech() {
  const std::optional<services::PersonalAudioSettings> settings = services::CopyPersonalAudioSettings();
  if (!settings) return false;
  const bool speech = settings->currentEnrollmentProgress == kEnrollmentProgressSpeech;
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Tamber EnrollmentProgressSpeech: %s", speech ? "ON" : "OFF");
  return speech;
}

TL::QB::ObjectRef CopyPersonalMediaPreset(bool /*inSpeechMode*/) { return TL::QB::ObjectRef(); }

}  // namespace SaldorInterface
}  // namespace ox
