/*
 * Walks a category's routes in list order, stopping only at those that the mode and hearing-aid
 * rules and the disallowed port types let through. The constructor and Advance both finish with
 * SkipRefused, so between calls the position is at an allowed route or at the end. The routes are
 * not copied, so the category must outlive the iterator and its list must not change during the
 * walk.
 */
#include "routing/engine/AbstractRouteIterator.h"

#include <algorithm>
#include <utility>

#include "routing/model/RouteUtilities.h"
#include "utilities/StandardUtilities.h"

namespace ox {

AbstractRouteIterator::AbstractRouteIterator(const CategoryInfo& inCategory, uint32_t inCategoryType,
                                             const CategoryMode& inCategoryMode,
                                             std::set<uint32_t> inDisallowedPortTypes,
                                             const HearingAidRouteSettings& inHearingAid)
    : mRoutes(&inCategory.mRoutes),
      mPosition(inCategory.mRoutes.begin()),
      mCategoryType(inCategoryType),
      mCategoryMode(inCategoryMode),
      mDisallowedPortTypes(std::move(inDisallowedPortTypes)),
      mHearingAid(inHearingAid) {
  // The rules read the members initialised above, so the first skip has to wait for the body.
  SkipRefused();
}

const AbstractRoute& AbstractRouteIterator::GetRoute() const {
  OX_PRECONDITION(kLogArea_Utilities, !IsAtEnd());
  return *mPosition;
}

void AbstractRouteIterator::Advance() {
  if (IsAtEnd()) return;
  ++mPosition;
  SkipRefused();
}

bool AbstractRouteIterator::IsPositionAllowed() const {
  // The end counts as allowed: this stops the loop in SkipRefused and keeps the rules from reading
  // past the last route.
  if (IsAtEnd()) return true;
  return IsAbstractRouteAllowed(*mPosition, mCategoryMode, mHearingAid) && PassesPortTypeRule(*mPosition);
}

bool AbstractRouteIterator::PassesPortTypeRule(const AbstractRoute& inRoute) const {
  const auto touchesDisallowed = [this](const AbstractConnection& connection) {
    return mDisallowedPortTypes.count(connection.mSourcePortType) != 0 ||
           mDisallowedPortTypes.count(connection.mDestinationPortType) != 0;
  };
  const AbstractConnectionList& connections = inRoute.mConnections;
  // A standard category refuses any disallowed connection; the others need one clean connection.
  if (mCategoryType == corvail::FourCC("cstd")) {
    // With B disallowed, a route of A to B and C to D is refused here, but passes below because C
    // to D is clean.
    return std::none_of(connections.begin(), connections.end(), touchesDisallowed);
  }
  // A route without connections is refused here, since all_of holds for an empty list, while the
  // standard branch accepts it.
  return !std::all_of(connections.begin(), connections.end(), touchesDisallowed);
}

void AbstractRouteIterator::SkipRefused() {
  while (!IsPositionAllowed()) ++mPosition;
}

bool CategoryHasAllowedRouteForPortType(uint32_t inPortType, const CategoryInfo& inCategory, uint32_t inCategoryType,
                                        const CategoryMode& inCategoryMode,
                                        const std::set<uint32_t>& inDisallowedPortTypes,
                                        const HearingAidRouteSettings& inHearingAid) {
  for (AbstractRouteIterator it(inCategory, inCategoryType, inCategoryMode, inDisallowedPortTypes, inHearingAid);
       !it.IsAtEnd(); it.Advance()) {
    const AbstractConnectionList& connections = it.GetRoute().mConnections;
    const bool uses = std::any_of(connections.begin(), connections.end(), [inPortType](const AbstractConnection& c) {
      return c.mSourcePortType == inPortType || c.mDestinationPortType == inPortType;
    });
    // Outside 'cstd' even a disallowed port type can be found, on a route that another clean
    // connection lets through.
    if (uses) return true;
  }
  return false;
}

}  // namespace ox
