// The graph configuration's volume table: the factory that each graph volume code leads to,
// which appends volume properties to the chain configuration being built. Only the codes whose
// factories the volume commands provide are here so far.
// Read-only after load; the configuration builder's thread, never an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace ox {

class DSPChainConfig;

struct DSPGraphConfig_Actions {
  using VolumeFactory = void (*)(const char* entryName, DSPChainConfig& config);

  static const std::map<uint32_t, VolumeFactory>& GetVolumeFactories();
  // Calls each code's factory in order; a code without one fails the precondition.
  static void AppendVolumeProperties(const char* entryName, const std::vector<uint32_t>& volumeCodes,
                                     DSPChainConfig& config);
};

}  // namespace ox
