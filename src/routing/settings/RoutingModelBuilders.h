// The model builders of the product families: each fills a fresh routing database from a filled
// options record. Run only inside the routing database's one-time build.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "routing/RoutingDatabase.h"
#include "routing/settings/DSPChainConfig.h"
#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

struct Q23ConnectionMaps;
struct R46ConnectionMaps;
struct R47PortRecords;

// Q23's builder lives in RoutingSettings_Q23, R46's in RoutingSettings_R46, and the twins R47 and
// Q125 in RoutingSettings_R47 and RoutingSettings_Q125.
struct RoutingSettings_Q23 {
  static void BuildRoutingDatabase(const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase);

  // What a broadcast row takes of the build.
  struct BroadcastRouteRequest {
    const std::vector<uint32_t>* mSupportedAlternateTypes = nullptr;  // the product's alternate types
    bool mTetheredMode = false;                                       // no speaker while tethered
    const Q23ConnectionMaps* mMaps = nullptr;                         // the headphone and shared maps
  };
  // One complete broadcast row to every output present: variant 0 ringtone, 2 alarm, 3 emergency
  // alert, any other the ringtone preview. The speaker pair is the use's chain and its protection.
  static AbstractRoute MakeBroadcastRoute(const BroadcastRouteRequest& inRequest, uint32_t inVariant,
                                          const ConnectionPropertiesMap& inSpeakerMap,
                                          const std::array<DSPChainConfig, 2>& inSpeakerChainPair);
};
struct RoutingSettings_R46 {
  static void BuildRoutingDatabase(const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase);

  // What a broadcast row takes of the build.
  struct BroadcastRouteRequest {
    const std::vector<uint32_t>* mSupportedAlternateTypes = nullptr;  // the product's alternate types
    bool mTetheredMode = false;                                       // no speaker while tethered
    const R46ConnectionMaps* mMaps = nullptr;                         // the headphone and shared maps
  };
  // One complete broadcast row to every output present: variant 0 ringtone, 2 alarm, 3 emergency
  // alert, any other the ringtone preview; the speaker map carries the speaker's chain.
  static AbstractRoute MakeBroadcastRoute(const BroadcastRouteRequest& inRequest, uint32_t inVariant,
                                          const ConnectionPropertiesMap& inSpeakerMap);
};
struct RoutingSettings_R47 {
  static void BuildRoutingDatabase(const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase);

  // What every broadcast row takes of the build.
  struct BroadcastRouteRowOptions {
    bool mExtraSpeakerChainEntries = false;  // the speaker map carries the chain: the row keeps none
    const std::vector<uint32_t>* mSupportedAlternateTypes = nullptr;  // the product's alternate types
    bool mTetheredMode = false;                                       // no speaker while tethered
    const R47PortRecords* mPorts = nullptr;                           // the headphone and car maps
  };
  // One complete broadcast row to every output present: kind 0 ringtone, 2 alarm, 3 emergency
  // alert, any other the ringtone preview. The chain list is copied; its chains must outlive the row.
  static AbstractRoute BuildBroadcastAbstractRoute(const BroadcastRouteRowOptions& inOptions, uint32_t inKind,
                                                   const ConnectionPropertiesMap& inSpeakerMap,
                                                   const DSPChainConfigVector& inSpeakerChains);
};
struct RoutingSettings_Q125 {
  static void BuildRoutingDatabase(const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase);
};

// What an unknown product gets: plain playback, record and play-and-record; dumped to the log.
void BuildFallbackRoutingDatabase(RoutingDatabase& outDatabase);

}  // namespace ox
