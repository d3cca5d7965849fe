// The selectable variants of a port: a sub-port has a client-visible ID and one or more pattern
// configurations, each with the internal ID that routing activates and the data sources behind
// it. Immutable once built and shared by reference; any non-IO thread reads them, no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utilities/Option.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

struct PolarPatternConfig {
  // Polar pattern 'none', no beam, available in every mode.
  PolarPatternConfig(uint32_t inDataSourceID, std::vector<uint32_t> inDataSources);
  PolarPatternConfig(uint32_t inDataSourceID, std::vector<uint32_t> inDataSources, uint32_t inPolarPattern,
                     int32_t inBeamDirection, std::vector<uint32_t> inExcludedModes);

  uint32_t mDataSourceID;
  std::vector<uint32_t> mDataSources;
  uint32_t mPolarPattern;
  int32_t mBeamDirection;                // -1 none, 0 or 1
  std::vector<uint32_t> mExcludedModes;  // empty: always available
};

class SubPort {
 public:
  // Scope 0 is listed to clients, 1 kept apart, 2 and above has no client scope. An empty
  // configuration list is a precondition failure; several configurations without a region or
  // an orientation are logged.
  SubPort(uint32_t inID, uint32_t inType, uint32_t inScope, Option<uint32_t> inRegion, Option<uint32_t> inOrientation,
          std::vector<PolarPatternConfig> inConfigs, VLQBString inName);

  // One 'gnrc' sub-port per data source, in order, named by the localized 'gnrc' text.
  static std::vector<std::shared_ptr<SubPort>> CreateGenericSubPorts(const std::vector<uint32_t>& inDataSourceIDs);
  // "[ ID: ...; name: ...; type: ...; ]"
  static std::string GetDescription(const SubPort& inSubPort);
  // The first configuration with the pattern; std::runtime_error when there is none.
  static const PolarPatternConfig& FindConfigurationForPolarPattern(const SubPort& inSubPort, uint32_t inPolarPattern);
  // With a pattern, the one for it; without, the first 'omni' one among several, else the first.
  static const PolarPatternConfig& SelectConfiguration(const SubPort& inSubPort,
                                                       const Option<uint32_t>& inPolarPattern);
  // The selected configuration's beam: -1 none, 0 → 0.0, 1 → 1.0.
  static Option<float> GetBeamDirection(const SubPort& inSubPort, const Option<uint32_t>& inPolarPattern);

  uint32_t GetID() const { return mID; }
  uint32_t GetType() const { return mType; }
  uint32_t GetScope() const { return mScope; }
  const Option<uint32_t>& GetRegion() const { return mRegion; }
  const Option<uint32_t>& GetOrientation() const { return mOrientation; }
  const std::vector<PolarPatternConfig>& GetConfigs() const { return mConfigs; }
  const VLQBString& GetName() const { return mName; }

 private:
  uint32_t mID;
  uint32_t mType;
  uint32_t mScope;
  Option<uint32_t> mRegion;
  Option<uint32_t> mOrientation;
  std::vector<PolarPatternConfig> mConfigs;
  VLQBString mName;
};

// The internal ID of the configuration SelectConfiguration picks.
uint32_t GetSubPortIDForPolarPattern(const SubPort& inSubPort, const Option<uint32_t>& inPolarPattern);
// Whether the first configuration with the internal ID has data sources; false when none has it.
bool SubPortHasDataSources(const std::vector<PolarPatternConfig>& inConfigs, uint32_t inDataSourceID);

}  // namespace ox
