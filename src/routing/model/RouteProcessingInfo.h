// What route activation hands the routing handlers for each concrete route: the route, its
// category and mode, effects settings, ports and database entries, and the reconfiguration
// context chosen against the route cache. Plain values built and read under the Global Routing
// Mutex; the route, ports and database entries are shared, not owned. Never on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/Option.h"

namespace ox {

class Port;
struct CategoryInfo;
struct VolumeSettings;

// What a route change does to one device context.
enum ReconfigurationContext : uint32_t {
  kReconfigurationContext_Deactivate = 0,
  kReconfigurationContext_Create = 1,
  kReconfigurationContext_Change = 2,
  kReconfigurationContext_HideReveal = 3,
  kReconfigurationContext_Persist = 4,
};

// "Deactivate", "Create", "Change", "Hide / Reveal", "Persist"; "????" for any other value.
const char* ReconfigurationContextToString(uint32_t inContext);

struct DiagnosticsContext {
  bool mANCActive = false;
  DeviceIdentity mDeviceIdentity{0, 0};
  CategoryMode mCategoryMode;
  bool mTessaryActive = false;  // only ever set for 'vdef'
};

// One route of an activation.
struct MultiRouteProcessingInfo {
  const ConcreteRoute* mRoute = nullptr;
  CategoryMode mCategoryMode;
  SystemAudioEffectsSettings mSystemAudioEffectsSettings;
  Option<SystemAudioEffectsSettings> mOutputSystemAudioEffectsSettings;  // exactly when there is an output mode
  std::shared_ptr<Port> mDefaultOutputPort;                              // may be null
  // Only for 'vdef' and 'vdfi': each port with its preferred sub-port.
  std::map<std::shared_ptr<Port>, std::vector<uint32_t>> mPreferredSubPorts;
  const VolumeSettings* mModeVolumeSettings = nullptr;  // the database's caps and volume tables
  const CategoryInfo* mCategoryInfo = nullptr;          // the database's entry of the category
  DiagnosticsContext mDiagnosticsContext;
  // The routing manager's device activation override; the route cache takes it as stream usage.
  Option<uint32_t> mStreamUsage;
  bool mSoftwareVolumeReload = false;
  Option<std::string> mAggregateDeviceClockDevice;  // only on the 'vdef' route

  std::string Description() const;
};

struct RouteProcessingInfo {
  MultiRouteProcessingInfo mProcessingInfo;
  Option<uint32_t> mReconfigurationContext;  // absent until the route cache is consulted
};

using RouteProcessingInfoList = std::vector<RouteProcessingInfo>;

// "[ Reconfig Context: <context or Unknown>; Route Info: <description> ]".
std::string RouteProcessingInfoToString(const RouteProcessingInfo& inInfo);
struct DeviceContext;
// "[ Device Type: vdef[ Context ID: 0; Reconfiguration Context: Create ]".
std::string DeviceContextToString(const DeviceContext& inContext);

}  // namespace ox
