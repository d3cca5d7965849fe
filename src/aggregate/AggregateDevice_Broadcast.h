// The single-IOProc kinds that play one client output stream on several physical output devices:
// the broadcast kind (one host stack of every device, the host plays its one stream on each), the
// fan-out kind (a stack per device; the client-visible stream serves the built-in speaker, hidden
// streams the others, each cycle fanning the client's audio out to them) and the splitter kind
// (a fan-out whose first device is served by the client-visible stream).
// Threads: built by the broadcast and splitter routing handlers under the Global Routing Mutex;
// started, stopped and configured as AggregateDevice_Common. The cycles run on the host IO thread:
// no lock, no allocation, no wait; their lines go through the asynchronous executor and the chain
// reset of a silent stretch through the preallocated realtime message.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "aggregate/AggregateDevice_Common.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateStream_Broadcast.h"
#include "routing/model/RouteProcessingInfo.h"

namespace ox {

// What the routing handler of a broadcast aggregate hands in: whether it fans out (its
// speaker-protection flag), the IO delegates it chose for the route and the records'
// speaker-protection options.
struct BroadcastAggregateRequest {
  bool mFansOut = false;
  AggregateDevice::IODelegateList mIODelegates;
  SpeakerInputUsageSettings mSpeakerProtection;
};

// What the broadcast routing handlers' aggregate step calls: the fan-out kind when the handler
// fans out and a record carries a 'pspk' port, the broadcast kind otherwise. No record:
// std::logic_error "AggregateDevice_Broadcast_SpeakerProtection has fewer than %u output devices".
std::shared_ptr<AggregateDevice> CreateBroadcastAggregateDevice(BroadcastAggregateRequest inRequest,
                                                                const RouteProcessingInfo& inRoute,
                                                                const std::vector<PhysicalDevicePortAssociation>& inRecords,
                                                                const std::set<uint32_t>& inPortTypes);
// What the splitter playback handler's aggregate step calls: the first record is served by the
// client-visible stream, the others by hidden ones; the handler hands in the IO delegates.
std::shared_ptr<AggregateDevice> CreateSplitterAggregateDevice(AggregateDevice::IODelegateList inIODelegates,
                                                               const RouteProcessingInfo& inRoute,
                                                               const std::vector<PhysicalDevicePortAssociation>& inRecords,
                                                               const std::set<uint32_t>& inPortTypes);

class AggregateDevice_Broadcast : public AggregateDevice_Common {
 public:
  ~AggregateDevice_Broadcast() override;

  // The base's rate set, framed by the client-visible stream's format at the new rate.
  CorvailStatus SetSampleRateSynchronously(double inRate) override;
  // Realtime.
  CorvailStatus HandleHALIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                void* inClientData) override;
  // With the speaker's telemetry, its input format is the chain's second input bus.
  CorvailStatus ApplyPhysicalStreamFormat(bool inIsOutput, DSPChain& inChain,
                                          const CorvailStreamBasicDescription& inDeviceFormat,
                                          const CorvailStreamBasicDescription& inClientFormat) override;
  virtual bool IsSpeakerProtectionEnabled() const { return mSpeakerProtectionEnabled; }

  PhysicalDevice* GetSpeakerDevice() const { return mSpeakerDevice; }
  const std::shared_ptr<AggregateStream_Broadcast>& GetBroadcastStream() const { return mBroadcastStream; }

  // The record whose output stream 0 offers the highest virtual rate, the first on ties.
  static PhysicalDevice* ChooseMasterDevice(const AssociationList& inRecords);

 protected:
  AggregateDevice_Broadcast(AggregateTopology inTopology, const AssociationList& inRecords,
                            const RouteProcessingInfo& inRoute, IODelegateList inIODelegates,
                            bool inSpeakerProtection, std::set<uint32_t> inPortTypes);

  // The client-visible stream over the broadcast stream, with the output chain of the ports and
  // connection settings, installed as the only stream; then the stream usage.
  void InstallClientStream(const RouteProcessingInfo& inRoute, const PortList& inPorts,
                           const ConnectionPropertiesMap& inConnection);
  // The host input buffer of the speaker's telemetry (its mask value 2), or null. Realtime.
  const CorvailBuffer* FindSpeakerInputStream(const CorvailBufferList* inInput) const noexcept;

 private:
  friend std::shared_ptr<AggregateDevice> CreateBroadcastAggregateDevice(
      BroadcastAggregateRequest, const RouteProcessingInfo&, const std::vector<PhysicalDevicePortAssociation>&,
      const std::set<uint32_t>&);

  static CreationArguments MakeArguments(AggregateTopology inTopology, const AssociationList& inRecords,
                                         const RouteProcessingInfo& inRoute, IODelegateList inIODelegates,
                                         bool inSpeakerProtection, std::set<uint32_t> inPortTypes);

  const bool mSpeakerProtectionEnabled;
  PhysicalDevice* mSpeakerDevice = nullptr;  // not owned; the topology keeps it
  std::shared_ptr<AggregateStream_Broadcast> mBroadcastStream;
};

class AggregateDevice_BroadcastFanout : public AggregateDevice_Broadcast {
 public:
  ~AggregateDevice_BroadcastFanout() override;

  std::weak_ptr<VolumeCommand> GetSoftwareVolumeCommand(const Port* inPort) const override;
  Option<VirtualStream*> GetStreamForPort(const Port* inPort) const override;
  // Realtime.
  CorvailStatus HandleHALIOProc(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                const CorvailBufferList* inInputData, const CorvailTimeStamp* inInputTime,
                                CorvailBufferList* outOutputData, const CorvailTimeStamp* inOutputTime,
                                void* inClientData) override;
  // Every host stream of the direction at once, from the kind's own masks; the index is not read.
  void SetStreamIsUsed(bool inIsOutput, uint32_t inStreamIndex, bool inUsed) override;
  void InitializeStreamUsage() override;
  std::unique_ptr<AudioIOMonitor> ConfigureIOMonitors(StreamCaptureFlags inFlags) override;
  void UpdateIOProcCache() override;

  const StreamUsageMask& GetFanoutUsageMask(bool inIsOutput) const {
    return inIsOutput ? mOutputUsageMask : mInputUsageMask;
  }
  size_t GetSecondaryStreamCount() const { return mSecondaryStreams.size(); }
  VirtualStream& GetSecondaryStream(size_t inIndex) const { return *mSecondaryStreams.at(inIndex); }

 protected:
  // Which device the client-visible stream serves: the one with a 'pspk' port, put first; or
  // the first record, every stack in record order (the splitter).
  enum class Primary { kSpeaker, kFirstRecord };
  AggregateDevice_BroadcastFanout(const AssociationList& inRecords, const RouteProcessingInfo& inRoute,
                                  IODelegateList inIODelegates, bool inSpeakerProtection,
                                  std::set<uint32_t> inPortTypes, Primary inPrimary = Primary::kSpeaker);

  // Makes the hidden stream of each record (output stream 0) and keeps it.
  void AddSecondaryStreams(const RouteProcessingInfo& inRoute,
                           const std::vector<const PhysicalDevicePortAssociation*>& inRecords);
  void ResetSilentOutputChains() override;

 private:
  friend std::shared_ptr<AggregateDevice> CreateBroadcastAggregateDevice(
      BroadcastAggregateRequest, const RouteProcessingInfo&, const std::vector<PhysicalDevicePortAssociation>&,
      const std::set<uint32_t>&);

  // The fan-out branch of CreateBroadcastAggregateDevice: exactly one record with a 'pspk' port.
  static std::shared_ptr<AggregateDevice> CreateForSpeaker(const RouteProcessingInfo& inRoute,
                                                           const AssociationList& inRecords,
                                                           IODelegateList inIODelegates, bool inSpeakerProtection,
                                                           const std::set<uint32_t>& inPortTypes);
  static AggregateTopology BuildTopology(const AssociationList& inRecords, Primary inPrimary);
  StreamUsageMask BuildStreamUsageMask(bool inIsOutput, const AggregateTopology& inTopology, Primary inPrimary) const;
  // One secondary stream's record for the client's format; throws where the refresh stops.
  IOProcCache::StreamData MakeSecondaryRecord(VirtualStream& inStream, const CorvailStreamBasicDescription& inClient,
                                              uint32_t inNode);

  StreamUsageMask mInputUsageMask;
  StreamUsageMask mOutputUsageMask;
  std::vector<std::unique_ptr<VirtualStream>> mSecondaryStreams;
  // Entry k serves host output buffer k + 1; read by the cycle in place.
  std::vector<IOProcCache::StreamData> mSecondaryCaches;
  OXAudioBufferList mFanoutClientBuffer;  // what the client writes into
};

class AggregateDevice_BroadcastSplitter final : public AggregateDevice_BroadcastFanout {
 private:
  friend std::shared_ptr<AggregateDevice> CreateSplitterAggregateDevice(
      IODelegateList, const RouteProcessingInfo&, const std::vector<PhysicalDevicePortAssociation>&,
      const std::set<uint32_t>&);
  AggregateDevice_BroadcastSplitter(const AssociationList& inRecords, const RouteProcessingInfo& inRoute,
                                    IODelegateList inIODelegates, std::set<uint32_t> inPortTypes);
};

}  // namespace ox
