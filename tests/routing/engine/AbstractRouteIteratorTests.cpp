// The walk over a category's prioritized routes and the port-type question built on it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "../RoutingFakes.h"
#include "corvail/FourCC.h"
#include "routing/engine/AbstractRouteIterator.h"
#include "routing/model/ConnectionPropertiesMap.h"

namespace {

using corvail::FourCC;
using ox::AbstractRoute;
using ox::CategoryInfo;

// Checks which of a category's routes the iterator stops at, given a category type, a mode and a
// set of refused port types. Helpers build routes from source and destination pairs and wrap them
// in a category. Another walks the iterator to its end and returns the positions visited, so each
// expectation reads as a list of indices. The last checks ask the same question for one port type
// through CategoryHasAllowedRouteForPortType.
const uint32_t kAP = ox::kOrvexPortTypeAP;

AbstractRoute Route(const std::vector<std::pair<uint32_t, uint32_t>>& connections) {
  AbstractRoute route;
  for (const auto& [source, destination] : connections) {
    // Each connection carries the shared empty properties, and the route's mode filter keeps its
    // default, so refusals come from port types unless a test sets a filter.
    route.mConnections.emplace_back(source, destination, false, ox::kEmptyConnectionPropertiesMap());
  }
  return route;
}

CategoryInfo Category(uint32_t type, const ox::PrioritizedRouteList& routes) {
  return CategoryInfo(routes, type, 0, 0, 0, 0, 0, 0);
}

// The positions of the routes the walk visits.
std::vector<size_t> Visited(const CategoryInfo& category, const std::set<uint32_t>& disallowed,
                            uint32_t mode = FourCC("imdf")) {
  std::vector<size_t> visited;
  // The iterator is already on its first allowed route after construction, or at the end, so the
  // loop tests before it advances.
  for (ox::AbstractRouteIterator it(category, category.mType, ox::CategoryMode{FourCC("csav"), mode, {}}, disallowed, {});
       !it.IsAtEnd(); it.Advance()) {
    EXPECT_TRUE(it.IsPositionAllowed());
    // The index comes from the distance between addresses, which works because GetRoute returns a
    // reference to the element inside the category, not to a copy.
    visited.push_back(static_cast<size_t>(&it.GetRoute() - category.mRoutes.data()));
  }
  return visited;
}

TEST(AbstractRouteIteratorTest, StandardCategoriesRefuseAnyDisallowedConnectionOthersNeedOneCleanOne) {
  const ox::PrioritizedRouteList routes{
      Route({{kAP, FourCC("pspk")}}),                               // 0
      Route({{kAP, FourCC("phpw")}, {FourCC("pmbi"), kAP}}),        // 1: one clean, one disallowed
      Route({}),                                                    // 2: no connections
      Route({{kAP, FourCC("pspk")}, {FourCC("pmbi"), kAP}}),        // 3: all disallowed
  };
  const std::set<uint32_t> disallowed{FourCC("pspk"), FourCC("pmbi")};
  const CategoryInfo standard = Category(FourCC("cstd"), routes);
  const CategoryInfo broadcast = Category(FourCC("cbrd"), routes);
  // A standard category drops a route for one refused connection, so 0, 1 and 3 go. Route 2 has
  // nothing to refuse and stays.
  EXPECT_EQ(Visited(standard, disallowed), (std::vector<size_t>{2}));
  // This type needs at least one clean connection. Route 1 has one in 'phpw'; route 2 has none at
  // all, and so it is missing even when nothing is refused.
  EXPECT_EQ(Visited(broadcast, disallowed), (std::vector<size_t>{1}));
  EXPECT_EQ(Visited(broadcast, {}), (std::vector<size_t>{0, 1, 3}));

  // With no allowed route the iterator is at its end from the start, and asking for a route there
  // throws instead of returning a reference.
  const CategoryInfo allDisallowed = Category(FourCC("cstd"), {routes[0], routes[3]});
  const ox::AbstractRouteIterator atEnd(allDisallowed, FourCC("cstd"), ox::CategoryMode{FourCC("csav"), FourCC("imdf"), {}},
                                        disallowed, {});
  EXPECT_TRUE(atEnd.IsAtEnd());
  EXPECT_THROW((void)atEnd.GetRoute(), std::logic_error);
}

TEST(AbstractRouteIteratorTest, RoutesOfOtherModesAreSkippedWhateverTheirPortTypes) {
  AbstractRoute voiceOnly = Route({{kAP, FourCC("prec")}});
  // Makes the route valid for the 'vpvo' mode alone. The second route has no filter and so appears
  // in both modes: {1} for 'imdf', {0, 1} for 'vpvo'.
  voiceOnly.mModes.mKind = ox::kFourCCFilterKind_Require;
  voiceOnly.mModes.mValues = {FourCC("vpvo")};
  const CategoryInfo category = Category(FourCC("cstd"), {voiceOnly, Route({{kAP, FourCC("pspk")}})});
  EXPECT_EQ(Visited(category, {}), (std::vector<size_t>{1}));
  EXPECT_EQ(Visited(category, {}, FourCC("vpvo")), (std::vector<size_t>{0, 1}));

  const ox::CategoryMode imdf{FourCC("csav"), FourCC("imdf"), {}};
  EXPECT_TRUE(ox::CategoryHasAllowedRouteForPortType(FourCC("pspk"), category, FourCC("cstd"), imdf, {}, {}));
  // 'prec' occurs in the category, but just in the route that requires the other mode, so the
  // answer is no. In the next check 'pspk' fails for another reason: the port type itself is
  // refused.
  EXPECT_FALSE(ox::CategoryHasAllowedRouteForPortType(FourCC("prec"), category, FourCC("cstd"), imdf, {}, {}));
  EXPECT_FALSE(ox::CategoryHasAllowedRouteForPortType(FourCC("pspk"), category, FourCC("cstd"), imdf, {FourCC("pspk")}, {}));
}

}  // namespace
