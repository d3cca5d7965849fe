// The output side that the playback, duplex and call handlers share: the hearing-aid connection,
// the speaker's channels on receiver routes, the noise-cancellation monitor and the published
// output volumes. Routing thread under the Global Routing Mutex.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "physical/DeviceManager.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/model/RouteQueries.h"
#include "routing/handlers/RoutingHandlerSpecificActions.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;

namespace {

// Logs before throwing, so the message reaches the log even if a caller swallows the exception. It
// never returns, so CheckHACConnection can go on to use the destination pointer after its null
// check.
[[noreturn]] void ThrowDatabaseError(const char* inMessage) {
  OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", inMessage);
  throw std::logic_error(inMessage);
}

}  // namespace

namespace RoutingHandlerUtilities {

// Validates a route's HAC connection and changes nothing: it returns quietly or throws
// std::logic_error at the first broken rule. The output port must be of type prec, the connection
// must end on a phac port of the same device as the downlink, and the route must have no
// noise-cancellation reference connection.
void CheckHACConnection(const ConcreteConnection& inHAC, const Port& inOutputPort, const PhysicalDevice& inOutputDevice,
                        const PortRoleMap& inRoles) {
  if (inOutputPort.GetPortType() != FourCC("prec")) {
    ThrowDatabaseError("Detected presence of HAC connection in a non-Receiver route. Database error?");
  }
  const Port* destination = inHAC.mDestinationPort.get();
  // Devices are compared by address, so inOutputDevice must be the very object that owns the
  // destination port. The null test comes first because the owning device is read through that
  // pointer.
  if (destination == nullptr || destination->GetOwningDevice() != &inOutputDevice) {
    ThrowDatabaseError("Illegal route: HAC and downlink connections' destination devices do not match. Database error?");
  }
  if (destination->GetPortType() != FourCC("phac")) {
    ThrowDatabaseError("Illegal route: HAC connection's destination port type is not HAC. Database error?");
  }
  if (GetConnectionForRole(inRoles, kPortRole_NoiseCancellationReference) != nullptr) {
    ThrowDatabaseError("Illegal route: both HAC and ANC are present in route. Database error?");
  }
}

// Does nothing when there is no speaker or when it lacks the channels property, so callers need
// not test for either first.
void ConfigureSpeakerChannelsForReceiver(const ConcreteRoute& inRoute, RoutingHandlerActionList& ioActions) {
  PhysicalDevice* const speaker = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Speaker"));
  if (speaker == nullptr || !DeviceHasSpeakerChannelsProperty(*speaker)) return;
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration>(*speaker, 0, inRoute));
}

// A failure inside the try block costs only the monitor: it is logged and the caller carries on
// with the rest of the route, without being told. Exceptions raised earlier, while the source
// port, its sub-ports and the association are resolved, do reach the caller.
void SetUpANCMonitor(const ConcreteConnection& inANC, const MultiRouteProcessingInfo& inInfo, uint32_t inMode,
                     PhysicalDevice* inOutputDevice, Port* inInputPort, Port* inOutputPort,
                     RoutingHandlerActionList& ioActions, const char* inContinuingWith) {
  Port* const source = inANC.mSourcePort.get();
  OX_PRECONDITION(kLogArea_RoutingHandler, source != nullptr);
  const std::vector<uint32_t> subPorts = GetSubPortsForConnection(source, inInfo, inANC.mConnectionProperties, inMode);
  PhysicalDevice* const device = source->GetOwningDevice();
  if (device == nullptr) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "%s", "could not get ANC owning device");
    throw VLException(static_cast<int32_t>(FourCC("what")));
  }
  const PhysicalDevicePortAssociation association = PhysicalDevicePortAssociation::ForInputSubPort(device, source, subPorts);
  try {
    // The sub-ports are activated before the monitor action is added, so an exception here also
    // means that no monitor is enabled.
    ActivateSubPorts(subPorts, source, device);
    OX_PRECONDITION(kLogArea_RoutingHandler, inInputPort != nullptr && inOutputPort != nullptr);
    ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_EnableANCMonitor>(
        association, inOutputDevice, inInputPort, inOutputPort, inInfo.mRoute->mIdentity.mDeviceType,
        inInfo.mDiagnosticsContext));
  } catch (...) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "Exception thrown during ANC setup, continuing with %s", inContinuingWith);
  }
}

// Returns a control that is not null, or throws std::runtime_error with inMissingMessage.
std::shared_ptr<VolumeControl> MakeOutputVolume(const MultiRouteProcessingInfo& inInfo,
                                                const ConcreteConnection& inConnection, Port& inPort,
                                                AggregateDevice* inAggregate, RoutingHandlerActionList& ioActions,
                                                const char* inMissingMessage) {
  std::shared_ptr<VolumeControl> control;
  const boost::optional<uint32_t> perOXT = GetExtendedVolumeDescriptionForRoute(inInfo, inConnection, 1);
  // The software control needs both a per-OXT description and a port for which
  // DeviceChangesBasedOnTamber holds. If either is missing, the global control is wrapped instead.
  if (!perOXT || !DeviceChangesBasedOnTamber(inPort)) {
    const std::weak_ptr<VolumeControl> own = CreateGlobalVolumeControl(
        inInfo, inAggregate, &inPort, inConnection.mConnectionProperties, &ioActions, false);
    // An expired pointer leaves control null, so this path and a null software control both end in
    // the throw below.
    if (!own.expired()) control = std::make_shared<HardwareVolumeControl>(own);
  } else {
    control = CreatePerOXTSoftwareVolumeControl(inInfo, inAggregate, &inPort, inConnection.mConnectionProperties,
                                                &ioActions);
  }
  if (control == nullptr) {
    OX_LOG_QUOTED_(kLogArea_RoutingHandler, "EXCEPTION (std::runtime_error): ", "%s", inMissingMessage);
    throw std::runtime_error(inMissingMessage);
  }
  return control;
}

std::shared_ptr<VolumeControl> MakeHACVolume(const PhysicalDevice& inOutputDevice, const ConcreteConnection& inHAC,
                                             AggregateDevice* inAggregate, const MultiRouteProcessingInfo& inInfo) {
  // The control is held only weakly, so it is locked to stay alive while it is being configured.
  // The returned wrapper is built from the weak pointer, and this function's strong reference ends
  // on return.
  const std::weak_ptr<VolumeControl> volume = inOutputDevice.GetVolumeControl(true, FourCC("phac"));
  const std::shared_ptr<VolumeControl> control = volume.lock();
  OX_THROW_IF(kLogArea_RoutingHandler, control == nullptr, std::runtime_error, "Unable to locate HAC volume control.");
  ConfigureVolumeControl(control.get(), inAggregate, inHAC.mDestinationPort.get(), inHAC.mConnectionProperties, inInfo,
                         0, {});
  return std::make_shared<HardwareVolumeControl>(volume);
}

}  // namespace RoutingHandlerUtilities
}  // namespace ox
