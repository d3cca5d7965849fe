// What the routing records ask of subsystems that have not landed yet (the physical devices
// behind ports, the DSP chain configurations, the hearing-aid settings, the per-product device
// settings). Built into liborvex.so and into tests that run the plug-in without fakes of their
// own; never into orvex_core, so that the routing tests' fakes stay the only definitions there.
// Stateless; any non-IO thread.
#include <stdexcept>

#include "ports/Port.h"
#include "routing/RoutingNeighbours.h"

namespace ox {

namespace {
[[noreturn]] void NoDeviceModel() { throw std::logic_error("No physical device model is built into this plug-in."); }
[[noreturn]] void NoDSPChainModel() { throw std::logic_error("No DSP chain model is built into this plug-in."); }
}  // namespace

// Only the Bluetooth device kind answers a profile array; no device kind exists yet, so no port
// has an owning device to ask (and saying so loudly if one ever appears unnoticed).
bool PortDeviceHasProfiles(const Port& port) {
  if (port.GetOwningDevice() == nullptr || !port.IsConnected()) return false;
  NoDeviceModel();
}

// No DSPChainConfig object can exist before its subsystem is built: these are unreachable.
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
