// The connection property maps that every product builder shares, built once per process.
// Called by the product builders inside the routing database's one-time initialisation; the
// one-time guards make a first call from two threads safe. Never on an IO thread.
#pragma once

#include <array>

#include "routing/model/ConnectionPropertiesMap.h"

namespace ox {

// In order: alert output, speech input, speaker with its late-night variants, speech output,
// chat input, chat output, output with the third chain, speech output with one channel.
using SharedDefaultPortConfigurations = std::array<const ConnectionPropertiesMap*, 8>;

// Built on the first call from these four configurations (kept alive by the caller); later
// calls answer the same maps and ignore their arguments.
SharedDefaultPortConfigurations AddSharedDefaultPortConfigurations(const DSPChainConfig& config1,
                                                                   const DSPChainConfig& config2,
                                                                   const DSPChainConfig& config3,
                                                                   const DSPChainConfig& config4);

}  // namespace ox
