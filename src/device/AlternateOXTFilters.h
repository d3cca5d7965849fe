// The filter functions some built-in alternate OXT records carry: whether the alternate may
// come with a route, which abstract routes and ports it may use. Pure tests apart from the
// platform state, settings and connected ports they read at each call; the preference of the
// mandatory speech detection filter is read once. Called by the routing engine under the Global
// Routing Mutex; never on an IO thread.
#pragma once

#include "device/AlternateOXT.h"

namespace ox {
namespace AlternateOXTFilters {

// Route filters: (routes, category and mode, activation).
// Mode 'vrcg' only ("Precondition failure." otherwise).
bool MandatorySpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                         const RouteInitiationInfo& inActivation);
bool PrimarySpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                       const RouteInitiationInfo& inActivation);
bool SpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                const RouteInitiationInfo& inActivation);
bool SharedInputSpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                           const RouteInitiationInfo& inActivation);
bool FlexibleSharedInputSpeechDetectionRouteFilter(const ConcreteRouteRefList& inRoutes,
                                                   const CategoryMode& inCategoryMode,
                                                   const RouteInitiationInfo& inActivation);
bool SpeakerAlertRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                             const RouteInitiationInfo& inActivation);
bool NembraOutputRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                             const RouteInitiationInfo& inActivation);
bool BluetoothSpeakerSystemSoundRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                            const RouteInitiationInfo& inActivation);
bool RingtoneSystemSoundRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                    const RouteInitiationInfo& inActivation);
bool HearingAidSystemSoundRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                      const RouteInitiationInfo& inActivation);
bool NembraSpeakerOutputRouteFilter(const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                    const RouteInitiationInfo& inActivation);

// Abstract-route filters: (the abstract route's connections, routes, category and mode, activation).
bool PrimarySpeechDetectionAbstractRouteFilter(const AbstractConnectionList& inConnections,
                                               const ConcreteRouteRefList& inRoutes,
                                               const CategoryMode& inCategoryMode,
                                               const RouteInitiationInfo& inActivation);
bool SpeechDetectionAbstractRouteFilter(const AbstractConnectionList& inConnections,
                                        const ConcreteRouteRefList& inRoutes, const CategoryMode& inCategoryMode,
                                        const RouteInitiationInfo& inActivation);
bool SharedInputSpeechDetectionAbstractRouteFilter(const AbstractConnectionList& inConnections,
                                                   const ConcreteRouteRefList& inRoutes,
                                                   const CategoryMode& inCategoryMode,
                                                   const RouteInitiationInfo& inActivation);
bool FlexibleSharedInputSpeechDetectionAbstractRouteFilter(const AbstractConnectionList& inConnections,
                                                           const ConcreteRouteRefList& inRoutes,
                                                           const CategoryMode& inCategoryMode,
                                                           const RouteInitiationInfo& inActivation);

bool NembraOutputCategoryModeFilter(const CategoryMode& inCategoryMode);
bool NembraSpeakerOutputCategoryModeFilter(const CategoryMode& inCategoryMode);
bool NembraOutputActivationFilter(const RouteInitiationInfo& inActivation);
bool NembraOutputPortFilter(const Port& inPort, const RouteInitiationInfo& inActivation,
                            const ConcreteRouteRefList& inRoutes);

}  // namespace AlternateOXTFilters
}  // namespace ox
