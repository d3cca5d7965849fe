// The power-management service's agent, in process: which power clients it manages on this
// device, and the time-scale keys of its budget dictionaries. Any thread; the supported set is
// read from the environment once ("ORVEX_YALVEK_CLIENTS": client numbers separated by commas)
// unless a test set it first, and a mutex guards it.
#pragma once

#include <cstdint>
#include <set>

#include "fennick/QBBase.h"

extern "C" {
// Immortal constant strings.
extern const QBStringRef kYalvekPowerTimeScaleInstantaneous;
extern const QBStringRef kYalvekPowerTimeScale100ms;
extern const QBStringRef kYalvekPowerTimeScale1s;
extern const QBStringRef kYalvekPowerTimeScaleThermal;

// Whether the service manages the client (5 speaker, 6 haptics).
bool YalvekAgentIsYalvekSupportedForClient(uint32_t inClient);
}

namespace services {

// Replaces the managed clients (tests; the environment is not read afterwards).
void SetYalvekSupportedClients(std::set<uint32_t> inClients);

}  // namespace services
