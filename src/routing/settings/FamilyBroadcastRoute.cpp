/*
 * Builds the connection list and the alternate-device list of a broadcast row.
 * MakeBroadcastConnections puts the caller's leading outputs first, lets ConnectVariantOutputs add
 * those of the variant, and closes with two fixed ones; MakeBroadcastSpecifications turns a
 * variant number into a request to AlternateOXT. Neither calls the other, so a caller has to give
 * both the same variant.
 */
#include "routing/settings/FamilyBroadcastRoute.h"

#include "corvail/FourCC.h"
#include "routing/model/ConnectionInclusionPolicy.h"
#include "routing/base/FourCCFilter.h"
#include "tellix/Tellix.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kAP = kOrvexPortTypeAP;
constexpr bool kOptional = true;

// A ringtone may go to an A2DP device only when the device says it takes one.
const ConnectionInclusionPolicy& RingtoneOverA2DPRule() {
  // Static because a connection is given its address, so the rule has to outlive the lists built
  // with it.
  static const UInt32PropertyPolicyCondition sRingtoneOverA2DPRule(kFourCCFilterKind_Require, 1, 0);
  return sRingtoneOverA2DPRule;
}

const ConnectionPropertiesMap& Required(const ConnectionPropertiesMap* inMap) {
  // Checked only at the point of use, so a family may leave a map null if no variant it builds
  // reads it: an alarm does not touch the emergency maps.
  OX_PRECONDITION(kLogArea_RoutingUtilities, inMap != nullptr);
  return *inMap;
}

void ConnectVariantOutputs(AbstractConnectionList& ioConnections, uint32_t inVariant,
                           const BroadcastOutputMaps& inMaps) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  // Returns before mHeadphones is read, so this variant adds neither 'pleo' nor 'psto' and needs
  // only the two emergency maps here.
  if (inVariant == kBroadcastEmergencyAlert) {
    ioConnections.emplace_back(kAP, FourCC("phpw"), kOptional, Required(inMaps.mEmergencyHeadphones));
    ioConnections.emplace_back(kAP, FourCC("phpb"), kOptional, Required(inMaps.mEmergencyBluetoothHFP));
    return;
  }
  const ConnectionPropertiesMap& headphones = Required(inMaps.mHeadphones);
  ioConnections.emplace_back(kAP, FourCC("phpw"), kOptional, headphones);
  ioConnections.emplace_back(kAP, FourCC("pleo"), kOptional, empty);
  if (inVariant == kBroadcastRingtone) {
    // With the feature off, a ringtone has no 'phpB' connection at all; with it on, the connection
    // still depends on the rule.
    if (tellix::IsFeatureEnabled("BluetoothFeatures", "RingtoneOverA2DP")) {
      ioConnections.emplace_back(kAP, FourCC("phpB"), kOptional, headphones, &RingtoneOverA2DPRule());
    }
    ioConnections.emplace_back(kAP, FourCC("phpb"), kOptional, headphones);
  } else if (inVariant == kBroadcastAlarm) {
    // An alarm takes 'phpB' without the rule and gets no 'phpb'; the preview gets neither.
    ioConnections.emplace_back(kAP, FourCC("phpB"), kOptional, headphones);
  }
  ioConnections.emplace_back(kAP, FourCC("psto"), kOptional, Required(inMaps.mCarOutput));
}

}  // namespace

AbstractConnectionList MakeBroadcastConnections(std::initializer_list<uint32_t> inLeadingOutputs, uint32_t inVariant,
                                                const BroadcastOutputMaps& inMaps, bool inTethered) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  AbstractConnectionList connections;
  // Leading {'pspk'} for an untethered alarm gives 'pspk', 'phpw', 'pleo', 'phpB', 'psto', 'plms',
  // 'pnul'. Tethered, the list starts at 'phpw' and mSpeaker may be null.
  for (const uint32_t output : inLeadingOutputs) {
    if (output != FourCC("pspk")) {
      connections.emplace_back(kAP, output, kOptional, empty);
    } else if (!inTethered) {
      connections.emplace_back(kAP, output, kOptional, Required(inMaps.mSpeaker));
    }
  }
  ConnectVariantOutputs(connections, inVariant, inMaps);
  connections.emplace_back(kAP, FourCC("plms"), kOptional, empty);
  connections.emplace_back(kAP, FourCC("pnul"), !kOptional, empty);
  return connections;
}

const AlternateOXTSpecificationList& MakeBroadcastSpecifications(const std::vector<uint32_t>& inSupportedTypes,
                                                                 uint32_t inVariant,
                                                                 std::initializer_list<uint32_t> inRemove) {
  // The request holds a pointer to the type, so the constant needs an object that is still alive
  // when BuildSpecifications runs.
  const uint32_t ringtoneType = AlternateOXT::kLocalSystemSoundForRingtoneCategory;
  AlternateOXTTypeRequest request;
  request.mBaseList = &AlternateOXT::InitializeSpecificationTypeListB();
  if (inVariant == kBroadcastRingtone) {
    request.mTypesToAdd = &ringtoneType;
    request.mTypesToAddCount = 1;
  }
  request.mTypesToRemove = inRemove.begin();
  request.mTypesToRemoveCount = inRemove.size();
  return AlternateOXT::BuildSpecifications(inSupportedTypes, request);
}

}  // namespace ox
