#include "routing/handlers/RoutingHandler_Playback_Unk.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "aggregate/AggregateDevice_Simple.h"
#include "corvail/FourCC.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "hal/MuteControl.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/handlers/RoutingHandlerAggregates.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/WeakObjectProxy.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"

namespace ox {

using corvail::FourCC;

int32_t RoutingHandler_Playback_Unk::ProcessRoute(const RouteProcessingInfo& inRoute, RoutingHandlerActionList& ioActions,
                                                  DeviceContext& ioResult, const PortRoleMap&) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  OX_PRECONDITION(kLogArea_RoutingHandler, info.mRoute != nullptr && !info.mRoute->mConnections.empty());
  const ConcreteConnection& connection = info.mRoute->mConnections.front();
  Port* const port = connection.mDestinationPort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, port != nullptr);
  const uint32_t portType = port->GetPortType();
  PhysicalDevice* const device = RoutingHandlerUtilities::GetPortDevice(*port);
  const uint32_t mode = info.mCategoryMode.mMode;
  RoutingHandlerUtilities::ApplyDeviceProperties(device, 1, mode, connection.mConnectionProperties, &ioActions);

  const std::weak_ptr<MuteControl> mute = device->GetMuteControl(true, portType);
  OX_THROW_IF(kLogArea_RoutingHandler, mute.expired(), std::runtime_error, "Unable to locate mute control.");

  const CorvailPropertyAddress muteAddress{FourCC("mute"), FourCC("outp"), device->GetPropertyElementForPortType(portType)};
  if (device->HasProperty(muteAddress)) {
    const uint32_t unmuted = 0;
    device->SetPropertyData(muteAddress, 0, nullptr, sizeof(unmuted), &unmuted);
  }

  PortList ports{port->shared_from_this()};
  ioActions.AddAndDo(
      std::make_unique<RoutingHandlerAction_SetActivePorts>(device->CopyUID(), ports, FourCC("raud"), 0));

  const PhysicalDevicePortAssociation association = PhysicalDevicePortAssociation::ForOutputPort(device, port);
  std::shared_ptr<AggregateDevice> aggregate = CreateSingleDeviceAggregateDevice(
      association, false, true, *info.mRoute, info.mDiagnosticsContext, info.mSystemAudioEffectsSettings, {},
      HapticDebugCapturesPolicy::SetupHapticDebugDelegate(mType, inRoute, {}), {}, {portType},
      info.mAggregateDeviceClockDevice);

  const std::weak_ptr<VolumeControl> volume = device->GetVolumeControl(true, portType);
  const std::shared_ptr<VolumeControl> control = volume.lock();
  OX_THROW_IF(kLogArea_RoutingHandler, control == nullptr, std::runtime_error, "Unable to locate volume control");
  const VolumeConfiguration configuration;
  std::unique_ptr<VolumeControl::OwnedObject> noRemapper;
  control->SetVolumeCurveRangeDB(control->GetHardwareDecibelRange(), 0, &configuration, noRemapper, 0);

  ioResult.mAggregateDevice = std::move(aggregate);
  ioResult.mControlDevice = nullptr;
  ioResult.mOutputVolumeControls = std::make_shared<ControlSet>(std::make_shared<HardwareVolumeControl>(volume));
  ioResult.mOutputMuteControls = std::make_shared<ControlSet>(MakeWeakObjectProxy(mute));
  ioResult.mInputVolumeControls = std::make_shared<ControlSet>(std::make_shared<NullControl>());
  ioResult.mInputMuteControls = std::make_shared<ControlSet>(std::make_shared<MuteControl>());
  return 0;
}

}  // namespace ox
