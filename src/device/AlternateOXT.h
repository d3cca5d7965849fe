// Alternate virtual devices: the record of an alternate OXT, the numbered
// alternate types with their names, the built-in record of each type and the lists
// a routing table gives its route rows. Everything is built while the routing database is built
// (once per process, under its one-time guard) and only read afterwards, by the routing engine
// under the Global Routing Mutex; the shared lists and built-once records use one-time
// initialisation, the cache of BuildSpecifications has no lock of its own. Never on an IO thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "routing/base/RouteInitiationInfo.h"
#include "routing/model/RouteQueries.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

struct AlternateOXTSpecification {
  using PortFilterFunction =
      std::function<bool(const Port&, const RouteInitiationInfo&, const ConcreteRouteRefList&)>;
  using ActivationFilterFunction = std::function<bool(const RouteInitiationInfo&)>;
  using CategoryModeFilterFunction = std::function<bool(const CategoryMode&)>;
  using RouteFilterFunction =
      std::function<bool(const ConcreteRouteRefList&, const CategoryMode&, const RouteInitiationInfo&)>;
  using AbstractRouteFilterFunction = std::function<bool(const AbstractConnectionList&, const ConcreteRouteRefList&,
                                                         const CategoryMode&, const RouteInitiationInfo&)>;

  static const PortFilterFunction& AnyPort();
  static const ActivationFilterFunction& AnyActivation();
  static const CategoryModeFilterFunction& AnyCategoryMode();
  static const RouteFilterFunction& AnyRoutes();

  // An empty mode list is a precondition failure.
  AlternateOXTSpecification(uint32_t inContextID, uint32_t inType, std::vector<uint32_t> inPortTypes,
                            std::set<uint32_t> inExcludedPortTypes, uint32_t inOptional, uint32_t inDeviceType,
                            uint32_t inCategory, std::vector<uint32_t> inModes, bool inCoupleInputOutput,
                            PortFilterFunction inPortFilter, ActivationFilterFunction inActivationFilter,
                            CategoryModeFilterFunction inCategoryModeFilter, RouteFilterFunction inRouteFilter,
                            AbstractRouteFilterFunction inAbstractRouteFilter);
  // Context ID 0, no excluded port types, one mode.
  AlternateOXTSpecification(uint32_t inType, std::vector<uint32_t> inPortTypes, uint32_t inOptional,
                            uint32_t inDeviceType, uint32_t inCategory, uint32_t inMode, bool inCoupleInputOutput,
                            PortFilterFunction inPortFilter = AnyPort(),
                            ActivationFilterFunction inActivationFilter = AnyActivation(),
                            CategoryModeFilterFunction inCategoryModeFilter = AnyCategoryMode(),
                            RouteFilterFunction inRouteFilter = AnyRoutes(),
                            AbstractRouteFilterFunction inAbstractRouteFilter = {});

  uint32_t mContextID;
  uint32_t mType;
  std::vector<uint32_t> mPortTypes;           // an allowed abstract route uses one of them; empty: any
  std::set<uint32_t> mExcludedPortTypes;      // an allowed abstract route uses none of them
  uint32_t mOptional;                         // 0 mandatory, 1 optional
  uint32_t mDeviceType;
  uint32_t mCategory;                         // searched for the alternate route
  std::vector<uint32_t> mModes;               // never empty
  bool mCoupleInputOutput;                    // the build must give exactly one concrete route
  PortFilterFunction mPortFilter;
  ActivationFilterFunction mActivationFilter;
  CategoryModeFilterFunction mCategoryModeFilter;
  RouteFilterFunction mRouteFilter;
  AbstractRouteFilterFunction mAbstractRouteFilter;  // empty: the port-type rule decides
};

using AlternateOXTSpecificationList = std::vector<AlternateOXTSpecification>;

// What a routing-table builder asks for one abstract route.
struct AlternateOXTTypeRequest {
  const std::vector<uint32_t>* mBaseList;
  const uint32_t* mTypesToAdd = nullptr;
  size_t mTypesToAddCount = 0;
  const uint32_t* mTypesToRemove = nullptr;
  size_t mTypesToRemoveCount = 0;
};

namespace AlternateOXT {

enum SpecificationType : uint32_t {
  kMandatoryRemote = 0,
  kOptionalRemote = 1,
  kLocal = 2,
  kCallTelmar = 3,
  kMandatorySpeechDetection = 4,
  kPrimarySpeechDetection = 5,
  kSpeechDetection = 6,
  kSpeechDetectionSharedInput = 7,
  kSpeechDetectionHestrelDefault = 8,
  kActuator = 9,
  kSpeakerAlert = 10,
  kBrovik = 11,
  kKrenn = 12,
  kMandatoryNembraOutput = 13,
  kOptionalNembraOutput = 14,
  kVelmot = 15,
  kPerAppLorimax = 16,
  kLowLatency = 17,
  kLocalSystemSoundBluetoothSpeakerPrimaryRoute = 18,
  kLocalSystemSoundForRingtoneCategory = 19,
  kLocalSystemSoundForBTLEHearingAidPrimaryRoute = 20,
  kNembraOutputForSpeaker = 21,
  kDedicatedMeasurement = 22,
  kDedicatedVideoRecording = 23,
  kSpatialCapture = 24,
  kOnDemand = 25,
};

// "????" for 26 and above.
const char* GetSpecificationTypeName(uint32_t inType);
// "[" + the names joined by ", " + "]".
std::string SpecificationTypesToString(const std::vector<uint32_t>& inTypes);

// The category's base list; std::logic_error "Unhandled audio category %s" for another category.
const std::vector<uint32_t>& GetSpecificationTypesForCategory(uint32_t inCategory);
const std::vector<uint32_t>& InitializeSpecificationTypeListA();
const std::vector<uint32_t>& InitializeSpecificationTypeListB();

// Each number's first occurrence goes; absent ones are ignored.
void RemoveSpecificationTypes(std::vector<uint32_t>& ioTypes, const uint32_t* inTypes, size_t inCount);
// Each number missing from the list is appended.
void AddSpecificationTypes(std::vector<uint32_t>& ioTypes, const uint32_t* inTypes, size_t inCount);

// Whether the product's haptic actuator has telemetry inputs (voltage and current sense), which
// the actuator's record routes. The settings layer, which knows the product's actuator, installs
// the answer when the plug-in loads; it may throw for a product without an actuator configuration.
// Asked before that, building the actuator's record is a precondition failure.
using ActuatorTelemetryQuery = bool (*)();
void SetActuatorTelemetryQuery(ActuatorTelemetryQuery inQuery);

// The built-in records of the requested types the product supports, in request order.
AlternateOXTSpecificationList CreateSpecifications(const std::vector<uint32_t>& inSupportedTypes,
                                                   const std::vector<uint32_t>& inRequestedTypes);
// The row's list, shared by every request that ends in the same sorted type list; valid for the
// life of the process.
const AlternateOXTSpecificationList& BuildSpecifications(const std::vector<uint32_t>& inSupportedTypes,
                                                         const AlternateOXTTypeRequest& inRequest);

AlternateOXTSpecification CreateRemoteSpecification(bool inOptional);
AlternateOXTSpecification CreateNembraOutputSpecification(bool inOptional);

}  // namespace AlternateOXT
}  // namespace ox
