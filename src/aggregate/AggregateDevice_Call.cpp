/*
 * Joins the user's microphone device, the user's output device and the baseband into one aggregate
 * for a call, then gives it client streams and a sample rate. Create drives this in two steps: the
 * constructor checks the roles, fills the creation record and has the host aggregate made, and
 * CreateCallStreams then works on the finished object. Both steps take the device order from
 * StackDevices and the rate decision from MatchesDevicesToRate, so the record, the stream layout
 * and the chosen rate agree. The helpers find devices through the role map and rely on CheckRoles
 * having accepted it first. Starting IO is left to the base class, with log notes around it.
 */
#include "aggregate/AggregateDevice_Call.h"

#include <utility>
#include <vector>

#include "aggregate/AggregateDeviceUtilities.h"
#include "aggregate/PhysicalDeviceDescription.h"
#include "aggregate/VirtualStreamForRoute.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "physical/PhysicalDevice.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RouteUtilities.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// Used when the baseband device lacks the rate property that was chosen for the call.
constexpr double kFallbackCallRate = 8000.0;
// Tested for presence on the microphone's device; its value is not read.
constexpr CorvailPropertyAddress kVoiceProcessing{FourCC("svcd"), kCorvailObjectPropertyScopeGlobal, 0};
constexpr CorvailPropertyAddress kVocoderRate{FourCC("vcdr"), kCorvailObjectPropertyScopeGlobal, 0};
constexpr CorvailPropertyAddress kHardwareRate{FourCC("thsr"), kCorvailObjectPropertyScopeGlobal, 0};

// Client stream indexes of a call's inputs: the microphone first, the telemetry (when the route
// has it) next, the network's downlink last.
constexpr uint32_t kUplinkSourceIndex = 0;
// The downlink has no constant because its index depends on this one being taken: 1 without
// telemetry, 2 with it.
constexpr uint32_t kTelemetryIndex = 1;
// Positions in the client's output list; CreateCallStreams must push the output streams in this
// same order.
constexpr uint32_t kDownlinkDestinationIndex = 0;
constexpr uint32_t kUplinkIndex = 1;

// The result points into the map, so it is valid only while that entry exists. An absent role
// gives null, which is how callers detect a route without telemetry.
const PhysicalDevicePortAssociation* Find(const CallRoleMap& inRoles, CallDeviceRole inRole) {
  const auto found = inRoles.find(inRole);
  return found == inRoles.end() ? nullptr : &found->second;
}

// For roles that must be there: an absent entry and an entry without a device both fail the
// precondition, so callers need no null test.
PhysicalDevice& DeviceOf(const CallRoleMap& inRoles, CallDeviceRole inRole) {
  const PhysicalDevicePortAssociation* association = Find(inRoles, inRole);
  OX_PRECONDITION(kLogArea_AggregateDevice, association != nullptr && association->GetPhysicalDevice() != nullptr);
  return *association->GetPhysicalDevice();
}

// The microphone's stream: its first input stream with ports of the route, else its first.
uint32_t UplinkStreamIndex(const PhysicalDevicePortAssociation& inUplink) {
  // With port lists {empty, one port} the result is 1. When no list has a port, or there are no
  // lists, it is 0, so 0 alone does not prove that the first stream carries a port of the route.
  const auto& streams = inUplink.GetInputPortsByStream();
  for (uint32_t k = 0; k < streams.size(); ++k) {
    if (!streams[k].empty()) return k;
  }
  return 0;
}

// One device per stack: the microphone's, the user's output device when it is another one, the
// baseband's. The host aggregate's physical streams follow this order.
std::vector<PhysicalDevice*> StackDevices(const CallRoleMap& inRoles) {
  PhysicalDevice* uplink = &DeviceOf(inRoles, kCallDeviceRole_UserUplink);
  PhysicalDevice* downlink = &DeviceOf(inRoles, kCallDeviceRole_UserDownlink);
  std::vector<PhysicalDevice*> devices{uplink};
  // Compared by address: a headset serving both roles gives {headset, baseband}, separate devices
  // give {microphone, output, baseband}. The microphone's device stays first in both cases, and
  // BuildCallTopology relies on that when it takes the front as master.
  if (downlink != uplink) devices.push_back(downlink);
  devices.push_back(&DeviceOf(inRoles, kCallDeviceRole_Baseband));
  return devices;
}

// Establishes what the layout functions assume: a microphone device with at least one input
// stream, one output stream on the user's output device, and one stream each way on the baseband.
// Telemetry is optional, so its checks are skipped when the role is absent.
void CheckRoles(const CallRoleMap& inRoles) {
  PhysicalDevice& uplink = DeviceOf(inRoles, kCallDeviceRole_UserUplink);
  PhysicalDevice& downlink = DeviceOf(inRoles, kCallDeviceRole_UserDownlink);
  PhysicalDevice& baseband = DeviceOf(inRoles, kCallDeviceRole_Baseband);
  OX_PRECONDITION(kLogArea_AggregateDevice, uplink.GetNumberStreams(false) >= 1);
  OX_PRECONDITION(kLogArea_AggregateDevice, downlink.GetNumberStreams(true) == 1);
  OX_PRECONDITION(kLogArea_AggregateDevice, baseband.GetNumberStreams(false) == 1);
  OX_PRECONDITION(kLogArea_AggregateDevice, baseband.GetNumberStreams(true) == 1);
  if (Find(inRoles, kCallDeviceRole_SpeakerTelemetry) == nullptr) return;
  // The telemetry must arrive through the host aggregate, on a stream the microphone does not use.
  PhysicalDevice& telemetry = DeviceOf(inRoles, kCallDeviceRole_SpeakerTelemetry);
  OX_PRECONDITION(kLogArea_AggregateDevice, &telemetry == &uplink || &telemetry == &downlink);
  OX_PRECONDITION(kLogArea_AggregateDevice, telemetry.GetNumberStreams(false) >= 1);
  // Telemetry is always taken from input stream 0. On a device shared with the microphone, the
  // microphone must therefore sit on a later stream, for example telemetry on 0 and microphone on
  // 1. On a different device the microphone may use stream 0.
  OX_PRECONDITION(kLogArea_AggregateDevice,
                  &telemetry != &uplink || UplinkStreamIndex(*Find(inRoles, kCallDeviceRole_UserUplink)) != 0);
}

// Needs both the route's flag for the mode and a microphone device without the voice processing
// property. It is asked once for the record and once when the rate is picked; the two calls must
// see the same mode and roles, or the record and the rate would disagree.
bool MatchesDevicesToRate(const CallRoleMap& inRoles, const ConcreteRoute& inRoute, uint32_t inMode) {
  return IsDeviceFlagSetForMode(inRoute.mPerModeSettings, inMode) &&
         !DeviceOf(inRoles, kCallDeviceRole_UserUplink).HasProperty(kVoiceProcessing);
}

std::string DeviceLine(const PhysicalDevice& inDevice) {
  return "- PhysicalDevice ID " + std::to_string(inDevice.GetObjectID()) + " (uid: \"" +
         QBStringToStdString(inDevice.CopyUID().Get()) + "\").";
}

// The input layout: one entry per physical input stream of each stack, unused ones disabled.
std::vector<UnderlyingStreamInfo> InputInfos(const CallRoleMap& inRoles, uint32_t inDownlinkIndex) {
  const PhysicalDevicePortAssociation& uplink = *Find(inRoles, kCallDeviceRole_UserUplink);
  const uint32_t uplinkStream = UplinkStreamIndex(uplink);
  const PhysicalDevicePortAssociation* telemetry = Find(inRoles, kCallDeviceRole_SpeakerTelemetry);
  PhysicalDevice* baseband = &DeviceOf(inRoles, kCallDeviceRole_Baseband);
  std::vector<UnderlyingStreamInfo> infos;
  // Example: one user device with two input streams, telemetry on 0 and microphone on 1, plus the
  // baseband. The entries get client indexes 1, 0 and 2: physical order decides the position, the
  // index says which client stream it feeds.
  for (PhysicalDevice* device : StackDevices(inRoles)) {
    const uint32_t streams = device->GetNumberStreams(false);
    for (uint32_t k = 0; k < streams; ++k) {
      if (device == uplink.GetPhysicalDevice() && k == uplinkStream) {
        infos.emplace_back(device, kUplinkSourceIndex);
      } else if (telemetry != nullptr && device == telemetry->GetPhysicalDevice() && k == 0) {
        infos.emplace_back(device, kTelemetryIndex);
      } else if (device == baseband && k == 0) {
        infos.emplace_back(device, inDownlinkIndex);
      } else {
        // An unused stream still needs its entry, because leaving it out would shift every later
        // entry onto the wrong physical stream.
        infos.emplace_back(device);
      }
    }
    // The microphone's index was found in the port lists but is compared with physical stream
    // numbers, so the two counts have to be equal for it to mean the same stream.
    if (device == uplink.GetPhysicalDevice() && uplink.GetInputPortsByStream().size() != streams) {
      OX_ASSERT(kLogArea_AggregateDevice, false, "#input ports (%lu) must match the underlying input streams data (%lu)",
                static_cast<unsigned long>(uplink.GetInputPortsByStream().size()), static_cast<unsigned long>(streams));
    }
  }
  return infos;
}

// The output layout: the user's output device's stream, then the baseband's; any other disabled.
std::vector<UnderlyingStreamInfo> OutputInfos(const CallRoleMap& inRoles) {
  // Example: a separate microphone device with one output stream of its own comes first and gets a
  // disabled entry, followed by index 0 for the user's output and index 1 for the baseband. If the
  // microphone shares the output device, only the last two entries remain.
  PhysicalDevice* downlink = &DeviceOf(inRoles, kCallDeviceRole_UserDownlink);
  PhysicalDevice* baseband = &DeviceOf(inRoles, kCallDeviceRole_Baseband);
  std::vector<UnderlyingStreamInfo> infos;
  for (PhysicalDevice* device : StackDevices(inRoles)) {
    for (uint32_t k = 0; k < device->GetNumberStreams(true); ++k) {
      if (device == downlink && k == 0) {
        infos.emplace_back(device, kDownlinkDestinationIndex);
      } else if (device == baseband && k == 0) {
        infos.emplace_back(device, kUplinkIndex);
      } else {
        infos.emplace_back(device);
      }
    }
  }
  return infos;
}

double ReadRate(PhysicalDevice& inDevice, const CorvailPropertyAddress& inAddress, double inFallback) {
  if (!inDevice.HasProperty(inAddress)) return inFallback;
  // Preset so that a read which writes nothing still returns the fallback.
  double rate = inFallback;
  uint32_t size = sizeof(rate);
  inDevice.GetPropertyData(inAddress, 0, nullptr, size, &rate);
  return rate;
}

}  // namespace

// Takes a plain integer, so values outside the enumeration can be passed and still give printable
// text.
const char* CallDeviceRoleToString(int32_t inRole) {
  switch (inRole) {
    case kCallDeviceRole_Baseband:
      return "Baseband";
    case kCallDeviceRole_UserUplink:
      return "User Uplink";
    case kCallDeviceRole_UserDownlink:
      return "User Downlink";
    case kCallDeviceRole_SpeakerTelemetry:
      return "Speaker Telemetry";
    default:
      return "????";
  }
}

// Entries come out in the map's key order, so the baseband is first whatever the order of
// insertion. A role whose association has no device prints as NULL.
std::string CallRoleMapToString(const CallRoleMap& inRoles) {
  std::string text = "{ ";
  for (const auto& [role, association] : inRoles) {
    const PhysicalDevice* device = association.GetPhysicalDevice();
    text += std::string("{ ") + CallDeviceRoleToString(role) + ": " +
            (device != nullptr ? device->GetDescription() : std::string("NULL")) + " }";
  }
  return text + " }";
}

// Two steps are needed because the streams are created against an existing aggregate, while the
// host aggregate is made during construction. The constructor is private, so the object is made
// with new here and owned by the unique_ptr at once.
std::unique_ptr<AggregateDevice_Call> AggregateDevice_Call::Create(const CallRoleMap& inRoles,
                                                                   const ConcreteRoute& inRoute,
                                                                   const DiagnosticsContext& inDiagnostics,
                                                                   const SystemAudioEffectsSettings& inEffects,
                                                                   const Option<uint32_t>& inOutputMode,
                                                                   const std::set<uint32_t>& inPortTypes,
                                                                   IODelegateList inIODelegates) {
  const CategoryMode& modes = inDiagnostics.mCategoryMode;
  std::unique_ptr<AggregateDevice_Call> aggregate(
      new AggregateDevice_Call(inRoles, inRoute, inDiagnostics, inPortTypes, std::move(inIODelegates)));
  // On a failure the aggregate goes, and its host aggregate with it.
  CreateCallStreams(*aggregate, modes.mMode, inOutputMode, inEffects, inRoles, inRoute);
  return aggregate;
}

// The address of this is handed out before the base class is constructed. Until construction ends,
// code receiving it may keep the pointer but must not use the object through it.
AggregateDevice_Call::AggregateDevice_Call(const CallRoleMap& inRoles, const ConcreteRoute& inRoute,
                                           const DiagnosticsContext& inDiagnostics,
                                           const std::set<uint32_t>& inPortTypes, IODelegateList inIODelegates)
    : AggregateDevice_Common2(MakeRecord(this, inRoles, inRoute, inDiagnostics, inPortTypes), std::move(inIODelegates)) {}

// Static, as it runs before there is an object to call it on; it turns the filled-in record into a
// value for the base class initializer.
Common2CreationRecord AggregateDevice_Call::MakeRecord(AggregateDevice_Call* inSelf, const CallRoleMap& inRoles,
                                                       const ConcreteRoute& inRoute,
                                                       const DiagnosticsContext& inDiagnostics,
                                                       const std::set<uint32_t>& inPortTypes) {
  Common2CreationRecord record;
  BuildCallTopology(record, inSelf, inRoles, inRoute, inDiagnostics, inPortTypes);
  return record;
}

void AggregateDevice_Call::BuildCallTopology(Common2CreationRecord& outRecord, AggregateDevice_Call* inSelf,
                                             const CallRoleMap& inRoles, const ConcreteRoute& inRoute,
                                             const DiagnosticsContext& inDiagnostics,
                                             const std::set<uint32_t>& inPortTypes) {
  // Comes before the reset below, so roles that fail leave the caller's record as it was.
  CheckRoles(inRoles);
  outRecord = Common2CreationRecord();
  outRecord.mDiagnosticsContext = inDiagnostics;
  outRecord.mMode = inDiagnostics.mCategoryMode.mMode;
  const uint32_t mode = outRecord.mMode;
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", CallRoleMapToString(inRoles).c_str());

  // Each device forms a stack of its own. The record holds weak references, so it does not keep
  // the devices alive.
  for (PhysicalDevice* device : StackDevices(inRoles)) outRecord.mTopology.push_back({device->weak_from_this()});
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", "Built topology for AP-based call aggregate device:");
  for (PhysicalDevice* device : StackDevices(inRoles)) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", DeviceLine(*device).c_str());
  }

  outRecord.mMatchDevicesToRequestedRate = MatchesDevicesToRate(inRoles, inRoute, mode);
  // The flag alone decides here, unlike the line above: with a voice processing microphone the
  // baseband is still master although device rates are not matched. Without the flag the
  // microphone's device is master.
  outRecord.mMasterDevice = IsDeviceFlagSetForMode(inRoute.mPerModeSettings, mode)
                                ? &DeviceOf(inRoles, kCallDeviceRole_Baseband)
                                : StackDevices(inRoles).front();

  // A device serving two roles counts twice, as the host expects it.
  AggregateStreamCounts counts;
  // Goes over roles, not over StackDevices. A device with two inputs and one output serving both
  // user roles, plus a baseband with one of each, gives 2+2+1 = 5 inputs and 1+1+1 = 3 outputs.
  for (const auto& [role, association] : inRoles) {
    if (PhysicalDevice* device = association.GetPhysicalDevice()) {
      counts.mInput += device->GetNumberStreams(false);
      counts.mOutput += device->GetNumberStreams(true);
    }
  }
  AggregateDescriptionOptions options = MakeDriftOptions(inRoute.mPerModeSettings, mode);
  options.mMasterOverride = outRecord.mMasterDevice;
  // Routes may come without per-mode settings; the swap option then stays as MakeDriftOptions left
  // it. With settings but no value found, it becomes false.
  if (inRoute.mPerModeSettings != nullptr) {
    const Option<bool> swap = FindI2SSwapWorkaroundForModeOrDefault(*inRoute.mPerModeSettings, mode);
    options.mI2SSwap = swap.HasValue() && swap.Value();
  }
  options.mDontPad = true;
  options.mCallLike = true;  // keeps the network time clock out
  // Topology and master have to be in the record by now, since it is passed in. The two fields set
  // afterwards still have their defaults during this call.
  CreateHostAggregate(outRecord, inRoute.mIdentity.mDeviceType, counts, options, inSelf);
  outRecord.mUseSpeakerTelemetryFormat = false;
  outRecord.mPortTypes = inPortTypes;
}

// Expects roles that CheckRoles has accepted, which Create ensures by constructing the aggregate
// first. Streams are made per role, then collected in client order, matched to the physical layout
// and installed before the rate is set.
void AggregateDevice_Call::CreateCallStreams(AggregateDevice_Call& inAggregate, uint32_t inMode,
                                             const Option<uint32_t>& inOutputMode,
                                             const SystemAudioEffectsSettings& inEffects, const CallRoleMap& inRoles,
                                             const ConcreteRoute& inRoute) {
  const PhysicalDevicePortAssociation* uplink = Find(inRoles, kCallDeviceRole_UserUplink);
  const PhysicalDevicePortAssociation* downlink = Find(inRoles, kCallDeviceRole_UserDownlink);
  OX_PRECONDITION(kLogArea_AggregateDevice, uplink != nullptr && downlink != nullptr);
  const PhysicalDevicePortAssociation& baseband = *Find(inRoles, kCallDeviceRole_Baseband);
  const PhysicalDevicePortAssociation* telemetry = Find(inRoles, kCallDeviceRole_SpeakerTelemetry);

  // Direction 0 makes an input stream and 1 an output stream. The index counts streams on the
  // physical device in that direction; it is not the client index, which comes from the order of
  // the pushes below.
  const auto make = [&](const PhysicalDevicePortAssociation& inAssociation, uint32_t inDirection, uint32_t inIndex,
                        uint32_t inStreamMode, const char* inName) {
    std::shared_ptr<VirtualStream> stream = CreateVirtualStreamForRoute(
        inAggregate, inStreamMode, inEffects, inDirection, inIndex, DescribePhysicalDevice(inAssociation), inRoute);
    OX_ASSERT(kLogArea_AggregateDevice, stream != nullptr, "Failed to create VirtualStream %s.", inName);
    return stream;
  };
  std::shared_ptr<VirtualStream> uplinkSource = make(*uplink, 0, UplinkStreamIndex(*uplink), inMode, "uplinkSourceStream");
  std::shared_ptr<VirtualStream> downlinkStream = make(baseband, 0, 0, inMode, "downlinkStream");
  // The one stream that follows the output mode; without a value it uses the call's mode like the
  // others.
  std::shared_ptr<VirtualStream> downlinkDestination =
      make(*downlink, 1, 0, inOutputMode.HasValue() ? inOutputMode.Value() : inMode, "downlinkDestinationStream");
  std::shared_ptr<VirtualStream> uplinkStream = make(baseband, 1, 0, inMode, "uplinkStream");

  StreamCreationRecord streams;
  streams.mInputStreams.push_back(std::move(uplinkSource));
  // Must stay between the two other pushes: the microphone has to land on 0 and telemetry on
  // kTelemetryIndex.
  if (telemetry != nullptr) streams.mInputStreams.push_back(make(*telemetry, 0, 0, inMode, "telemetryStream"));
  streams.mInputStreams.push_back(std::move(downlinkStream));
  streams.mOutputStreams.push_back(std::move(downlinkDestination));
  streams.mOutputStreams.push_back(std::move(uplinkStream));
  // The downlink was pushed last, so its index is the size minus one: 1 for two inputs, 2 for
  // three. This has to be computed after all input pushes.
  streams.mInputInfos = InputInfos(inRoles, static_cast<uint32_t>(streams.mInputStreams.size() - 1));
  streams.mOutputInfos = OutputInfos(inRoles);
  inAggregate.InitializeClientStreams(streams);

  double rate = kFallbackCallRate;
  PhysicalDevice& basebandDevice = DeviceOf(inRoles, kCallDeviceRole_Baseband);
  // Matched devices run at the vocoder's rate, others at the rate of the telephony hardware.
  // Either property may be absent, in which case the note logs the fallback and that value is set.
  if (MatchesDevicesToRate(inRoles, inRoute, inMode)) {
    rate = ReadRate(basebandDevice, kVocoderRate, rate);
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Telephony Vocoder Sample Rate is %f", rate);
  } else {
    rate = ReadRate(basebandDevice, kHardwareRate, rate);
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Telephony Hardware Sample Rate is %f", rate);
  }
  inAggregate.SetSampleRateSynchronously(rate);
}

void AggregateDevice_Call::StartIO(IOProcType inType) {
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Starting baseband audio");
  // If this throws, the second note is not written, so a lone first note in the log marks a start
  // that failed.
  AggregateDevice_Common2::StartIO(inType);
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Started baseband audio");
}

// Logs the same two texts as StartIO, so the notes alone do not tell which kind of start was used.
void AggregateDevice_Call::StartIOAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags,
                                         IOProcType inType) {
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Starting baseband audio");
  AggregateDevice_Common2::StartIOAtTime(inStartTime, inStartFlags, inType);
  OX_LOG_NOTE(kLogArea_AggregateDevice, "%s", "Started baseband audio");
}

}  // namespace ox
