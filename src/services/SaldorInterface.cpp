#include "services/SaldorInterface.h"

namespace ox {
namespace SaldorInterface {

TamberState& EnsureTamberState() {
  static TamberState sState;
  return sState;
}

// No stand-in offers the personal audio settings service, so its settings are never available.
bool IsPersonalMediaAccommodationActive() { return false; }

TL::QB::ObjectRef CopyPersonalMediaPreset(bool /*inSpeechMode*/) { return TL::QB::ObjectRef(); }

}  // namespace SaldorInterface
}  // namespace ox
