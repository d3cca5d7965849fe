// Which data sources of one built-in input device realise the sub-ports of which port type, and
// the activation of sub-ports by selecting the device's data sources and waiting for the switch.
// Threads: the device's (routing code, often under the Global Routing Mutex, which the waits
// lend out). The tables are written only at construction; the synchronizers guard their waits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "physical/HALPropertySynchronizer.h"

namespace ox {

struct TransducerDatabase;

struct SubPortPolicyConfiguration {
  std::map<uint32_t, std::vector<uint32_t>> mPortTypeToDataSources;
  std::map<uint32_t, std::vector<uint32_t>> mDataSourceToPortTypes;
  // The product's transducer database, whose order sorts the built-in microphone's data sources;
  // asked only when the device offers some. Unset, they stay in the device's order.
  std::function<const TransducerDatabase&()> mTransducerDatabase;

  // Once per data source.
  void AddDataSourceForPortType(uint32_t inPortType, uint32_t inDataSource);
  void AddPortTypeForDataSource(uint32_t inDataSource, uint32_t inPortType);
};

class SubPortPolicy {
 public:
  // "Precondition failure." for device 0 or an empty table; std::runtime_error when the device
  // has no input stream.
  SubPortPolicy(CorvailObjectID inDeviceID, const SubPortPolicyConfiguration& inConfiguration);
  virtual ~SubPortPolicy();
  SubPortPolicy(const SubPortPolicy&) = delete;
  SubPortPolicy& operator=(const SubPortPolicy&) = delete;

  // The configured list; std::logic_error "Unsupported port type: %s." for another type.
  std::vector<uint32_t> GetDataSourcesForPortType(uint32_t inPortType) const;
  // Whether the device offered it for some port type at construction.
  bool IsDataSourceSupported(uint32_t inDataSource) const;
  // Selects the data sources (nothing when they already are, in that order) and waits for the
  // device; a refused or unconfirmed selection throws VLException with its status. A change of
  // count also waits (log only) for the input stream's channel count.
  void SetSubPortsActive(const std::vector<uint32_t>& inDataSources, bool inIsInput);

  const std::map<uint32_t, std::vector<uint32_t>>& GetAvailableDataSources() const { return mAvailableDataSources; }

 private:
  static std::map<uint32_t, std::vector<uint32_t>> GetAvailableDataSources(
      CorvailObjectID inDeviceID, const SubPortPolicyConfiguration& inConfiguration);
  static CorvailObjectID GetFirstInputStream(CorvailObjectID inDeviceID);
  static void CheckInvariant(CorvailObjectID inDeviceID);

  std::map<uint32_t, std::vector<uint32_t>> mPortTypeToDataSources;
  CorvailObjectID mDeviceID;
  std::map<uint32_t, std::vector<uint32_t>> mAvailableDataSources;
  std::unique_ptr<HALPropertySynchronizer> mDataSourceSynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mStreamFormatSynchronizer;
};

}  // namespace ox
