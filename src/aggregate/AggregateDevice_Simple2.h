// The aggregate kind over one or two devices with a cache per client stream. Only its maker's
// contract exists so far: every request is refused with 'unop'.
// Routing thread under the Global Routing Mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "routing/ConnectionPropertiesMap.h"
#include "utilities/Option.h"

namespace ox {

class PhysicalDevicePortAssociation;
struct ConcreteRoute;
struct DiagnosticsContext;

class AggregateDevice_Simple2 {
 public:
  // A list of other than one or two devices is logged; every request throws VLException 'unop'.
  static std::unique_ptr<AggregateDevice> Create(const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                                 const ConcreteRoute& inRoute,
                                                 const SystemAudioEffectsSettings& inEffects,
                                                 const Option<SystemAudioEffectsSettings>& inOutputEffects,
                                                 const AggregateDevice::IODelegateList& inIODelegates,
                                                 const DiagnosticsContext& inDiagnostics,
                                                 const SpeakerInputUsageSettings& inSpeakerInputUsage,
                                                 const std::set<uint32_t>& inPortTypes,
                                                 const Option<std::string>& inClockDevice);
};

}  // namespace ox
