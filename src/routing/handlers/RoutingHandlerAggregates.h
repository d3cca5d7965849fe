// The aggregate devices the handlers build over a single physical device. Routing thread under
// the Global Routing Mutex; the caller owns what is returned.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "utilities/Option.h"

namespace ox {

class PhysicalDevicePortAssociation;
struct ConcreteRoute;
struct DiagnosticsContext;
struct RouteProcessingInfo;

// Clocked by inClockDevice and by the network clock of the diagnostics' virtual device; its
// virtual streams are made for the route. Nothing is left behind when it throws.
std::unique_ptr<AggregateDevice_SingleDevice> CreateSingleDeviceAggregateDevice(
    const PhysicalDevicePortAssociation& inAssociation, bool inInput, bool inOutput, const ConcreteRoute& inRoute,
    const DiagnosticsContext& inDiagnostics, const SystemAudioEffectsSettings& inEffects,
    const Option<SystemAudioEffectsSettings>& inOutputEffects, const AggregateDevice::IODelegateList& inIODelegates,
    const SpeakerInputUsageSettings& inSpeakerInputUsage, const std::set<uint32_t>& inPortTypes,
    const Option<std::string>& inClockDevice);

// The haptic-debug adapter of a route that records, with the codec's microphone power delegate
// when the route takes one of the codec's microphones.
AggregateDevice::IODelegateList MakeRecordingIODelegates(uint32_t inHandlerType, const RouteProcessingInfo& inRoute,
                                                         const std::vector<uint32_t>& inClientSubPortIDs);

}  // namespace ox
