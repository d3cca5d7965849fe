// What the routing records ask of subsystems that have not landed yet (the port model, the DSP
// chain configurations, the hearing-aid settings, the per-product device settings). Built into
// liborvex.so and into tests that run the plug-in without fakes of their own; never into
// orvex_core, so that the routing tests' fakes stay the only definitions there.
// Stateless; any non-IO thread.
#include <stdexcept>

#include "routing/RoutingNeighbours.h"

namespace ox {

namespace {
[[noreturn]] void NoPortModel() { throw std::logic_error("No port model is built into this plug-in."); }
[[noreturn]] void NoDSPChainModel() { throw std::logic_error("No DSP chain model is built into this plug-in."); }
}  // namespace

// No Port or DSPChainConfig object can exist before their subsystems are built: these are
// unreachable, and say so loudly if that ever changes without them.
uint32_t GetPortType(const Port&) { NoPortModel(); }
uint32_t GetPortSubType(const Port&) { NoPortModel(); }
std::string CopyPortDisplayName(const Port&) { NoPortModel(); }
std::string CopyPortUIDText(const Port&) { NoPortModel(); }
bool PortSupportsOutOfBandSpeechInput(const Port&) { NoPortModel(); }
bool PortDeviceHasProfiles(const Port&) { NoPortModel(); }
const Object& PortAsObject(const Port&) { NoPortModel(); }
std::string GetDSPChainConfigName(const DSPChainConfig&) { NoDSPChainModel(); }
uint32_t GetDSPChainConfigDeviceType(const DSPChainConfig&) { NoDSPChainModel(); }
std::vector<std::vector<std::string>> CopyDSPBlockConfigDescriptions(const DSPChainConfig&) { NoDSPChainModel(); }

// No stored preference reads as Automatic (2).
int32_t GetHearingAidCallAudioRouteSetting() { return 2; }
int32_t GetHearingAidMediaAudioRouteSetting() { return 2; }

// Until the per-product device settings exist no product allows it; the database then stores
// no codec wind filter table and says so.
bool IsCodecWindFilterUseAllowed() { return false; }

}  // namespace ox
