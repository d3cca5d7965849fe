#include "services/SaldorInterface.h"

namespace ox {
namespace SaldorInterface {

TamberState& EnsureTamberState() {
  static TamberState sState;
  return sState;
}

// Not built yet: the service's settings are read with the settings manager's effects.
bool IsPersonalMediaAccommodationActive() { return false; }

TL::QB::ObjectRef CopyPersonalMediaPreset(bool /*inSpeechMode*/) { return TL::QB::ObjectRef(); }

}  // namespace SaldorInterface
}  // namespace ox
