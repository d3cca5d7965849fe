// The route records of the routing model, their text forms and the routing types' constants.
// Abstract routes are built inside the routing database's one-time initialisation and only read
// afterwards; concrete routes are built and used by the routing engine under the Global Routing
// Mutex. No locks of their own; nothing here runs on an IO thread (text forms allocate).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/base/CategoryMode.h"
#include "routing/base/DeviceIdentity.h"
#include "routing/model/ConnectionInclusionPolicy.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/base/FourCCFilter.h"
#include "objects/RoutingNeighbours.h"
#include "routing/model/SubPortConfiguration.h"
#include "utilities/Option.h"
#include "utilities/StringUtilities.h"

namespace ox {

struct AlternateOXTSpecification;

constexpr uint32_t kOrvexPortTypeAP = corvail::FourCC("pap ");

struct AbstractConnection {
  AbstractConnection(uint32_t sourcePortType, uint32_t destinationPortType, bool optional,
                     const ConnectionPropertiesMap& connectionProperties,
                     const ConnectionInclusionPolicy* inclusionPolicy = nullptr)
      : mSourcePortType(sourcePortType),
        mDestinationPortType(destinationPortType),
        mOptional(optional),
        mConnectionProperties(&connectionProperties),
        mInclusionPolicy(inclusionPolicy) {}

  uint32_t mSourcePortType;
  uint32_t mDestinationPortType;  // 'pap ' on either end stands for the virtual device
  bool mOptional;
  const ConnectionPropertiesMap* mConnectionProperties;  // never null, not owned
  const ConnectionInclusionPolicy* mInclusionPolicy;     // may be null, not owned
};

using AbstractConnectionList = std::vector<AbstractConnection>;

struct AbstractRoute {
  AbstractConnectionList mConnections;
  FourCCFilter<uint32_t> mModes;
  FourCCFilter<int32_t> mHearingAidRouteSettingFilter;
  const std::vector<AlternateOXTSpecification>* mAlternateOXTSpecifications = nullptr;  // not owned
  DeviceModeSettingsMap mPerModeSettings;
};

using PrioritizedRouteList = std::vector<AbstractRoute>;

struct AbstractRouteRow {
  // Back to the defaults, as the builders do before they fill the next row.
  static void Reset(AbstractRoute& route);
};

struct ConcreteConnection {
  ConcreteConnection(std::shared_ptr<Port> sourcePort, std::shared_ptr<Port> destinationPort,
                     std::shared_ptr<Port> associatedPort, bool optional,
                     const ConnectionPropertiesMap* connectionProperties);

  std::shared_ptr<Port> mSourcePort;
  std::shared_ptr<Port> mDestinationPort;
  std::shared_ptr<Port> mAssociatedPort;  // may be null
  bool mOptional;
  const ConnectionPropertiesMap* mConnectionProperties;  // never null, not owned
};

struct ConcreteRoute {
  DeviceIdentity mIdentity;
  uint32_t mVisibility = 0;  // set by the engine from the request; 0 = hidden
  std::vector<ConcreteConnection> mConnections;
  const DeviceModeSettingsMap* mPerModeSettings = nullptr;  // the abstract route's, not owned
};

using ConcreteRouteList = std::vector<ConcreteRoute>;

std::string AbstractConnectionToString(const AbstractConnection& connection);
std::string AbstractConnectionListToString(const AbstractConnectionList& connections);
std::string ConcreteConnectionToString(const ConcreteConnection& connection);
std::string ConcreteRouteToString(const ConcreteRoute& route);
std::string ConcreteRouteListToString(const ConcreteRouteList& routes);

// "{ " + each device's UID and a blank + "}". A device needs CopyUID (text or string reference).
template <class DeviceSet>
std::string PhysicalDeviceSetToString(const DeviceSet& devices) {
  std::string text = "{ ";
  for (const auto& device : devices) text += detail::PortText(device->CopyUID()) + " ";
  text += "}";
  return text;
}

// Some wanted port type is used (or none is wanted) and no unwanted one is.
template <class PortTypeFilter>
bool ConnectionsUsePortTypes(const PortTypeFilter& filter, const AbstractConnectionList& connections) {
  const auto uses = [&connections](uint32_t portType) {
    for (const AbstractConnection& connection : connections) {
      if (connection.mSourcePortType == portType || connection.mDestinationPortType == portType) return true;
    }
    return false;
  };
  bool wanted = filter.mPortTypes.empty();
  for (uint32_t portType : filter.mPortTypes) {
    if (uses(portType)) {
      wanted = true;
      break;
    }
  }
  for (uint32_t portType : filter.mExcludedPortTypes) {
    if (uses(portType)) return false;
  }
  return wanted;
}

// One required 'pap ' -> 'papw' (or 'plma') connection with the empty properties; a new list each call.
PrioritizedRouteList AddDefaultAbstractRoutePapw();
PrioritizedRouteList AddDefaultAbstractRoutePlma();

// Constants of the routing types, made on first use so that no start-up order matters.
const std::map<uint32_t, std::string>& kHeaderVolumeTypeUnitNames();
const std::set<uint32_t>& kAllVirtualDeviceTypes();

struct OptionalDefaults {
  Option<uint32_t> mSubPortID;
  Option<float> mDecibels;
  Option<const DSPChainConfig*> mDSPChainConfig;
  Option<DSPChainConfigVector> mDSPChainConfigVector;
  Option<const DevicePropertySettingList*> mDeviceProperties;
  VolumeControlSettings mVolumeControlSettings;
};
const OptionalDefaults& kEmptyOptionalDefaults();

const FourCCFilter<uint32_t>& kAllModesExceptVoiceProcessing();
const FourCCFilter<uint32_t>& kAllModesExceptVoiceProcessingA();
const FourCCFilter<uint32_t>& kAllModesExceptVoiceProcessingB();
const FourCCFilter<uint32_t>& kAllModesExceptVoiceProcessingC();
const FourCCFilter<uint32_t>& kAllModesExceptVoiceProcessingD();
const FourCCFilter<uint32_t>& kOnlyVoiceProcessingModes();
const FourCCFilter<uint32_t>& kOnlyVoiceProcessingModesE();
const FourCCFilter<uint32_t>& kOnlyModeMsmt();
const FourCCFilter<uint32_t>& kOnlyVoiceProcessingModesF();
const FourCCFilter<uint32_t>& kOnlyModeVprm();
const FourCCFilter<uint32_t>& kOnlyModeVrcg();
const FourCCFilter<uint32_t>& kOnlyModeRmvc();
const FourCCFilter<uint32_t>& kOnlyModeImlp();
const FourCCFilter<uint32_t>& kAllModesExceptImlp();
const FourCCFilter<uint32_t>& kOnlyModeImdf();
const FourCCFilter<uint32_t>& kOnlyModeSpre();
const FourCCFilter<uint32_t>& kOnlyModeHacc();
const FourCCFilter<uint32_t>& kAllModesExceptHacc();
const FourCCFilter<uint32_t>& kOnlyModeVhst();
const FourCCFilter<uint32_t>& kAllModesExceptVhst();
const FourCCFilter<uint32_t>& kOnlyModesVrcgVromVhstVrnb();
const FourCCFilter<uint32_t>& kAllModesExceptVrcgVromVhstVrnb();

const FourCCFilter<int32_t>& kOnlyHearingAidRouteAlways();
const FourCCFilter<int32_t>& kUnlessHearingAidRouteAlways();

const PropertyPolicyCondition& kForbidHighQualityBiDirectionalAudio();
const RoutingRequirement& kRequireOutOfBandSpeechInput();
const RoutingRequirement& kRequireWirelessSplitterNotInUse();
const AggregateConnectionInclusionPolicy& kHeaderAggregateInclusionPolicy();

// 1 on device class 6, otherwise 3; asked of the capability service once.
uint32_t kDefaultAoemPropertyValue();

}  // namespace ox
