#include "routing/RouteProcessingInfo.h"

namespace ox {

const char* ReconfigurationContextToString(uint32_t inContext) {
  switch (inContext) {
    case kReconfigurationContext_Deactivate:
      return "Deactivate";
    case kReconfigurationContext_Create:
      return "Create";
    case kReconfigurationContext_Change:
      return "Change";
    case kReconfigurationContext_HideReveal:
      return "Hide / Reveal";
    case kReconfigurationContext_Persist:
      return "Persist";
    default:
      return "????";
  }
}

}  // namespace ox
