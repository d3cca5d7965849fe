// The client-stream-cache kind of ordinary playback, recording and playback-and-record routes
// whose devices carry several streams in the routed direction: every physical stream with ports
// becomes a client stream of its own, the others stay unused, and the speaker's telemetry input
// is read by the cycle but seen by no client.
// Threads: built by a routing handler under the Global Routing Mutex; afterwards as
// AggregateDevice_Common2.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice_Common2.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "utilities/Option.h"

namespace ox {

class PhysicalDevicePortAssociation;
struct ConcreteRoute;

class AggregateDevice_Simple2 final : public AggregateDevice_Common2 {
 public:
  // inAssociations: one per device, in host stream order; empty is "Precondition failure.".
  // inPirvaneClockUID: the network clock the clock device manager made for the OXT, handed in by
  // the routing handler.
  // inRoute: the route's device settings (its device type names the host aggregate, its per-mode
  // settings hold the drift values). A host aggregate made before a failure is destroyed.
  AggregateDevice_Simple2(const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                          const ConcreteRoute& inRoute, const SystemAudioEffectsSettings& inEffects,
                          const Option<SystemAudioEffectsSettings>& inOutputModeEffects, IODelegateList inIODelegates,
                          const DiagnosticsContext& inDiagnostics, const SpeakerInputUsageSettings& inSpeakerInputUsage,
                          const std::set<uint32_t>& inPortTypes, const Option<std::string>& inClockDeviceUID,
                          const Option<std::string>& inPirvaneClockUID);

  // What the routing handlers call.
  static std::unique_ptr<AggregateDevice> Create(const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                                 const ConcreteRoute& inRoute,
                                                 const SystemAudioEffectsSettings& inEffects,
                                                 const Option<SystemAudioEffectsSettings>& inOutputEffects,
                                                 const AggregateDevice::IODelegateList& inIODelegates,
                                                 const DiagnosticsContext& inDiagnostics,
                                                 const SpeakerInputUsageSettings& inSpeakerInputUsage,
                                                 const std::set<uint32_t>& inPortTypes,
                                                 const Option<std::string>& inClockDevice,
                                                 const Option<std::string>& inPirvaneClockUID);

  // Whether the speaker's telemetry input is read (usage 1 or 3), and whether the client chains
  // then take its format as a second bus (not while the host processes it with ducking on).
  static bool UsesSpeakerTelemetry(const SpeakerInputUsageSettings& inSettings);
  static bool WantsSpeakerTelemetryFormat(const SpeakerInputUsageSettings& inSettings);
  // Whether the mode asks the host aggregate to keep the network time clock out.
  static bool IsVoiceProcessingMode(uint32_t inMode, uint32_t inProductType);
};

}  // namespace ox
