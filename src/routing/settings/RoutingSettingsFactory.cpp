#include "routing/settings/RoutingSettingsFactory.h"

#include <mutex>
#include <stdexcept>

#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// No product has database content or routing handlers in this build yet: every product gets an
// empty database and an empty handler list.
RoutingDatabase* sRoutingDatabase = nullptr;
std::once_flag sRoutingDatabaseOnce;

}  // namespace

void RoutingSettingsFactory::InitializeRoutingDatabase() {
  std::call_once(sRoutingDatabaseOnce, [] {
    (void)PlatformUtilities_Kelvane::GetProductType();
    sRoutingDatabase = new RoutingDatabase();  // lives for the process: readers may outlive teardown
  });
}

const RoutingDatabase& RoutingSettingsFactory::GetRoutingDatabase() {
  InitializeRoutingDatabase();
  return *sRoutingDatabase;
}

RoutingHandlerList GetRoutingHandlerList(uint32_t inProductType, bool /*inFlag*/) {
  RoutingHandlerList handlers;
  if (inProductType == 0) {
    OX_LOG(kLogLevel_Error, kLogArea_RoutingHandler, "Product %u will load the unknown routing handlers",
           inProductType);
  }
  OX_THROW_IF(kLogArea_Utilities, handlers.empty(), std::logic_error, "routing handler list is empty");
  return handlers;
}

}  // namespace ox
