// Readers of a DSP chain's configuration as the routing side hands it over: the chain's first
// configuration map, the DSP property map inside it, the framework objects stored under
// four-character keys and the speaker calibration dictionary anywhere in such a tree.
// Any thread except IO threads (generators run, objects are retained); no state but the shared
// empty property map.
#pragma once

#include <cstdint>

#include "dsp/DSPChainConfig.h"
#include "utilities/TuningFiles.h"
#include "utilities/TolvaneQB.h"
#include "utilities/VariType.h"

namespace DSPChainUtilities {

// The first map of the first block: "Precondition failure." when there is none.
const ox::VariTypeMap& GetFirstChainConfiguration(const ox::DSPBlockList& inBlocks);
// 'dprp' of the first map; without one the same shared empty map every time; "Precondition
// failure." when it is not a map.
const ox::VariTypeMap& GetDSPPropertyMap(const ox::DSPBlockList& inBlocks);
// The graph file's path under 'dspg' (std::bad_cast when it is not a string), or empty.
TL::QB::StringRef CopyDSPGraph(const ox::VariTypeMap& inMap);
// The dictionary under the key, a generator's map searched again for it; std::bad_cast for any
// other kind of value; empty when the key is missing.
TL::QB::DictionaryRef CopyObjectForKey(const ox::VariTypeMap& inMap, uint32_t inKey);
// Depth first through maps (their entry under the key) and lists (of maps) to the dictionary
// whose "ID" is 'spts'; empty when there is none.
TL::QB::DictionaryRef FindTaggedDictionary(const ox::VariType& inValue, uint32_t inKey);

}  // namespace DSPChainUtilities
