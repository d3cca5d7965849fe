// The aggregate of a playback-and-record route: its clock, each device's active ports, how the
// ports sit on the devices' streams and which kind serves them, with the speaker's telemetry and
// tap inputs. Routing thread under the Global Routing Mutex.
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Duplex.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "corvail/FourCC.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "physical/DeviceManager.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/handlers/RoutingHandlerAggregates.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/handlers/RoutingHandler_PlaybackAndRecord_GenericConfig1.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

namespace {

using Associations = std::vector<PhysicalDevicePortAssociation>;

constexpr const char* kNetworkUplinkClock = "NetworkUplinkClock_UID";

// Null when the role is missing and also when its connection has no source port; the callers treat
// both as absent.
Port* SourceOf(const PortRoleMap& inRoles, PortRole inRole) {
  const ConcreteConnection* connection = utilities::GetConnectionForRole(inRoles, inRole);
  return connection != nullptr ? connection->mSourcePort.get() : nullptr;
}

std::string NameOrAbsent(const Port* inPort) {
  return inPort != nullptr ? detail::PortText(inPort->CopyName()) : std::string("absent");
}

// Keyed by the device's stream index. emplace leaves an existing key as it is, so a stream holds
// one port entry and the code filling these maps must keep a tap's index free for the tap.
PhysicalDevicePortAssociation::PortsByStream StreamMap() {
  PhysicalDevicePortAssociation::PortsByStream map;
  map.max_load_factor(1.0f);
  return map;
}

// What every maker of this route is handed besides the associations.
struct AggregateInputs {
  // A reference, so the route must outlive this struct; inside CreateAggregateDevice it does.
  const RouteProcessingInfo& mRoute;
  // Empty until the delegates lambda of CreateAggregateDevice has run, which has to happen before
  // a maker is used.
  AggregateDevice::IODelegateList mDelegates;
  std::set<uint32_t> mPortTypes;
  Option<std::string> mClock;

  const MultiRouteProcessingInfo& Info() const { return mRoute.mProcessingInfo; }
  // Dereferences the route's mRoute, so that has to be set; ProcessRoute checks it before asking
  // for an aggregate. With two devices the call sites list the input association first.
  std::unique_ptr<AggregateDevice> Simple2(const Associations& inAssociations,
                                           const SpeakerInputUsageSettings& inUsage) const {
    return AggregateDevice_Simple2::Create(inAssociations, *Info().mRoute, Info().mSystemAudioEffectsSettings,
                                           Info().mOutputSystemAudioEffectsSettings, mDelegates,
                                           Info().mDiagnosticsContext, inUsage, mPortTypes, mClock,
                                           GetPirvaneClockUIDForOXT(Info().mDiagnosticsContext.mDeviceIdentity));
  }
  std::unique_ptr<AggregateDevice> Duplex(const PhysicalDevicePortAssociation& inInput,
                                          const PhysicalDevicePortAssociation& inOutput,
                                          const SpeakerInputUsageSettings& inUsage) const {
    return utilities::CreateDuplexAggregateDevice(inInput, inOutput, mRoute, Info().mDiagnosticsContext,
                                                  Info().mSystemAudioEffectsSettings,
                                                  Info().mOutputSystemAudioEffectsSettings, mDelegates, inUsage,
                                                  mPortTypes, mClock);
  }
};

// The networked call mode is clocked by the network's uplink where the baseband takes it.
Option<std::string> ChooseClock(const MultiRouteProcessingInfo& inInfo, uint32_t inMode) {
  // The route's own clock holds except in 'fdra' mode with the run-time default on, when the
  // network uplink clock replaces it; the warning only reports that a route clock was overridden.
  // An empty option means no clock was named.
  Option<std::string> clock = inInfo.mAggregateDeviceClockDevice;
  if (inMode == FourCC("fdra") && RunTimeDefaults::AllowFendraOnKolm()) {
    if (clock) {
      OX_LOG_WARNING(kLogArea_RoutingHandler,
                     "Conflict: Multiple clock devices present for Fendra. Route-defined clock %s, network uplink clock %s",
                     clock.Value().c_str(), kNetworkUplinkClock);
    }
    clock = Option<std::string>(kNetworkUplinkClock);
  }
  OX_LOG_NOTE(kLogArea_RoutingHandler, "Clock UID is %s", clock ? clock.Value().c_str() : "none");
  return clock;
}

// Null ports are dropped, which lets callers pass optional ones such as the HAC port directly. The
// ports must already be owned by shared pointers.
void RecordActivePorts(RoutingHandlerActionList& ioActions, PhysicalDevice& inDevice, std::vector<Port*> inPorts,
                       uint32_t inUsage, bool inFlag) {
  PortList ports;
  for (Port* port : inPorts) {
    if (port != nullptr) ports.push_back(port->shared_from_this());
  }
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetActivePorts>(inDevice.CopyUID(), ports, inUsage, inFlag));
}

}  // namespace

void RoutingHandler_PlaybackAndRecord_GenericConfig1::AddHACPortToCodecAssociation(
    PhysicalDevicePortAssociation& ioAssociation, const PortRoleMap& inRoles) {
  const ConcreteConnection* hac = utilities::GetConnectionForRole(inRoles, kPortRole_HACOutput);
  if (hac == nullptr) return;
  const PhysicalDevice* const codec = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
  OX_ASSERT(kLogArea_RoutingHandler, codec != nullptr, "Could not locate codec device");
  const auto& lists = ioAssociation.GetOutputPortsByStream();
  for (uint32_t index = 0; index < lists.size(); ++index) {
    // Only the first port of a stream's list is compared. With lists {speaker port} and {codec
    // port} the HAC port joins stream 1. A null codec skips each list and so ends at the last
    // assertion.
    if (lists[index].empty() || codec == nullptr || lists[index].front()->GetOwningDevice() != codec) continue;
    ioAssociation.AddPortToStream(hac->mDestinationPort.get(), index);
    return;
  }
  OX_ASSERT(kLogArea_RoutingHandler, false, "Could not locate codec device's port list in the provided device description");
}

// Chooses among three layouts: one device for both directions, two devices with one ordinary
// stream on each side, and the rest. Each path records the active ports first and sets up the
// debug delegate right before its maker, so a path that throws in between has recorded ports but
// no delegate.
std::unique_ptr<AggregateDevice> RoutingHandler_PlaybackAndRecord_GenericConfig1::CreateAggregateDevice(
    PhysicalDevice& inInputDevice, PhysicalDevice& inOutputDevice, Port& inInputPort, Port& inOutputPort,
    const std::vector<uint32_t>& inInputSubPorts, const RouteProcessingInfo& inRoute,
    const std::vector<uint32_t>& inClientSubPortIDs, const PortRoleMap& inRoles,
    RoutingHandlerActionList& ioActions) const {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const uint32_t mode = info.mCategoryMode.mMode;
  const uint32_t outputType = inOutputPort.GetPortType();
  // Telemetry counts for a 'pspk' output alone; for other outputs the role is ignored and the
  // pointer is null.
  Port* const telemetry = outputType == FourCC("pspk") ? SourceOf(inRoles, kPortRole_SpeakerReference) : nullptr;
  const ConcreteConnection* const hacConnection = utilities::GetConnectionForRole(inRoles, kPortRole_HACOutput);
  Port* const hac = hacConnection != nullptr ? hacConnection->mDestinationPort.get() : nullptr;
  Port* const tap = SourceOf(inRoles, kPortRole_TapStream);
  AggregateInputs makers{inRoute, {}, {}, ChooseClock(info, mode)};
  const uint32_t usage = info.mStreamUsage ? info.mStreamUsage.Value() : GetStreamUsageForMode(mode);
  const bool tessary = info.mDiagnosticsContext.mTessaryActive;
  const bool callMode = utilities::IsVoiceProcessingCallMode(mode);
  const auto addTypes = [&makers](std::initializer_list<const Port*> inPorts) {
    for (const Port* port : inPorts) {
      if (port != nullptr) makers.mPortTypes.insert(port->GetPortType());
    }
  };
  const auto delegates = [&] {
    makers.mDelegates = HapticDebugCapturesPolicy::SetupHapticDebugDelegate(mType, inRoute, inClientSubPortIDs);
  };

  // Compares addresses, so both ports sit on the very same device object. Telemetry has no place
  // in this layout.
  if (&inInputDevice == &inOutputDevice) {
    OX_PRECONDITION(kLogArea_RoutingHandler, telemetry == nullptr);
    addTypes({&inInputPort, &inOutputPort, hac});
    RecordActivePorts(ioActions, inInputDevice, {&inInputPort, &inOutputPort, hac}, usage, tessary);
    // The tap stream counts as an input stream here: a device with one microphone stream and a tap
    // has two and takes the stream-by-stream layout below.
    if (inInputDevice.GetNumberStreams(true) < 2 && inInputDevice.GetNumberStreams(false) < 2) {
      PhysicalDevicePortAssociation association = PhysicalDevicePortAssociation::ForInputSubPortAndOutputPort(
          &inInputDevice, &inInputPort, &inOutputPort, inInputSubPorts);
      AddHACPortToCodecAssociation(association, inRoles);
      delegates();
      return CreateSingleDeviceAggregateDevice(association, true, true, *info.mRoute, info.mDiagnosticsContext,
                                               info.mSystemAudioEffectsSettings, info.mOutputSystemAudioEffectsSettings,
                                               makers.mDelegates, {}, makers.mPortTypes, makers.mClock);
    }
    const Option<uint32_t> tapIndex = inInputDevice.GetTapStreamIndex();
    PhysicalDevicePortAssociation::PortsByStream inputs = StreamMap();
    for (uint32_t index = 0; index < inInputDevice.GetNumberStreams(false); ++index) {
      // Leaves the tap's index free so that the emplace below can claim it. With three input
      // streams and the tap at 2, the input port lands on 0 and 1 with its sub-ports; without a
      // tap port, stream 2 stays out of the map.
      if (!tapIndex || tapIndex.Value() != index) inputs.emplace(index, PhysicalDevicePortAssociation::PortEntry{&inInputPort, inInputSubPorts});
    }
    if (tap != nullptr) {
      OX_INVARIANT(kLogArea_RoutingHandler, tapIndex.HasValue());
      inputs.emplace(tapIndex.Value(), PhysicalDevicePortAssociation::PortEntry{tap, {}});
    }
    PhysicalDevicePortAssociation::PortsByStream outputs = StreamMap();
    for (uint32_t index = 0; index < inInputDevice.GetNumberStreams(true); ++index) {
      outputs.emplace(index, PhysicalDevicePortAssociation::PortEntry{&inOutputPort, {}});
    }
    PhysicalDevicePortAssociation association =
        PhysicalDevicePortAssociation::ForPortsByStream(&inInputDevice, inputs, outputs);
    AddHACPortToCodecAssociation(association, inRoles);
    OX_LOG_NOTE(kLogArea_RoutingHandler, "Device Description: %s", association.GetDescription().c_str());
    delegates();
    return makers.Simple2({association}, {});
  }

  RecordActivePorts(ioActions, inInputDevice, {&inInputPort, telemetry}, usage, tessary);
  RecordActivePorts(ioActions, inOutputDevice, {&inOutputPort, hac}, usage, tessary);
  addTypes({&inOutputPort, &inInputPort, telemetry, hac});
  const uint32_t inputStreams = inInputDevice.GetNumberStreams(false);
  const bool inputHasTap = inInputDevice.GetTapStreamIndex().HasValue();
  const uint32_t outputStreams = inOutputDevice.GetNumberStreams(true);
  // The output device's tap is one of its input streams, so it does not count in outputStreams.
  const Option<uint32_t> outputTap = inOutputDevice.GetTapStreamIndex();

  // An input device with a microphone stream and a tap gives 2 - 1 = 1 and qualifies; two ordinary
  // input streams, or two output streams on the other device, go on to the layouts at the end.
  if (outputStreams == 1 && inputStreams - (inputHasTap ? 1 : 0) == 1) {
    PhysicalDevicePortAssociation output = PhysicalDevicePortAssociation::ForOutputPort(&inOutputDevice, &inOutputPort);
    AddHACPortToCodecAssociation(output, inRoles);
    // The input port is put on stream 0, so a tap on this device has to sit at another index.
    const PhysicalDevicePortAssociation input =
        PhysicalDevicePortAssociation::ForInputSubPortOnStream(&inInputDevice, &inInputPort, 0, inInputSubPorts);
    OX_LOG_NOTE(kLogArea_RoutingHandler, "Telemetry source is %s", NameOrAbsent(telemetry).c_str());
    OX_LOG_NOTE(kLogArea_RoutingHandler, "TapStream source is %s", NameOrAbsent(tap).c_str());
    // Telemetry with or without a tap ends in Simple2. A tap alone gives Simple2 in the call modes
    // and Duplex otherwise, and with neither the result is Duplex.
    if (telemetry != nullptr && tap != nullptr) {
      OX_PRECONDITION(kLogArea_RoutingHandler, outputTap.HasValue());
      PhysicalDevicePortAssociation::PortsByStream speakerInputs = StreamMap();
      speakerInputs.emplace(0, PhysicalDevicePortAssociation::PortEntry{telemetry, {}});
      // Telemetry has taken key 0, so the tap's index must be another one for this entry to be
      // added.
      speakerInputs.emplace(outputTap.Value(), PhysicalDevicePortAssociation::PortEntry{tap, {}});
      PhysicalDevicePortAssociation::PortsByStream speakerOutputs = StreamMap();
      speakerOutputs.emplace(0, PhysicalDevicePortAssociation::PortEntry{&inOutputPort, {}});
      const PhysicalDevicePortAssociation speaker =
          PhysicalDevicePortAssociation::ForPortsByStream(&inOutputDevice, speakerInputs, speakerOutputs);
      const SpeakerInputUsageSettings speakerUsage = utilities::UsesClosedLoopSpeakerProtection({speaker}, mode, tessary);
      OX_LOG_NOTE(kLogArea_RoutingHandler, "Speaker input usage settings: %s",
                  SpeakerInputUsageSettingsToString(speakerUsage).c_str());
      delegates();
      return makers.Simple2({input, speaker}, speakerUsage);
    }
    if (telemetry != nullptr) {
      const PhysicalDevicePortAssociation speaker = PhysicalDevicePortAssociation::ForInputSubPortAndOutputPortOnStreams(
          &inOutputDevice, telemetry, 0, &inOutputPort, 0, inInputSubPorts);
      delegates();
      return makers.Simple2({input, speaker}, {});
    }
    // The two candidates for deviceInputUsage, without and with telemetry; a tap raises both.
    // Options that report Telemetry outside a call mode give Telemetry without a tap and
    // TapstreamAndTelemetry with one.
    uint32_t baseUsage = SpeakerInputUsageSettings::None;
    uint32_t telemetryUsage = SpeakerInputUsageSettings::Telemetry;
    if (tap != nullptr) {
      // Checked before Value() is read, since the tap needs a stream to sit on. The active ports
      // are already recorded when this throws.
      if (!outputTap) {
        OX_THROW(kLogArea_RoutingHandler, std::runtime_error, "No valid tap stream index present for device %s",
                 detail::PortText(inOutputDevice.CopyUID()).c_str());
      }
      // Replaces the output association made above, as the device now has an input side too: the
      // tap on its tap stream, the output port on stream 0.
      output = PhysicalDevicePortAssociation::ForInputSubPortAndOutputPortOnStreams(
          &inOutputDevice, tap, outputTap.Value(), &inOutputPort, 0, inInputSubPorts);
      // Call modes leave here, so the Duplex path below sees a call mode only when there is no
      // tap.
      if (callMode) {
        const SpeakerInputUsageSettings tapUsage = utilities::UsesClosedLoopSpeakerProtection({output}, mode, tessary);
        delegates();
        return makers.Simple2({input, output}, tapUsage);
      }
      OX_ASSERT(kLogArea_RoutingHandler, tap->GetPortType() == FourCC("pstp"),
                "Unexpected tapstream present - not from speaker (%s)", FourCCToString(tap->GetPortType()).c_str());
      baseUsage = SpeakerInputUsageSettings::Tapstream;
      telemetryUsage = SpeakerInputUsageSettings::TapstreamAndTelemetry;
    }
    const SpeakerInputUsageSettings options = utilities::GetSpeakerProtectionOptions({output});
    SpeakerInputUsageSettings duplexUsage;
    // In a call mode the result is None even when the options report telemetry, because no tap can
    // be present there. StreamProcessor is carried over in either case.
    duplexUsage.deviceInputUsage =
        options.deviceInputUsage == SpeakerInputUsageSettings::Telemetry && !callMode ? telemetryUsage : baseUsage;
    duplexUsage.StreamProcessor = options.StreamProcessor;
    delegates();
    return makers.Duplex(input, output, duplexUsage);
  }

  // Reached when a side has several ordinary streams, or none; telemetry is handled in the
  // one-stream layout alone.
  OX_PRECONDITION(kLogArea_RoutingHandler, telemetry == nullptr);
  // A wired tap of another type than 'phwt', or outside a call mode, matches neither branch below:
  // the second one excludes it, and the route takes the all-streams layout, where the tap gets no
  // stream entry.
  const bool wiredTap = inRoles.count(kPortRole_TapStream) != 0 && outputType == FourCC("phpw") && tap != nullptr;
  if (wiredTap && tap->GetPortType() == FourCC("phwt") && callMode) {
    const PhysicalDevicePortAssociation input = PhysicalDevicePortAssociation::ForInputPortOnAllStreams(&inInputDevice,
                                                                                                       &inInputPort);
    const PhysicalDevicePortAssociation output = PhysicalDevicePortAssociation::ForInputSubPortAndOutputPortOnStreams(
        &inOutputDevice, tap, outputTap ? outputTap.Value() : 0, &inOutputPort, 0, inInputSubPorts);
    delegates();
    return makers.Simple2({input, output}, {});
  }
  // Display audio input outside the call modes is served by Duplex with the input port on stream 0
  // alone, however many streams the device has.
  if (!wiredTap && !callMode && inInputDevice.IsDisplayAudioDevice()) {
    const PhysicalDevicePortAssociation output =
        PhysicalDevicePortAssociation::ForOutputPort(&inOutputDevice, &inOutputPort);
    const PhysicalDevicePortAssociation input =
        PhysicalDevicePortAssociation::ForInputSubPortOnStream(&inInputDevice, &inInputPort, 0, inInputSubPorts);
    delegates();
    return makers.Duplex(input, output, {});
  }
  // The remaining routes spread both ports over all streams of their devices. The HAC port is
  // added before the speaker settings are worked out, so these see the final output association.
  PhysicalDevicePortAssociation output = PhysicalDevicePortAssociation::ForOutputPortOnAllStreams(&inOutputDevice,
                                                                                                 &inOutputPort);
  AddHACPortToCodecAssociation(output, inRoles);
  const PhysicalDevicePortAssociation input = PhysicalDevicePortAssociation::ForInputPortOnAllStreams(&inInputDevice,
                                                                                                     &inInputPort);
  const SpeakerInputUsageSettings allStreamsUsage = utilities::UsesClosedLoopSpeakerProtection({output}, mode, tessary);
  delegates();
  return makers.Simple2({input, output}, allStreamsUsage);
}

}  // namespace ox
