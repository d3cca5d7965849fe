/*
 * Holds the choices a sub-port offers and picks one of them for a polar pattern.
 * SelectConfiguration is the central step: the beam direction and the internal ID are both read
 * from the configuration it returns. It relies on the constructor's check that a sub-port has at
 * least one configuration.
 */
#include "ports/SubPort.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "objects/Localization.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

// The form for a source without pattern choice: the beam -1 makes GetBeamDirection return an empty
// option.
PolarPatternConfig::PolarPatternConfig(uint32_t inDataSourceID, std::vector<uint32_t> inDataSources)
    : PolarPatternConfig(inDataSourceID, std::move(inDataSources), corvail::FourCC("none"), -1, {}) {}

PolarPatternConfig::PolarPatternConfig(uint32_t inDataSourceID, std::vector<uint32_t> inDataSources, uint32_t inPolarPattern,
                             int32_t inBeamDirection, std::vector<uint32_t> inExcludedModes)
    : mDataSourceID(inDataSourceID),
      mDataSources(std::move(inDataSources)),
      mPolarPattern(inPolarPattern),
      mBeamDirection(inBeamDirection),
      mExcludedModes(std::move(inExcludedModes)) {}

SubPort::SubPort(uint32_t inID, uint32_t inType, uint32_t inScope, Option<uint32_t> inRegion,
                 Option<uint32_t> inOrientation, std::vector<PolarPatternConfig> inConfigs, VLQBString inName)
    : mID(inID),
      mType(inType),
      mScope(inScope),
      mRegion(std::move(inRegion)),
      mOrientation(std::move(inOrientation)),
      mConfigs(std::move(inConfigs)),
      mName(std::move(inName)) {
  // Tests the member, since the parameter has already been moved from. SelectConfiguration calls
  // front() without a check of its own and depends on this.
  OX_PRECONDITION(kLogArea_Utilities, !mConfigs.empty());
  // Region and orientation matter once there are patterns to choose between; a missing one is
  // logged, but the sub-port is still built.
  if (mConfigs.size() < 2) return;
  if (!mRegion) OX_LOG_ERROR(kLogArea_Port, "No valid region, but multiple pattern configs specified.");
  if (!mOrientation) OX_LOG_ERROR(kLogArea_Port, "No valid orientation, but multiple pattern configs specified.");
}

std::vector<std::shared_ptr<SubPort>> SubPort::CreateGenericSubPorts(const std::vector<uint32_t>& inDataSourceIDs) {
  std::vector<std::shared_ptr<SubPort>> subPorts;
  subPorts.reserve(inDataSourceIDs.size());
  for (const uint32_t id : inDataSourceIDs) {
    // The ID serves as sub-port ID, configuration ID and sole data source, so
    // GetSubPortIDForPolarPattern gives back the ID that went in. A repeated ID in the input
    // yields a second, separate sub-port.
    subPorts.push_back(std::make_shared<SubPort>(id, corvail::FourCC("gnrc"), 0, Option<uint32_t>(),
                                                 Option<uint32_t>(),
                                                 std::vector<PolarPatternConfig>{PolarPatternConfig(id, {id})},
                                                 Localization::CopyLocalizedString(corvail::FourCC("gnrc"))));
  }
  return subPorts;
}

std::string SubPort::GetDescription(const SubPort& inSubPort) {
  return "[ ID: " + FourCCToString(inSubPort.mID) + "; name: " + QBStringToStdString(inSubPort.mName.Get()) +
         "; type: " + FourCCToString(inSubPort.mType) + "; ]";
}

// The result refers into the sub-port's own list, so it must not outlive the sub-port. If two
// configurations share a pattern, the first one wins.
const PolarPatternConfig& SubPort::FindConfigurationForPolarPattern(const SubPort& inSubPort, uint32_t inPolarPattern) {
  const auto found = std::find_if(inSubPort.mConfigs.begin(), inSubPort.mConfigs.end(),
                                  [inPolarPattern](const PolarPatternConfig& c) { return c.mPolarPattern == inPolarPattern; });
  OX_THROW_IF(kLogArea_Utilities, found == inSubPort.mConfigs.end(), std::runtime_error,
              "Could not match polar pattern: %s for SubPort %s", FourCCToString(inPolarPattern).c_str(),
              GetDescription(inSubPort).c_str());
  return *found;
}

// A requested pattern must exist, or the lookup throws; there is no fallback to a default. Without
// a request, 'omni' is preferred wherever it stands: in a list of 'none' then 'omni' the second is
// returned, and without an 'omni' the first.
const PolarPatternConfig& SubPort::SelectConfiguration(const SubPort& inSubPort, const Option<uint32_t>& inPolarPattern) {
  if (inPolarPattern) return FindConfigurationForPolarPattern(inSubPort, inPolarPattern.Value());
  const std::vector<PolarPatternConfig>& configs = inSubPort.mConfigs;
  if (configs.size() >= 2) {
    const auto omni = std::find_if(configs.begin(), configs.end(),
                                   [](const PolarPatternConfig& c) { return c.mPolarPattern == corvail::FourCC("omni"); });
    if (omni != configs.end()) return *omni;
  }
  return configs.front();
}

// The stored -1 means no direction, while 0 and 1 become 0.0 and 1.0. A pattern the sub-port lacks
// throws from SelectConfiguration before the switch is reached.
Option<float> SubPort::GetBeamDirection(const SubPort& inSubPort, const Option<uint32_t>& inPolarPattern) {
  switch (SelectConfiguration(inSubPort, inPolarPattern).mBeamDirection) {
    case -1: return {};
    case 0: return Option<float>(0.0f);
    case 1: return Option<float>(1.0f);
    default:
      OX_ASSERT(kLogArea_Utilities, false, "Unexpected case in switch");
      return {};
  }
}

uint32_t GetSubPortIDForPolarPattern(const SubPort& inSubPort, const Option<uint32_t>& inPolarPattern) {
  return SubPort::SelectConfiguration(inSubPort, inPolarPattern).mDataSourceID;
}

bool SubPortHasDataSources(const std::vector<PolarPatternConfig>& inConfigs, uint32_t inDataSourceID) {
  const auto found = std::find_if(inConfigs.begin(), inConfigs.end(),
                                  [inDataSourceID](const PolarPatternConfig& c) { return c.mDataSourceID == inDataSourceID; });
  // The end test guards the dereference. The first configuration with the ID decides: if its
  // source list is empty the answer is false, and later entries with the same ID are not
  // consulted.
  return found != inConfigs.end() && !found->mDataSources.empty();
}

}  // namespace ox
