#include "routing/settings/RoutingSettings_R46.h"

#include "routing/settings/RoutingModelBuilders.h"

namespace ox {

R46Build::R46Build(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase)
    : FamilyBuild(inOptions, ioDatabase) {}

R46Build::~R46Build() = default;

void BeginR46Build(R46Build&) {}

void RoutingSettings_R46::BuildRoutingDatabase(const RoutingSettingsOptions& inOptions,
                                               RoutingDatabase& outDatabase) {
  R46Build build(inOptions, outDatabase);
  BeginR46Build(build);
  BuildR46OutputChains(build);
  BuildR46InputChains(build);
  BuildR46SubPortGroups(build);
  BuildR46ConnectionProperties(build);
  BuildR46RouteListsFirst(build);
  BuildR46PlayAndRecord(build);
  BuildR46CategoryEntries(build);
  BuildR46VolumeSettings(build);
}

}  // namespace ox
