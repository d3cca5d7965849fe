#include "routing/settings/RoutingSettings_Q23.h"

#include "dsp/TuningPListMgr.h"
#include "routing/settings/RoutingModelBuilders.h"

namespace ox {

Q23ConnectionMaps& GetQ23ConnectionMaps() {
  static Q23ConnectionMaps* maps = new Q23ConnectionMaps();  // never freed: routes point into it
  return *maps;
}

Q23Build::Q23Build(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase)
    : mOptions(inOptions), mDatabase(ioDatabase) {}

Q23Build::~Q23Build() = default;

void RoutingSettings_Q23::BuildRoutingDatabase(const RoutingSettingsOptions& inOptions,
                                               RoutingDatabase& outDatabase) {
  Q23Build build(inOptions, outDatabase);
  build.mMaps = &GetQ23ConnectionMaps();
  BuildQ23OutputSide(build);
  BuildQ23InputSide(build);
  BuildQ23PortProperties(build);
  BuildQ23RouteRowsFirst(build);
  BuildQ23RouteRowsMiddle(build);
  BuildQ23RouteRowsLast(build);
  BuildQ23CategoryEntries(build);
}

}  // namespace ox
