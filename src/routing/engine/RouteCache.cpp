#include "routing/engine/RouteCache.h"

#include <algorithm>
#include <utility>

#include "corvail/FourCC.h"
#include "hal/Object.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

bool IsCallLike(const MultiRouteProcessingInfo& inInfo) {
  const DiagnosticsContext& diagnostics = inInfo.mDiagnosticsContext;
  const uint32_t category = diagnostics.mCategoryMode.mCategory;
  const uint32_t mode = diagnostics.mCategoryMode.mMode;
  return diagnostics.mDeviceIdentity.mDeviceType == FC("vcal") || category == FC("ctty") || category == FC("cvcl") ||
         mode == FC("fdra") || mode == FC("rmvc") || mode == FC("vpgc") || mode == FC("vpvi") || mode == FC("vpvo");
}

// The activation's usage when it names one, else the mode's; 'sfer' is left to the caller.
uint32_t NormalisedStreamUsage(const MultiRouteProcessingInfo& inInfo, uint32_t inMode, uint32_t inSferAs) {
  const uint32_t usage = inInfo.mStreamUsage.HasValue() ? inInfo.mStreamUsage.Value() : GetStreamUsageForMode(inMode);
  switch (usage) {
    case FC("rcal"):
    case FC("rdis"):
    case FC("rlls"):
    case FC("rvoc"):
      return usage;
    case FC("sfer"):
      return inSferAs;
    default:
      return FC("raud");
  }
}

PortSnapshot MakeSourceEnd(const std::shared_ptr<Port>& inPort, const ConcreteConnection& inConnection,
                           const MultiRouteProcessingInfo& inInfo) {
  OX_PRECONDITION(kLogArea_Utilities, inPort != nullptr);
  OX_PRECONDITION(kLogArea_Utilities, inConnection.mSourcePort != nullptr);
  OX_PRECONDITION(kLogArea_Utilities, inConnection.mConnectionProperties != nullptr);
  const ConnectionPropertiesMap& properties = *inConnection.mConnectionProperties;
  const uint32_t mode = inInfo.mCategoryMode.mMode;
  const bool hasDevice = inPort->GetOwningDevice() != nullptr;

  PortSnapshot end;
  end.mPort = inPort;
  end.mConfigurationSubType = inPort->GetSubType();
  end.mSide = kPortConfigurationSide_Source;
  if (hasDevice) end.mSubPorts = RoutingHandlerUtilities::GetSubPortsForConnection(inPort.get(), inInfo, &properties, mode);
  const Port* destination = inConnection.mDestinationPort.get();
  if (destination != nullptr && destination->GetPortType() == FC("phpb")) {
    end.mEnableReason = NormalisedStreamUsage(inInfo, mode, FC("rcal"));
  }
  end.mBuiltInMicThroughQuillon =
      inPort->GetPortType() == FC("pmbi") && (mode == FC("vhst") || mode == FC("vrcg") || mode == FC("vrom"));
  const PortConfigurationKey deviceKey(kPortConfigurationSide_Source, mode, SystemAudioEffectsSettings{}, 0);
  const PortConfigurationKey dspKey(kPortConfigurationSide_Source, mode, inInfo.mSystemAudioEffectsSettings,
                                    inPort->GetSubType(), end.mSubPorts);
  end.mSettings = std::make_unique<SourcePortSettingsSnapshot>(
      hasDevice ? RoutingHandlerUtilities::GetInputVolumeLimits(true, IsCallLike(inInfo), inPort.get(),
                                                                inConnection.mDestinationPort.get(), end.mSubPorts,
                                                                &properties, mode, inInfo.mModeVolumeSettings)
                : VolumeProperties(),
      properties.GetDeviceProperties(deviceKey), properties.GetDSPListVector(dspKey));
  return end;
}

PortSnapshot MakeDestinationEnd(const ConcreteConnection& inConnection, const ConcreteRoute& inRoute,
                                const MultiRouteProcessingInfo& inInfo) {
  OX_PRECONDITION(kLogArea_Utilities, inConnection.mConnectionProperties != nullptr);
  OX_PRECONDITION(kLogArea_Utilities, inRoute.mPerModeSettings != nullptr);
  const ConnectionPropertiesMap& properties = *inConnection.mConnectionProperties;
  const std::shared_ptr<Port>& port = inConnection.mDestinationPort;
  const CategoryMode& categoryMode = inInfo.mCategoryMode;
  const uint32_t mode = categoryMode.mOutputMode.HasValue() ? categoryMode.mOutputMode.Value() : categoryMode.mMode;

  std::vector<std::shared_ptr<Port>> ports;
  if (inInfo.mCategoryInfo != nullptr && inInfo.mCategoryInfo->mType == FC("cbrd")) {
    for (const ConcreteConnection& connection : inRoute.mConnections) {
      OX_PRECONDITION(kLogArea_Utilities, connection.mDestinationPort != nullptr);
      ports.push_back(connection.mDestinationPort);
    }
  } else {
    ports.push_back(port);
  }

  PortSnapshot end;
  end.mPort = port;
  end.mConfigurationSubType = port->GetSubType();
  end.mSide = kPortConfigurationSide_Destination;
  PhysicalDevice* device = port->GetOwningDevice();
  // Resolved on the destination side: a receiver with hearing-aid coupling has a sub-type only
  // destination keys may carry.
  if (device != nullptr) {
    end.mSubPorts = RoutingHandlerUtilities::GetBuiltInMicSubPortsForMode(device, port.get(), inInfo, &properties, mode);
  }
  bool reportsShsp = false;
  if (device != nullptr) {
    const auto [status, value] =
        GetObjectPropertyUInt32(*device, CorvailPropertyAddress{FC("shsp"), FC("glob"), 0}, 0, nullptr);
    reportsShsp = status == 0 && value.HasValue() && value.Value() == 1;
  }
  end.mEnableReason = NormalisedStreamUsage(inInfo, mode, reportsShsp ? FC("sfer") : FC("rcal"));
  const VolumeProperties volume = RoutingHandlerUtilities::GetExtendedVolumeDescription(port.get(), &properties, inInfo, 0);
  const PortConfigurationKey deviceKey(kPortConfigurationSide_Destination, mode, SystemAudioEffectsSettings{}, 0);
  const PortConfigurationKey volumeKey(kPortConfigurationSide_Destination, kRoutingDefaultMode,
                                       SystemAudioEffectsSettings{}, port->GetSubType());
  end.mSettings = std::make_unique<DestinationPortSettingsSnapshot>(
      volume, properties.GetDeviceProperties(deviceKey),
      GetOutputDSPChainConfigVector(mode, inInfo.mSystemAudioEffectsSettings, ports, properties,
                                    *inRoute.mPerModeSettings),
      properties.GetVolumeControlSettings(volumeKey));
  return end;
}

void InsertEnd(ConnectionSnapshot& ioSnapshot, uint32_t inEnd, PortSnapshot inPort) {
  OX_PRECONDITION(kLogArea_Utilities, ioSnapshot.mEnds.count(inEnd) == 0);
  ioSnapshot.mEnds.emplace(inEnd, std::move(inPort));
}

bool SameDSPLists(const Option<DSPChainConfigVector>& a, const Option<DSPChainConfigVector>& b) {
  if (a.HasValue() != b.HasValue()) return false;
  return !a.HasValue() || a.Value() == b.Value();
}

bool SameVolumeControls(const VolumeControlSettings& a, const VolumeControlSettings& b) {
  if (a.HasValue() != b.HasValue()) return false;
  if (!a.HasValue()) return true;
  if (a.Value().size() != b.Value().size()) return false;
  for (const auto& [key, value] : a.Value()) {
    const auto found = b.Value().find(key);
    if (found == b.Value().end() || !(found->second == value)) return false;
  }
  return true;
}

std::string DSPListText(const Option<DSPChainConfigVector>& inList) {
  return inList.HasValue() ? DSPChainConfigVectorToString(inList.Value()) : std::string("no value assigned");
}

const char* ConnectionEndName(uint32_t inEnd) {
  switch (inEnd) {
    case kConnectionEnd_Source:
      return "Source";
    case kConnectionEnd_Destination:
      return "Destination";
    case kConnectionEnd_Dependent:
      return "Dependent";
    default:
      return "????";
  }
}

}  // namespace

std::string PortSettingsSnapshot::Describe() const {
  return "[ " + DescribeVolumeProperties(*this) + "; DSP ChainConfig: " + DSPListText(mDSPList) + " ]";
}

bool PortSettingsSnapshot::IsEqual(const PortSettingsSnapshot& inOther) const {
  return SameDSPLists(mDSPList, inOther.mDSPList);
}

bool PortSettingsSnapshot::operator==(const PortSettingsSnapshot& inOther) const {
  if (this == &inOther) return true;
  const VolumeProperties& a = mVolumeProperties;
  const VolumeProperties& b = inOther.mVolumeProperties;
  return a.Min == b.Min && a.Max == b.Max && a.Default == b.Default && a.Ext == b.Ext && a.Curve == b.Curve &&
         mDeviceProperties == inOther.mDeviceProperties && IsEqual(inOther);
}

std::string DestinationPortSettingsSnapshot::Describe() const {
  return "[ " + DescribeVolumeProperties(*this) + "; " + DSPListText(mDSPList) + "; " + " ]";
}

bool DestinationPortSettingsSnapshot::IsEqual(const PortSettingsSnapshot& inOther) const {
  const auto* other = dynamic_cast<const DestinationPortSettingsSnapshot*>(&inOther);
  return other != nullptr && SameDSPLists(mDSPList, other->mDSPList) &&
         SameVolumeControls(mVolumeControlSettings, other->mVolumeControlSettings);
}

bool ConnectionSnapshot::operator==(const ConnectionSnapshot& inOther) const {
  if (this == &inOther) return true;
  const VirtualStreamFormatSettings& a = mStreamFormatSettings;
  const VirtualStreamFormatSettings& b = inOther.mStreamFormatSettings;
  if (mOptional != inOther.mOptional || a.mPreferredNumVirtualChannels != b.mPreferredNumVirtualChannels ||
      a.mForcedNumVirtualChannels != b.mForcedNumVirtualChannels || !(a.mStreamCullingPolicy == b.mStreamCullingPolicy) ||
      mEnds.size() != inOther.mEnds.size()) {
    return false;
  }
  for (auto left = mEnds.begin(), right = inOther.mEnds.begin(); left != mEnds.end(); ++left, ++right) {
    const PortSnapshot& l = left->second;
    const PortSnapshot& r = right->second;
    // A port whose sub-type moved since the snapshot must be set up again.
    if (left->first != right->first || l.mPort != r.mPort || l.mConfigurationSubType != l.mPort->GetSubType() ||
        l.mSide != r.mSide || l.mSubPorts != r.mSubPorts || !(*l.mSettings == *r.mSettings) ||
        l.mEnableReason != r.mEnableReason || l.mBuiltInMicThroughQuillon != r.mBuiltInMicThroughQuillon) {
      return false;
    }
  }
  return true;
}

RoutePhysicalDevices CollectRoutePhysicalDevices(const ConcreteRoute& inRoute) {
  RoutePhysicalDevices devices;
  for (const ConcreteConnection& connection : inRoute.mConnections) {
    if (connection.mSourcePort != nullptr && connection.mSourcePort->GetOwningDevice() != nullptr) {
      devices.mSources.insert(connection.mSourcePort->GetOwningDevice());
    }
    if (connection.mDestinationPort != nullptr && connection.mDestinationPort->GetOwningDevice() != nullptr) {
      devices.mDestinations.insert(connection.mDestinationPort->GetOwningDevice());
    }
    const Port* associated = connection.mAssociatedPort.get();
    if (associated != nullptr && associated->GetOwningDevice() != nullptr) {
      PhysicalDeviceSet& side = (associated->GetFlags() & kPortFlag_Input) != 0 ? devices.mSources : devices.mDestinations;
      side.insert(associated->GetOwningDevice());
    }
  }
  return devices;
}

std::string PhysicalDeviceSetText(const PhysicalDeviceSet& inDevices) {
  std::string text = "{ ";
  for (const PhysicalDevice* device : inDevices) text += detail::PortText(device->CopyUID()) + " ";
  return text + "}";
}

RouteSnapshot::RouteSnapshot(const RouteProcessingInfo& inInfo) {
  const MultiRouteProcessingInfo& info = inInfo.mProcessingInfo;
  OX_PRECONDITION(kLogArea_Utilities, info.mRoute != nullptr);
  const ConcreteRoute& route = *info.mRoute;
  mIdentity = route.mIdentity;
  for (const ConcreteConnection& connection : route.mConnections) {
    ConnectionSnapshot snapshot;
    snapshot.mOptional = connection.mOptional;
    if (connection.mConnectionProperties != nullptr) {
      if (connection.mSourcePort != nullptr) {
        InsertEnd(snapshot, kConnectionEnd_Source, MakeSourceEnd(connection.mSourcePort, connection, info));
      }
      if (connection.mDestinationPort != nullptr) {
        InsertEnd(snapshot, kConnectionEnd_Destination, MakeDestinationEnd(connection, route, info));
      }
      if (connection.mAssociatedPort != nullptr) {
        InsertEnd(snapshot, kConnectionEnd_Dependent, MakeSourceEnd(connection.mAssociatedPort, connection, info));
      }
      OX_PRECONDITION(kLogArea_Utilities, route.mPerModeSettings != nullptr);
      snapshot.mStreamFormatSettings = GetVirtualStreamFormatSettings(
          *connection.mConnectionProperties, *route.mPerModeSettings, route.mIdentity.mDeviceType, kRoutingDefaultMode);
    }
    mConnections.push_back(std::move(snapshot));
  }
  mPhysicalDevices = CollectRoutePhysicalDevices(route);
  mVisibility = route.mVisibility;
  mAggregateDeviceClockDevice = info.mAggregateDeviceClockDevice;
  mMode = info.mCategoryMode.mMode;
  mTessaryActive = info.mDiagnosticsContext.mTessaryActive;
}

bool RouteSnapshot::operator==(const RouteSnapshot& inOther) const {
  if (this == &inOther) return true;
  return mIdentity == inOther.mIdentity && mConnections == inOther.mConnections && HasEqualPhysicalDevices(inOther) &&
         mVisibility == inOther.mVisibility && HasEqualClockDevice(inOther);
}

bool RouteSnapshot::HasEqualPhysicalDevices(const RouteSnapshot& inOther) const {
  return mPhysicalDevices.mSources == inOther.mPhysicalDevices.mSources &&
         mPhysicalDevices.mDestinations == inOther.mPhysicalDevices.mDestinations;
}

bool RouteSnapshot::HasEqualClockDevice(const RouteSnapshot& inOther) const {
  return mAggregateDeviceClockDevice == inOther.mAggregateDeviceClockDevice;
}

bool RouteCache::Update(const RouteProcessingInfoList& inInfos) {
  const bool replaced = ExceptionBarrier(
      [&] {
        std::vector<std::unique_ptr<RouteSnapshot>> snapshots;
        for (const RouteProcessingInfo& info : inInfos) snapshots.push_back(std::make_unique<RouteSnapshot>(info));
        const auto defaultRoute = std::find_if(inInfos.begin(), inInfos.end(), [](const RouteProcessingInfo& info) {
          return info.mProcessingInfo.mRoute->mIdentity == DeviceIdentity{FC("vdef"), 0};
        });
        OX_PRECONDITION(kLogArea_Utilities, defaultRoute != inInfos.end());
        PortSubPortMap portMap = defaultRoute->mProcessingInfo.mPreferredSubPorts;
        mSnapshots = std::move(snapshots);
        mDefaultRoutePortMap = std::move(portMap);
        return true;
      },
      "RouteCache.cpp", __LINE__);
  if (mSnapshots.empty()) OX_LOG(kLogLevel_Error, kLogArea_RoutingManager, "Route Cache is Empty");
  return replaced;
}

void RouteCache::RemoveDeviceIdentities(const std::set<DeviceIdentity>& inIdentities) {
  OX_LOG2(kLogLevel_Minutiae, kLogArea_RoutingManager, kLogArea_Routing, "Clearing %s from Route Cache",
          DeviceIdentitySetToString(inIdentities).c_str());
  for (const DeviceIdentity& identity : inIdentities) {
    const auto found = std::find_if(mSnapshots.begin(), mSnapshots.end(),
                                    [&identity](const auto& snapshot) { return snapshot->mIdentity == identity; });
    if (found == mSnapshots.end()) {
      OX_LOG2(kLogLevel_Minutiae, kLogArea_RoutingManager, kLogArea_Routing,
              "Unable to find device type %s within route cache", DeviceIdentityToString(identity).c_str());
      continue;
    }
    mSnapshots.erase(found);
  }
  OX_LOG2(kLogLevel_Minutiae, kLogArea_RoutingManager, kLogArea_Routing, "Updated Route Cache: %s",
          RouteCacheToString(*this).c_str());
}

bool RouteCache::ContainsPortType(uint32_t inPortType) const {
  for (const std::unique_ptr<RouteSnapshot>& snapshot : mSnapshots) {
    for (const ConnectionSnapshot& connection : snapshot->mConnections) {
      for (const auto& [end, port] : connection.mEnds) {
        OX_PRECONDITION(kLogArea_Utilities, port.mPort != nullptr);
        if (port.mPort->GetPortType() == inPortType) return true;
      }
    }
  }
  return false;
}

bool RouteCache::ContainsPort(const Port& inPort) const {
  for (const std::unique_ptr<RouteSnapshot>& snapshot : mSnapshots) {
    for (const ConnectionSnapshot& connection : snapshot->mConnections) {
      for (const auto& [end, port] : connection.mEnds) {
        if (port.mPort.get() == &inPort) return true;
      }
    }
  }
  return false;
}

std::string SubPortListToString(const std::vector<uint32_t>& inSubPorts) {
  std::string text = "{ ";
  for (size_t i = 0; i < inSubPorts.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(inSubPorts[i]);
  return text + " }";
}

std::string ConnectionSnapshotToString(const ConnectionSnapshot& inSnapshot) {
  std::string text = "[ Connection Snapshot:{ ";
  size_t index = 0;
  for (const auto& [end, port] : inSnapshot.mEnds) {
    text += std::string("[ Port Type: ") + ConnectionEndName(end) + "; [ Port: " +
            (port.mPort != nullptr ? detail::PortText(port.mPort->CopyName()) : std::string("null")) +
            "; SubPorts: " + SubPortListToString(port.mSubPorts) + "; Properties: " + port.mSettings->Describe() +
            "; Enable reason: " + FourCCToString(port.mEnableReason) +
            "; BuiltInMicThroughQuillon: " + (port.mBuiltInMicThroughQuillon ? "yes" : "no") + " ]";
    text += ++index < inSnapshot.mEnds.size() ? " ]; " : " ]";
  }
  return text + " }; Optional: " + (inSnapshot.mOptional ? "1" : "0") + " ]";
}

std::string RouteSnapshotToString(const RouteSnapshot& inSnapshot) {
  std::string text = "[ " + DeviceIdentityToString(inSnapshot.mIdentity) + ";";
  for (size_t i = 0; i < inSnapshot.mConnections.size(); ++i) {
    text += "{ " + ConnectionSnapshotToString(inSnapshot.mConnections[i]) +
            (i + 1 < inSnapshot.mConnections.size() ? " }," : " }");
  }
  text += "; Source Physical Devices: " + PhysicalDeviceSetText(inSnapshot.mPhysicalDevices.mSources);
  text += "; Destination Physical Devices: " + PhysicalDeviceSetText(inSnapshot.mPhysicalDevices.mDestinations);
  if (inSnapshot.mAggregateDeviceClockDevice.HasValue()) {
    text += "; Aggregate device clock device: " + inSnapshot.mAggregateDeviceClockDevice.Value();
  }
  return text + "; Mode: " + FourCCToString(inSnapshot.mMode) + " ]";
}

std::string RouteCacheToString(const RouteCache& inCache) {
  std::string text = "{ ";
  const auto& snapshots = inCache.GetSnapshots();
  for (size_t i = 0; i < snapshots.size(); ++i) {
    text += "[ " + RouteSnapshotToString(*snapshots[i]) + (i + 1 < snapshots.size() ? " ]," : " ]");
  }
  return text + " }";
}

std::string DeviceIdentitySetToString(const std::set<DeviceIdentity>& inIdentities) {
  std::string text = "{ ";
  bool first = true;
  for (const DeviceIdentity& identity : inIdentities) {
    text += (first ? "" : ", ") + DeviceIdentityToString(identity);
    first = false;
  }
  return text + " }";
}

}  // namespace ox
