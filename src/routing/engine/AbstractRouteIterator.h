// The walk over a category's prioritized routes that skips the routes the requested category and
// mode or the request's disallowed port types rule out. Used on the routing engine's thread
// under the Global Routing Mutex; reads only the immutable routing database. No IO thread.
#pragma once

#include <cstdint>
#include <set>

#include "routing/model/RoutingDatabase.h"
#include "objects/RoutingNeighbours.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

class AbstractRouteIterator {
 public:
  // Starts at the first allowed route.
  AbstractRouteIterator(const CategoryInfo& inCategory, uint32_t inCategoryType, const CategoryMode& inCategoryMode,
                        std::set<uint32_t> inDisallowedPortTypes, const HearingAidRouteSettings& inHearingAid);

  bool IsAtEnd() const { return mPosition == mRoutes->end(); }
  // At the end: precondition failure.
  const AbstractRoute& GetRoute() const;
  // One route forward, then on to the next allowed one.
  void Advance();
  // The end, or a route the mode and the port-type rule accept.
  bool IsPositionAllowed() const;

 private:
  bool PassesPortTypeRule(const AbstractRoute& inRoute) const;
  void SkipRefused();

  const PrioritizedRouteList* mRoutes;
  PrioritizedRouteList::const_iterator mPosition;
  uint32_t mCategoryType;
  CategoryMode mCategoryMode;
  std::set<uint32_t> mDisallowedPortTypes;
  HearingAidRouteSettings mHearingAid;
};

// Some allowed route of the category has a connection from or to the port type.
bool CategoryHasAllowedRouteForPortType(uint32_t inPortType, const CategoryInfo& inCategory, uint32_t inCategoryType,
                                        const CategoryMode& inCategoryMode,
                                        const std::set<uint32_t>& inDisallowedPortTypes,
                                        const HearingAidRouteSettings& inHearingAid);

}  // namespace ox
