// The routing engine: the routing database and handlers of the product, the cached port stack
// and the context IDs of the routes it keeps. Built by deferred initialisation and owned by the
// plug-in object; its state is guarded by the Global Routing Mutex, which every caller of the
// stack and context operations holds (or takes through them). Never runs on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugin/Orvex_PlugIn.h"
#include "ports/PortManager.h"
#include "routing/RoutingDatabase.h"
#include "routing/RoutingTypes.h"

namespace ox {

class RoutingHandler;
using RoutingHandlerList = std::vector<std::shared_ptr<RoutingHandler>>;

class RoutingManager {
 public:
  // Tells the plug-in's virtual devices to prepare for a route change.
  class PrepareForRouteChangeDelegate {
   public:
    virtual ~PrepareForRouteChangeDelegate() = default;
    virtual void PrepareForRouteChange() = 0;
  };
  // Tells the plug-in's virtual devices that a route change failed.
  class RouteChangeFailedDelegate {
   public:
    virtual ~RouteChangeFailedDelegate() = default;
    virtual void RouteChangeFailed() = 0;
  };

  RoutingManager(const RoutingDatabase& inDatabase, RoutingHandlerList inHandlers,
                 std::unique_ptr<PrepareForRouteChangeDelegate> inPrepareDelegate,
                 std::unique_ptr<RouteChangeFailedDelegate> inFailedDelegate);
  // Takes the Global Routing Mutex; logs instead of throwing when it cannot.
  ~RoutingManager();
  RoutingManager(const RoutingManager&) = delete;
  RoutingManager& operator=(const RoutingManager&) = delete;

  // The caller holds the Global Routing Mutex (else std::logic_error "Precondition failure.").
  // Removes the removed ports, puts each added port on top of the stack, and returns the ports
  // it placed.
  PortList UpdateCachedPortStack(const PortList& inAdded, const PortList& inRemoved);
  PortList CopyCachedPortStack() const;

  // Applies a batch of port changes to routing, under the Global Routing Mutex (the caller may
  // hold it): logs the map and refuses one without 'fcru', 'ncru', 'dcru' or 'ppup' with
  // std::logic_error "inPortUpdateMap contains no supported keys.". No route changes yet: the
  // answer is 'rred'.
  Orvex_PlugIn::PluginRouteUpdateResult HandlePortUpdate(const PortUpdateMap& inPortUpdateMap,
                                                         const std::set<std::shared_ptr<Port>>& inOverridePorts);

  // Under the Global Routing Mutex.
  void AddContextID(uint32_t inContextID);
  std::set<uint32_t> CopyContextIDs() const;

  // Destination port type -> rank over the allowed routes of the default category ('csav',
  // 'imdf'): the first route's types rank highest. Throws std::runtime_error "Unexpected port
  // type duplication in connection list" for a type named twice.
  static std::map<uint32_t, int32_t> GetPortTypeOrder(const RoutingDatabase& inDatabase);

  const RoutingDatabase& GetRoutingDatabase() const { return mDatabase; }
  const RoutingHandlerList& GetRoutingHandlers() const { return mHandlers; }
  uint32_t GetCategory() const { return mCategory; }
  uint32_t GetMode() const { return mMode; }
  const ActivationInfo& GetActivationInfo() const { return mActivationInfo; }

 private:
  const RoutingDatabase& mDatabase;
  RoutingHandlerList mHandlers;
  std::unique_ptr<PrepareForRouteChangeDelegate> mPrepareDelegate;
  std::unique_ptr<RouteChangeFailedDelegate> mFailedDelegate;
  uint32_t mCategory = 0;
  uint32_t mMode;
  std::optional<uint32_t> mOutputMode;
  ActivationInfo mActivationInfo;
  PortList mCachedPortStack;
  std::set<uint32_t> mContextIDs;
};

}  // namespace ox
