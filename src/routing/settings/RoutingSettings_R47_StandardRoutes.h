// The first route lists of the R47 and Q125 builders, 'csav' to 'crec' with the four alert
// broadcasts, and the wired and Bluetooth 'cpar' rows. Built once inside the builder's run, on its
// thread.
#pragma once

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RouteRowConditions.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

struct R47PortRecords;

// The same with the device answers the rows ask given, so a test can stand in another device.
void BuildR47StandardRoutes(R47Build& ioBuild, const RouteRowConditions& inConditions);
void BuildR47PlayAndRecordWired(R47Build& ioBuild, const RouteRowConditions& inConditions);
void BuildR47PlayAndRecordBluetooth(R47Build& ioBuild, const RouteRowConditions& inConditions);

// The four alert broadcasts, one route each: 'crng', 'crnp', 'calm' and 'cema' (which 'cemm'
// shares). R47 plays the alarm through its alternate ringtone speaker map.
void BuildR47BroadcastLists(R47Build& ioBuild);

// Whether the port phase has made the family's maps (its speaker map stands for all of them).
bool R47RouteMapsBuilt(const R47Build& inBuild);
// The family's port configurations; throws when the port phase has not run.
const R47PortRecords& R47RoutePorts(const R47Build& inBuild);
// A port configuration the rows point at; throws when it is not built.
const ConnectionPropertiesMap& R47RouteMap(const ConnectionPropertiesMap* inMap);
// The Bluetooth LE output with its own input, the USB input and the built-in microphone (and its
// tap stream under the feature flag), for the given hearing-aid route setting. The list holds them
// twice: above the hands-free and A2DP rows for the setting "always", below them otherwise.
void AppendR47BluetoothLEInputRows(const R47Build& inBuild, FamilyRouteRow& ioRow,
                                   const RouteRowConditions& inConditions,
                                   const RowFilters::SettingsFilter& inHearingAidSetting);
// The built-in microphone that 'cpar' pairs with another device's output: R47 its alternate map.
const ConnectionPropertiesMap& R47PairedBuiltInMicrophone(const R47Build& inBuild);
// The wired headset with a wired or built-in microphone: 16-bit streams only in the chat modes
// 'vpvo' 'vpvi' 'vpgc' 'rmvc', and in Q125 in 'fdra' too.
void CullR47WiredHeadsetChatStreams(const R47Build& inBuild, FamilyRouteRow& ioRow);

}  // namespace ox
