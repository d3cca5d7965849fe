// The product's side of the chain configuration records (dsp/DSPChainConfig.h): the set of headset
// chains the chain settings build, and the modes whose routes run voice processing. Built once
// with the routing database and only read afterwards, on any non-IO thread, without a lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>

#include "dsp/DSPChainConfig.h"

namespace ox {

// The headset chains, one per headset kind and mode.
struct DSPChainConfigSet {
  static constexpr size_t kCount = 28;
  std::array<DSPChainConfig, kCount> mConfigs;
};

// The modes whose routes run voice processing.
std::set<uint32_t> GetVoiceProcessingModes();

}  // namespace ox
