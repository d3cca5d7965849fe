// What the plug-in object's route queries share: the request keys they refuse, the reading of a
// route-configuration qualifier, the routing results as statuses and the filter of published
// ports. Stateless; host request threads under the Global Routing Mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "fennick/QBDictionary.h"
#include "ports/PortFilter.h"

namespace ox {
namespace routequery {

// A request key and the constant name a refusal names.
struct RequestKey {
  const char* mKey;
  const char* mConstant;
};

extern const RequestKey kOverriddenPorts;
extern const RequestKey kRoutablePorts;
extern const RequestKey kUnroutablePorts;
extern const RequestKey kPreferredSubPorts;
extern const RequestKey kActiveDataSources;
extern const RequestKey kInitiationContext;
extern const RequestKey kVPBlockConfiguration;
extern const RequestKey kSubPortPreferences;
extern const RequestKey kScreenDarkPolicy;

// The keys every port query refuses, in the order they are tested.
const std::vector<RequestKey>& PortQueryRefusedKeys();
// The first key of the list the request holds: VLException 'nope' after "<property> doesn't
// support <constant>.".
void RefuseKeys(QBDictionaryRef inRequest, const char* inPropertyName, const std::vector<RequestKey>& inKeys);
// None for no qualifier; the dictionary the qualifier data is, for size 8. A size other than 0 or
// 8 is a precondition failure; anything but a live framework dictionary is VLException 'nope'.
QBDictionaryRef ReadRouteConfigurationQualifier(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData);
// 1 'nort', 2 'noct', any other non-zero 'what' after "Error processing <property>.".
void ThrowUnlessRouted(int32_t inResult, const char* inPropertyName);
// Every port type and device type, every mode; the port must be client-visible.
PortFilter ClientVisiblePortFilter();

}  // namespace routequery
}  // namespace ox
