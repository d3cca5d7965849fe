// The glue to the personal audio settings service. Stateless; any non-IO thread.
#pragma once

namespace ox {
namespace SaldorInterface {

// Personal media enabled with accommodation-type bit 2 set; false while the personal audio
// settings service is not available, as on every platform this plug-in runs on today.
bool IsPersonalMediaAccommodationActive();

}  // namespace SaldorInterface
}  // namespace ox
