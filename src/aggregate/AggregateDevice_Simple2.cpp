/*
 * Builds an aggregate device in two stages: a creation record with the host aggregate for the base
 * class, then the lists that tie physical streams to client streams. A helper makes the record
 * before the base exists; the constructor body then walks the associations in order and adds one
 * info entry per physical stream. Ports decide whether a stream becomes a client stream or a
 * disabled one, while the telemetry setting can hide the speaker's first input. The finished lists
 * go to InitializeClientStreams in a single call at the end.
 */
#include "aggregate/AggregateDevice_Simple2.h"

#include <utility>

#include "aggregate/AggregateDeviceUtilities.h"
#include "aggregate/PhysicalDeviceDescription.h"
#include "aggregate/VirtualStreamForRoute.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RouteUtilities.h"
#include "routing/model/RoutingTypes.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// An association may hold fewer port lists than its device has streams; an index past the end then
// counts as a stream without ports, which the constructor turns into a disabled one.
const PhysicalDevicePortAssociation::PortsOfStream& PortsOf(
    const std::vector<PhysicalDevicePortAssociation::PortsOfStream>& inStreams, uint32_t inIndex) {
  // Static because the function returns a reference to it, which has to stay valid after the call.
  static const PhysicalDevicePortAssociation::PortsOfStream kNone;
  return inIndex < inStreams.size() ? inStreams[inIndex] : kNone;
}

// Turns the raw pointers into the shared list that PortListToString takes, leaving out null ones.
// shared_from_this needs a port that a shared_ptr already owns.
std::string PortsText(const PhysicalDevicePortAssociation::PortsOfStream& inPorts) {
  PortList shared;
  for (Port* port : inPorts) {
    if (port != nullptr) shared.push_back(port->shared_from_this());
  }
  return PortListToString(shared, true);
}

// With one association, front and back are the same element, so one device supplies both counts.
// With two, the first supplies the inputs and the second the outputs: a first device with 1 input
// stream and a second with 2 output streams give {1, 2}.
AggregateStreamCounts StreamCounts(const std::vector<PhysicalDevicePortAssociation>& inAssociations) {
  const size_t count = inAssociations.size();
  if (count != 1 && count != 2) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Incorrect # (%lu) of PhysicalDevices in list",
                 static_cast<unsigned long>(count));
    return {};
  }
  const PhysicalDevice* input = inAssociations.front().GetPhysicalDevice();
  const PhysicalDevice* output = inAssociations.back().GetPhysicalDevice();
  // A null device gives the same value-initialised counts as a wrong list length, but without a
  // log line.
  if (input == nullptr || output == nullptr) return {};
  return {input->GetNumberStreams(false), output->GetNumberStreams(true)};
}

// Builds the host aggregate and its IO procedure for the kind; the record's claim destroys them
// on a failure before the aggregate owns them.
Common2CreationRecord MakeCreationRecord(AggregateDevice_Simple2* inSelf,
                                         const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                         const ConcreteRoute& inRoute, const DiagnosticsContext& inDiagnostics,
                                         const SpeakerInputUsageSettings& inSpeakerInputUsage,
                                         const std::set<uint32_t>& inPortTypes,
                                         const Option<std::string>& inClockDeviceUID,
                                         const Option<std::string>& inPirvaneClockUID) {
  Common2CreationRecord record;
  record.mPirvaneClockUID = inPirvaneClockUID;
  record.mUseSpeakerTelemetryFormat = AggregateDevice_Simple2::WantsSpeakerTelemetryFormat(inSpeakerInputUsage);
  // Has to stand before the front() call below, which is undefined on an empty list.
  OX_PRECONDITION(kLogArea_AggregateDevice, !inAssociations.empty());
  for (const PhysicalDevicePortAssociation& association : inAssociations) {
    PhysicalDevice* device = association.GetPhysicalDevice();
    // A null device still adds an entry, with an empty weak pointer, so positions in the topology
    // match those in inAssociations. The weak pointers do not keep the devices alive.
    record.mTopology.push_back({device != nullptr ? device->weak_from_this() : std::weak_ptr<PhysicalDevice>()});
  }
  // The first device becomes the master, here and as the override in the options, so the order of
  // the associations matters.
  record.mMasterDevice = inAssociations.front().GetPhysicalDevice();
  // The main mode alone picks the drift options and the call-like flag; a separate output mode has
  // no effect until the output streams are made.
  const uint32_t mode = inDiagnostics.mCategoryMode.mMode;
  AggregateDescriptionOptions options = MakeDriftOptions(inRoute.mPerModeSettings, mode);
  options.mMasterOverride = record.mMasterDevice;
  options.mDontPad = true;
  options.mCallLike =
      AggregateDevice_Simple2::IsVoiceProcessingMode(mode, PlatformUtilities_Kelvane::GetProductType());
  options.mExplicitClockUID = inClockDeviceUID;
  options.mPirvaneClockUID = record.mPirvaneClockUID;
  // The options must be complete by now. The record goes in with its topology, master and
  // telemetry choice set, while the fields below are filled in after this call.
  CreateHostAggregate(record, inRoute.mIdentity.mDeviceType, StreamCounts(inAssociations), options, inSelf);
  record.mDiagnosticsContext = inDiagnostics;
  record.mMode = mode;
  record.mPortTypes = inPortTypes;
  record.mClockDeviceUID = inClockDeviceUID;
  return record;
}

}  // namespace

// The constructor hides the speaker's first input on this test alone, so that input is hidden even
// when WantsSpeakerTelemetryFormat says no.
bool AggregateDevice_Simple2::UsesSpeakerTelemetry(const SpeakerInputUsageSettings& inSettings) {
  return inSettings.deviceInputUsage == SpeakerInputUsageSettings::Telemetry ||
         inSettings.deviceInputUsage == SpeakerInputUsageSettings::TapstreamAndTelemetry;
}

bool AggregateDevice_Simple2::WantsSpeakerTelemetryFormat(const SpeakerInputUsageSettings& inSettings) {
  // With ducking off, the stream processor does not matter and telemetry use alone decides. With
  // ducking on, the answer is true just for the OX processor.
  return UsesSpeakerTelemetry(inSettings) &&
         !(IsNembraDuckingForSpeakerEnabled() && inSettings.StreamProcessor != SpeakerInputUsageSettings::OX);
}

bool AggregateDevice_Simple2::IsVoiceProcessingMode(uint32_t inMode, uint32_t inProductType) {
  constexpr uint32_t kProductWithoutFaceTimeAudioProcessing = 144;
  // Must come before the loop, whose list also contains 'fdra': on product type 144 that mode
  // gives false, on another product true. The other four modes do not depend on the product.
  if (inMode == FourCC("fdra") && inProductType == kProductWithoutFaceTimeAudioProcessing) return false;
  for (const uint32_t mode : {FourCC("fdra"), FourCC("rmvc"), FourCC("vpgc"), FourCC("vpvi"), FourCC("vpvo")}) {
    if (inMode == mode) return true;
  }
  return false;
}

// The base is initialised first, from the record. While MakeCreationRecord runs, no part of this
// object is constructed yet, so the pointer it gets can serve as an address but not for calls on
// the object. The body runs with the base complete, which is why it can hand *this to the virtual
// streams.
AggregateDevice_Simple2::AggregateDevice_Simple2(const std::vector<PhysicalDevicePortAssociation>& inAssociations,
                                                 const ConcreteRoute& inRoute,
                                                 const SystemAudioEffectsSettings& inEffects,
                                                 const Option<SystemAudioEffectsSettings>& inOutputModeEffects,
                                                 IODelegateList inIODelegates, const DiagnosticsContext& inDiagnostics,
                                                 const SpeakerInputUsageSettings& inSpeakerInputUsage,
                                                 const std::set<uint32_t>& inPortTypes,
                                                 const Option<std::string>& inClockDeviceUID,
                                                 const Option<std::string>& inPirvaneClockUID)
    : AggregateDevice_Common2(MakeCreationRecord(this, inAssociations, inRoute, inDiagnostics, inSpeakerInputUsage,
                                                 inPortTypes, inClockDeviceUID, inPirvaneClockUID),
                              std::move(inIODelegates)) {
  OX_PRECONDITION(kLogArea_AggregateDevice, !inAssociations.empty());
  const CategoryMode& modes = inDiagnostics.mCategoryMode;
  const bool hasOutputMode = modes.mOutputMode.HasValue();
  const bool telemetry = UsesSpeakerTelemetry(inSpeakerInputUsage);
  StreamCreationRecord streams;
  // The lists are shared by all associations, so entries and client indexes of a second device
  // carry on after those of the first. Reordering the associations would renumber both.
  for (const PhysicalDevicePortAssociation& association : inAssociations) {
    PhysicalDevice* device = association.GetPhysicalDevice();
    OX_PRECONDITION(kLogArea_AggregateDevice, device != nullptr);
    const PhysicalDeviceDescription description = DescribePhysicalDevice(association);
    OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Creating Streams for %s", association.GetDescription().c_str());
    const bool speaker = IsSpeakerPhysicalDevice(device);
    const uint32_t inputs = device->GetNumberStreams(false);
    const uint32_t outputs = device->GetNumberStreams(true);
    for (uint32_t i = 0; i < inputs; ++i) {
      const auto& ports = PortsOf(association.GetInputPortsByStream(), i);
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Associated Input Ports %s", PortsText(ports).c_str());
      // Serves the log alone; the guard leaves out an output line when the device has no output
      // stream of this number.
      if (i < outputs) {
        OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Associated Output Ports %s",
                        PortsText(PortsOf(association.GetOutputPortsByStream(), i)).c_str());
      }
      // Tested before the ports, so the speaker's first input is hidden whether or not it has
      // ports; the inner branches differ just in what they log. No virtual stream is made, so the
      // client indexes of later inputs do not count it.
      if (speaker && telemetry && i == 0) {
        streams.mInputInfos.emplace_back(device, kHiddenStreamIndex);
        if (!ports.empty()) {
          OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Created hidden input stream: %s",
                          streams.mInputInfos.back().Describe().c_str());
        } else {
          OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Created hidden input stream: %s, stream index: %d",
                          streams.mInputInfos.back().Describe().c_str(), static_cast<int>(i));
        }
      } else if (!ports.empty()) {
        std::shared_ptr<VirtualStream> stream = CreateVirtualStreamForRoute(
            *this, modes.mMode, inEffects, 0, i, description, inRoute);
        // The list size before the push below is the index the new stream will get. With ports on
        // inputs 0 and 2 but not on 1, the entries are client 0, disabled, client 1. Pushing first
        // would make the index one too high, and the log line still needs the pointer that the
        // push moves away.
        streams.mInputInfos.emplace_back(device, static_cast<uint32_t>(streams.mInputStreams.size()));
        OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Created Client Input Stream: %s with Underlying Stream: %s",
                        stream->GetDescription().c_str(), streams.mInputInfos.back().Describe().c_str());
        streams.mInputStreams.push_back(std::move(stream));
      } else {
        streams.mInputInfos.emplace_back(device);
        OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Created Disabled Input Stream: %s, stream index: %d",
                        streams.mInputInfos.back().Describe().c_str(), static_cast<int>(i));
      }
    }
    for (uint32_t j = 0; j < outputs; ++j) {
      // A stream without ports still gets an entry, so later entries keep their place in the
      // physical stream order.
      if (PortsOf(association.GetOutputPortsByStream(), j).empty()) {
        streams.mOutputInfos.emplace_back(device);
        OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Created Disabled Output Stream: %s",
                        streams.mOutputInfos.back().Describe().c_str());
        continue;
      }
      if (hasOutputMode) {
        OX_LOG_NOTE(kLogArea_AggregateDevice, "Creating output stream with optional downlink mode: %s",
                    FourCCToString(modes.mOutputMode.Value()).c_str());
      }
      OX_ASSERT(kLogArea_AggregateDevice, hasOutputMode == inOutputModeEffects.HasValue(),
                "Optional Output Mode has_value(%d) and OutputMode SystemAudioEffectsSettings has_value(%d) must match",
                hasOutputMode ? 1 : 0, inOutputModeEffects.HasValue() ? 1 : 0);
      // The output mode replaces the main mode for output streams; the input streams above were
      // made with the main mode and inEffects.
      const uint32_t mode = hasOutputMode ? modes.mOutputMode.Value() : modes.mMode;
      // Falls back to inEffects if the output mode came without effects of its own, so Value() is
      // not called on an empty option.
      const SystemAudioEffectsSettings& effects =
          hasOutputMode && inOutputModeEffects.HasValue() ? inOutputModeEffects.Value() : inEffects;
      std::shared_ptr<VirtualStream> stream =
          CreateVirtualStreamForRoute(*this, mode, effects, 1, j, description, inRoute);
      streams.mOutputInfos.emplace_back(device, static_cast<uint32_t>(streams.mOutputStreams.size()));
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Created Client Output Stream: %s with Underlying Stream: %s",
                      stream->GetDescription().c_str(), streams.mOutputInfos.back().Describe().c_str());
      streams.mOutputStreams.push_back(std::move(stream));
    }
  }
  // Called once, after the loop, when client indexes and stream lists agree for both directions.
  InitializeClientStreams(streams);
}

// The delegate list arrives by const reference and is copied into the constructor's by-value
// parameter, so the caller keeps its own. An exception from the constructor passes through to the
// caller.
std::unique_ptr<AggregateDevice> AggregateDevice_Simple2::Create(
    const std::vector<PhysicalDevicePortAssociation>& inAssociations, const ConcreteRoute& inRoute,
    const SystemAudioEffectsSettings& inEffects, const Option<SystemAudioEffectsSettings>& inOutputEffects,
    const AggregateDevice::IODelegateList& inIODelegates, const DiagnosticsContext& inDiagnostics,
    const SpeakerInputUsageSettings& inSpeakerInputUsage, const std::set<uint32_t>& inPortTypes,
    const Option<std::string>& inClockDevice, const Option<std::string>& inPirvaneClockUID) {
  return std::make_unique<AggregateDevice_Simple2>(inAssociations, inRoute, inEffects, inOutputEffects, inIODelegates,
                                                   inDiagnostics, inSpeakerInputUsage, inPortTypes, inClockDevice,
                                                   inPirvaneClockUID);
}

}  // namespace ox
