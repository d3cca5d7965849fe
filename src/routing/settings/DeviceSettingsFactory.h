// The product's transducer database: its built-in microphone sub-ports, their data sources and
// polar patterns, the defaults and the voice-processing order of its data sources. Built once per
// process on any non-IO thread and only read afterwards; readers keep references, never copies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ports/SubPort.h"
#include "utilities/Option.h"

namespace ox {

struct SubPortDescription {
  // Both constructors run DeviceSettingsFactory::CheckPatternConfigs on the new description.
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

// One data source as its own configuration: pattern 'none', no beam, every mode.
PolarPatternConfig MakeSingleDataSourcePatternConfig(uint32_t inDataSource);

// One sub-port per description, named by its type's localized name; each is logged at the trace
// level of the area.
std::vector<std::shared_ptr<SubPort>> MakeSubPorts(const std::vector<const SubPortDescription*>& inDescriptions,
                                                   int32_t inLogArea);

// Logs each broken invariant of the record; false when there is one.
bool CheckTransducerDatabase(const TransducerDatabase& inDatabase);

// Per-product facts of the built-in microphones, fixed for the process.
struct BuiltInMicrophoneSupport {
  bool codecWindFilterAllowed = false;
  bool codecCarriesBuiltInMics = false;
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

class DeviceSettingsFactory {
 public:
  // An empty configuration list is a precondition failure; several configurations without a
  // region or an orientation are logged, and the description stands.
  static void CheckPatternConfigs(const SubPortDescription& inDescription);
  static DataSourceOrderComparator MakeDataSourceOrderComparator(const TransducerDatabase& inDatabase);
  // Chosen by the product number on the first call; every call checks the record and returns it
  // whatever the outcome. Not owned by the caller. A family builder's throw (the host's device list
  // unreadable) reaches the caller, and the next call chooses and builds again.
  static const TransducerDatabase& GetTransducerDatabase();
  // The voice-processing index of the one data source of an internal microphone ID; a missing,
  // repeated or multi-source ID, or a data source outside the order, throws std::logic_error.
  static uint32_t ResolveInternalMicID(const TransducerDatabase& inDatabase, uint32_t inInternalMicID);
  // By the product number on the first call; a few products are logged as lacking them.
  static const BuiltInMicrophoneSupport& GetBuiltInMicrophones();
  // The facts of one product number.
  static BuiltInMicrophoneSupport MakeBuiltInMicrophoneSupport(uint32_t inProduct);
};

}  // namespace ox
