// The records of a product's transducer database: its built-in microphone sub-ports, their data
// sources and polar patterns, and the voice-processing order of its data sources. The settings
// layer builds one per product (DeviceSettingsFactory); the ports are handed it. Built once per
// process on any non-IO thread and only read afterwards; readers keep references, never copies.
#pragma once

#include <cstdint>
#include <vector>

#include "ports/SubPort.h"
#include "utilities/Option.h"

namespace ox {

struct SubPortDescription {
  // Both constructors check the pattern configurations (CheckSubPortPatternConfigs).
  SubPortDescription(uint32_t inID, uint32_t inType, int32_t inClientVisibility, uint32_t inRegion,
                     uint32_t inOrientation, std::vector<PolarPatternConfig> inPatternConfigs);
  SubPortDescription(uint32_t inID, uint32_t inType, int32_t inClientVisibility,
                     std::vector<PolarPatternConfig> inPatternConfigs);

  uint32_t mID;
  uint32_t mType;
  int32_t mClientVisibility;  // 2 and above: not client visible
  Option<uint32_t> mRegion;
  Option<uint32_t> mOrientation;
  std::vector<PolarPatternConfig> mPatternConfigs;
};

// An empty configuration list is a precondition failure; several configurations without a region
// or an orientation are logged, and the description stands.
void CheckSubPortPatternConfigs(const SubPortDescription& inDescription);

struct TransducerDatabase {
  // Duplicate data sources are dropped, the first kept.
  explicit TransducerDatabase(const std::vector<uint32_t>& inOrderedDataSources);

  std::vector<const SubPortDescription*> mBuiltInMicSubPorts;
  const SubPortDescription* mBuiltInMicDefaultSubPort = nullptr;
  std::vector<const SubPortDescription*> mBuiltInMicVPChatSubPorts;
  const SubPortDescription* mBuiltInMicVPChatDefaultSubPort = nullptr;
  std::vector<const SubPortDescription*> mReferenceSubPorts;
  // A data source's voice-processing microphone ID is its index here.
  std::vector<uint32_t> mOrderedDataSources;
  std::vector<uint32_t> mQuillonDataSourcesA;
  std::vector<uint32_t> mQuillonDataSourcesB;
  std::vector<uint32_t> mQuillonAlwaysOnDataSources;
};

// Orders data sources as a database lists them, unlisted ones after all listed ones; with an empty
// order nothing comes first. Holds the database by pointer: it must outlive the comparator.
class DataSourceOrderComparator {
 public:
  explicit DataSourceOrderComparator(const TransducerDatabase& inDatabase) : mDatabase(&inDatabase) {}
  bool operator()(const uint32_t& inFirst, const uint32_t& inSecond) const;

 private:
  const TransducerDatabase* mDatabase;
};

}  // namespace ox
