// Small helpers the routing handlers and their actions share, and what the route snapshots ask
// of them: device property settings and the other device writes of a route, the sub-ports of a
// route end, its volume range and the stream usage of a mode. Routing thread under the Global
// Routing Mutex (the queries on any non-IO thread); no state. Synchronous writes block the
// routing thread for up to 2000 ms each.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/CorvailTypes.h"
#include "objects/SetPropertyDataIfSettable.h"
#include "routing/handlers/RoutingHandler.h"
#include "utilities/Option.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

class AggregateDevice;
class AggregateDevice_Duplex;
class AggregateDevice_IODelegate;
class PhysicalDevicePortAssociation;
struct BroadcastAggregateRequest;
struct SpeakerInputUsageSettings;
class ConnectionPropertiesMap;
class Object;
class PhysicalDevice;
class Port;
class VolumeControl;
struct CategoryInfo;
struct MultiRouteProcessingInfo;
struct VolumeSettings;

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
CorvailStatus RecordDevicePropertyAction(Object* inDevice, const CorvailPropertyAddress& inAddress,
                                         RoutingHandlerActionList* ioActions, uint32_t inValue);
// Records the baseband's destination write, undone to the value it had; VLException 'what'
// without the "Baseband Voice" device.
void SetBasebandVoiceDestination(const CorvailPropertyAddress& inAddress, RoutingHandlerActionList* ioActions,
                                 uint32_t inDestination);
// A route that plays to A2DP and elsewhere sets 'adoa' on each A2DP device, undone to 0.
void ConfigureBluetoothA2DPProperty(const RouteProcessingInfo& inRoute, RoutingHandlerActionList* ioActions);
// '6wnf': 0 when the filter is wanted, 1 when not; not undone.
CorvailStatus SetWindNoiseFilter(bool inFlag, PhysicalDevice* inDevice);
// On products whose codec keeps a wind filter: wanted exactly when the mode's setting for the
// input port type is present and non-zero.
void ApplyCodecWindFilter(const MultiRouteProcessingInfo& inInfo, uint32_t inMode, uint32_t inPortType,
                          PhysicalDevice* inDevice);
// Which devices get the unmute below: those that have the property, those where it is settable,
// or every device (the write then fails where it has none).
enum class UnmuteCheck { kPresent, kSettable, kNone };
// Records the unmute of the port type's output element; the undo mutes it.
void RecordOutputUnmute(PhysicalDevice& inDevice, uint32_t inPortType, RoutingHandlerActionList& ioActions,
                        UnmuteCheck inCheck = UnmuteCheck::kPresent);
// A weak proxy over the device's output mute control of the type; std::runtime_error "Unable to
// locate mute control." when it has none.
std::shared_ptr<Object> MakeOutputMuteProxy(const PhysicalDevice& inDevice, uint32_t inPortType);
// The usage case of the mode: 2 for the voice modes, 5 for measurement, else 0.
void SetUsageCaseSampleRateForMode(uint32_t inMode, PhysicalDevice* inDevice);
// "OXTIOCycleUsage" to the default virtual device's aggregate only; not undone.
void SetIOCycleUsage(AggregateDevice* inAggregate);
// The route's connections in order; "Precondition failure." without a route.
const std::vector<ConcreteConnection>& GetRouteConnections(const RouteProcessingInfo& inRoute);
// The port's owning device; none logs "could not get device for port" and throws 'what'.
PhysicalDevice* GetPortDevice(const Port& inPort);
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

}  // namespace RoutingHandlerUtilities

// --- Volume controls of a route's output ports. Lookups use the route's output mode when it has
// one, else its mode; "MinOutputVolume" and "MaxOutputVolume" replace the database's range.
namespace RoutingHandlerUtilities {

// The port's range, extended description of the scope (0 global, 1 per virtual device) and curve
// kind; the default stays absent.
VolumeProperties GetExtendedVolumeDescription(const Port* inPort, const ConnectionPropertiesMap* inProperties,
                                              const MultiRouteProcessingInfo& inInfo, uint32_t inScope);
// Reconfigures the control from the database: its range, software volume mode and command, and
// the aggregate's volume remapper; a device curve replaces the curve kind by its segments.
void ConfigureVolumeControl(VolumeControl* ioControl, AggregateDevice* inAggregate, Port* inPort,
                            const ConnectionPropertiesMap* inProperties, const MultiRouteProcessingInfo& inInfo,
                            uint32_t inScope, const boost::optional<std::vector<float>>& inDeviceCurve);
// The device's own control of the port, configured for the global scope; Bluetooth ports that
// support it switch the device to hardware volume (recorded).
std::weak_ptr<VolumeControl> CreateGlobalVolumeControl(const MultiRouteProcessingInfo& inInfo,
                                                       AggregateDevice* inAggregate, Port* inOutputPort,
                                                       const ConnectionPropertiesMap* inProperties,
                                                       RoutingHandlerActionList* ioActions,
                                                       bool inForceBluetoothSoftwareVolume);
// A new control of one virtual device over the port's device, configured for scope 1 with the
// device's curve; Bluetooth ports switch the device to software volume (recorded).
std::shared_ptr<VolumeControl> CreatePerOXTSoftwareVolumeControl(const MultiRouteProcessingInfo& inInfo,
                                                                 AggregateDevice* inAggregate, Port* inOutputPort,
                                                                 const ConnectionPropertiesMap* inProperties,
                                                                 RoutingHandlerActionList* ioActions);
// The per-virtual-device output control of a device ('outp', element 0, linear, flags 74).
std::shared_ptr<VolumeControl> CreatePerOXTOutputVolumeControl(PhysicalDevice* inDevice);
// The software volume mode the role's connection describes for the scope; none without one.
boost::optional<uint32_t> GetPerOXTVolumeDescription(const MultiRouteProcessingInfo& inInfo, const PortRoleMap& inRoles,
                                                     PortRole inRole, bool inPerVirtualDevice);
boost::optional<uint32_t> GetExtendedVolumeDescriptionForRoute(const MultiRouteProcessingInfo& inInfo,
                                                              const ConcreteConnection& inConnection, uint32_t inScope);

}  // namespace RoutingHandlerUtilities

// --- Input volume of recording routes: database limits, uplink gains by port pair.
namespace RoutingHandlerUtilities {

VolumeProperties GetInputVolumeLimits(bool inCheckDefaultVolumeOverride, bool inCallRoute, const Port* inInputPort,
                                      const Port* inOutputPort, const std::vector<uint32_t>& inSubPorts,
                                      const ConnectionPropertiesMap* inProperties, uint32_t inMode,
                                      const VolumeSettings* inModeVolumeSettings);
// Narrows the control to the database's limits where the device sets its input in decibels; a
// limit beyond the hardware range throws unless the description overrides the range. A default
// the control accepts is written to its 'vold'.
void ConfigureInputVolumeControl(VolumeControl* ioControl, AggregateDevice* inAggregate,
                                 bool inCheckDefaultVolumeOverride, bool inCallRoute, Port* inInputPort,
                                 Port* inOutputPort, const std::vector<uint32_t>& inSubPorts,
                                 const ConnectionPropertiesMap* inProperties, uint32_t inMode,
                                 const VolumeSettings* inModeVolumeSettings);
// The input control of a recording connection, locked (std::runtime_error "Unable to locate input
// volume control." once it has gone) and configured for a route that is not a call, the default
// override checked.
void ConfigureConnectionInputVolume(const std::weak_ptr<VolumeControl>& inControl, AggregateDevice& inAggregate,
                                    const ConcreteConnection& inConnection, const std::vector<uint32_t>& inSubPorts,
                                    const MultiRouteProcessingInfo& inInfo);
// The run-time uplink gain of a call's (input, output) port types; none for other pairs.
boost::optional<float> CheckCodecInputGainDefaultForCall(uint32_t inInputPortType, uint32_t inOutputPortType);
boost::optional<float> GetDefaultInputVolume(uint32_t inPortType, uint32_t inPortSubType,
                                             const std::vector<uint32_t>& inSubPorts,
                                             const ConnectionPropertiesMap* inProperties,
                                             const VolumeSettings* inModeVolumeSettings, uint32_t inMode);
// Whether handlers publish the input volume control in the mode; an unknown mode is logged.
bool ModeUsesInputVolumeControl(uint32_t inMode, PhysicalDevice* inInputControlDevice);

}  // namespace RoutingHandlerUtilities

// --- Sub-ports: resolved for a route, then activated on the device and marked on the port.
// Direct writes, never undone.
namespace RoutingHandlerUtilities {

// Ordered by port identity.
using SubPortsByPort = std::map<Port*, std::vector<uint32_t>>;

// Resolved for the connection's input side; empty is logged.
std::vector<uint32_t> GetSubPortsForConnection(const Port* inPort, const MultiRouteProcessingInfo& inInfo,
                                               const ConnectionPropertiesMap* inProperties, uint32_t inMode);
// Resolved for the output side.
std::vector<uint32_t> GetBuiltInMicSubPortsForMode(PhysicalDevice* inDevice, const Port* inPort,
                                                   const MultiRouteProcessingInfo& inInfo,
                                                   const ConnectionPropertiesMap* inProperties, uint32_t inMode);
// One sub-port: its data sources go to the device and it is marked on the port. Several: all go
// to the device; only the built-in microphone is then marked 'all '.
void ActivateSubPorts(const std::vector<uint32_t>& inSubPorts, Port* inPort, PhysicalDevice* inDevice);
// One activation of the device for several of its ports; input ports are marked, a built-in
// microphone with several sub-ports is left unmarked and other ports with several get 'all '.
void AddSubPortsToActivationGroup(const SubPortsByPort& inSubPorts, PhysicalDevice* inDevice, bool inInput);
// A single sub-port's data sources; several are kept as they are.
std::vector<uint32_t> ToClientSubPortIDs(const std::vector<uint32_t>& inSubPorts, const Port* inPort);

}  // namespace RoutingHandlerUtilities

namespace RoutingHandlerUtilities_Kelvane {

// The internal sub-ports a route uses on a port, the first non-empty of: the run-time microphone
// selection (built-in microphone only), the microphone's internal override where the route's own
// mode permits it, the client's request for the port, the connection's per-mode map for the side
// (first side: the source). Empty when none gives any.
std::vector<uint32_t> ResolvePortSubPortSet(const Port* inPort, const MultiRouteProcessingInfo& inInfo,
                                            const ConnectionPropertiesMap* inProperties, uint32_t inMode,
                                            bool inFirstSide);

// As GetSubPortsForConnection, falling back to the device's default sub-ports for the port type.
std::vector<uint32_t> ResolveSubPortSet(PhysicalDevice* inDevice, const Port* inPort,
                                        const MultiRouteProcessingInfo& inInfo,
                                        const ConnectionPropertiesMap* inProperties, uint32_t inMode);

}  // namespace RoutingHandlerUtilities_Kelvane

// --- What the playback, duplex and call handlers share about their output side.
namespace RoutingHandlerUtilities {

// The hearing-aid connection beside a receiver: std::logic_error with the database error when the
// output is no receiver, the HAC port is on another device or of another type, or the route also
// has a noise-cancellation connection.
void CheckHACConnection(const ConcreteConnection& inHAC, const Port& inOutputPort, const PhysicalDevice& inOutputDevice,
                        const PortRoleMap& inRoles);
// A receiver route sets the speaker's channel configuration 0 where the speaker has the property.
void ConfigureSpeakerChannelsForReceiver(const ConcreteRoute& inRoute, RoutingHandlerActionList& ioActions);
// The noise-cancellation monitor of a duplex or call route. A missing source port or device
// throws; what fails after that (sub-port activation, the monitor) is logged as "Exception thrown
// during ANC setup, continuing with <inContinuingWith>" and the route goes on without it.
void SetUpANCMonitor(const ConcreteConnection& inANC, const MultiRouteProcessingInfo& inInfo, uint32_t inMode,
                     PhysicalDevice* inOutputDevice, Port* inInputPort, Port* inOutputPort,
                     RoutingHandlerActionList& ioActions, const char* inContinuingWith);
// The output port's published volume: a per-virtual-device software control where the connection
// describes one for scope 1 and the port follows the Tamber setting, else the device's own control
// behind a hardware proxy. std::runtime_error inMissingMessage when there is none.
std::shared_ptr<VolumeControl> MakeOutputVolume(const MultiRouteProcessingInfo& inInfo,
                                                const ConcreteConnection& inConnection, Port& inPort,
                                                AggregateDevice* inAggregate, RoutingHandlerActionList& ioActions,
                                                const char* inMissingMessage);
// The output device's 'phac' control configured for the HAC connection, behind a hardware proxy;
// std::runtime_error "Unable to locate HAC volume control." without one.
std::shared_ptr<VolumeControl> MakeHACVolume(const PhysicalDevice& inOutputDevice, const ConcreteConnection& inHAC,
                                             AggregateDevice* inAggregate, const MultiRouteProcessingInfo& inInfo);

}  // namespace RoutingHandlerUtilities

// --- Speaker protection, the speaker's power budget and voice trigger.
namespace RoutingHandlerUtilities {

// Telemetry when a device of the list is the built-in speaker and the product protects it in a
// closed loop; the host's processing when speaker ducking or the host-graph flag says so.
SpeakerInputUsageSettings GetSpeakerProtectionOptions(const std::vector<PhysicalDevicePortAssociation>& inAssociations);
// What a broadcast aggregate is handed by its handler: the handler's fan-out flag, the haptic
// debug delegates for its type and the route, and the records' speaker-protection options.
BroadcastAggregateRequest MakeBroadcastAggregateRequest(const RoutingHandler& inHandler,
                                                        const RouteProcessingInfo& inRoute,
                                                        const std::vector<PhysicalDevicePortAssociation>& inRecords);
// As above, keeping the telemetry only when the mode's being a voice-processing call mode is
// what the caller asks for.
SpeakerInputUsageSettings UsesClosedLoopSpeakerProtection(
    const std::vector<PhysicalDevicePortAssociation>& inAssociations, uint32_t inMode, bool inForVoiceProcessingModes);
// Records the cached speaker (or, for 'becn' where the device tree allows it, beacon) budget for
// the target aggregate of a route that plays to the speaker.
void ReapplyPowerBudget(Object* inTarget, RoutingHandlerActionList* ioActions, const PortRoleMap& inRoles,
                        uint32_t inMode);
bool IsVoiceTriggerActive(PhysicalDevice* inDevice, uint32_t inMode, uint32_t inPortType);
// 'fdra', 'rmvc', 'vpgc', 'vpvi' and 'vpvo'.
bool IsVoiceProcessingCallMode(uint32_t inMode);
// False only with speaker ducking for a speaker route whose aggregate lacks host speaker protection.
bool HasRequiredSpeakerProtection(const std::set<uint32_t>& inPortTypes, const AggregateDevice* inAggregate);

}  // namespace RoutingHandlerUtilities
}  // namespace ox
