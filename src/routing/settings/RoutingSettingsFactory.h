// The product's routing database, chosen by the product number. InitializeRoutingDatabase builds
// the process-wide database once (concurrent callers wait for that build). Any non-IO thread.
// The product's routing handlers are listed beside them (routing/handlers/RoutingHandlerLists.h).
#pragma once

#include <cstdint>
#include <memory>

#include "routing/model/RoutingDatabase.h"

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
};

}  // namespace ox
