// The single-IOProc kinds with at most one client stream per direction, and the speaker's own
// input streams: its telemetry stream feeding the output chain, its tap stream the input chain.
// Threads: as AggregateDevice_Common; the speaker members are fixed at construction, except the
// speaker input formats, which the format step refreshes while the IO procedure does not run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice_Common.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/Option.h"

namespace ox {

struct ConcreteRoute;
struct DiagnosticsContext;

struct SpeakerInputUsageSettings {
  enum : uint32_t { None = 0, Telemetry = 1, Tapstream = 2, TapstreamAndTelemetry = 3 };
  enum : uint32_t { OX = 0, HAL = 1 };
  uint32_t deviceInputUsage = None;
  uint32_t StreamProcessor = OX;
};
// "{ deviceInputUsage: Telemetry, StreamProcessor: OX }"; unknown values read "Unexpected value".
std::string SpeakerInputUsageSettingsToString(const SpeakerInputUsageSettings& inSettings);

class AggregateDevice_Simple : public AggregateDevice_Common {
 public:
  CorvailStatus HandleHALIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                void* inClientData) override;

  // The input mask: the input device's streams (1 then 0s), then the speaker's inputs (2 marks one
  // the chains read). Refuses with "Precondition failure." what the speaker cannot serve.
  static StreamUsageMask MakeInputStreamUsage(const PhysicalDevicePortAssociation* inInput,
                                              const PhysicalDevicePortAssociation* inOutput,
                                              const SpeakerInputUsageSettings& inSettings);
  // The ports of the speaker input stream the input chain reads (its first for "Telemetry").
  static PortList MakeSpeakerInputPorts(const PhysicalDevicePortAssociation* inOutput,
                                        const SpeakerInputUsageSettings& inSettings);
  // The first stack's first device that can be master, else the first stack's first device.
  static PhysicalDevice* FindMasterDevice(const AggregateTopology& inTopology);

  const SpeakerInputUsageSettings& GetSpeakerInputUsageSettings() const { return mSpeakerInputUsageSettings; }

  // What a routing handler hands the kinds for a route: the route's device type and per-mode
  // settings, its identity, category and mode, the IO delegates, port types and clock device.
  static CreationArguments MakeCreationArguments(const ConcreteRoute& inRoute, const DiagnosticsContext& inDiagnostics,
                                                 IODelegateList inIODelegates, std::set<uint32_t> inPortTypes,
                                                 const Option<std::string>& inClockDeviceUID);

  // Completes the aggregate once built: one client stream per given association (stream 0 of
  // its device), made for the route in the context's mode (the output in its output mode, when
  // it has one), then the cache and the stream usage.
  void CreateVirtualStreams(const PhysicalDevicePortAssociation* inInput, const PhysicalDevicePortAssociation* inOutput,
                            const ConcreteRoute& inRoute, const CategoryMode& inStreamSettings,
                            const SystemAudioEffectsSettings& inEffects,
                            const Option<SystemAudioEffectsSettings>& inOutputModeEffects);
  // The same with client streams the caller made.
  void CreateVirtualStreams(std::vector<std::shared_ptr<VirtualStream>> inInputs,
                            std::vector<std::shared_ptr<VirtualStream>> inOutputs);

  // The speaker's tap stream joins the input chain, its telemetry stream the output chain, as a
  // second input bus in the speaker stream's current format at the aggregate's rate.
  CorvailStatus ApplyPhysicalStreamFormat(bool inIsOutput, DSPChain& inChain,
                                          const CorvailStreamBasicDescription& inDeviceFormat,
                                          const CorvailStreamBasicDescription& inClientFormat) override;
  // Also the speaker's tap stream, where primary capture is on.
  std::unique_ptr<AudioIOMonitor> ConfigureIOMonitors(StreamCaptureFlags inFlags) override;

 protected:
  // inArguments carries the topology and route values; its device lists and mask are made here.
  AggregateDevice_Simple(CreationArguments inArguments, const PhysicalDevicePortAssociation* inInput,
                         const PhysicalDevicePortAssociation* inOutput, const SpeakerInputUsageSettings& inSettings);
  // inSpeaker: the association whose device's input streams the settings use, also when it is
  // not the output (an input device with the speaker's tap stream).
  AggregateDevice_Simple(CreationArguments inArguments, const PhysicalDevicePortAssociation* inInput,
                         const PhysicalDevicePortAssociation* inOutput, const PhysicalDevicePortAssociation* inSpeaker,
                         const SpeakerInputUsageSettings& inSettings);

 private:
  static CreationArguments Complete(CreationArguments inArguments, const PhysicalDevicePortAssociation* inInput,
                                    const PhysicalDevicePortAssociation* inOutput,
                                    const PhysicalDevicePortAssociation* inSpeaker,
                                    const SpeakerInputUsageSettings& inSettings);
  void AdoptVirtualStreams(std::vector<std::shared_ptr<VirtualStream>> inInputs,
                           std::vector<std::shared_ptr<VirtualStream>> inOutputs);
  // The host input buffer of the speaker-input entry (2) counted by inOrdinal; null when missing.
  const CorvailBuffer* FindSpeakerInputStream(const CorvailBufferList& inInput, uint32_t inOrdinal) const noexcept;
  void RunInputSide(const IOProcCache::StreamData& inRecord, const CorvailBuffer& inHostBuffer, uint32_t inFrames,
                    bool inWithDSP, const CorvailBufferList& inHostInput, const CorvailTimeStamp& inTime);
  // Points or sizes the client's output buffer for the cycle; answers its prepared byte size.
  uint32_t PrepareOutputSide(CorvailBufferList& ioClientOutput, CorvailBuffer& ioHostOutput, uint32_t inFrames,
                             bool inWithDSP);
  // After the client: the silent-stretch rules, the output chain, the policy mute and the monitor.
  void RunOutputSide(CorvailBufferList* ioClientOutput, uint32_t inPreparedSize, CorvailBufferList* ioOutputData,
                     uint32_t inOutputIndex, uint32_t inFrames, bool inWithDSP, const CorvailBufferList* inInputData,
                     const CorvailTimeStamp& inTime);

  // The speaker input stream's format at the aggregate's rate, kept in its entry.
  CorvailStreamBasicDescription& RefreshSpeakerInputFormat(uint32_t inEntry);

  // The IO cycle's fields, together on their own cache line.
  alignas(64) const SpeakerInputUsageSettings mSpeakerInputUsageSettings;
  const bool mNembraDucking;  // read once: the cycle may not ask the defaults
  std::vector<uint32_t> mSpeakerStreamIndices;
  std::array<CorvailStreamBasicDescription, 2> mSpeakerInputFormats{};
  // Set-up and monitor configuration only.
  PhysicalDevice* mSpeakerDevice = nullptr;  // not owned
  PortList mSpeakerInputPorts;
};

// One physical device used for input, output or both.
class AggregateDevice_SingleDevice final : public AggregateDevice_Simple {
 public:
  // inArguments' topology is replaced by one stack holding the association's device.
  AggregateDevice_SingleDevice(const std::shared_ptr<PhysicalDevice>& inDevice,
                               const PhysicalDevicePortAssociation& inAssociation, bool inUseForInput,
                               bool inUseForOutput, CreationArguments inArguments,
                               const SpeakerInputUsageSettings& inSettings = {});

  // std::logic_error "inDevice is NULL." for no device.
  static AggregateTopology BuildTopology(const std::shared_ptr<PhysicalDevice>& inDevice);
};

// An input device recording with the speaker's tap stream as its chain's second input; no output.
class AggregateDevice_AuxInput final : public AggregateDevice_Simple {
 public:
  // inArguments' topology is replaced by two stacks: the input device, then the speaker.
  AggregateDevice_AuxInput(const PhysicalDevicePortAssociation& inInput, const PhysicalDevicePortAssociation& inSpeaker,
                           CreationArguments inArguments);
};

}  // namespace ox
