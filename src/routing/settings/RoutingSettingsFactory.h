// The product's routing database and routing handler list, chosen by the product number.
// InitializeRoutingDatabase builds the process-wide database once (concurrent callers wait for
// that build); the handler list is made for its caller. Any non-IO thread.
#pragma once

#include <cstdint>
#include <memory>

#include "routing/model/RoutingDatabase.h"
#include "routing/handlers/RoutingHandlerDispatcher.h"

namespace ox {

enum class RoutingModelFamily : uint8_t { kNone, kQ23, kR46, kR47, kQ125 };

// How a known product builds its database: the product whose model code the options record
// carries (0: none) and the family builder.
struct RoutingDatabaseDispatchRow {
  uint32_t mModelCodeProduct;
  RoutingModelFamily mFamily;
};

class RoutingSettingsFactory {
 public:
  // Builds the database on the first call; later calls return once it is built. A build that
  // throws publishes nothing and the next call builds again.
  static void InitializeRoutingDatabase();
  // The database; builds it first when needed.
  static const RoutingDatabase& GetRoutingDatabase();
  // A new database for the product; an unknown product logs two error lines and gets the
  // fallback database.
  static std::unique_ptr<RoutingDatabase> BuildRoutingDatabaseForProduct(uint32_t inProduct);
  // The product's row; null for a product without a database of its own.
  static const RoutingDatabaseDispatchRow* FindRoutingDatabaseDispatchRow(uint32_t inProduct);
  // A dispatcher over the product's ordered routing handlers; an unknown product logs two lines
  // and gets the three generic handlers.
  static std::unique_ptr<RoutingHandlerDispatcher> CreateRoutingHandlerDispatcher(uint32_t inProduct);
};

// The handler lists shared by product families.
void BuildRoutingHandlerList_Splitters(RoutingHandlerList& ioList);
void BuildRoutingHandlerList_SplittersBroadcastFlagged(RoutingHandlerList& ioList);
RoutingHandlerList CreateRoutingHandlers_P6();  // reads the speaker policy
RoutingHandlerList CreateRoutingHandlers_P39();
RoutingHandlerList CreateRoutingHandlers_P44();
RoutingHandlerList CreateRoutingHandlers_P60();
RoutingHandlerList CreateRoutingHandlers_P110();

}  // namespace ox
