// The product's routing database and routing handler list, chosen by the product number.
// InitializeRoutingDatabase builds the process-wide database once (concurrent callers wait for
// that build); the handler list is made for its caller. Any non-IO thread.
#pragma once

#include <cstdint>

#include "routing/RoutingDatabase.h"
#include "routing/RoutingHandlerDispatcher.h"

namespace ox {

class RoutingSettingsFactory {
 public:
  // Builds the database on the first call; later calls return once it is built.
  static void InitializeRoutingDatabase();
  // The database; builds it first when needed.
  static const RoutingDatabase& GetRoutingDatabase();
};

// The ordered routing handlers of the product. An unknown product logs "Product %u will load
// the unknown routing handlers"; no handler at all throws std::logic_error "routing handler list
// is empty".
RoutingHandlerList GetRoutingHandlerList(uint32_t inProductType, bool inFlag);

}  // namespace ox
