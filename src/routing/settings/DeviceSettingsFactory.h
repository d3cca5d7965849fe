// The product's transducer database: its built-in microphone sub-ports, their data sources and
// polar patterns, the defaults and the voice-processing order of its data sources. Built once per
// process on any non-IO thread and only read afterwards; readers keep references, never copies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ports/SubPort.h"
#include "ports/TransducerDatabase.h"

namespace ox {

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

class DeviceSettingsFactory {
 public:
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
