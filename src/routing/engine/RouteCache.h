// What every virtual device's route looked like when it was last activated, one snapshot per
// route, compared with fresh snapshots to decide how much of the routing must change. Owned by
// the routing manager; read and written only under the Global Routing Mutex, no lock of its own.
// Never on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "routing/base/DeviceIdentity.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RouteProcessingInfo.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

class PhysicalDevice;
class Port;
struct ConcreteRoute;

enum ConnectionEnd : uint32_t {
  kConnectionEnd_Source = 0,
  kConnectionEnd_Destination = 1,
  kConnectionEnd_Dependent = 2,
};

class PortSettingsSnapshot {
 public:
  PortSettingsSnapshot(const VolumeProperties& inVolume, const DevicePropertySettingList* inDeviceProperties,
                       Option<DSPChainConfigVector> inDSPList)
      : mVolumeProperties(inVolume), mDeviceProperties(inDeviceProperties), mDSPList(std::move(inDSPList)) {}
  virtual ~PortSettingsSnapshot() = default;
  virtual std::string Describe() const;
  // The kind-specific part; the caller has compared the common fields.
  virtual bool IsEqual(const PortSettingsSnapshot& inOther) const;
  bool operator==(const PortSettingsSnapshot& inOther) const;

  VolumeProperties mVolumeProperties;
  const DevicePropertySettingList* mDeviceProperties;  // not owned
  Option<DSPChainConfigVector> mDSPList;
};

using SourcePortSettingsSnapshot = PortSettingsSnapshot;

class DestinationPortSettingsSnapshot : public PortSettingsSnapshot {
 public:
  DestinationPortSettingsSnapshot(const VolumeProperties& inVolume, const DevicePropertySettingList* inDeviceProperties,
                                  Option<DSPChainConfigVector> inDSPList, VolumeControlSettings inVolumeControls)
      : PortSettingsSnapshot(inVolume, inDeviceProperties, std::move(inDSPList)),
        mVolumeControlSettings(std::move(inVolumeControls)) {}
  std::string Describe() const override;
  bool IsEqual(const PortSettingsSnapshot& inOther) const override;

  VolumeControlSettings mVolumeControlSettings;
};

struct PortSnapshot {
  std::shared_ptr<Port> mPort;
  uint32_t mConfigurationSubType = 0;  // at snapshot time
  uint32_t mSide = 0;                  // 0 source and dependent ends, 1 destination
  std::vector<uint32_t> mSubPorts;
  std::unique_ptr<PortSettingsSnapshot> mSettings;
  uint32_t mEnableReason = 0;
  bool mBuiltInMicThroughQuillon = false;
};

struct ConnectionSnapshot {
  bool mOptional = false;
  std::map<uint32_t, PortSnapshot> mEnds;  // by ConnectionEnd
  VirtualStreamFormatSettings mStreamFormatSettings;

  bool operator==(const ConnectionSnapshot& inOther) const;
};

using PhysicalDeviceSet = std::set<const PhysicalDevice*>;  // by object identity

struct RoutePhysicalDevices {
  PhysicalDeviceSet mSources;
  PhysicalDeviceSet mDestinations;
};

RoutePhysicalDevices CollectRoutePhysicalDevices(const ConcreteRoute& inRoute);
std::string PhysicalDeviceSetText(const PhysicalDeviceSet& inDevices);

class RouteSnapshot {
 public:
  // Logic errors on a failed precondition (an end without its port, a route without route data).
  explicit RouteSnapshot(const RouteProcessingInfo& inInfo);

  bool operator==(const RouteSnapshot& inOther) const;
  bool HasEqualPhysicalDevices(const RouteSnapshot& inOther) const;
  bool HasEqualClockDevice(const RouteSnapshot& inOther) const;

  DeviceIdentity mIdentity{0, 0};
  std::vector<ConnectionSnapshot> mConnections;
  RoutePhysicalDevices mPhysicalDevices;
  uint32_t mVisibility = 0;
  Option<std::string> mAggregateDeviceClockDevice;
  uint32_t mMode = 0;
  bool mTessaryActive = false;
};

using PortSubPortMap = std::map<std::shared_ptr<Port>, std::vector<uint32_t>>;

class RouteCache {
 public:
  // Replaces the content by one snapshot per info and the default route's port map; true only
  // then. A failure is logged and leaves the content as it was.
  bool Update(const RouteProcessingInfoList& inInfos);
  // The first snapshot of each identity.
  void RemoveDeviceIdentities(const std::set<DeviceIdentity>& inIdentities);
  // A logic error for an end without a port met before a match.
  bool ContainsPortType(uint32_t inPortType) const;
  bool ContainsPort(const Port& inPort) const;

  const std::vector<std::unique_ptr<RouteSnapshot>>& GetSnapshots() const { return mSnapshots; }
  const PortSubPortMap& GetDefaultRoutePortMap() const { return mDefaultRoutePortMap; }

 private:
  std::vector<std::unique_ptr<RouteSnapshot>> mSnapshots;
  PortSubPortMap mDefaultRoutePortMap;
};

std::string SubPortListToString(const std::vector<uint32_t>& inSubPorts);
std::string ConnectionSnapshotToString(const ConnectionSnapshot& inSnapshot);
std::string RouteSnapshotToString(const RouteSnapshot& inSnapshot);
std::string RouteCacheToString(const RouteCache& inCache);
// "{ " + the identities' texts joined by ", " + " }".
std::string DeviceIdentitySetToString(const std::set<DeviceIdentity>& inIdentities);

}  // namespace ox
