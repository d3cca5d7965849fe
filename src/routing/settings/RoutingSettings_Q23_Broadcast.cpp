// The Q23 broadcast rows: one route that plays an alert to every output present at once. Made
// inside the builder's run, on its thread; the ringtone-over-A2DP rule it attaches lives for the
// process and is only read afterwards.
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/ConnectionInclusionPolicy.h"
#include "routing/RoutingTypes.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/SpeakerPolicyDatabase.h"
#include "tellix/Tellix.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kAP = kOrvexPortTypeAP;
constexpr bool kOptional = true;

enum BroadcastVariant : uint32_t {
  kRingtone = 0,
  kRingtonePreview = 1,
  kAlarm = 2,
  kEmergencyAlert = 3,
};

// A ringtone may go to an A2DP device only when the device says it takes one.
const ConnectionInclusionPolicy& RingtoneOverA2DPRule() {
  static const UInt32PropertyPolicyCondition sRingtoneOverA2DPRule(kFourCCFilterKind_Require, 1, 0);
  return sRingtoneOverA2DPRule;
}

void ConnectVariantOutputs(AbstractConnectionList& ioConnections, uint32_t inVariant, const Q23ConnectionMaps& maps) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  const ConnectionPropertiesMap& headphones = maps[18];
  if (inVariant == kEmergencyAlert) {
    ioConnections.emplace_back(kAP, FourCC("phpw"), kOptional, maps[19]);
    ioConnections.emplace_back(kAP, FourCC("phpb"), kOptional, maps[20]);
    return;
  }
  ioConnections.emplace_back(kAP, FourCC("phpw"), kOptional, headphones);
  ioConnections.emplace_back(kAP, FourCC("pleo"), kOptional, empty);
  if (inVariant == kRingtone) {
    if (tellix::IsFeatureEnabled("BluetoothFeatures", "RingtoneOverA2DP")) {
      ioConnections.emplace_back(kAP, FourCC("phpB"), kOptional, headphones, &RingtoneOverA2DPRule());
    }
    ioConnections.emplace_back(kAP, FourCC("phpb"), kOptional, headphones);
  } else if (inVariant == kAlarm) {
    ioConnections.emplace_back(kAP, FourCC("phpB"), kOptional, headphones);
  }
  ioConnections.emplace_back(kAP, FourCC("psto"), kOptional, maps.Shared(1));
}

}  // namespace

AbstractRoute RoutingSettings_Q23::MakeBroadcastRoute(const BroadcastRouteRequest& inRequest, uint32_t inVariant,
                                                      const ConnectionPropertiesMap& inSpeakerMap,
                                                      const std::array<DSPChainConfig, 2>& inSpeakerChainPair) {
  AbstractRoute route;
  AbstractRouteRow::Reset(route);
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  AbstractConnectionList& connections = route.mConnections;
  connections.emplace_back(kAP, FourCC("plou"), kOptional, empty);
  if (!inRequest.mTetheredMode) connections.emplace_back(kAP, FourCC("pspk"), kOptional, inSpeakerMap);
  connections.emplace_back(kAP, FourCC("phdm"), kOptional, empty);
  connections.emplace_back(kAP, FourCC("puso"), kOptional, empty);
  OX_PRECONDITION(kLogArea_RoutingUtilities, inRequest.mMaps != nullptr);
  ConnectVariantOutputs(connections, inVariant, *inRequest.mMaps);
  connections.emplace_back(kAP, FourCC("plms"), kOptional, empty);
  connections.emplace_back(kAP, FourCC("pnul"), !kOptional, empty);

  if (!inRequest.mTetheredMode) {
    const SpeakerPolicyDatabase& speakerPolicy = GetSpeakerPolicyDatabase();
    if (speakerPolicy.speakerLayout == 0) {
      DeviceModeSettings::InsertDSPChainConfigVectorCopy(route.mPerModeSettings,
                                                         MakeSpeakerChainList(inSpeakerChainPair));
    }
    // A single speaker plays the alert in one channel.
    if (speakerPolicy.defaultChannelConfiguration == 0) {
      DeviceModeSettings::InsertDefaultModeValue(route.mPerModeSettings);
    }
  }

  const uint32_t ringtoneType = AlternateOXT::kLocalSystemSoundForRingtoneCategory;
  AlternateOXTTypeRequest request;
  request.mBaseList = &AlternateOXT::InitializeSpecificationTypeListB();
  if (inVariant == kRingtone) {
    request.mTypesToAdd = &ringtoneType;
    request.mTypesToAddCount = 1;
  }
  OX_PRECONDITION(kLogArea_RoutingUtilities, inRequest.mSupportedAlternateTypes != nullptr);
  route.mAlternateOXTSpecifications =
      &AlternateOXT::BuildSpecifications(*inRequest.mSupportedAlternateTypes, request);
  return route;
}

}  // namespace ox
