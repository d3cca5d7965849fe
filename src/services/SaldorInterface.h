// The glue to the personal audio settings service. Stateless; any non-IO thread.
#pragma once

#include "utilities/TolvaneQB.h"

namespace ox {
namespace SaldorInterface {

// Personal media enabled with accommodation-type bit 2 set; false while the personal audio
// settings service is not available, as on every platform this plug-in runs on today.
bool IsPersonalMediaAccommodationActive();
// The personal-media preset, or its speech-mode adjustment; empty while the service is not
// available.
TL::QB::ObjectRef CopyPersonalMediaPreset(bool inSpeechMode);

}  // namespace SaldorInterface
}  // namespace ox
