// Small helpers the routing handlers and their actions share, and what the route snapshots ask
// of them: device property settings and the other device writes of a route, the sub-ports of a
// route end, its volume range and the stream usage of a mode. Routing thread under the Global
// Routing Mutex (the queries on any non-IO thread); no state. Synchronous writes block the
// routing thread for up to 2000 ms each.
// The sub-port and volume answers are least forms (none, absent) until the handlers bring theirs.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "routing/RoutingHandler.h"
#include "utilities/Option.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

class AggregateDevice;
class AggregateDevice_Duplex;
class AggregateDevice_IODelegate;
class PhysicalDevicePortAssociation;
struct SpeakerInputUsageSettings;
class ConnectionPropertiesMap;
class Object;
class PhysicalDevice;
class Port;
struct CategoryInfo;
struct MultiRouteProcessingInfo;

// Writes the property (no qualifier) only when the object has it and it is settable; 0 when it
// does not, else what the write raises passes on.
CorvailStatus SetPropertyDataIfSettable(Object& inObject, const CorvailPropertyAddress& inAddress, uint32_t inDataSize,
                                        const void* inData);

// 'hacc' -> 'rlls'; 'vhst', 'vrcg', 'vrom', 'vrnb', 'vmsg' -> 'rvoc'; otherwise 'raud'.
uint32_t GetStreamUsageForMode(uint32_t inMode);

// Writes {"kind": usage case, "UsageCaseSampleRate": 0} to 'cdes' where the device has it; not undone.
void SetUsageCaseSampleRate(PhysicalDevice* inDevice, uint32_t inUsageCase);

namespace RoutingHandlerUtilities {

// The device settings the connection keeps for the side and mode: a value the device already
// holds is left; a recorded one is undone with the list; a synchronous one waits for the device.
void ApplyDeviceProperties(PhysicalDevice* inDevice, uint32_t inSide, uint32_t inMode,
                           const ConnectionPropertiesMap* inProperties, RoutingHandlerActionList* ioActions);
// Records a u32 write whose undo writes 0, where the device has the property settable.
CorvailStatus RecordDevicePropertyAction(PhysicalDevice* inDevice, const CorvailPropertyAddress& inAddress,
                                         RoutingHandlerActionList* ioActions, uint32_t inValue);
// Records the baseband's destination write, undone to the value it had; VLException 'what'
// without the "Baseband Voice" device.
void SetBasebandVoiceDestination(const CorvailPropertyAddress& inAddress, RoutingHandlerActionList* ioActions,
                                 uint32_t inDestination);
// A route that plays to A2DP and elsewhere sets 'adoa' on each A2DP device, undone to 0.
void ConfigureBluetoothA2DPProperty(const RouteProcessingInfo& inRoute, RoutingHandlerActionList* ioActions);
// '6wnf': 0 when the filter is wanted, 1 when not; not undone.
CorvailStatus SetWindNoiseFilter(bool inFlag, PhysicalDevice* inDevice);
// The usage case of the mode: 2 for the voice modes, 5 for measurement, else 0.
void SetUsageCaseSampleRateForMode(uint32_t inMode, PhysicalDevice* inDevice);
// "OXTIOCycleUsage" to the default virtual device's aggregate only; not undone.
void SetIOCycleUsage(AggregateDevice* inAggregate);
// Null when the role is missing or holds none.
const ConcreteConnection* GetConnectionForRole(const PortRoleMap& inRoles, PortRole inRole);
// Whether a port type gets a volume control in the category and mode: Bluetooth sub-types always,
// otherwise unless the mode's excluded port types list it.
bool IsPortTypeAllowedForDevice(const CategoryInfo* inCategory, uint32_t inMode, uint32_t inPortType,
                                uint32_t inPortSubType);
// An aggregate of two different devices for the route, its two client streams made and their
// rates and formats brought together; the caller owns it. A failure destroys it and passes on.
std::unique_ptr<AggregateDevice_Duplex> CreateDuplexAggregateDevice(
    const PhysicalDevicePortAssociation& inInput, const PhysicalDevicePortAssociation& inOutput,
    const RouteProcessingInfo& inRoute, const DiagnosticsContext& inDiagnostics,
    const SystemAudioEffectsSettings& inInputEffects, const Option<SystemAudioEffectsSettings>& inOutputEffects,
    std::vector<std::shared_ptr<AggregateDevice_IODelegate>> inHapticDebugAdapter,
    const SpeakerInputUsageSettings& inSpeakerInputUsage, std::set<uint32_t> inPortTypes,
    const Option<std::string>& inClockDeviceUID);

std::vector<uint32_t> GetSubPortsForConnection(const Port& inPort, const MultiRouteProcessingInfo& inInfo,
                                               const ConnectionPropertiesMap& inProperties, uint32_t inMode);
VolumeProperties GetInputVolumeLimits(bool inCheckDefaultVolumeOverride, bool inCallLike, const Port& inPort,
                                      const Port* inDestinationPort, const std::vector<uint32_t>& inSubPorts,
                                      const ConnectionPropertiesMap& inProperties, uint32_t inMode);
VolumeProperties GetExtendedVolumeDescription(const Port& inPort, const ConnectionPropertiesMap& inProperties,
                                              const MultiRouteProcessingInfo& inInfo, uint32_t inScope);

}  // namespace RoutingHandlerUtilities
}  // namespace ox
