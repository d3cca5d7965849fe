// What every routing operation answers: a status, the route change reason and, after a successful
// route change, the route now in force (its record, PluginRouteInfo, is the routing engine's:
// routing/engine/PluginRouteInfo.h). What the settings manager's commands answer, so it
// is declared with them, below the layers whose commands build it. A value type built and
// copied on the routing caller's thread (under the Global Routing Mutex or after it); no locks,
// never on an IO thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "utilities/Option.h"

namespace ox {

struct PluginRouteConfiguration;
struct PluginRouteInfo;

// 'rdvp' and 'rred' stand for a result without a route part; any other known reason needs one.
// An unknown reason logs "Unsupported OrvexPlugInRouteChangeReason %s" and answers false.
bool RouteChangeReasonCarriesNoRouteInfo(uint32_t inReason);

// Frees a route part with the function its maker handed in, where the record is known.
struct PluginRouteInfoDeleter {
  void (*mDelete)(PluginRouteInfo*) = nullptr;
  void operator()(PluginRouteInfo* inInfo) const {
    if (inInfo != nullptr) mDelete(inInfo);
  }
};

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
  // Member-wise, with a route part or none. The record is the engine's: the constructor that
  // takes one is made where the record is known, and keeps how to copy and free it.
  PluginRouteUpdateResult(int32_t inStatus, uint32_t inRouteChangeReason, std::nullptr_t);
  template <typename Info, typename = std::enable_if_t<std::is_same<Info, PluginRouteInfo>::value>>
  PluginRouteUpdateResult(int32_t inStatus, uint32_t inRouteChangeReason, std::unique_ptr<Info> inRouteInfo)
      : mStatus(inStatus),
        mRouteChangeReason(inRouteChangeReason),
        mRouteInfo(inRouteInfo.release(), PluginRouteInfoDeleter{[](Info* inInfo) { delete inInfo; }}),
        mCopyRouteInfo([](const Info& inInfo) { return new Info(inInfo); }) {}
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
  // Each copy owns a route part of its own, made with mCopyRouteInfo.
  using RouteInfoPointer = std::unique_ptr<PluginRouteInfo, PluginRouteInfoDeleter>;
  // The source's route part copied, or none.
  static RouteInfoPointer CopyRouteInfo(const PluginRouteUpdateResult& inOther);
  RouteInfoPointer mRouteInfo;
  PluginRouteInfo* (*mCopyRouteInfo)(const PluginRouteInfo&) = nullptr;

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
