// The routing engine: the routing state in force (category and mode, the port policy of the last
// activated request, alternate virtual-device records and their disable policy, the
// last-in port stack) and the queries on the routing database. Built by the plug-in's deferred
// initialisation and owned by it. Every field is guarded by the Global Routing Mutex: the public
// operations take it (throwing std::runtime_error "Unable to acquire routing mutex." when they
// cannot own it), the route-change steps require the caller to hold it. Never on an IO thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "ports/PortManager.h"
#include "routing/engine/ConcreteRouteBuilder.h"
#include "routing/model/DisallowedPorts.h"
#include "routing/engine/PluginRouteInfo.h"
#include "routing/engine/RouteCache.h"
#include "routing/base/RouteInitiationInfo.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RouteUtilities.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/handlers/RoutingHandlerDispatcher.h"
#include "objects/RoutingNeighbours.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/Option.h"

namespace ox {

struct AlternateOXTSpecification;
class RoutingCommand;
class RoutingManager;
struct RoutingCommandRequest;
struct RouteConfiguration;

// Prepares the virtual devices of the device contexts about to change.
class PrepareForRouteChangeCallback {
 public:
  virtual ~PrepareForRouteChangeCallback() = default;
  virtual void PrepareForRouteChange(bool inReceiverInUse, const std::set<DeviceIdentity>& inDeviceIdentities) = 0;
};

// Tells those virtual devices that the route change failed.
class RouteChangeFailedCallback {
 public:
  virtual ~RouteChangeFailedCallback() = default;
  virtual void RouteChangeFailed(const std::set<DeviceIdentity>& inDeviceIdentities) = 0;
};

// The category a request names is not in the routing database.
constexpr int32_t kOrvexObjectCategoryNotSupportedError = static_cast<int32_t>(corvail::FourCC("noct"));

// Port type -> rank; a higher rank comes earlier in the default category's routes.
using PortTypeRankMap = std::map<uint32_t, uint64_t>;

// Over the allowed routes of 'csav' in mode 'imdf': each destination type, in route order, from
// the number of such types down to 1. Throws std::runtime_error "Unexpected port type
// duplication in connection list" for a type named twice.
PortTypeRankMap BuildDefaultCategoryPortTypeRanks(const RoutingDatabase& inDatabase,
                                                  const HearingAidRouteSettings& inHearingAid);
// An input port ranks as its first output sibling (0 without one); a type not in the map is 0.
uint64_t GetPortTypeRank(const PortTypeRankMap& inRanks, const Port* inPort);

// What the reconfiguration-context step decided for one activation.
struct ReconfigurationContextResult {
  bool mRedundant = true;
  RouteProcessingInfoList mProcessingInfos;               // the inputs, each with its context
  std::vector<DeviceContext> mDeviceContextsToDeactivate;  // one per obsolete cached snapshot
};

// "{ " + the device contexts' texts without separator + " }".
std::string DeviceContextListToString(const std::vector<DeviceContext>& inContexts);

// Each port of the route's connections that matches, once, in a fixed order.
PortList CopyRoutePortsMatching(const ConcreteRoute& inRoute, const PortFilter& inFilter);

// A context that only hides, reveals or keeps a route is changed when a changing route shares one
// of its physical devices on the same side; an earlier unchanged route sharing with a changing
// one is changed too.
uint32_t UpdateReconfigurationContextForSharedHardware(uint32_t inContext, const RoutePhysicalDevices& inDevices,
                                                       RouteProcessingInfoList& ioDecided);

// Which entries of a port stack a last-in-wins walk considers (0: all) and how it pairs them: 1
// single input ports, 2 single output ports, 3 input/output pairs.
struct LastInWinsOptions {
  uint32_t mLimit = 0;
  uint32_t mDirection = 0;
};

// A walk over a port stack that stops only at entries a last-in-wins activation may use:
// within the limit, connected, routable and of no disallowed type.
class PortStackIterator {
 public:
  // A limit of 0x7fffffff or more is a precondition failure.
  PortStackIterator(const PortList& inStack, uint32_t inLimit, std::set<uint32_t> inDisallowedPortTypes,
                    size_t inStart = 0);
  bool IsAtEnd() const { return mPosition >= mStack->size(); }
  size_t GetPosition() const { return mPosition; }
  // At the end: precondition failure.
  const std::shared_ptr<Port>& GetPort() const;
  void Advance();
  bool IsPositionAllowed() const;

 private:
  void SkipRefused();

  const PortList* mStack;
  size_t mPosition;
  uint32_t mLimit;
  std::set<uint32_t> mDisallowedPortTypes;
};

// The default device's routes of one abstract route for the command's request, not culled.
ConcreteRouteList BuildDefaultDeviceConcreteRoutes(const AbstractRoute& inRoute, const CategoryInfo& inCategory,
                                                   const RoutingCommand& inCommand);

// The connected ports, one per UID, that carry the UIDs.
std::set<std::shared_ptr<Port>> FindConnectedPortsByUID(const std::set<std::string>& inUIDs);

// Whether colistening leaves the port allowed; where a partner decides, the callback is asked
// with it and answers.
bool IsPortAllowedForColistening(const Port& inPort, const std::function<bool(const Port&)>& inPartnerCallback);
// The first partner of the type, or null.
std::shared_ptr<Port> FindPartnerPortOfType(const Port& inPort, uint32_t inPortType);

// The active-port selections of the plug-in's queries.
enum ActivePortsFilter : uint32_t {
  kActivePortsFilter_All = 0,
  kActivePortsFilter_NonWireless = 1,    // every connection code but 'pc!w'
  kActivePortsFilter_NonQuiesceable = 2,  // ports that cannot set their routability
};
// Any other value throws std::logic_error "Bad ActivePortsFilter passed to function: <value>.".
PortFilter MakeActivePortsFilter(uint32_t inActivePortsFilter);
// "[ Port types: ...; connected; output ]", "[ empty ]" when nothing is restricted.
std::string PortFilterToString(const PortFilter& inFilter);

// Whether a candidate port can serve one connection of an abstract route: its type is the
// connection's end on its side and the route builds with the port preferred.
class PortEligibilityTest {
 public:
  PortEligibilityTest(const AbstractRoute& inRoute, const AbstractConnection& inConnection,
                      const CategoryInfo& inCategory, const CategoryMode& inCategoryMode,
                      const DisallowedPorts& inDisallowedPorts, const std::set<uint32_t>& inDisallowedPortTypes,
                      const std::set<uint32_t>& inDefaultAllowedPortTypes, bool inColistening);
  bool operator()(const std::shared_ptr<Port>& inPort) const;

 private:
  const AbstractRoute& mRoute;
  const AbstractConnection& mConnection;
  ConcreteRouteBuildParameters mParameters;
};

struct PortScanResult {
  int32_t mStatus = 0;  // 2: the category is not in the database
  std::set<std::shared_ptr<Port>> mPorts;
};

// The candidates that the category's allowed abstract routes (and, with inIncludeAlternateDevices,
// the visible alternate devices of routes that serve some candidate) can use. Reorders the
// candidates, usable ones first; the caller holds the routing mutex.
PortScanResult ScanAbstractRoutesForPorts(const RoutingManager& inManager, const CategoryMode& inCategoryMode,
                                          PortList& ioCandidates, const DisallowedPorts& inDisallowedPorts,
                                          const std::set<uint32_t>& inDisallowedPortTypes,
                                          const std::set<uint32_t>& inDefaultAllowedPortTypes, bool inColistening,
                                          bool inIncludeAlternateDevices);

class RoutingManager {
 public:
  struct VoiceProcessingSides {
    bool mInput;
    bool mOutput;
  };

  // The request fields that route activation carries into processing and commits on success.
  struct ActivationRequest {
    std::set<uint32_t> mDisallowedPortTypes;
    DisallowedPorts mDisallowedPorts;
    std::set<uint32_t> mAllowedPortTypes;
    uint32_t mStreamCouplingPolicy = corvail::FourCC("coup");
    std::set<std::shared_ptr<Port>> mOverridePorts;
    RouteInitiationInfo mRouteInitiationInfo;
    bool mColisteningActive = false;
    std::vector<AlternateOXTSpecification> mAlternateOXTSpecifications;
    uint32_t mRouteChangeReason = 0;
    Option<std::string> mAggregateClockDeviceUID;
  };

  struct PortQueryResult {
    int32_t mStatus;
    PortList mPorts;  // empty unless the status is 0
  };

  // What a request would route to, per visible virtual device.
  struct RouteEvaluation {
    struct Entry {
      DeviceIdentity mIdentity;
      PortList mPorts;
    };
    int32_t mStatus;
    std::vector<Entry> mEntries;
  };

  // The routing database must exist; the port manager is asked for the ports of the initial
  // last-in stack. The neighbour queries answer what the engine asks of the subsystems above it.
  RoutingManager(const RoutingDatabase& inDatabase, std::unique_ptr<RoutingHandlerDispatcher> inDispatcher,
                 std::unique_ptr<PrepareForRouteChangeCallback> inPrepareForRouteChangeCallback,
                 std::unique_ptr<RouteChangeFailedCallback> inRouteChangeFailedCallback,
                 RoutingNeighbourQueries inNeighbours);
  // Logs instead of throwing when it cannot own the routing mutex.
  ~RoutingManager();
  RoutingManager(const RoutingManager&) = delete;
  RoutingManager& operator=(const RoutingManager&) = delete;

  uint32_t GetCurrentCategory() const;
  uint32_t GetCurrentMode() const;

  // The alternate-OXT disable policy; nothing is re-activated.
  void DisableAlternateOXTType(uint32_t inType);
  void EnableAlternateOXTType(uint32_t inType);
  bool IsAlternateOXTTypeDisabled(uint32_t inType) const;

  // Per virtual-device type: 0 (or none) lets the category decide policy mute, 2 allows it, any
  // other value keeps that type unmuted.
  uint32_t GetDeviceTypePolicyMuteSetting(uint32_t inDeviceType) const;
  void SetDeviceTypePolicyMuteSetting(uint32_t inDeviceType, uint32_t inSetting);

  // The device types of the current routes that are not hidden, in route order.
  std::vector<uint32_t> GetRoutedDeviceTypes() const;

  // 2 for a category the database lacks; else 0 with 'cibc' (broadcast) and 'cipm' (policy
  // mute) added without overwriting. The map must start empty.
  int32_t GetCategoryInfo(uint32_t inCategory, std::map<uint32_t, bool>& outInfo) const;
  // Categories without the hidden flag, ascending.
  std::vector<uint32_t> GetVisibleCategories() const;

  // These read only the database and take no lock.
  // VLException 'noct' for a category the database lacks.
  static const CategoryInfo& FindCategoryInfo(const CategoryMap& inCategories, uint32_t inCategory);
  static VoiceProcessingSides CategoryModeUsesVoiceProcessing(const RoutingDatabase& inDatabase,
                                                              const CategoryMode& inCategoryMode);
  // An allowed route uses the type, and a type the mode restricts is among the allowed types.
  static bool CategoryAndModeSupportPortType(const RoutingDatabase& inDatabase, const CategoryMode& inCategoryMode,
                                             uint32_t inPortType, const std::set<uint32_t>& inDisallowedPortTypes,
                                             const std::set<uint32_t>& inAllowedPortTypes, bool inColistening,
                                             const HearingAidRouteSettings& inHearingAid);

  // The caller holds the routing mutex. Takes each port off the stack and puts it back on top
  // when it is connected, routable and last-in cachable; appends the ports that are not both
  // connected and routable to ioNotConnectedAndRoutable and returns the ports it stacked. A null
  // port throws std::invalid_argument "port is NULL".
  PortList UpdateCachedPortStackForPort(const PortList& inPorts, PortList& ioNotConnectedAndRoutable);
  PortList CopyCachedPortStack() const;

  // Applies a batch of port changes to routing, under the routing mutex (the caller may hold it):
  // the Bluetooth LE rule for 'dcru', the last-in stack for 'fcru', then activation in the
  // current category for new ports, replaced ports ('ncru'), departed ports (falling back to
  // 'csav' with 'rcnv') and routed ports whose properties changed ('ppup'). A map with none of
  // 'fcru', 'ncru' and 'ppup' throws std::logic_error "inPortUpdateMap contains no supported
  // keys." after everything else ran; no route change at all answers 'rred'.
  PluginRouteUpdateResult HandlePortUpdate(const PortUpdateMap& inPortUpdateMap,
                                           const std::set<std::shared_ptr<Port>>& inOverridePorts);

  // The Bluetooth LE ports follow the hearing-aid routing preferences; the caller holds the
  // routing mutex. Judges the ports of a port update by the preference of the current category.
  void UpdateBTLEPortRoutability(const PortList& inPorts);
  // 0 Always, 1 Never, 2 Automatic (frees them when one outranks the top last-in cachable
  // port); other values change nothing. One port-manager update for all of them.
  void ApplyBTLERoutabilitySetting(uint32_t inSetting);

  // Runs the request in force again with a new reason: override ports (outside broadcast
  // categories) or last-in-wins for a standard category, and the category's route list when
  // that fails or no such way applies. The caller holds the routing mutex; a current category
  // the database lacks throws std::runtime_error.
  PluginRouteUpdateResult ReactivateCurrentRoute(uint32_t inReason);
  // The same with other alternate-device records; they are kept only by a successful activation.
  PluginRouteUpdateResult ReactivateCurrentRoute(const std::vector<AlternateOXTSpecification>& inAlternateSpecifications,
                                                 uint32_t inReason);
  // With reason 'rbcs' and without the override-port way; 'rred' for a category that ignores
  // the ringer switch.
  PluginRouteUpdateResult ReactivateCurrentRouteForRingerSwitch();
  // Action 0 adds the types to the disabled alternate-device types, any other removes them;
  // re-activates with 'rdsp' when that changed anything, else answers 'rred'. Takes the mutex.
  PluginRouteUpdateResult ModifyAlternateOXTDisablePolicy(int32_t inAction, const std::set<int32_t>& inTypes);
  PluginRouteUpdateResult RemoveFromAlternateOXTDisablePolicy(const std::set<int32_t>& inTypes);

  // The plug-in's small route operations; each edits its piece of state, which stays when the
  // activation fails, then re-activates. The caller holds the routing mutex (the ones that take
  // it too do nothing more when it is held).
  // Allows one port and disallows the other globally, then re-activates with 'rovr'.
  PluginRouteUpdateResult RouteToPartner(const std::shared_ptr<Port>& inPortToDisallow,
                                         const std::shared_ptr<Port>& inPortToAllow);
  // 'rred' when no record has the context ID; else re-activates without it ('rodd').
  PluginRouteUpdateResult DeleteOnDemandOXT(uint32_t inContextID);
  // 'rred' when a record has its context ID; else re-activates with it added ('rodc').
  PluginRouteUpdateResult CreateOnDemandOXT(const AlternateOXTSpecification& inRecord);
  // A 'vlrx' device's port is disallowed for 'vdef'; the record type is enabled again.
  PluginRouteUpdateResult DisallowPortForOXT(uint32_t inDeviceType, const std::shared_ptr<Port>& inPort,
                                             int32_t inAlternateType);
  // The ports are allowed again per device type and the record type is disabled again.
  PluginRouteUpdateResult UndoDisallowedPorts(int32_t inAlternateType,
                                              const std::map<uint32_t, std::set<std::shared_ptr<Port>>>& inPorts);

  // The kept UIDs as the connected ports that carry them; a device type without any stays, empty.
  static DisallowedPorts ResolveDisallowedPorts(const DisallowedPortUIDs& inUIDs);

  // The connected ports the filter selects that the request's category can use, in the port
  // manager's order with the first receiver moved to the front. The caller holds the routing
  // mutex; override ports and an initiation trigger are precondition failures.
  PortQueryResult GetPortsForRouteConfiguration(const RouteConfiguration& inConfiguration,
                                                const PortFilter& inFilter) const;
  // These take the routing mutex; an initiating device UID is a precondition failure too.
  // Connected, client-visible ports eligible for the mode (less those colistening refuses).
  PortQueryResult GetConnectedPortsForRouteConfiguration(const RouteConfiguration& inConfiguration) const;
  // Built-in, client-visible output ports eligible for the mode.
  PortQueryResult GetBuiltInPortsForRouteConfiguration(const RouteConfiguration& inConfiguration) const;
  // Runs the ways of activation with a route request command: nothing is activated, but the
  // ways still take unroutable ports off the last-in stack. Status 2 for a missing category.
  RouteEvaluation EvaluateRouteConfiguration(const RouteConfiguration& inConfiguration, uint32_t inActivePortsFilter);
  // The same for the manager's current category, every port admitted, with the on-demand record
  // added to a copy of the on-demand list unless one with its context ID is there: the entries,
  // none for a failed search. Takes the routing mutex; std::runtime_error "Corruption in the
  // routing database. ..." when the current category is not in the database.
  std::vector<RouteEvaluation::Entry> EvaluateOnDemandOXT(const RouteConfiguration& inConfiguration,
                                                          const AlternateOXTSpecification& inSpecification);

  // The steps of a route change; the caller holds the routing mutex.
  // Builds each route's processing information, decides the contexts and processes the routes
  // unless the change is redundant. The map must hold ('vdef', 0).
  PluginRouteUpdateResult ActivateConcreteRoutes(const ConcreteRouteList& inRoutes,
                                                 const std::map<DeviceIdentity, CategoryMode>& inCategoryModes,
                                                 const ActivationRequest& inRequest,
                                                 const Option<uint32_t>& inActivationValue);
  ReconfigurationContextResult DetermineReconfigurationContexts(const RouteProcessingInfoList& inInfos,
                                                                uint32_t inRouteChangeReason) const;
  // Status 1 on every failure but a missing context (thrown before anything happens) and an
  // exception of the preparation callback.
  void ProcessRoutes(PluginRouteUpdateResult& outResult, const RouteProcessingInfoList& inInfos,
                     const std::vector<DeviceContext>& inDeviceContextsToDestroy, const ActivationRequest& inRequest);

  // Adjusts the request by the port policy and activates it by override ports, last-in-wins or
  // the category's route list. Exceptions: a precondition (mutex, 'rovr' exactly with override
  // ports), VLException 'noct' for a missing category, and the activation triggers' failures.
  PluginRouteUpdateResult SetRouteConfiguration(const RouteConfiguration& inConfiguration, uint32_t inReason);
  // A copy with more disallowed port types and ports and perhaps an output mode; the caller's
  // record is never changed. VLException 'noct' for a missing category.
  RouteConfiguration ApplyRequestPortPolicy(const RouteConfiguration& inConfiguration) const;
  std::set<std::shared_ptr<Port>> GetColisteningDisallowedPorts(const PortList& inPorts) const;

  // The ways of activation; each answers status 0 for the first candidate that activated, else the
  // last attempt's status (1 when none was tried), and takes the unroutable ports of failed
  // attempts off the last-in stack.
  PluginRouteUpdateResult ActivateForOverride(const CategoryInfo& inCategory, RoutingCommand& ioCommand,
                                              const std::set<std::shared_ptr<Port>>& inOverridePorts);
  // The stack is walked as given (a copy of it when it is the last-in stack itself).
  PluginRouteUpdateResult ActivateForLastInWins(const PortList& inStack, const CategoryInfo& inCategory,
                                                RoutingCommand& ioCommand, const LastInWinsOptions& inOptions);
  PluginRouteUpdateResult ActivateForNormal(const CategoryInfo& inCategory, RoutingCommand& ioCommand);
  PluginRouteUpdateResult ActivateForMulti(const CategoryInfo& inCategory, RoutingCommand& ioCommand,
                                           const std::shared_ptr<Port>& inOverridePort);
  // The default device's routes of one abstract route, culled by the ringer switch, the alert
  // categories' rules and the null-output rule.
  ConcreteRouteList BuildAndCullConcreteRoutes(const AbstractRoute& inRoute, const CategoryInfo& inCategory,
                                               const RoutingCommand& inCommand) const;
  void RemovePortsFromCachedPortStack(const PortList& inPorts);

  // Multi categories only; the locate command's candidates, less the ringer-silenced ports, that
  // the first route uses as a destination.
  std::shared_ptr<Port> LocateDefaultOutputPort(const CategoryMode& inDefaultCategoryMode,
                                                const ConcreteRouteList& inRoutes);
  // Drops the ports the ringer switch silences while it is off, when 'csav' obeys it.
  static void FilterDefaultOutputCandidates(const CategoryInfo& inStandardCategory, PortList& ioCandidates);

  const RouteCache& GetRouteCache() const { return mRouteCache; }
  // The caller holds the routing mutex.
  const CategoryMode& GetCurrentCategoryMode() const { return mCurrentCategoryMode; }
  const Option<uint32_t>& GetDeviceActivationOverride() const { return mDeviceActivationOverride; }
  const RouteInitiationInfo& GetRouteInitiationInfo() const { return mRouteInitiationInfo; }
  const std::set<uint32_t>& GetDisallowedPortTypes() const { return mDisallowedPortTypes; }
  const std::set<uint32_t>& GetAllowedPortTypes() const { return mAllowedPortTypes; }

  uint32_t GetStreamCouplingPolicy() const { return mStreamCouplingPolicy; }
  bool IsColisteningActive() const { return mColisteningActive; }
  // The override ports in force that are still connected.
  std::set<std::shared_ptr<Port>> CopyInstantiatedOverridePorts() const;

  const RoutingDatabase& GetRoutingDatabase() const { return mRoutingDatabase; }
  // Asked anew on every call: the settings manager's values change while the engine runs.
  HearingAidRouteSettings GetHearingAidRouteSettings() const;
  // The device types whose default and movie modes have multichannel forms.
  const std::set<uint32_t>& GetMultichannelDeviceTypes() const { return mMultichannelDeviceTypes; }
  // A request's preference for a device type's multichannel modes.
  void SetMultichannelModePreference(uint32_t inDeviceType, bool inPrefers);
  // The usage class a request names in place of the one its mode gives; absent for none.
  void SetStreamUsage(const Option<uint32_t>& inStreamUsage) { mStreamUsage = inStreamUsage; }
  const Option<uint32_t>& GetStreamUsage() const { return mStreamUsage; }
  bool GetIgnoreRingerSwitch() const { return mIgnoreRingerSwitch; }
  const RoutingHandlerDispatcher& GetRoutingHandlerDispatcher() const { return *mRoutingHandlerDispatcher; }

 private:
  // std::runtime_error "Corruption in the routing database. ..." when the database lacks it.
  const CategoryInfo& FindCurrentCategoryInfo() const;
  // The evaluation with these on-demand records; the caller holds the routing mutex.
  RouteEvaluation EvaluateWithAlternateSpecifications(const RouteConfiguration& inConfiguration,
                                                      uint32_t inActivePortsFilter,
                                                      const std::vector<AlternateOXTSpecification>& inSpecifications);
  PluginRouteUpdateResult ReactivateWithWays(const CategoryInfo& inCategory, RoutingCommand& ioCommand,
                                             bool inTryOverridePorts);
  // A newly connected wired headset does not displace in-ear ports: they go back on top.
  void UpdateCachedPortStackForInEarPorts(const PortList& inNewlyStacked);
  // Disallows the new ports (and partners) colistening refuses and allows the others again.
  void UpdateColisteningDisallowedPorts(const PortList& inNewlyStacked);
  // A command request from the state in force, with the reason and these ports and records.
  RoutingCommandRequest MakeCurrentRoutingCommandRequest(
      uint32_t inReason, const DisallowedPorts& inDisallowedPorts,
      const std::set<std::shared_ptr<Port>>& inOverridePorts,
      const std::vector<AlternateOXTSpecification>& inAlternateSpecifications) const;

  // Puts the trigger's ports on the last-in stack and moves its port types to the top.
  void HandleActivationTrigger(const RouteConfiguration& inConfiguration);

  const RoutingDatabase& mRoutingDatabase;
  std::unique_ptr<RoutingHandlerDispatcher> mRoutingHandlerDispatcher;
  std::unique_ptr<PrepareForRouteChangeCallback> mPrepareForRouteChangeCallback;
  std::unique_ptr<RouteChangeFailedCallback> mRouteChangeFailedCallback;
  const RoutingNeighbourQueries mNeighbours;
  CategoryMode mCurrentCategoryMode;
  std::set<uint32_t> mDisallowedPortTypes;
  DisallowedPortUIDs mDisallowedPorts;
  std::set<uint32_t> mAllowedPortTypes;
  uint32_t mStreamCouplingPolicy;  // 'coup' until a request sets it
  std::set<std::shared_ptr<Port>> mOverridePorts;
  RouteInitiationInfo mRouteInitiationInfo;
  bool mColisteningActive = false;
  std::vector<AlternateOXTSpecification> mAlternateOXTSpecifications;
  Option<std::string> mAggregateClockDeviceUID;
  Option<uint32_t> mDeviceActivationOverride;
  PortList mCachedPortStack;  // front is the top
  std::set<uint32_t> mDisabledAlternateOXTTypes;
  std::map<uint32_t, uint32_t> mDeviceTypePolicyMuteSettings;
  bool mIgnoreRingerSwitch = false;
  std::set<uint32_t> mMultichannelDeviceTypes;
  Option<uint32_t> mStreamUsage;
  RouteCache mRouteCache;
};

}  // namespace ox
