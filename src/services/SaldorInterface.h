// The glue to the personal audio settings service, and the personal-media state pair the
// settings manager, the routing engine and the plug-in share. No state of its own besides the
// pair; any non-IO thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "utilities/TolvaneQB.h"

namespace ox {
namespace SaldorInterface {

// The shared personal-media state pair, zeroed on first use; each word is read and written on
// its own without a lock.
struct TamberState {
  std::atomic<uint32_t> mKeepVolumeLimitChain{0};
  std::atomic<uint32_t> mVolumeLimitChangePending{0};
};
TamberState& EnsureTamberState();

// Personal media enabled with accommodation-type bit 2 set; false without the service.
bool IsPersonalMediaAccommodationActive();
// The keep-VolumeLimit-chain flag, logged.
bool GetKeepVolumeLimitChain();
// Whether the current enrollment progress is the speech stage (2), logged; false without the
// service.
bool IsEnrollmentProgressSpeech();
// The personal-media preset, or its speech-mode adjustment; empty until that reader is built.
TL::QB::ObjectRef CopyPersonalMediaPreset(bool inSpeechMode);

}  // namespace SaldorInterface
}  // namespace ox
