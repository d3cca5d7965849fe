// Route-level decisions the routing engine asks while it walks a category's prioritized routes.
// Runs on the engine's thread under the Global Routing Mutex; reads only immutable records and the
// settings manager's two hearing-aid values; no locks of its own, never on an IO thread.
#pragma once

#include <cstdint>

#include "routing/RoutingTypes.h"
#include "utilities/StandardUtilities.h"

namespace ox {

// The modes filter, then, for calls, 'csav' and 'cnsp' through Bluetooth LE port types, the
// hearing-aid route setting filter.
bool IsAbstractRouteAllowed(const AbstractRoute& route, const CategoryMode& categoryMode);

struct RouteUtilities {
  // The route at the range's current position; a range at its end is a precondition failure.
  template <class Range>
  static const AbstractRoute& GetFront(const Range& range) {
    OX_PRECONDITION(kLogArea_Utilities, range.begin() != range.end());
    return *range.begin();
  }
};

}  // namespace ox
