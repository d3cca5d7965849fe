// What every routing operation answers: a status, the route change reason and, after a successful
// route change, the route now in force. A value type built and copied on the routing caller's
// thread (under the Global Routing Mutex or after it); no locks, never on an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "routing/model/DeviceContext.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/Option.h"

namespace ox {

struct PluginRouteConfiguration;

// The route part of a successful route change.
struct PluginRouteInfo {
  CategoryMode mCategoryMode;  // of the default device's route ('vdef', context 0)
  // Changed device contexts first, then torn-down ones.
  std::vector<DeviceInfoState> mDeviceStates;
  bool mColisteningActive = false;
};

// 'rdvp' and 'rred' stand for a result without a route part; any other known reason needs one.
// An unknown reason logs "Unsupported OrvexPlugInRouteChangeReason %s" and answers false.
bool RouteChangeReasonCarriesNoRouteInfo(uint32_t inReason);

class PluginRouteUpdateResult {
 public:
  enum Status : int32_t {
    kStatus_Success = 0,
    kStatus_Failed = 1,
    kStatus_CategoryNotFound = 2,
    kStatus_Declined = 3,
  };

  // Status 0 and no route part; the reason must carry no route information.
  explicit PluginRouteUpdateResult(uint32_t inRouteChangeReason);
  PluginRouteUpdateResult(int32_t inStatus, uint32_t inRouteChangeReason, std::unique_ptr<PluginRouteInfo> inRouteInfo);
  PluginRouteUpdateResult(const PluginRouteUpdateResult& inOther);
  // Leaves this result's two flags as they were.
  PluginRouteUpdateResult& operator=(const PluginRouteUpdateResult& inOther);
  virtual ~PluginRouteUpdateResult();

  static PluginRouteUpdateResult Failed() { return PluginRouteUpdateResult(kStatus_Failed, 0, nullptr); }
  static PluginRouteUpdateResult Declined() { return PluginRouteUpdateResult(kStatus_Declined, 0, nullptr); }

  bool HasRouteInfo() const { return mRouteInfo != nullptr; }
  // A result without a route part is a precondition failure.
  const PluginRouteInfo& GetRouteInfo() const;

  int32_t mStatus;
  uint32_t mRouteChangeReason;  // 0 on failure and on a declined result

 private:
  std::unique_ptr<PluginRouteInfo> mRouteInfo;

 public:
  // Kept for the plug-in; every result built here has both false.
  bool mFirstFlag = false;
  bool mSecondFlag = false;
  // The parsed request that a route-configuration change applied; null for other operations.
  std::shared_ptr<const PluginRouteConfiguration> mPluginRouteConfiguration;
  // How long the route change operation took, in whole milliseconds, once the entry measured it.
  Option<double> mElapsedTime;
};

}  // namespace ox
