// What the plug-in object publishes and answers about its virtual devices and ports: the
// descriptions of devices (in force and evaluated), the public route configuration of an applied
// route change and the publication of its objects, device hints, the devices clients ask for
// ('odrs', 'odra', 'oxtc', 'oxtd') and the route queries that evaluate without activating. Made
// and owned by the plug-in object, reading and changing its route state through it. Host request
// threads and the route-changing thread, under the Global Routing Mutex unless said otherwise;
// never on an IO thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "fennick/QBDictionary.h"
#include "objects/ObjectPublicationChanges.h"
#include "objects/RouteConfiguration.h"
#include "plugin/PlugInPropertyRequest.h"
#include "plugin/PluginRouteConfiguration.h"
#include "ports/PortManager.h"
#include "routing/engine/PluginRouteInfo.h"
#include "routing/base/DeviceIdentity.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Orvex_Device;
class Orvex_PlugIn;
class Orvex_Port;
class Orvex_PortManager;
class Port;
struct AlternateOXTSpecification;
struct RoutingCategoryTranslation;

// A client's request for a home-audio ('vmus') or per-application streaming ('vlrx') device: the
// type, the type to mirror (0 for none; kept, never used) and the published ports asked for.
struct OXTCreationRequest {
  uint32_t mOXTType = 0;
  uint32_t mMirrorOXTType = 0;
  std::vector<uint32_t> mPortIDs;
};

class PlugInPublication {
 public:
  explicit PlugInPublication(Orvex_PlugIn& inPlugIn) : mPlugIn(inPlugIn) {}
  PlugInPublication(const PlugInPublication&) = delete;
  PlugInPublication& operator=(const PlugInPublication&) = delete;

  // The on-demand device a request asks for: its context ID, the category and mode translated, the
  // requested port types. 'nope' without the type, the context ID ("... is required") or the
  // category and mode ("All keys are required."); a type other than 'vodd' is a precondition failure.
  AlternateOXTSpecification CreateOnDemandOXTSpecification(QBDictionaryRef inRequest) const;
  // A client's device: checks the request, runs the route change that brings the device and answers
  // its route description. Takes the Global Routing Mutex in sections; the caller must not hold it.
  // 'nope' for a request it cannot read or a type it does not make; std::logic_error and
  // std::runtime_error for a request the routing state refuses; the route change's failures pass.
  VLQBDictionary CreateOXT(QBDictionaryRef inRequest);
  // The port behind a published port: std::logic_error "No Orvex port found with port id %u",
  // std::runtime_error "Invalid Output Port".
  static std::shared_ptr<Port> GetRequestedPort(Orvex_PortManager& inPortManager, uint32_t inPortID);
  // The description of an evaluated route entry, for a device that may not exist yet: its
  // identity, the fixed UID of its type and, for an existing visible device, its ID, name and
  // "persisted"; ports by direction as published port IDs (0 for an unpublished port).
  VLQBDictionary CopyDeviceDescription(const DeviceIdentity& inIdentity, const PortList& inPorts) const;
  // One dictionary per visible virtual device, in order; the caller holds the Global Routing Mutex.
  VLQBArray CopyDeviceDescriptions() const;
  // Each hint in order on the device {type, 0} through the host; stops at a type without a device
  // and at a refused write. The devices whose hardware rate a hint changed.
  static std::set<DeviceIdentity> ApplyDeviceHints(const std::vector<Orvex_Device*>& inDevices,
                                                   const std::vector<DeviceHint>& inHints);
  // Client-made devices ('odrs', 'odra', 'oxtc', 'oxtd'). The two selectors that change devices
  // take a set-with-reply record and the Global Routing Mutex in sections.
  bool IsAdditiveRoutingPresent(const CorvailPropertyAddress& inAddress) const;
  void GetOnDemandOXTSupported(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetOnDemandOXTRouted(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void SetCreateOXT(const PlugInPropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  void SetDeleteOXT(const PlugInPropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  // The category of a query's qualifier (none: the current one) in the current mode and output
  // mode. A qualifier other than none or 4 bytes is a precondition failure.
  CategoryMode GetQualifierCategoryMode(uint32_t inQualifierDataSize, const void* inQualifierData) const;
  // Route queries. The route-configuration members take the request dictionary as the
  // qualifier data itself and refuse anything but a live framework dictionary ('nope').
  uint32_t GetCategoryQualifiedQuerySize(const PlugInPropertyRequest& inRequest) const;
  uint32_t GetRequiredDictionaryQuerySize(const PlugInPropertyRequest& inRequest) const;
  uint32_t GetDisruptivenessQuerySize(const PlugInPropertyRequest& inRequest) const;
  // '!siz' unless the qualifier is 8 bytes with data.
  static void RequireRouteConfigurationQualifier(const PlugInPropertyRequest& inRequest);
  void GetActivePortsForCategory(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetActivePortsForRouteConfiguration(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize,
                                           void* outData) const;
  void GetPortsForCategory(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetPortsForRouteConfiguration(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  bool IsSubPortQueryPresent(const CorvailPropertyAddress& inAddress) const;
  void GetSubPortsForRouteConfiguration(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize,
                                        void* outData) const;
  void GetCategoryInfo(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetRouteConfigurationSupportsPortType(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize,
                                             void* outData) const;
  void GetRouteConfigurationIsDisruptive(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize,
                                         void* outData) const;
  void GetANCSupported(const PlugInPropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  // The public route configuration of an applied result; rebuilds mActiveRoutes.
  VLQBDictionary BuildPublicRouteConfiguration(const PluginRouteUpdateResult& inResult,
                                               const std::vector<std::pair<Orvex_Device*, PortList>>& inPublicList,
                                               const std::map<DeviceIdentity, uint32_t>& inContexts,
                                               const std::set<DeviceIdentity>& inHintedDevices);
  // Visibility changes, then one publish-and-died call per owner; host refusals are logged.
  void PublishObjectChanges(const ObjectPublicationChanges& inChanges);
  // The last client-made streaming device's request, until its deletion.
  const OXTCreationRequest* GetOXTCreationRequest() const { return mOXTCreationRequest.get(); }

 private:
  // The request dictionary of 'odrs' and 'odra', with its type and context ID.
  QBDictionaryRef ReadOnDemandQualifier(const PlugInPropertyRequest& inRequest) const;
  OXTCreationRequest ParseOXTCreationRequest(QBDictionaryRef inRequest) const;
  // The checks of a creation under the mutex, up to making the port routable.
  std::shared_ptr<Port> FindPortForOXTCreation(const OXTCreationRequest& inRequest, int32_t inSpecificationType);
  // The checks of a deletion by object ID under the mutex; the ports to allow again and the type
  // code of the device asked for.
  int32_t PrepareOXTDeletion(uint32_t inObjectID, std::map<uint32_t, std::set<std::shared_ptr<Port>>>& outReleased);
  // The description a creation or deletion answers, logged; "Postcondition failure." for none.
  VLQBDictionary FinishClientDeviceChange(const VLQBDictionary& inDescription, const char* inCause);
  // Steps of the queries.
  RoutingCategoryTranslation TranslateQualifierCategory(const PlugInPropertyRequest& inRequest) const;
  // Built directly: no ports, trigger 'none', coupled; the translation's disallowed types if asked.
  RouteConfiguration MakeCategoryQueryConfiguration(const RoutingCategoryTranslation& inTranslation,
                                                    bool inDisallowTranslatedTypes, bool inColistening) const;
  VLQBArray CopyEvaluatedDeviceDescriptions(const RouteConfiguration& inConfiguration,
                                            CorvailPropertySelector inSelector) const;
  VLQBArray CopyQueriedPortIDs(const RouteConfiguration& inConfiguration, const PlugInPropertyRequest& inRequest) const;
  // std::logic_error "Orvex_Port could not be located for ID: %u" for an ID no port has.
  Orvex_Port& FindQueriedPort(uint32_t inObjectID) const;

  Orvex_PlugIn& mPlugIn;
  std::unique_ptr<OXTCreationRequest> mOXTCreationRequest;
};

}  // namespace ox
