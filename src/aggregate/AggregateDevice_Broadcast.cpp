// The broadcast kind and the broadcast routing handlers' aggregate step.
#include "aggregate/AggregateDevice_Broadcast.h"

#include <stdexcept>
#include <utility>

#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "physical/Stream_HAL_Common.h"
#include "routing/model/RouteUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// The UID is converted into a string of its own, so a caller may keep the result after the device
// is gone. A caller that needs only the characters, as the topology log does, must finish with
// them inside the same statement.
std::string DeviceUID(const PhysicalDevice& inDevice) { return QBStringToStdString(inDevice.CopyUID().Get()); }

// The match is exact and case-sensitive. This UID test picks the device that supplies telemetry,
// while the fan-out choice goes by port type through HasSpeakerPortType, so the two answers can
// differ for the same device.
bool IsSpeakerDevice(const PhysicalDevice& inDevice) { return DeviceUID(inDevice) == "Speaker"; }

// One matching port on any output stream of any record is enough. Empty records give false, which
// sends an empty request past the fan-out branch to the throw in CreateBroadcastAggregateDevice.
bool HasSpeakerPortType(const std::vector<PhysicalDevicePortAssociation>& inRecords) {
  for (const PhysicalDevicePortAssociation& record : inRecords) {
    for (const auto& ports : record.GetOutputPortsByStream()) {
      for (const Port* port : ports) {
        if (port != nullptr && port->GetPortType() == FourCC("pspk")) return true;
      }
    }
  }
  return false;
}

// Every port on an output stream of the records, in record and stream order.
PortList OutputPorts(const std::vector<PhysicalDevicePortAssociation>& inRecords) {
  PortList ports;
  for (const PhysicalDevicePortAssociation& record : inRecords) {
    for (const auto& streamPorts : record.GetOutputPortsByStream()) {
      for (Port* port : streamPorts) {
        // Ports are held as raw pointers in the association and become owning references here, so
        // each one must already be owned by a shared_ptr. A port found on two streams is listed
        // twice.
        if (port != nullptr) ports.push_back(port->shared_from_this());
      }
    }
  }
  return ports;
}

// The input mask of a protected broadcast: the speaker's telemetry stream always on, nothing else.
StreamUsageMask SpeakerProtectionInputMask(const AggregateTopology& inTopology) {
  // The mask has one entry per input stream, in the device order of the first stack, so its
  // positions must stay in step with the topology. A speaker with 2 inputs followed by a device
  // with 1 input gives {2, 0, 0}.
  StreamUsageMask mask;
  if (inTopology.empty()) return mask;
  for (const std::weak_ptr<PhysicalDevice>& weak : inTopology.front()) {
    const std::shared_ptr<PhysicalDevice> device = weak.lock();
    // An expired device adds no entries, because its stream count can no longer be read; the
    // entries of later devices move up.
    if (device == nullptr) continue;
    const uint32_t inputs = device->GetNumberStreams(false);
    if (IsSpeakerDevice(*device)) {
      // The telemetry entry takes the first of the speaker's input streams, and without at least
      // one stream the unsigned inputs - 1 below would wrap around to a huge count.
      OX_PRECONDITION(kLogArea_AggregateDevice, inputs >= 1);
      mask.push_back(2);
      mask.insert(mask.end(), inputs - 1, 0);
    } else {
      mask.insert(mask.end(), inputs, 0);
    }
  }
  return mask;
}

}  // namespace

// Picks the device whose first output stream offers the highest maximum sample rate among its
// available virtual formats. Devices with no output stream, or whose formats can't be read, are
// passed over. If no device qualifies, the first record's device remains the choice, and empty
// records give null.
PhysicalDevice* AggregateDevice_Broadcast::ChooseMasterDevice(const AssociationList& inRecords) {
  PhysicalDevice* master = inRecords.empty() ? nullptr : inRecords.front().GetPhysicalDevice();
  double best = 0.0;
  for (const PhysicalDevicePortAssociation& record : inRecords) {
    PhysicalDevice* device = record.GetPhysicalDevice();
    if (device == nullptr || device->GetNumberStreams(true) == 0) continue;
    const std::shared_ptr<Stream_HAL_Common> stream = device->CopyStreamByIndex(true, 0);
    StreamFormatList formats;
    if (stream == nullptr || stream->GetAvailableFormats(formats, kCorvailStreamPropertyAvailableVirtualFormats) != 0) {
      continue;
    }
    for (const CorvailStreamRangedDescription& format : formats) {
      // The comparison keeps the earlier device on a tie: maxima of 48000, 96000 and 96000 in
      // record order choose the second device. A format whose maximum is 0 can't win, since best
      // starts there.
      if (format.mSampleRateRange.mMaximum <= best) continue;
      best = format.mSampleRateRange.mMaximum;
      master = device;
    }
  }
  return master;
}

AggregateDevice_Common::CreationArguments AggregateDevice_Broadcast::MakeArguments(
    AggregateTopology inTopology, const AssociationList& inRecords, const RouteProcessingInfo& inRoute,
    IODelegateList inIODelegates, bool inSpeakerProtection, std::set<uint32_t> inPortTypes) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  // The route is dereferenced in the next statement, and InstallClientStream later relies on the
  // same pointer without testing it again.
  OX_PRECONDITION(kLogArea_AggregateDevice, info.mRoute != nullptr);
  CreationArguments arguments = AggregateDevice_Simple::MakeCreationArguments(
      *info.mRoute, info.mDiagnosticsContext, std::move(inIODelegates), std::move(inPortTypes), {});
  // The mask must be built before the topology is moved into the arguments on the next line;
  // afterwards it would see an empty topology and come out empty. Without protection the field
  // keeps what MakeCreationArguments put there.
  if (inSpeakerProtection) arguments.mInputStreamUsage = SpeakerProtectionInputMask(inTopology);
  arguments.mTopology = std::move(inTopology);
  arguments.mOutputDevices = inRecords;
  arguments.mMasterDevice = ChooseMasterDevice(inRecords);
  return arguments;
}

AggregateDevice_Broadcast::AggregateDevice_Broadcast(AggregateTopology inTopology, const AssociationList& inRecords,
                                                     const RouteProcessingInfo& inRoute, IODelegateList inIODelegates,
                                                     bool inSpeakerProtection, std::set<uint32_t> inPortTypes)
    : AggregateDevice_Common(MakeArguments(std::move(inTopology), inRecords, inRoute, std::move(inIODelegates),
                                           inSpeakerProtection, std::move(inPortTypes))),
      mSpeakerProtectionEnabled(inSpeakerProtection) {
  std::vector<std::shared_ptr<PhysicalDevice>> devices;
  for (const PhysicalDevicePortAssociation& record : inRecords) {
    PhysicalDevice* device = record.GetPhysicalDevice();
    OX_PRECONDITION(kLogArea_AggregateDevice, device != nullptr);
    devices.push_back(device->shared_from_this());
    // Set only for a protected broadcast that contains the speaker. ApplyPhysicalStreamFormat uses
    // this pointer as its switch between the common path and the two-bus path.
    if (mSpeakerProtectionEnabled && IsSpeakerDevice(*device)) mSpeakerDevice = device;
  }
  mBroadcastStream = std::make_shared<AggregateStream_Broadcast>(devices, *this);
}

// The broadcast stream was built with a reference to this aggregate, so its reference is dropped
// in the body, while the other members and the base are still intact.
AggregateDevice_Broadcast::~AggregateDevice_Broadcast() { mBroadcastStream.reset(); }

// Changes the device rate, then gives the client stream its previous format with only the rate
// replaced: a stream at 44100 keeps its channels and sample layout when moved to 48000. Before a
// client stream is installed, only the device rate is set.
CorvailStatus AggregateDevice_Broadcast::SetSampleRateSynchronously(double inRate) {
  VirtualStream* stream = GetStreamAtIndex(true, 0);
  if (stream == nullptr) return AggregateDevice_Common::SetSampleRateSynchronously(inRate);
  CorvailStreamBasicDescription format{};
  // Read before the device changes, so a failure here returns with the device rate untouched and
  // the later step reapplies the format the client had beforehand.
  CorvailStatus status = stream->GetCurrentFormat(format);
  if (status != 0) return status;
  status = AggregateDevice_Common::SetSampleRateSynchronously(inRate);
  if (status != 0) return status;
  format.mSampleRate = inRate;
  return stream->SetCurrentFormatSynchronously(format);
}

// With a speaker device the chain gets two input buses, the client's audio first and the speaker's
// telemetry second. The order matters because the buses are told apart by position.
CorvailStatus AggregateDevice_Broadcast::ApplyPhysicalStreamFormat(bool inIsOutput, DSPChain& inChain,
                                                                   const CorvailStreamBasicDescription& inDeviceFormat,
                                                                   const CorvailStreamBasicDescription& inClientFormat) {
  if (mSpeakerDevice == nullptr) {
    return AggregateDevice_Common::ApplyPhysicalStreamFormat(inIsOutput, inChain, inDeviceFormat, inClientFormat);
  }
  CorvailStreamBasicDescription speaker{};
  if (Stream_HAL_Common* telemetry = mSpeakerDevice->GetStreamByIndex(false, 0)) telemetry->GetCurrentFormat(speaker);
  // The telemetry bus keeps its stream's layout but takes the aggregate's nominal rate, so it is
  // described at the rate the aggregate runs at.
  speaker.mSampleRate = GetNominalSampleRate();
  const double latency = GetHALLatencySeconds(inIsOutput);
  const VLStreamBasicDescription client(inClientFormat);
  const std::vector<VLStreamBasicDescription> buses{client, VLStreamBasicDescription(speaker)};
  return inChain.SetChainFormat(client, buses, VLStreamBasicDescription(inDeviceFormat), latency);
}

// Builds the single client output stream on top of the broadcast stream. It runs after
// construction because it needs both mBroadcastStream and the finished aggregate.
void AggregateDevice_Broadcast::InstallClientStream(const RouteProcessingInfo& inRoute, const PortList& inPorts,
                                                    const ConnectionPropertiesMap& inConnection) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const DeviceModeSettingsMap none;
  const DeviceModeSettingsMap& perMode = info.mRoute->mPerModeSettings != nullptr ? *info.mRoute->mPerModeSettings : none;
  const uint32_t mode = info.mCategoryMode.mMode;
  const DSPChainConfig* config = nullptr;
  // This call comes before the stream is made because config goes in null and its value afterwards
  // is what the stream receives with the chain.
  std::shared_ptr<DSPChain> chain = RouteUtilities::CreateOutputDSPChainForRoute(
      mode, info.mSystemAudioEffectsSettings, inPorts, inConnection, perMode, config);
  const VirtualStreamFormatSettings shaping =
      GetVirtualStreamFormatSettings(inConnection, perMode, info.mRoute->mIdentity.mDeviceType, mode);
  auto stream = std::make_shared<VirtualStream>(std::weak_ptr<Stream>(mBroadcastStream), *this, nullptr, inPorts,
                                                std::move(chain), config, shaping);
  stream->Initialize();
  // No input streams are installed, so telemetry isn't exposed as a client stream. Usage is
  // initialized after this call so that it starts from the new stream set.
  SetVirtualStreams({}, {std::move(stream)});
  InitializeStreamUsage();
}

std::shared_ptr<AggregateDevice> CreateBroadcastAggregateDevice(BroadcastAggregateRequest inRequest,
                                                                const RouteProcessingInfo& inRoute,
                                                                const std::vector<PhysicalDevicePortAssociation>& inRecords,
                                                                const std::set<uint32_t>& inPortTypes) {
  AggregateDevice::IODelegateList delegates = std::move(inRequest.mIODelegates);
  const bool protection = AggregateDevice_Simple2::WantsSpeakerTelemetryFormat(inRequest.mSpeakerProtection);
  // Fan-out needs both the request and a speaker port; a request without such a port falls through
  // to the plain broadcast. The delegates are moved in just one of the two paths.
  if (inRequest.mFansOut && HasSpeakerPortType(inRecords)) {
    return AggregateDevice_BroadcastFanout::CreateForSpeaker(inRoute, inRecords, std::move(delegates), protection,
                                                             inPortTypes);
  }
  if (inRecords.empty()) {
    OX_LOG_ERROR(kLogArea_AggregateDevice,
                 "EXCEPTION (std::logic_error): \"AggregateDevice_Broadcast_SpeakerProtection has fewer than %u output "
                 "devices\"",
                 1u);
    throw std::logic_error("AggregateDevice_Broadcast_SpeakerProtection has fewer than %u output devices");
  }
  // All devices share one stack. By the stack rule for client streams, outputs then come from the
  // first record's device alone, while inputs come from every device.
  AggregateTopology topology(1);
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Built topology for broadcast aggregate device:");
  for (const PhysicalDevicePortAssociation& record : inRecords) {
    PhysicalDevice* device = record.GetPhysicalDevice();
    OX_PRECONDITION(kLogArea_AggregateDevice, device != nullptr);
    topology.front().push_back(device->weak_from_this());
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "- PhysicalDevice ID %u (uid: \"%s\").", device->GetObjectID(),
                   DeviceUID(*device).c_str());
  }
  // The shared_ptr owns the aggregate before the two setup steps below, so an exception in either
  // one destroys it.
  std::shared_ptr<AggregateDevice_Broadcast> aggregate(new AggregateDevice_Broadcast(
      std::move(topology), inRecords, inRoute, std::move(delegates), protection, inPortTypes));
  aggregate->ApplyStreamUsageMasks();
  aggregate->InstallClientStream(inRoute, OutputPorts(inRecords), kEmptyConnectionPropertiesMap());
  return aggregate;
}

}  // namespace ox
