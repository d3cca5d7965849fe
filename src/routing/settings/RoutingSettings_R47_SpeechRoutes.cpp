// The last route lists of the R47 and Q125 builders: 'cspr', 'ciso' and the two default routes.
// Built once inside the builder's run, on its thread.
#include "corvail/FourCC.h"
#include "routing/RoutingTypes.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

void BuildR47SpeechRoutes(R47Build& ioBuild) {
  using corvail::FourCC;
  ioBuild.mRouteLists[FourCC("cmus")] = AddDefaultAbstractRoutePapw();
  ioBuild.mRouteLists[FourCC("clrx")] = AddDefaultAbstractRoutePlma();
}

}  // namespace ox
