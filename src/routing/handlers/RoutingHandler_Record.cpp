#include "routing/handlers/RoutingHandler_Record.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/FourCC.h"
#include "devices/Device_Codec_Kelvane.h"
#include "devices/Device_Quillon_Kelvane.h"
#include "fennick/QBNumber.h"
#include "hal/MuteControl.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertyReaders.h"
#include "physical/HALPropertySynchronizer.h"
#include "physical/HardwareVolumeRange.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;
namespace utilities = RoutingHandlerUtilities;

namespace {

constexpr uint32_t kBuiltInMicrophone = FourCC("pmbi");
constexpr int32_t kWhat = static_cast<int32_t>(FourCC("what"));
// The capability that picks 'dpel' over 'aolg' as the coprocessor's listening switch.
constexpr const char* kListensThroughEnableQuestionHash = "4b7e19c2d8a0f356";

CorvailPropertyAddress Global(const char (&inSelector)[5]) { return {FourCC(inSelector), FourCC("glob"), 0}; }
CorvailPropertyAddress Input(const char (&inSelector)[5]) { return {FourCC(inSelector), FourCC("inpt"), 0}; }

bool IsSpeechMode(uint32_t inMode) {
  return inMode == FourCC("vhst") || inMode == FourCC("vrom") || inMode == FourCC("vrcg");
}

void WriteIfSettable(PhysicalDevice& inDevice, const CorvailPropertyAddress& inAddress, uint32_t inValue) {
  SetPropertyDataIfSettable(inDevice, inAddress, sizeof(inValue), &inValue);
}

// The record route's one connection: its source is the input port, its destination the client's.
const ConcreteConnection& RecordConnection(const RouteProcessingInfo& inRoute) {
  const ConcreteRoute* const route = inRoute.mProcessingInfo.mRoute;
  OX_PRECONDITION(kLogArea_RoutingHandler, route != nullptr && !route->mConnections.empty());
  const ConcreteConnection& connection = route->mConnections.front();
  OX_PRECONDITION(kLogArea_RoutingHandler, connection.mSourcePort != nullptr && connection.mDestinationPort != nullptr);
  return connection;
}

void RecordActivePorts(RoutingHandlerActionList& ioActions, PhysicalDevice& inDevice, Port& inPort, uint32_t inUsage) {
  PortList ports{inPort.shared_from_this()};
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetActivePorts>(inDevice.CopyUID(), ports, inUsage, 0));
}

uint32_t StreamUsage(const MultiRouteProcessingInfo& inInfo) {
  return inInfo.mStreamUsage ? inInfo.mStreamUsage.Value() : GetStreamUsageForMode(inInfo.mCategoryMode.mMode);
}

// Device settings of the capture device, the usage case of 'wt47' ports and the codec wind filter
// of the port's own device.
void ApplyCaptureSettings(PhysicalDevice& inCapture, PhysicalDevice& inPortDevice, const Port& inPort,
                          const MultiRouteProcessingInfo& inInfo, const ConcreteConnection& inConnection,
                          RoutingHandlerActionList& ioActions) {
  const uint32_t mode = inInfo.mCategoryMode.mMode;
  utilities::ApplyDeviceProperties(&inCapture, 0, mode, inConnection.mConnectionProperties, &ioActions);
  if (inPort.GetSubType() == FourCC("wt47")) utilities::SetUsageCaseSampleRateForMode(mode, &inCapture);
  utilities::ApplyCodecWindFilter(inInfo, mode, inPort.GetPortType(), &inPortDevice);
}

void FillRecordContext(DeviceContext& ioResult, std::unique_ptr<AggregateDevice> inAggregate,
                       PhysicalDevice& inControlDevice, const std::weak_ptr<VolumeControl>& inInputVolume,
                       uint32_t inMode) {
  ioResult.mAggregateDevice = std::move(inAggregate);
  ioResult.mControlDevice = &inControlDevice;
  ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(std::make_shared<NullControl>());
  ioResult.mOutputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
  std::shared_ptr<VolumeControl> input = std::make_shared<NullControl>();
  if (utilities::ModeUsesInputVolumeControl(inMode, &inControlDevice)) {
    input = std::make_shared<HardwareVolumeControl>(inInputVolume);
  }
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(input);
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
}

// 'dpel' unless the coprocessor has 'aolg' and the capability says otherwise; asked once.
CorvailPropertySelector ListeningSelector(const PhysicalDevice& inQuillon) {
  if (!inQuillon.HasProperty(Global("aolg"))) return FourCC("dpel");
  static const bool sListensThroughEnable = [] {
    const tellix::Answer answer = tellix::CopyAnswerByHash(kListensThroughEnableQuestionHash);
    OX_THROW_IF(kLogArea_RoutingHandler, !answer.IsBool(), std::runtime_error, "Could not construct");
    return *answer.AsBool();
  }();
  return sListensThroughEnable ? FourCC("dpel") : FourCC("aolg");
}

PhysicalDevice* FindQuillon() { return DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Quillon Audio-1")); }

// The enabled-channel mask the codec reports, handed to the coprocessor.
void ForwardEnabledChannelMask(PhysicalDevice& inCodec, PhysicalDevice& inQuillon) {
  const CorvailPropertyAddress address = Global("LPEm");
  if (!inCodec.HasProperty(address)) return;
  const HALPropertyResult<QBTypeRef> read = HALGetPropertyObject<QBTypeRef>(inCodec.GetObjectID(), address);
  const TL::QB::ObjectRef mask(read.value ? read.value.Value() : nullptr);
  if (mask.get() == nullptr) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", "failed to retrieve enabled channel mask.");
    throw VLException(kWhat);
  }
  if (QBGetTypeID(mask.get()) != QBNumberGetTypeID()) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "Unknown type (%lu) used for enabled channel mask (expected QBNumber).",
                 static_cast<unsigned long>(QBGetTypeID(mask.get())));
    throw VLException(static_cast<int32_t>(FourCC("nope")));
  }
  int32_t value = 0;
  QBNumberGetValue(static_cast<QBNumberRef>(mask.get()), kQBNumberSInt32Type, &value);
  OX_LOG_NOTE(kLogArea_RoutingHandler, "Received Channel Mask of %u from Codec", static_cast<uint32_t>(value));
  WriteIfSettable(inQuillon, Global("aoem"), static_cast<uint32_t>(value));
}

// The client's sub-ports go to the codec and only a confirmed selection counts.
void SelectCodecSubPorts(PhysicalDevice& inCodec, const std::vector<uint32_t>& inClientSubPortIDs) {
  const CorvailPropertyAddress address = Input("PDPs");
  if (inClientSubPortIDs.empty() || !inCodec.HasProperty(address) || !inCodec.IsPropertySettable(address)) return;
  HALPropertySynchronizer synchronizer(inCodec.GetObjectID(), address);
  const CorvailStatus status =
      synchronizer.SetPropertyAndWait(true, address, 0, nullptr, inClientSubPortIDs, 2000);
  OX_THROW_IF_ERROR(kLogArea_RoutingHandler, status, "The codec did not take the client's sub-ports");
}

}  // namespace

// --- fallback ----------------------------------------------------------------------------------
int32_t RoutingHandler_Record_Unk::ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions,
                                                DeviceContext& ioResult, const PortRoleMap&) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const ConcreteConnection& connection = RecordConnection(inRoute);
  Port& port = *connection.mSourcePort;
  PhysicalDevice* const device = utilities::GetPortDevice(port);
  const uint32_t mode = info.mCategoryMode.mMode;
  const std::vector<uint32_t> subPorts =
      RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(device, &port, info, connection.mConnectionProperties, mode);
  utilities::ActivateSubPorts(subPorts, &port, device);
  const std::vector<uint32_t> clientSubPorts = utilities::ToClientSubPortIDs(subPorts, &port);
  RecordActivePorts(ioActions, *device, port, FourCC("raud"));
  std::unique_ptr<AggregateDevice> aggregate = CreateRecordAggregateDevice(inRoute, device, subPorts, clientSubPorts);
  const std::weak_ptr<VolumeControl> volume = device->GetVolumeControl(false, port.GetPortType());
  utilities::ConfigureConnectionInputVolume(volume, *aggregate, connection, subPorts, info);
  FillRecordContext(ioResult, std::move(aggregate), *device, volume, mode);
  return 0;
}

// --- generic -----------------------------------------------------------------------------------
int32_t RoutingHandler_Record_GenericConfig1::ProcessRoute(const RouteProcessingInfo& inRoute,
                                                           RoutingHandlerActionList& ioActions,
                                                           DeviceContext& ioResult, const PortRoleMap&) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const ConcreteConnection& connection = RecordConnection(inRoute);
  Port& port = *connection.mSourcePort;
  const uint32_t mode = info.mCategoryMode.mMode;
  const uint32_t portType = port.GetPortType();
  PhysicalDevice* const quillon = FindQuillon();
  PhysicalDevice* const portDevice = utilities::GetPortDevice(port);

  PhysicalDevice* capture = portDevice;
  if (IsSpeechMode(mode) && quillon != nullptr && portType == kBuiltInMicrophone) {
    WriteIfSettable(*quillon, Global("aoem"), kDefaultAoemPropertyValue());
    WriteIfSettable(*quillon, Global("aoam"), 1);
    const CorvailPropertySelector listening = ListeningSelector(*quillon);
    utilities::RecordDevicePropertyAction(quillon, {listening, FourCC("glob"), 0}, &ioActions, 1);
    utilities::RecordDevicePropertyAction(quillon, Input("brgc"), &ioActions, 0);
    capture = quillon;
  }
  ApplyCaptureSettings(*capture, *portDevice, port, info, connection, ioActions);

  const std::vector<uint32_t> subPorts =
      RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(capture, &port, info, connection.mConnectionProperties, mode);
  utilities::ActivateSubPorts(subPorts, &port, capture);
  const std::vector<uint32_t> clientSubPorts = utilities::ToClientSubPortIDs(subPorts, &port);
  RecordActivePorts(ioActions, *capture, port, StreamUsage(info));
  const std::weak_ptr<VolumeControl> volume = capture->GetVolumeControl(false, portType);
  std::unique_ptr<AggregateDevice> aggregate = CreateRecordAggregateDevice(inRoute, capture, subPorts, clientSubPorts);

  if (quillon != nullptr && DeviceUIDText(*portDevice) == "Digital Mic" && IsSpeechMode(mode)) {
    utilities::RecordDevicePropertyAction(quillon, Global("xzll"), &ioActions,
                                          utilities::IsVoiceTriggerActive(quillon, mode, portType) ? 1 : 0);
  }
  utilities::ConfigureConnectionInputVolume(volume, *aggregate, connection, subPorts, info);
  AggregateDeviceUtilities::ApplyFixedBufferFrameSize(*aggregate);
  utilities::SetIOCycleUsage(aggregate.get());
  if (IsSpeechMode(mode) && portType == kBuiltInMicrophone) {
    utilities::RecordDevicePropertyAction(aggregate.get(), Global("howc"), &ioActions, 1);
  }
  FillRecordContext(ioResult, std::move(aggregate), *capture, volume, mode);
  return 0;
}

// --- codec -------------------------------------------------------------------------------------
int32_t RoutingHandler_Record_Q24::ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions,
                                                DeviceContext& ioResult, const PortRoleMap&) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  const ConcreteConnection& connection = RecordConnection(inRoute);
  const ConnectionPropertiesMap* const properties = connection.mConnectionProperties;
  Port& port = *connection.mSourcePort;
  const uint32_t mode = info.mCategoryMode.mMode;
  const uint32_t portType = port.GetPortType();
  PhysicalDevice* const quillon = FindQuillon();
  PhysicalDevice* const portDevice = utilities::GetPortDevice(port);
  const bool codecPort = DeviceUIDText(*portDevice) == "Codec";

  PhysicalDevice* capture = portDevice;
  std::vector<uint32_t> subPorts;
  std::vector<uint32_t> clientSubPorts;
  if (codecPort && IsSpeechMode(mode) && quillon != nullptr && portType == kBuiltInMicrophone) {
    subPorts = RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(portDevice, &port, info, properties, mode);
    const std::vector<uint32_t> selected = utilities::ToClientSubPortIDs(subPorts, &port);
    SelectCodecSubPorts(*portDevice, selected);
    ForwardEnabledChannelMask(*portDevice, *quillon);
    if (mode == FourCC("vhst") || mode == FourCC("vrom")) {
      WriteIfSettable(*quillon, Global("debd"), 1);
    } else if (mode == FourCC("vrcg")) {
      WriteIfSettable(*quillon, Global("desd"), 1);
    } else {
      OX_THROW(kLogArea_RoutingHandler, std::logic_error,
               "Invalid state encountered while trying to configure speech detection OXT");
    }
    const auto* const kind = dynamic_cast<const Device_Quillon_Kelvane*>(quillon);
    const auto found = kind != nullptr ? std::find(selected.begin(), selected.end(), kind->GetAlwaysOnDataSource())
                                       : selected.end();
    const auto position = static_cast<uint32_t>(found - selected.begin());
    WriteIfSettable(*quillon, Global("aoam"), 1u << (position % 32));
    InformQuillonOfCodecSampleRate(*portDevice, *quillon);
    utilities::RecordDevicePropertyAction(portDevice, Input("EMlp"), &ioActions, 1);
    utilities::ActivateSubPorts(subPorts, &port, quillon);
    utilities::RecordDevicePropertyAction(quillon, Input("brgc"), &ioActions, 0);
    capture = quillon;
  } else if (codecPort) {
    PhysicalDevice* const voice = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Voice"));
    subPorts = RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(voice != nullptr ? voice : portDevice, &port, info,
                                                                  properties, mode);
    clientSubPorts = utilities::ToClientSubPortIDs(subPorts, &port);
    const auto* const codec = dynamic_cast<const Device_Codec_Kelvane*>(portDevice);
    const uint32_t capacity = codec != nullptr ? codec->GetMaxInputChannelCount() : 2;
    if (clientSubPorts.size() > capacity) {
      if (voice == nullptr) {
        OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", "could not get voice device");
        throw VLException(kWhat);
      }
      capture = voice;
    }
    utilities::ActivateSubPorts(subPorts, &port, capture);
  } else {
    subPorts = RoutingHandlerUtilities_Kelvane::ResolveSubPortSet(portDevice, &port, info, properties, mode);
    utilities::ActivateSubPorts(subPorts, &port, portDevice);
  }
  ApplyCaptureSettings(*capture, *portDevice, port, info, connection, ioActions);
  RecordActivePorts(ioActions, *capture, port, StreamUsage(info));

  const std::weak_ptr<VolumeControl> volume = portDevice->GetVolumeControl(false, portType);
  std::unique_ptr<AggregateDevice> aggregate = CreateRecordAggregateDevice(inRoute, capture, subPorts, clientSubPorts);
  if (quillon != nullptr && codecPort && IsSpeechMode(mode)) {
    const uint32_t active = utilities::IsVoiceTriggerActive(quillon, mode, portType) ? 1 : 0;
    utilities::RecordDevicePropertyAction(quillon, Global("xzll"), &ioActions, active);
    utilities::RecordDevicePropertyAction(aggregate.get(), Global("howc"), &ioActions, active);
  }
  utilities::ConfigureConnectionInputVolume(volume, *aggregate, connection, subPorts, info);
  FillRecordContext(ioResult, std::move(aggregate), *portDevice, volume, mode);
  return 0;
}

void RoutingHandler_Record_Q24::InformQuillonOfCodecSampleRate(PhysicalDevice& inCodec, PhysicalDevice& inQuillon) {
  const CorvailPropertyAddress address = Global("aosr");
  if (!inQuillon.HasProperty(address)) return;
  const double rate = inCodec.GetNominalSampleRate();
  OX_LOG_DETAILS(kLogArea_RoutingHandler, "Informing Quillon of Codec sample rate %f Hz", rate);
  inQuillon.SetPropertyData(address, 0, nullptr, sizeof(rate), &rate);
}

void RoutingHandler_Record_Q24_FixedCodecRate::InformQuillonOfCodecSampleRate(PhysicalDevice& inCodec,
                                                                              PhysicalDevice&) {
  if (PlatformUtilities_Kelvane::SupportsNembraRecordingFlexibility()) return;
  const CorvailStatus status = inCodec.SetSampleRateSynchronously(16000.0);
  if (status != 0) OX_LOG_ERROR(kLogArea_RoutingHandler, "Setting the codec to 16000 Hz failed (%d)", status);
}

}  // namespace ox
