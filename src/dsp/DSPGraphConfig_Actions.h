// The actions a graph configuration names: property actions, which read an entry's "Info"
// dictionary and write into the graph's processor property map, and volume-command actions, which
// append volume properties to the chain configuration being built.
// The registries are made on first use and only read afterwards; the routing-database thread,
// never an IO thread. Objects the entries name (dictionaries) travel as retained framework
// objects, never as addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dsp/DSPGraphConfigData.h"
#include "fennick/QBBase.h"
#include "utilities/VariType.h"

namespace ox {

class DSPChainConfig;

struct DSPGraphConfig_Actions {
  // The keys of the FIR record 'chis' that the chain builder reads for the graph's sample-rate
  // interest handler: the microphone index, the configuration file, the property to set.
  static constexpr uint32_t kFIRRecordIndex = corvail::FourCC("vpmi");
  static constexpr uint32_t kFIRRecordPath = corvail::FourCC("path");
  static constexpr uint32_t kFIRRecordProperty = corvail::FourCC("prop");

  using PropertyAction =
      std::function<void(QBDictionaryRef inInfo, const DSPGraphConfigCommonData& inCommonData, VariTypeMap& ioProcessor)>;
  using VolumeCommandAction = std::function<void(const DSPGraphConfigData& inData,
                                                 const DSPGraphConfigCommonData& inCommonData, DSPChainConfig& ioConfig)>;

  // 14 property actions and 6 volume-command actions by code.
  static const std::unordered_map<uint32_t, PropertyAction>& PropertyActions();
  static const std::unordered_map<uint32_t, VolumeCommandAction>& VolumeCommandActions();

  // The graph property entry 'grpr' {"ID": code, "data": bytes}; no bytes give an empty data.
  static void AddGraphProperty(uint32_t inID, const void* inData, size_t inSize, VariTypeMap& ioProcessor);
  // The graph property entry 'grpr' {"ID": code, "cfobject": the object, retained}.
  static void AddGraphObjectProperty(uint32_t inID, QBTypeRef inObject, VariTypeMap& ioProcessor);
  // The bypass entry 'bxpr' {"MRName": box, "ID": 21, "data": 1 or 0}.
  static void AddBypassProperty(const std::string& inBoxName, bool inBypass, VariTypeMap& ioProcessor);

  // The dictionary as indented JSON-like text for the log; std::runtime_error "Error, not a json
  // style QBDictionary" for a value of another kind.
  static std::string DescribeDictionaryAsJSON(QBDictionaryRef inDictionary, size_t inIndent);
};

}  // namespace ox
