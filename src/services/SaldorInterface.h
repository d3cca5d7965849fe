// The glue to the personal audio settings service. Stateless; any non-IO thread.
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

// Personal media enabled with accommodation-type bit 2 set. Not built yet: the personal audio
// settings service's reader comes with the settings manager's effects; until then always false.
bool IsPersonalMediaAccommodationActive();
// The personal-media preset, or its speech-mode adjustment; empty until that reader is built.
TL::QB::ObjectRef CopyPersonalMediaPreset(bool inSpeechMode);

}  // namespace SaldorInterface
}  // namespace ox
