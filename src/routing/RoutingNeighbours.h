// What the routing records ask of neighbouring subsystems: the ports, the DSP chain
// configurations, the system settings manager and the per-product device settings. Each owning
// subsystem defines these functions beside its class; the routing model only declares them.
// Called on the routing engine's thread under the Global Routing Mutex, or during the one-time
// building of the routing database; never on an IO thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace ox {

class Object;
class Port;
class DSPChainConfig;

// Port facts (the ports subsystem).
uint32_t GetPortType(const Port& port);
uint32_t GetPortSubType(const Port& port);
std::string CopyPortDisplayName(const Port& port);
std::string CopyPortUIDText(const Port& port);

// The port as the object whose property protocol it answers.
const Object& PortAsObject(const Port& port);

// Hearing-aid audio route settings of the settings manager: 0 Always, 1 Never, 2 Automatic.
int32_t GetHearingAidCallAudioRouteSetting();
int32_t GetHearingAidMediaAudioRouteSetting();

// The per-product device settings' answer, computed once per process by its owner.
bool IsCodecWindFilterUseAllowed();

// DSP chain configuration fields (the DSP graph configuration subsystem): its name, its device
// type and, for every block configuration of every block in order, its description lines.
std::string GetDSPChainConfigName(const DSPChainConfig& config);
uint32_t GetDSPChainConfigDeviceType(const DSPChainConfig& config);
std::vector<std::vector<std::string>> CopyDSPBlockConfigDescriptions(const DSPChainConfig& config);

}  // namespace ox
