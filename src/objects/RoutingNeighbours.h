// What the routing records ask of neighbouring subsystems: port facts (the owner defines its
// functions beside its class), and the settings the
// routing engine is handed at creation. Called on the routing engine's thread under the Global
// Routing Mutex, or during the one-time building of the routing database; never on an IO thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace ox {

class Object;
class Port;

// Port facts (the ports subsystem).
uint32_t GetPortType(const Port& port);
uint32_t GetPortSubType(const Port& port);
std::string CopyPortDisplayName(const Port& port);
std::string CopyPortUIDText(const Port& port);

// The port as the object whose property protocol it answers.
const Object& PortAsObject(const Port& port);

// The settings manager's hearing-aid audio route settings: 0 Always, 1 Never, 2 Automatic.
struct HearingAidRouteSettings {
  int32_t mCall = 2;
  int32_t mMedia = 2;
};

// What the routing engine asks of the subsystems above it, handed in by its creator (the plug-in
// hands in the singleton factory's, test programs their fakes).
struct RoutingNeighbourQueries {
  // Automatic for both while empty.
  std::function<HearingAidRouteSettings()> mHearingAidRouteSettings;
};

}  // namespace ox
