// The last step of every way of activation: the routes of the alternate virtual devices a route
// needs are added one record after the other, backtracking over each record's
// abstract routes, and the routing command is executed with the complete list. On the caller's
// thread under the Global Routing Mutex; the records' function objects are called there.
#pragma once

#include <cstdint>

#include "device/AlternateOXT.h"
#include "ports/Port.h"
#include "routing/engine/PluginRouteInfo.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

class RoutingCommand;
class RoutingManager;

// The abstract route's own records (may be null) come first, then the command's. A failed
// activation appends the unroutable ports of its routes to ioUnroutablePorts.
PluginRouteUpdateResult ActivateWithAlternateRoutes(RoutingManager& inManager, const ConcreteRouteList& inRoutes,
                                                    const AlternateOXTSpecificationList* inRouteSpecifications,
                                                    RoutingCommand& ioCommand, PortList& ioUnroutablePorts);

// Settles record inIndex and those after it, then executes the command.
PluginRouteUpdateResult BuildAlternateRoutesAndActivate(RoutingManager& inManager,
                                                        const AlternateOXTSpecificationList& inRecords,
                                                        uint32_t inIndex, RoutingCommand& ioCommand,
                                                        ConcreteRouteList& ioAccumulatedRoutes,
                                                        PortList& ioUnroutablePorts);

// The multichannel form of the first mode when the record lists it, else the first mode.
uint32_t SelectModeForAlternateSpecification(const RoutingManager& inManager,
                                             const AlternateOXTSpecification& inRecord);

}  // namespace ox
