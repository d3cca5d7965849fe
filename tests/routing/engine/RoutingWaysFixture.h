// A routing manager over the in-process host's managers, with ports whose kind answers
// (routability, ownership, compatibility, broadcast, splitter partners, mode eligibility) are
// fields, and a handler that records each route it builds and fails as told. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CallChecks.h"
#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "objects/RouteConfiguration.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/PortManager.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"

namespace oxtest {

using corvail::FourCC;

// Puts a routing manager in surroundings the test controls. A test connects ports, fills mDatabase
// with categories and their routes, and asks for Manager(), which is built on that first call and
// then kept. The manager passes the routes it tries to the shared recording handler, which notes
// them and returns the status the test chose, while the prepare callback counts into mRecord.
// SpeakerAndHeadsetWays adds a connected built-in pair of ports, a Set that holds the routing
// mutex around the call into the manager, and a way to drop a port again.
class WayPort : public TestPort {
 public:
  // kPortFlag_CanSetRoutable is added to whatever flags are given, so even a port made with flags
  // 0 carries it.
  WayPort(uint32_t type, uint16_t flags = ox::kPortFlag_Cacheable, ox::PhysicalDevice* device = nullptr,
          const std::string& uid = "test-port")
      : TestPort(type, 0, device, FourCC("pcwi"), uid, flags | ox::kPortFlag_CanSetRoutable) {}

  // Both fields must hold: a port that loses its connection stops being routable although
  // mRoutable is still true, and SetRoutable(true) has no visible effect until it is connected
  // again.
  bool IsRoutable() const override { return mConnected && mRoutable; }
  void SetRoutable(bool routable) override { mRoutable = routable; }
  bool IsRoutingPermitted() const override { return mOwnership; }
  ox::PortList CopyAssociatedPorts() const override { return mSplitterPartners; }
  // Looks only in this port's own set, so the answer is one-sided. For two ports to refuse each
  // other whichever is asked, each must be entered in the other's mIncompatible.
  bool IsCompatibleWith(const ox::Port* other) const override { return mIncompatible.count(other) == 0; }
  bool IsEligibleForCbrdRoutes() const override { return mBroadcastCapable; }
  bool IsEligibleForValueHook(uint32_t value) const override { return mIneligibleValues.count(value) == 0; }

  // The defaults permit everything, and a test takes away just the answer it is about. Writing a
  // field notifies nobody; the new answer shows the next time the port is asked.
  bool mRoutable = true;
  bool mOwnership = true;
  bool mBroadcastCapable = true;
  ox::PortList mSplitterPartners;
  std::set<const ox::Port*> mIncompatible;
  std::set<uint32_t> mIneligibleValues;
};

inline std::shared_ptr<WayPort> Output(uint32_t type, ox::PhysicalDevice* device = nullptr, const std::string& uid = "out") {
  return std::make_shared<WayPort>(type, ox::kPortFlag_Cacheable | ox::kPortFlag_Visible, device, uid);
}
inline std::shared_ptr<WayPort> Input(uint32_t type, ox::PhysicalDevice* device = nullptr, const std::string& uid = "in") {
  return std::make_shared<WayPort>(type, ox::kPortFlag_Cacheable | ox::kPortFlag_Input, device, uid);
}

// Lives outside the callback because the manager takes ownership of its callbacks; the fixture can
// still read the count here.
struct ActivationRecord {
  int mPrepared = 0;  // route changes the plug-in was asked to prepare for
};

class RecordingWayHandler : public ox::RoutingHandler {
 public:
  bool HandlesRoute(const ox::RouteProcessingInfo&) const override { return true; }
  ox::PortRoleMap GetPortRoles(const ox::RouteProcessingInfo&) const override { return {}; }
  // Records before it asks mStatusFor, so failed routes are in mRoutes too and the last entry is
  // the last route tried, not necessarily one that succeeded. Both vectors grow together, so equal
  // indexes belong to the same call.
  int32_t ProcessRoute(const ox::RouteProcessingInfo& info, ox::RoutingHandlerActionList&, ox::DeviceContext&,
                       const ox::PortRoleMap&) override {
    const ox::ConcreteRoute& route = *info.mProcessingInfo.mRoute;
    mRoutes.push_back(route);
    mDefaultOutputPorts.push_back(info.mProcessingInfo.mDefaultOutputPort);
    return mStatusFor ? mStatusFor(route) : 0;
  }

  std::function<int32_t(const ox::ConcreteRoute&)> mStatusFor;
  std::vector<ox::ConcreteRoute> mRoutes;  // every route the handler was asked to build
  std::vector<std::shared_ptr<ox::Port>> mDefaultOutputPorts;
};

class WaysFixture : public ::testing::Test {
 protected:
  class Prepare : public ox::PrepareForRouteChangeCallback {
   public:
    explicit Prepare(ActivationRecord& record) : mRecord(record) {}
    void PrepareForRouteChange(bool, const std::set<ox::DeviceIdentity>&) override { ++mRecord.mPrepared; }
    ActivationRecord& mRecord;
  };
  class Failed : public ox::RouteChangeFailedCallback {
   public:
    void RouteChangeFailed(const std::set<ox::DeviceIdentity>&) override {}
  };

  WaysFixture() : mHandler(std::make_shared<RecordingWayHandler>()) {}

  static ox::AbstractRoute Route(const std::vector<std::pair<const char*, const char*>>& connections,
                                 const std::vector<bool>& optional = {}) {
    ox::AbstractRoute route;
    for (size_t i = 0; i < connections.size(); ++i) {
      // A list shorter than the connections leaves the rest not optional: with two connections and
      // optional {true}, only the first one is.
      route.mConnections.emplace_back(Code(connections[i].first), Code(connections[i].second),
                                      i < optional.size() && optional[i], ox::kEmptyConnectionPropertiesMap());
    }
    return route;
  }

  // type 'cstd' by default; the direction goes into the flags' two low bits.
  void AddCategory(const char* code, const ox::PrioritizedRouteList& routes, const char* type = "cstd",
                   uint8_t direction = 2, bool obeysRinger = false) {
    ox::CategoryInfo info(routes, {}, Code(type), obeysRinger ? 1 : 0, 0, 0, false, false, false);
    // Assigned after construction, so the direction replaces whatever the constructor left in
    // mFlags.
    info.mFlags = direction;
    // emplace keeps an entry that already exists, so the old one goes first and a second call for
    // the same code replaces the category. A reference obtained from Category before that is no
    // longer valid.
    mDatabase.mCategories.erase(Code(code));
    mDatabase.mCategories.emplace(Code(code), info);
  }
  ox::CategoryInfo& Category(const char* code) { return mDatabase.mCategories.at(Code(code)); }

  void Connect(const std::shared_ptr<WayPort>& port) { mManagers.Connect(port); }

  // Built after the ports are connected, so that they start on the last-in stack.
  ox::RoutingManager& Manager() {
    if (!mManager) {
      // The handler list shares mHandler, so a test can still set mStatusFor and read mRoutes once
      // the manager exists.
      mManager = std::make_unique<ox::RoutingManager>(
          mDatabase, std::make_unique<ox::RoutingHandlerDispatcher>(ox::RoutingHandlerList{mHandler}),
          std::make_unique<Prepare>(mRecord), std::make_unique<Failed>(),
          ox::SingletonFactory_Kelvane::GetRoutingNeighbourQueries());
    }
    return *mManager;
  }

  ox::RoutingCommandRequest Request(const char* category, const char* mode = "imdf", const char* coupling = "coup") {
    ox::RoutingCommandRequest request;
    request.mCategoryMode = ox::CategoryMode{Code(category), Code(mode), {}};
    request.mRequest.mStreamCouplingPolicy = Code(coupling);
    request.mRequest.mRouteChangeReason = FourCC("rplc");
    return request;
  }

  static ox::RouteConfiguration Configuration(const char* category, const char* mode = "imdf") {
    ox::RouteConfiguration configuration;
    configuration.mCategoryMode = ox::CategoryMode{Code(category), Code(mode), {}};
    return configuration;
  }
  static std::vector<uint32_t> DestinationTypes(const ox::ConcreteRoute& route) {
    std::vector<uint32_t> types;
    for (const ox::ConcreteConnection& connection : route.mConnections) {
      types.push_back(connection.mDestinationPort->GetPortType());
    }
    return types;
  }

  ManagersScope mManagers;
  logging::CaptureSink mSink;
  ox::RoutingDatabase mDatabase;
  ActivationRecord mRecord;
  std::shared_ptr<RecordingWayHandler> mHandler;
  // Declared last and therefore destroyed first, while the database, the record Prepare refers to
  // and the host's managers still exist.
  std::unique_ptr<ox::RoutingManager> mManager;
};

// Holds the routing mutex for a test's body.
struct RoutingLock {
  // The lock lasts as long as the object, so it needs a name: an unnamed temporary would release
  // it at the end of its own statement.
  RoutingLock() : mLocker(ox::GetGlobalRoutingMutex()) {}
  ox::VLMutex::Locker mLocker;
};

// A built-in client and speaker, connected; a headset and a hearing aid the test connects.
class SpeakerAndHeadsetWays : public WaysFixture {
 protected:
  SpeakerAndHeadsetWays() {
    Connect(mApp);
    Connect(mSpeaker);
  }

  // The first call may also build the manager, so ports meant for its starting stack are connected
  // before it.
  ox::PluginRouteUpdateResult Set(const char* category, const char* mode = "imdf") {
    RoutingLock lock;
    return Manager().SetRouteConfiguration(Configuration(category, mode), Code("rplc"));
  }

  void Disconnect(const std::shared_ptr<WayPort>& port) {
    // The flag drops first, so that the port manager finds the port disconnected when it is told
    // to update it.
    port->mConnected = false;
    ox::PortManager::GetInstance().UpdatePortConnectionState(port);
  }

  // The first connection's destination in the last route tried. At least one route with a
  // connection must have been recorded, since back() and front() are undefined on an empty vector.
  uint32_t LastDestination() const { return DestinationTypes(mHandler->mRoutes.back()).front(); }

  // Built in, so that only the headset counts as another external port.
  std::shared_ptr<WayPort> mApp = std::make_shared<WayPort>(ox::kOrvexPortTypeAP, ox::kPortFlag_BuiltIn);
  std::shared_ptr<WayPort> mSpeaker = std::make_shared<WayPort>(
      FourCC("pspk"), ox::kPortFlag_Cacheable | ox::kPortFlag_Visible | ox::kPortFlag_BuiltIn, nullptr, "speaker");
  std::shared_ptr<WayPort> mHeadset = Output(FourCC("phpw"), nullptr, "headset");
  std::shared_ptr<WayPort> mHearingAid = Output(FourCC("pleo"), nullptr, "hearing aid");
};

}  // namespace oxtest
