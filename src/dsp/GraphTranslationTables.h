// The codes under which a DSP graph offers the parameters and properties of the units it hosts,
// and the switch that sends the speaker protection's own codes to the graph the host runs on the
// speaker device. The tables are built before main and only read afterwards, on any thread but
// IO threads; the switch is asked afresh at every call.
#pragma once

#include <cstdint>

#include <boost/optional.hpp>

namespace ox {

// A unit's (sub-type, parameter ID) as a graph parameter: the ID itself for the graph's own type
// 'dspg', the table's code for a listed pair, none otherwise.
boost::optional<uint32_t> TranslateToDSPGraphParameter(uint32_t inProcessorType, uint32_t inParameterID);
// The same for properties.
boost::optional<uint32_t> TranslateToDSPGraphProperty(uint32_t inProcessorType, uint32_t inPropertyID);

// Whether speaker protection runs in the host's graph: the speaker ducking answer, else the
// feature flag "spp_hal_graph" of "Orvex".
bool IsHALSpeakerProtectionGraphEnabled();
// The graph properties the host's protection graph answers ('spts', 'ylvk', 'spby', 'sppe'),
// while the switch is on.
bool IsHALGraphProperty(uint32_t inPropertyID);

}  // namespace ox
