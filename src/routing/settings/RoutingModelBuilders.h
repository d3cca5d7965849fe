// The model builders of the product families: each fills a fresh routing database from a filled
// options record. Run only inside the routing database's one-time build.
#pragma once

#include "routing/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

// Q23's builder lives in RoutingSettings_Q23. The other families' tables are not built yet: each
// of their builders reads nothing and leaves the database empty.
struct RoutingSettings_Q23 {
  static void BuildRoutingDatabase(const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase);
};
struct RoutingSettings_R46 {
  static void BuildRoutingDatabase(const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase);
};
struct RoutingSettings_R47 {
  static void BuildRoutingDatabase(const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase);
};
struct RoutingSettings_Q125 {
  static void BuildRoutingDatabase(const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase);
};

// What an unknown product gets: plain playback, record and play-and-record; dumped to the log.
void BuildFallbackRoutingDatabase(RoutingDatabase& outDatabase);

}  // namespace ox
