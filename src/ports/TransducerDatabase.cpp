/*
 * Builds and checks sub-port descriptions and ranks data sources by the order a database lists
 * them in.
 */
#include "ports/TransducerDatabase.h"

#include <algorithm>
#include <utility>

#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

SubPortDescription::SubPortDescription(uint32_t inID, uint32_t inType, int32_t inClientVisibility, uint32_t inRegion,
                                       uint32_t inOrientation, std::vector<PolarPatternConfig> inPatternConfigs)
    : mID(inID),
      mType(inType),
      mClientVisibility(inClientVisibility),
      mRegion(inRegion),
      mOrientation(inOrientation),
      mPatternConfigs(std::move(inPatternConfigs)) {
  CheckSubPortPatternConfigs(*this);
}

// Region and orientation stay unset, so passing two or more configurations here logs both errors
// below.
SubPortDescription::SubPortDescription(uint32_t inID, uint32_t inType, int32_t inClientVisibility,
                                       std::vector<PolarPatternConfig> inPatternConfigs)
    : mID(inID), mType(inType), mClientVisibility(inClientVisibility), mPatternConfigs(std::move(inPatternConfigs)) {
  CheckSubPortPatternConfigs(*this);
}

void CheckSubPortPatternConfigs(const SubPortDescription& inDescription) {
  OX_PRECONDITION(kLogArea_Utilities, !inDescription.mPatternConfigs.empty());
  if (inDescription.mPatternConfigs.size() < 2) return;
  if (!inDescription.mRegion) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "No valid region, but multiple pattern configs specified.");
  }
  if (!inDescription.mOrientation) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "No valid orientation, but multiple pattern configs specified.");
  }
}

TransducerDatabase::TransducerDatabase(const std::vector<uint32_t>& inOrderedDataSources)
    : mOrderedDataSources(MakeUniqueUInt32Vector(inOrderedDataSources.data(), inOrderedDataSources.size())) {}

// Compares positions, found by linear search: with the order A, B, C, B is at 1 and C at 2, so B
// comes first. An unlisted source yields end(), which is past each listed one; two unlisted ones
// both yield end(), so neither is less and they count as equivalent, as a sort requires.
bool DataSourceOrderComparator::operator()(const uint32_t& inFirst, const uint32_t& inSecond) const {
  const std::vector<uint32_t>& order = mDatabase->mOrderedDataSources;
  return std::find(order.begin(), order.end(), inFirst) < std::find(order.begin(), order.end(), inSecond);
}

}  // namespace ox
