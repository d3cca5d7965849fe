/*
 * Swaps one category code and passes all others through unchanged; the route form edits its
 * argument in place.
 */
#include "objects/RouteConfiguration.h"

#include "corvail/FourCC.h"

namespace ox {

uint32_t ReportedCategory(uint32_t inCategory) {
  return inCategory == corvail::FourCC("cspr") ? corvail::FourCC("cpar") : inCategory;
}

void ReportSpeechRecognitionAsPlayAndRecord(RouteConfiguration& ioRoute) {
  ioRoute.mCategoryMode.mCategory = ReportedCategory(ioRoute.mCategoryMode.mCategory);
}

}  // namespace ox
