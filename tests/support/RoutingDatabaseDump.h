// A whole routing database and the product's handler list as text lines, stable across runs and
// builds: no addresses, every unordered container in sorted order, floats at full precision.
// Shared records (connection-properties maps, alternate lists, sub-port groups, chains) are named
// by a hash of their own text and listed once after the categories, so that a row's line changes
// when the row points at another record and a record's block changes when the record does.
// Paths below tuningRoot print from "<tunings>". Test code only: one thread at a time, on a
// database that is no longer written.
#pragma once

#include <string>
#include <vector>

#include "routing/model/RoutingDatabase.h"
#include "routing/handlers/RoutingHandlerDispatcher.h"

namespace ox {

class DSPChainConfig;

std::vector<std::string> DumpRoutingDatabase(const RoutingDatabase& database, const RoutingHandlerList& handlers,
                                             const std::string& tuningRoot);

// Every chain record the database's routes name, once each, in no particular order.
std::vector<const DSPChainConfig*> ChainsOfRoutingDatabase(const RoutingDatabase& database);

}  // namespace ox
