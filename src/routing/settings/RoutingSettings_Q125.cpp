#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

// The R47 builder's twin: the same phases, each told by the family flag where Q125 differs.
void RoutingSettings_Q125::BuildRoutingDatabase(const RoutingSettingsOptions& inOptions,
                                                RoutingDatabase& outDatabase) {
  R47Build build(inOptions, outDatabase, true);
  RunR47Build(build);
}

}  // namespace ox
