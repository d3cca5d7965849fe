// The virtual stream of one physical stream of a route's aggregate device, with the DSP chain and
// stream shaping of the route's connections that the stream serves.
#include "aggregate/VirtualStreamForRoute.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "dsp/DSPChain.h"
#include "dsp/DSPChainConfig.h"
#include "log/Trace.h"
#include "physical/PhysicalDevice.h"
#include "physical/Stream.h"
#include "physical/Stream_HAL_Common.h"
#include "routing/base/DeviceIdentity.h"
#include "routing/model/RouteUtilities.h"
#include "streams/VirtualStream.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kTraceVirtualStreamBegin = 553912325;
constexpr uint32_t kTraceVirtualStreamEnd = 553912326;

// The first connection of the route, in route order, at either end of each port.
std::vector<const ConcreteConnection*> MatchingConnections(const PortList& ports, const ConcreteRoute& route) {
  std::vector<const ConcreteConnection*> connections;
  for (const std::shared_ptr<Port>& port : ports) {
    const ConcreteConnection* matchingConnection = nullptr;
    for (const ConcreteConnection& connection : route.mConnections) {
      if (connection.mSourcePort == port || connection.mDestinationPort == port) {
        matchingConnection = &connection;
        break;
      }
    }
    OX_THROW_IF_NULL(kLogArea_Utilities, matchingConnection, std::runtime_error, "could not find matching connection");
    connections.push_back(matchingConnection);
  }
  return connections;
}

}  // namespace

std::unique_ptr<VirtualStream> CreateVirtualStreamForRoute(
    VirtualStreamOwner& inAggregate, uint32_t inMode, const SystemAudioEffectsSettings& inEffects, uint32_t inDirection,
    uint32_t inStreamIndex, const PhysicalDeviceDescription& inDescription, const ConcreteRoute& inRoute) {
  const bool isOutput = inDirection == 1;
  PhysicalDevice* device = inDescription.mPhysicalDevice.get();
  const std::shared_ptr<Stream> physicalStream =
      device != nullptr ? std::shared_ptr<Stream>(device->CopyStreamByIndex(isOutput, inStreamIndex)) : nullptr;
  const std::weak_ptr<Stream> weakStream = physicalStream;
  OX_THROW_IF_NULL(kLogArea_Utilities, physicalStream, std::runtime_error, "physical stream is NULL");
  const std::vector<PortList>& streamPorts =
      isOutput ? inDescription.mOutputStreamPorts : inDescription.mInputStreamPorts;
  OX_THROW_IF(kLogArea_Utilities, inStreamIndex >= streamPorts.size(), std::runtime_error, "invalid stream index");
  const PortList& ports = streamPorts[inStreamIndex];

  logging::TraceCode(kTraceVirtualStreamBegin, inDirection);
  const std::vector<const ConcreteConnection*> connections = MatchingConnections(ports, inRoute);
  const DeviceModeSettingsMap empty;
  const DeviceModeSettingsMap& perMode = inRoute.mPerModeSettings != nullptr ? *inRoute.mPerModeSettings : empty;
  std::shared_ptr<DSPChain> chain;
  const DSPChainConfig* configUsed = nullptr;
  if (!connections.empty()) {
    const ConcreteConnection& first = *connections.front();
    if (!isOutput) {
      OX_THROW_IF(kLogArea_Utilities, connections.size() >= 2, std::runtime_error,
                  "input stream has more than one associated connection");
    }
    if (isOutput) {
      chain = RouteUtilities::CreateOutputDSPChainForRoute(inMode, inEffects, ports, *first.mConnectionProperties,
                                                           perMode, configUsed);
    } else {
      const auto requested = inDescription.mRequestedSubPortIDs.find(first.mSourcePort);
      const std::vector<uint32_t> subPortIDs =
          requested != inDescription.mRequestedSubPortIDs.end() ? requested->second : std::vector<uint32_t>();
      chain = RouteUtilities::CreateInputDSPChainForRoute(inMode, inEffects, ports, *first.mConnectionProperties,
                                                          subPortIDs, configUsed);
    }
  }

  VirtualStreamFormatSettings settings;
  if (connections.size() == 1) {
    settings = GetVirtualStreamFormatSettings(*connections.front()->mConnectionProperties, perMode,
                                              inRoute.mIdentity.mDeviceType, inMode);
  } else if (connections.size() >= 2) {
    settings = GetVirtualStreamFormatSettings(kEmptyConnectionPropertiesMap(), perMode, inRoute.mIdentity.mDeviceType,
                                              inMode);
  }
  auto stream = std::make_unique<VirtualStream>(weakStream, inAggregate, device, ports, std::move(chain), configUsed,
                                                settings);
  logging::TraceCode(kTraceVirtualStreamEnd, inDirection);
  stream->Initialize();
  OX_LOG_NOTE(kLogArea_Stream, "Created virtual stream for %s port %s with DSP chain '%s'",
              DeviceIdentityToString(inRoute.mIdentity).c_str(),
              ports.empty() || ports.front() == nullptr ? "unknown" : FourCCToString(ports.front()->GetPortType()).c_str(),
              configUsed != nullptr ? configUsed->mName.c_str() : "none");
  return stream;
}

}  // namespace ox
