// The client-stream-cache kind of calls whose audio the virtual device's client mixes: one host
// aggregate over the user's uplink device, the user's downlink device and the baseband, whose
// client streams are the two ends of the call (the microphone and the network's downlink in,
// the user's output and the network's uplink out), with the speaker's telemetry as an extra input.
// Threads: built by the call routing handler under the Global Routing Mutex; afterwards as
// AggregateDevice_Common2.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "aggregate/AggregateDevice_Common2.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "utilities/Option.h"

namespace ox {

struct ConcreteRoute;
struct SystemAudioEffectsSettings;

enum CallDeviceRole : int32_t {
  kCallDeviceRole_Baseband = 0,
  kCallDeviceRole_UserUplink = 1,
  kCallDeviceRole_UserDownlink = 2,
  kCallDeviceRole_SpeakerTelemetry = 3,
};
// "Baseband", "User Uplink", "User Downlink", "Speaker Telemetry"; "????" for any other value.
const char* CallDeviceRoleToString(int32_t inRole);

// The devices of a call by role; Baseband, User Uplink and User Downlink must be present.
using CallRoleMap = std::map<CallDeviceRole, PhysicalDevicePortAssociation>;
// "{ { Baseband: <device> }{ User Uplink: <device> } ... }".
std::string CallRoleMapToString(const CallRoleMap& inRoles);

class AggregateDevice_Call final : public AggregateDevice_Common2 {
 public:
  // What the call routing handler calls: the object, then its client streams and rate. The
  // route's device type names the host aggregate and its per-mode settings hold the drift values
  // and the device check; inOutputMode replaces the mode for the user's output stream.
  static std::unique_ptr<AggregateDevice_Call> Create(const CallRoleMap& inRoles, const ConcreteRoute& inRoute,
                                                      const DiagnosticsContext& inDiagnostics,
                                                      const SystemAudioEffectsSettings& inEffects,
                                                      const Option<uint32_t>& inOutputMode,
                                                      const std::set<uint32_t>& inPortTypes,
                                                      IODelegateList inIODelegates = {});

  // Fills the record and creates the host aggregate and its IO procedure, whose client data is
  // inSelf. Missing roles or devices and stream counts other than a call needs are
  // "Precondition failure." before the host is asked for anything.
  static void BuildCallTopology(Common2CreationRecord& outRecord, AggregateDevice_Call* inSelf,
                                const CallRoleMap& inRoles, const ConcreteRoute& inRoute,
                                const DiagnosticsContext& inDiagnostics, const std::set<uint32_t>& inPortTypes);
  // Makes the client streams and their physical stream layout, then sets the call's rate.
  static void CreateCallStreams(AggregateDevice_Call& inAggregate, uint32_t inMode, const Option<uint32_t>& inOutputMode,
                                const SystemAudioEffectsSettings& inEffects, const CallRoleMap& inRoles,
                                const ConcreteRoute& inRoute);

  // Framed by "Starting baseband audio" and, when the start succeeded, "Started baseband audio".
  void StartIO(IOProcType inType) override;
  void StartIOAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags, IOProcType inType) override;

 private:
  AggregateDevice_Call(const CallRoleMap& inRoles, const ConcreteRoute& inRoute, const DiagnosticsContext& inDiagnostics,
                       const std::set<uint32_t>& inPortTypes, IODelegateList inIODelegates);
  static Common2CreationRecord MakeRecord(AggregateDevice_Call* inSelf, const CallRoleMap& inRoles,
                                          const ConcreteRoute& inRoute, const DiagnosticsContext& inDiagnostics,
                                          const std::set<uint32_t>& inPortTypes);
};

}  // namespace ox
