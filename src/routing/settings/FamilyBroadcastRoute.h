// What the family builders' alert broadcast rows share: one route that plays an alert to every
// output present at once, and the alternate devices it asks for. Made inside a family builder's
// run, on its thread; the ringtone-over-A2DP rule lives for the process and is only read afterwards.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "device/AlternateOXT.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RoutingTypes.h"

namespace ox {

// Any other number builds the ringtone preview.
enum BroadcastVariant : uint32_t {
  kBroadcastRingtone = 0,
  kBroadcastRingtonePreview = 1,
  kBroadcastAlarm = 2,
  kBroadcastEmergencyAlert = 3,
};

// The maps of a family's broadcast outputs; the emergency alert has its own headphone maps.
struct BroadcastOutputMaps {
  const ConnectionPropertiesMap* mSpeaker = nullptr;
  const ConnectionPropertiesMap* mHeadphones = nullptr;  // wired, hands-free and A2DP headphones
  const ConnectionPropertiesMap* mEmergencyHeadphones = nullptr;
  const ConnectionPropertiesMap* mEmergencyBluetoothHFP = nullptr;
  const ConnectionPropertiesMap* mCarOutput = nullptr;
};

// The row's outputs, each optional but the null output that keeps the route alive: the family's
// leading outputs in order (the speaker 'pspk' among them left out while tethered), the variant's
// own, then 'plms' and 'pnul'. A map the variant uses must be set.
AbstractConnectionList MakeBroadcastConnections(std::initializer_list<uint32_t> inLeadingOutputs, uint32_t inVariant,
                                                const BroadcastOutputMaps& inMaps, bool inTethered);

// List B less the family's removals; the ringtone adds the ringtone category's alternate device.
const AlternateOXTSpecificationList& MakeBroadcastSpecifications(const std::vector<uint32_t>& inSupportedTypes,
                                                                 uint32_t inVariant,
                                                                 std::initializer_list<uint32_t> inRemove = {});

}  // namespace ox
