#include "services/SaldorInterface.h"

namespace ox {
namespace SaldorInterface {

// No stand-in offers the personal audio settings service, so its settings are never available.
bool IsPersonalMediaAccommodationActive() { return false; }

}  // namespace SaldorInterface
}  // namespace ox
