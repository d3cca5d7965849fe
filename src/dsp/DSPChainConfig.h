// The configuration record of one DSP chain as the graph configuration data makes it: its name,
// chain type, device type and its blocks, each an ordered list of processor configurations whose
// first is the block's master. Built once with the routing database and only read afterwards, on
// any non-IO thread, without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "utilities/VariType.h"

namespace ox {

// One processor configuration of a block: its settings by four-character key, and its property
// list as the text lines that the routing database dump prints.
struct DSPBlockConfig {
  VariTypeMap mSettings;
  std::vector<std::string> mDescription;
};

using DSPBlock = std::vector<const DSPBlockConfig*>;

class DSPChainConfig {
 public:
  std::string mName;
  uint32_t mChainType = corvail::FourCC("dflt");
  uint32_t mDeviceType = 0;
  std::vector<DSPBlock> mBlocks;
};

}  // namespace ox
