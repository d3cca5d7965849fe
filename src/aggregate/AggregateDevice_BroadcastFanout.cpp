// The fan-out and splitter kinds off the IO thread: their topologies and masks, the hidden streams
// and their cache, stream usage, monitors and lookups, and the splitter handler's aggregate step.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "aggregate/AggregateDevice_Broadcast.h"
#include "aggregate/PhysicalDeviceDescription.h"
#include "aggregate/VirtualStreamForRoute.h"
#include "corvail/FourCC.h"
#include "streams/AudioIOMonitor.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "routing/model/RouteUtilities.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VolumeCommand.h"

namespace ox {

namespace {

using corvail::FourCC;

const char* DirectionName(bool inIsOutput) { return inIsOutput ? "output" : "input"; }

// Compares addresses, so another port object of the same type does not match. The copied list
// holds shared pointers, which keep the ports alive during the search.
bool HasPort(const VirtualStream& inStream, const Port* inPort) {
  const PortList ports = inStream.CopyAssociatedPorts();
  return std::any_of(ports.begin(), ports.end(), [inPort](const std::shared_ptr<Port>& port) { return port.get() == inPort; });
}

// A list of the format's buffers without memory: one per channel non-interleaved, else one.
OXAudioBufferList DatalessList(const CorvailStreamBasicDescription& inFormat) {
  // Stereo gives two one-channel buffers when non-interleaved and one two-channel buffer when
  // interleaved. Non-interleaved with no channels gives an empty list, which the fan-out cycle
  // answers with silence.
  const bool nonInterleaved = (inFormat.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) != 0;
  if (nonInterleaved && inFormat.mChannelsPerFrame == 0) return OXAudioBufferList();
  const uint32_t count = nonInterleaved ? inFormat.mChannelsPerFrame : 1;
  OXAudioBufferList list(count);
  for (uint32_t b = 0; b < count; ++b) {
    // Size and pointer stay empty here. On the route without a chain, PrepareClientList fills in
    // the first buffer from the host's in each cycle.
    list.Get()->mBuffers[b] = CorvailBuffer{nonInterleaved ? 1u : inFormat.mChannelsPerFrame, 0, nullptr};
  }
  return list;
}

bool IsLinearPCM(const CorvailStreamBasicDescription& inFormat) { return inFormat.mFormatID == kCorvailFormatLinearPCM; }

}  // namespace

// --- construction

AggregateTopology AggregateDevice_BroadcastFanout::BuildTopology(const AssociationList& inRecords, Primary inPrimary) {
  // BuildTopology runs in the constructor's initialiser list, so an empty record list is refused
  // before the base is constructed. Code that runs after construction can rely on there being a
  // first record.
  if (inRecords.empty()) {
    OX_LOG_ERROR(kLogArea_AggregateDevice,
                 "EXCEPTION (std::logic_error): \"AggregateDevice_BroadcastFanout has fewer than %u output devices\"", 1u);
    throw std::logic_error("AggregateDevice_BroadcastFanout has fewer than %u output devices");
  }
  AggregateTopology topology;
  for (const PhysicalDevicePortAssociation& record : inRecords) {
    PhysicalDevice* device = record.GetPhysicalDevice();
    OX_PRECONDITION(kLogArea_AggregateDevice, device != nullptr);
    OX_ASSERT(kLogArea_AggregateDevice, record.GetOutputPortsByStream().size() <= 1,
              "AggregateDevice_BroadcastFanout does not support multiple ports: %s", record.GetDescription().c_str());
    // Each device gets a stack of its own and is held weakly, so the topology does not keep it
    // alive. Readers must lock the pointer and expect null.
    std::vector<std::weak_ptr<PhysicalDevice>> stack{device->weak_from_this()};
    if (inPrimary == Primary::kSpeaker && device->HasSpeakerPort()) {
      // Records A, speaker, B become stacks speaker, A, B. The others keep their record order, and
      // AddSecondaryStreams must be given the same order, because the cycle pairs hidden streams
      // with host buffers by position alone.
      topology.insert(topology.begin(), std::move(stack));
    } else {
      topology.push_back(std::move(stack));
    }
  }
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Built topology for broadcast fanout aggregate device:");
  for (uint32_t i = 0; i < topology.size(); ++i) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "- Stack %u:", i);
    for (const std::weak_ptr<PhysicalDevice>& weak : topology[i]) {
      if (const std::shared_ptr<PhysicalDevice> device = weak.lock()) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice, "  - PhysicalDevice ID %u: %s", device->GetObjectID(),
                       device->GetDescription().c_str());
      }
    }
  }
  return topology;
}

// The topology is built first because the base needs it, and the masks last because they read the
// base's mTopology. Hidden streams and the client-visible stream are not made here: the creating
// functions add them once the object is complete, when virtual calls reach this class's overrides.
AggregateDevice_BroadcastFanout::AggregateDevice_BroadcastFanout(const AssociationList& inRecords,
                                                                 const RouteProcessingInfo& inRoute,
                                                                 IODelegateList inIODelegates, bool inSpeakerProtection,
                                                                 std::set<uint32_t> inPortTypes, Primary inPrimary)
    : AggregateDevice_Broadcast(BuildTopology(inRecords, inPrimary), inRecords, inRoute, std::move(inIODelegates),
                                inSpeakerProtection, std::move(inPortTypes)) {
  mInputUsageMask = BuildStreamUsageMask(false, mTopology, inPrimary);
  mOutputUsageMask = BuildStreamUsageMask(true, mTopology, inPrimary);
}

// The cached records refer to chains obtained from the hidden streams, so they are cleared before
// the streams are destroyed.
AggregateDevice_BroadcastFanout::~AggregateDevice_BroadcastFanout() {
  mFanoutClientBuffer.Reset();
  mSecondaryCaches.clear();
  mSecondaryStreams.clear();
}

// Lays the streams of all stacks end to end, one entry per stream in topology order. As
// SetStreamIsUsed reads them, 0 is off, 1 follows the client's request and 2 is on regardless. A
// speaker with one input and one output, followed by a device with the same, gives {1, 2} for
// output and {2, 0} for input. The splitter gives {2, 2} and {0, 0}.
StreamUsageMask AggregateDevice_BroadcastFanout::BuildStreamUsageMask(bool inIsOutput, const AggregateTopology& inTopology,
                                                                      Primary inPrimary) const {
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Building StreamUsageMask for %s.", DirectionName(inIsOutput));
  StreamUsageMask mask;
  for (const auto& stack : inTopology) {
    for (const std::weak_ptr<PhysicalDevice>& weak : stack) {
      const std::shared_ptr<PhysicalDevice> device = weak.lock();
      // A device that has gone adds no entries, which shortens the mask. SetStreamIsUsed compares
      // the length with the HAL's count before using it.
      if (device == nullptr) continue;
      // The splitter keeps every output on: its primary is no speaker the client stream follows.
      const bool primary = inPrimary == Primary::kSpeaker && device->HasSpeakerPort();
      for (uint32_t i = 0; i < device->GetNumberStreams(inIsOutput); ++i) {
        if (inIsOutput) {
          mask.push_back(primary ? 1 : 2);
        } else {
          // Only the speaker device's first input is on, the one that carries the telemetry. The
          // client cannot turn it off, because 2 ignores the request.
          mask.push_back(primary && i == 0 ? 2 : 0);
        }
      }
    }
  }
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Built StreamUsageMask for %s: %s.", DirectionName(inIsOutput),
                 StreamUsageMaskToString(mask).c_str());
  return mask;
}

// Appends in the order given, and that order decides which host output buffer each stream serves:
// the first one added serves buffer 1. The route pointer is dereferenced for each record, so it
// must be set.
void AggregateDevice_BroadcastFanout::AddSecondaryStreams(
    const RouteProcessingInfo& inRoute, const std::vector<const PhysicalDevicePortAssociation*>& inRecords) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  for (const PhysicalDevicePortAssociation* record : inRecords) {
    mSecondaryStreams.push_back(CreateVirtualStreamForRoute(
        *this, info.mCategoryMode.mMode, info.mSystemAudioEffectsSettings, 1, 0, DescribePhysicalDevice(*record),
        *info.mRoute));
  }
}

std::shared_ptr<AggregateDevice> AggregateDevice_BroadcastFanout::CreateForSpeaker(const RouteProcessingInfo& inRoute,
                                                                                   const AssociationList& inRecords,
                                                                                   IODelegateList inIODelegates,
                                                                                   bool inSpeakerProtection,
                                                                                   const std::set<uint32_t>& inPortTypes) {
  std::shared_ptr<AggregateDevice_BroadcastFanout> aggregate(new AggregateDevice_BroadcastFanout(
      inRecords, inRoute, std::move(inIODelegates), inSpeakerProtection, inPortTypes));
  const auto speakers = std::count_if(inRecords.begin(), inRecords.end(), [](const PhysicalDevicePortAssociation& inRecord) {
    return inRecord.GetPhysicalDevice()->HasSpeakerPort();
  });
  // The rest depends on there being exactly one speaker: with none, no device would fit the
  // client-visible stream, and with two, one of them would get neither a hidden stream nor the
  // first stack.
  OX_PRECONDITION(kLogArea_AggregateDevice, speakers == 1);
  aggregate->ApplyStreamUsageMasks();
  std::vector<const PhysicalDevicePortAssociation*> secondaries;
  // Walks the records in their own order, the order BuildTopology kept for the devices behind the
  // speaker.
  for (const PhysicalDevicePortAssociation& record : inRecords) {
    if (!record.GetPhysicalDevice()->HasSpeakerPort()) secondaries.push_back(&record);
  }
  aggregate->AddSecondaryStreams(inRoute, secondaries);

  // Takes the settings of the first connection that has the speaker device at either end. Later
  // matches are ignored once a settings pointer has been found, though the loop runs on.
  const ConnectionPropertiesMap* settings = nullptr;
  for (const ConcreteConnection& connection : inRoute.mProcessingInfo.mRoute->mConnections) {
    for (const std::shared_ptr<Port>& port : {connection.mSourcePort, connection.mDestinationPort}) {
      const PhysicalDevice* device = port != nullptr ? port->GetOwningDevice() : nullptr;
      if (settings == nullptr && device != nullptr && device->HasSpeakerPort()) settings = connection.mConnectionProperties;
    }
  }
  OX_ASSERT(kLogArea_AggregateDevice, settings != nullptr, "Found no speaker device");
  PortList ports;
  for (const PhysicalDevicePortAssociation& record : inRecords) {
    for (const auto& streamPorts : record.GetOutputPortsByStream()) {
      for (Port* port : streamPorts) {
        // Only the built-in speaker's ports go to the client-visible stream; those of the other
        // devices are left to the hidden streams. The records hold plain pointers, so shared
        // ownership is taken here.
        if (port != nullptr && port->GetPortType() == FourCC("pspk")) ports.push_back(port->shared_from_this());
      }
    }
  }
  // If the assertion above lets the run go on without settings, an empty map stands in for them.
  aggregate->InstallClientStream(inRoute, ports, settings != nullptr ? *settings : kEmptyConnectionPropertiesMap());
  return aggregate;
}

// Passing false turns speaker protection off, so the cycle looks for no telemetry. kFirstRecord
// keeps the stacks in record order even when one of the devices has a speaker.
AggregateDevice_BroadcastSplitter::AggregateDevice_BroadcastSplitter(const AssociationList& inRecords,
                                                                     const RouteProcessingInfo& inRoute,
                                                                     IODelegateList inIODelegates,
                                                                     std::set<uint32_t> inPortTypes)
    : AggregateDevice_BroadcastFanout(inRecords, inRoute, std::move(inIODelegates), false, std::move(inPortTypes),
                                      Primary::kFirstRecord) {}

std::shared_ptr<AggregateDevice> CreateSplitterAggregateDevice(AggregateDevice::IODelegateList inIODelegates,
                                                               const RouteProcessingInfo& inRoute,
                                                               const std::vector<PhysicalDevicePortAssociation>& inRecords,
                                                               const std::set<uint32_t>& inPortTypes) {
  AggregateDevice::IODelegateList delegates = std::move(inIODelegates);
  std::shared_ptr<AggregateDevice_BroadcastSplitter> aggregate(
      new AggregateDevice_BroadcastSplitter(inRecords, inRoute, std::move(delegates), inPortTypes));
  aggregate->ApplyStreamUsageMasks();
  std::vector<const PhysicalDevicePortAssociation*> secondaries;
  // Starts at 1 because record 0 belongs to the client-visible stream. A single record therefore
  // leaves no hidden streams, a case UpdateIOProcCache handles separately.
  for (size_t i = 1; i < inRecords.size(); ++i) secondaries.push_back(&inRecords[i]);
  aggregate->AddSecondaryStreams(inRoute, secondaries);
  const std::vector<ConcreteConnection>& connections = inRoute.mProcessingInfo.mRoute->mConnections;
  // The first connection's settings apply to the client-visible stream. A route without
  // connections gets the empty map; otherwise the first connection's pointer must be set, as it is
  // dereferenced here.
  const ConnectionPropertiesMap& settings =
      connections.empty() ? kEmptyConnectionPropertiesMap() : *connections.front().mConnectionProperties;
  PortList ports;
  // The constructor has already thrown for an empty record list, so front() is valid. Only the
  // ports of the record's first output stream are taken.
  const auto& firstPorts = inRecords.front().GetOutputPortsByStream();
  if (!firstPorts.empty()) {
    for (Port* port : firstPorts.front()) {
      if (port != nullptr) ports.push_back(port->shared_from_this());
    }
  }
  aggregate->InstallClientStream(inRoute, ports, settings);
  return aggregate;
}

// --- stream usage

void AggregateDevice_BroadcastFanout::InitializeStreamUsage() {
  // Refuses any aggregate with inputs, so one whose speaker delivers telemetry cannot be set up
  // through this method.
  const uint32_t inputs = GetNumberStreams(false);
  OX_THROW_IF(kLogArea_AggregateDevice, inputs != 0, std::range_error,
              "The helper function InitializeStreamUsage() handles only zero-stream AggregateDevice_BroadcastFanout "
              "instances, and this one has %u input streams.",
              inputs);
  OX_THROW_IF(kLogArea_AggregateDevice, GetNumberStreams(true) == 0, std::range_error,
              "The helper function InitializeStreamUsage() requires at least one output stream.");
  // Both calls cover their whole direction, so the 0 selects nothing. The input call must pass
  // false: with no input streams, a request to enable them throws.
  SetStreamIsUsed(false, 0, false);
  SetStreamIsUsed(true, 0, true);
}

void AggregateDevice_BroadcastFanout::SetStreamIsUsed(bool inIsOutput, uint32_t, bool inUsed) {
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%sabling %s stream on aggregate.", inUsed ? "En" : "Dis",
                 DirectionName(inIsOutput));
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "inDirection: %s; inIsUsed: %u.", DirectionName(inIsOutput),
                 inUsed ? 1u : 0u);
  // The usage is read from the HAL, changed in place and written back, so the structure has the
  // size the HAL expects.
  const OXStreamUsage usage = GetIOProcStreamUsage(inIsOutput, mDeviceID, mHALIOProcID);
  // The structure is released with free on every way out, including the exceptions below.
  const std::unique_ptr<CorvailStreamUsage, decltype(&std::free)> holder(usage.mStreamUsage, &std::free);
  CorvailStreamUsage& streams = *usage.mStreamUsage;
  const StreamUsageMask& mask = GetFanoutUsageMask(inIsOutput);
  // Checked before the loop below, which uses the mask's length to index the HAL's array.
  if (mask.size() != streams.mNumberStreams) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "streamUsage: %s.", OXStreamUsageToString(streams).c_str());
    OX_LOG_ERROR(kLogArea_AggregateDevice, "usageMask: %s.", StreamUsageMaskToString(mask).c_str());
    OX_THROW(kLogArea_AggregateDevice, std::runtime_error,
             "The HAL aggregate device reported a different number of streams than our internal usage template.");
  }
  if (streams.mNumberStreams != 0) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Before modifying our stream usage data structure: %s",
                   OXStreamUsageToString(streams).c_str());
    // An output mask of {1, 2} gives {1, 1} when enabling and {0, 1} when disabling, so turning
    // the client's stream off leaves the other devices running.
    for (size_t i = 0; i < mask.size(); ++i) streams.mStreamIsOn[i] = (mask[i] == 2 || (mask[i] == 1 && inUsed)) ? 1 : 0;
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "Before updating stream usage on the HAL: %s",
                   OXStreamUsageToString(streams).c_str());
    // The two notifications enclose the change. If the HAL refuses it, the exception comes first
    // and the second one is not sent.
    NotifyWillSetStreamIsUsed(inIsOutput, inUsed, mask);
    const CorvailStatus status = SetIOProcStreamUsage(usage);
    OX_THROW_IF_ERROR(kLogArea_AggregateDevice, status, "OXStreamUsage::Set() failed.");
    NotifyDidSetStreamIsUsed(inIsOutput, inUsed, mask);
  } else {
    // No streams at the HAL is accepted only if this object has none either. Disabling then does
    // nothing, while enabling is an error.
    OX_THROW_IF(kLogArea_AggregateDevice, GetNumberStreams(inIsOutput) != 0, std::runtime_error,
                "The HAL aggregate device reported no streams, yet we have one.");
    OX_THROW_STATUS_IF(kLogArea_AggregateDevice, inUsed, kCorvailHardwareIllegalOperationError,
                       "Attempt to enable stream when there aren't any.");
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "OX Stream usage for %s is %s for direction %s",
              DeviceIdentityToString(GetRouteRecord().mDeviceIdentity).c_str(), OXStreamUsageToString(streams).c_str(),
              DirectionName(inIsOutput));
}

// --- the cache of the hidden streams

IOProcCache::StreamData AggregateDevice_BroadcastFanout::MakeSecondaryRecord(VirtualStream& inStream,
                                                                             const CorvailStreamBasicDescription& inClient,
                                                                             uint32_t inNode) {
  CorvailStreamBasicDescription host{};
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, inStream.GetCurrentHALIOProcFormat(host),
                    "VirtualStream::GetCurrentHALIOProcFormat() returned an error.");
  // The cycle multiplies and divides by bytes per frame, so a format of zero is refused here, off
  // the IO thread.
  OX_THROW_IF(kLogArea_AggregateDevice, host.mBytesPerFrame == 0, std::runtime_error,
              "VirtualStream::GetCurrentHALIOProcFormat() returned mBytesPerFrame of 0.");
  // A hidden stream must have a chain by now, even one without processors, since the pointer is
  // dereferenced unchecked.
  DSPChain& chain = *inStream.GetDSPChain();
  bool active = false;
  if (IsLinearPCM(host) && IsLinearPCM(inClient)) {
    // The qualified name bypasses the broadcast kind's override, which would add the speaker's
    // telemetry as a second input bus. Hidden chains have the client's audio as their one input,
    // and the cycle runs them with null telemetry.
    const CorvailStatus status = AggregateDevice_Common::ApplyPhysicalStreamFormat(true, chain, host, inClient);
    // A failure is logged and not thrown. Whether the stream uses its chain is decided next, from
    // the chain's own state.
    if (status != 0) OX_LOG_ERROR(kLogArea_AggregateDevice, "Error %d setting the DSP chain format", status);
    active = ChainHasProcessing(chain);
    if (!active) OX_LOG_INFO(kLogArea_AggregateDevice, "DSP is disabled:\n%s", chain.GetDescription().c_str());
  }
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Chain Description: %s", chain.GetDescription().c_str());
  IOProcCache::StreamData record;
  // The record is made even when the chain is inactive. It keeps the stream's place in the list,
  // and the cycle then copies the client's bytes instead.
  FillStreamRecord(record, chain, active, inClient, host);
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "Cached output stream %u data. mVirtualizedStreamFormat: %s; mNonVirtualizedStreamFormat: %s",
                 inNode, StreamFormatToString(inClient).c_str(), StreamFormatToString(host).c_str());
  const PortList ports = inStream.CopyAssociatedPorts();
  // A node is registered with the issue detector only for a chain that runs and for supported
  // ports. Otherwise the record's node ID keeps its initial value.
  if (active && IsSupportedForPorts(ports)) {
    SetNodeFormat(GetIssueDetector(), inNode, "PostDSP - " + PortListToString(ports, true), host, false);
    record.mPostDSPNodeID = inNode;
    Initialize(GetIssueDetector());
  }
  return record;
}

// The common refresh comes first because the hidden records are built from the first output
// record's client format.
void AggregateDevice_BroadcastFanout::UpdateIOProcCache() {
  AggregateDevice_Common::UpdateIOProcCache();
  // Cleared before the early returns, so no record from the previous formats outlives a refresh
  // that stops halfway.
  mSecondaryCaches.clear();
  // The client list is left as it was here. The cycle does not use it, because it checks for an
  // empty output record list first.
  if (mIOProcCache.mOutputStreamData.empty()) return;
  IOProcCache::StreamData& primary = mIOProcCache.mOutputStreamData.front();
  const CorvailStreamBasicDescription client = primary.mVirtualizedStreamFormat;
  const bool primaryDSP = ChainHasProcessing(*primary.mDSPChain) && IsLinearPCM(client);
  if (mSecondaryStreams.empty()) {
    // Without DSP the client writes straight into the host buffer: the list only describes it.
    mFanoutClientBuffer = primary.mDSPInputBufferList.NumberBuffers() != 0
                              ? OXAudioBufferList(*primary.mDSPInputBufferList.Get(), 0)
                              : DatalessList(client);
    return;
  }
  // With hidden streams the list is built from the client's format. The client's audio must stay
  // readable after the first chain has run, since each hidden stream reads it afterwards.
  mFanoutClientBuffer = primary.mDSPInputBufferList.NumberBuffers() != 0
                            ? OXAudioBufferList(client, primary.mDSPInputBufferList.Get()->mBuffers[0].mDataByteSize)
                            : DatalessList(client);
  // With processing on the first stream, two hidden streams get nodes 3 and 4; without it, 2 and
  // 3. The number advances for an inactive stream too, so the IDs depend on position only.
  uint32_t node = primaryDSP ? 3 : 2;
  for (const std::unique_ptr<VirtualStream>& stream : mSecondaryStreams) {
    // If one stream throws, the records made before it stay. The cycle stops at the end of this
    // list, so the later host buffers get no hidden stream's audio.
    mSecondaryCaches.push_back(MakeSecondaryRecord(*stream, client, node));
    ++node;
  }
}

// Reached through the request the cycle sends after a long silence. The base handles its own
// chains, and the hidden ones are added here so that no device resumes with old tails.
void AggregateDevice_BroadcastFanout::ResetSilentOutputChains() {
  AggregateDevice_Broadcast::ResetSilentOutputChains();
  for (const IOProcCache::StreamData& record : mSecondaryCaches) {
    if (record.mDSPChain != nullptr) record.mDSPChain->ResetProcessors();
  }
}

// --- monitors and lookups

std::unique_ptr<AudioIOMonitor> AggregateDevice_BroadcastFanout::ConfigureIOMonitors(StreamCaptureFlags inFlags) {
  // These are bits, so 6 asks for both. They choose the side of the chain, not the kind of stream:
  // kSecondary sets up the client side and kPrimary the host side, each for the client-visible and
  // hidden streams alike.
  constexpr StreamCaptureFlags kPrimary = 2;
  constexpr StreamCaptureFlags kSecondary = 4;
  if (!IsIOMonitoringEnabled()) return nullptr;
  std::unique_ptr<AudioIOMonitor> monitor = CreateIOMonitor(inFlags);
  OX_THROW_IF(kLogArea_AggregateDevice, mOutputStreams.empty(), std::runtime_error,
              "Expected at least one output stream.  Found 0.");
  // The client-visible stream comes first and the hidden ones follow in creation order, so a
  // position here equals the host buffer index the cycle uses for its host-side taps.
  std::vector<VirtualStream*> streams{mOutputStreams.front().get()};
  for (const std::unique_ptr<VirtualStream>& stream : mSecondaryStreams) streams.push_back(stream.get());
  // The client format comes from the IO cache. Before a refresh has filled that, an all-zero
  // format is used.
  const CorvailStreamBasicDescription client = mIOProcCache.mOutputStreamData.empty()
                                                   ? CorvailStreamBasicDescription{}
                                                   : mIOProcCache.mOutputStreamData.front().mVirtualizedStreamFormat;
  for (uint32_t index = 0; index < streams.size(); ++index) {
    const PortList ports = streams[index]->CopyAssociatedPorts();
    // A stream without ports gets no format but keeps its index, so later taps do not move. When
    // no monitor was created the loop does nothing and null is returned.
    if (ports.empty() || monitor == nullptr) continue;
    const int32_t tap = static_cast<int32_t>(index);
    if ((inFlags & kSecondary) != 0) {
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Configuring monitor for secondary ouput streams");
      monitor->SetStreamFormat({1, 0, 1, tap}, client, ports);
    }
    if ((inFlags & kPrimary) != 0) {
      CorvailStreamBasicDescription host{};
      streams[index]->GetCurrentHALIOProcFormat(host);
      OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Configuring monitor for primary ouput streams");
      monitor->SetStreamFormat({1, 0, 2, tap}, host, ports);
    }
  }
  return monitor;
}

// The client-visible stream is asked before the hidden ones, so it wins if both carry the port. An
// unknown port gives an empty option, not an exception. The returned pointer is not owning and is
// valid only while this aggregate keeps the stream.
Option<VirtualStream*> AggregateDevice_BroadcastFanout::GetStreamForPort(const Port* inPort) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, inPort != nullptr);
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Looking for stream for port %s", FourCCToString(inPort->GetPortType()).c_str());
  const Option<VirtualStream*> primary = AggregateDevice_Broadcast::GetStreamForPort(inPort);
  if (primary.HasValue()) return primary;
  for (const std::unique_ptr<VirtualStream>& stream : mSecondaryStreams) {
    if (HasPort(*stream, inPort)) return Option<VirtualStream*>(stream.get());
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "stream for port %s not found in primary or secondary streams",
              FourCCToString(inPort->GetPortType()).c_str());
  return {};
}

// Searches in the same order as GetStreamForPort. An expired pointer stands for "not found", so
// callers must lock the result before use.
std::weak_ptr<VolumeCommand> AggregateDevice_BroadcastFanout::GetSoftwareVolumeCommand(const Port* inPort) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, inPort != nullptr);
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Looking for Software command for port %s",
              FourCCToString(inPort->GetPortType()).c_str());
  std::weak_ptr<VolumeCommand> command = AggregateDevice_Broadcast::GetSoftwareVolumeCommand(inPort);
  if (!command.expired()) return command;
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Looking for software command in secondary streams (%u)",
              static_cast<uint32_t>(mSecondaryStreams.size()));
  for (const std::unique_ptr<VirtualStream>& stream : mSecondaryStreams) {
    // A stream that has the port but no chain is passed over and the search goes on. The first one
    // with both ends it, even if its chain has no volume command to give.
    if (!HasPort(*stream, inPort) || stream->GetDSPChain() == nullptr) continue;
    return stream->GetDSPChain()->GetSoftwareVolumeCommand();
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Software command for port %s not found in primary or secondary streams",
              FourCCToString(inPort->GetPortType()).c_str());
  return {};
}

}  // namespace ox
