// The model builders of the product families: each fills a fresh routing database from a filled
// options record. Run only inside the routing database's one-time build.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "routing/model/RoutingDatabase.h"
#include "routing/settings/ProductDSPChainConfig.h"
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

  // The options of products 64 and 65 with their nineteen chain presets and graph folders, before
  // the product's model code.
  static RoutingSettingsOptions BuildRoutingSettingsOptions();
  // Products 54 to 57: the side-microphone options under 54's model code, then the build.
  static void BuildRoutingDatabaseForSideMicProducts(RoutingDatabase& outDatabase);
  // The family's eighteen presets; the microphones select the given one-based channels, the
  // multicamera preset the beam channels then the omni ones. The lists are not checked.
  static ChainPresetMap BuildChainPresets(const std::vector<uint32_t>& inOmniChannels,
                                          const std::vector<uint32_t>& inBeamChannels);
  // Products 90 and 91: the family's presets on inputs 3 and 4, their buses sized by the transducer
  // database's data sources, and the spatial and stereo recordings.
  static ChainPresetMap BuildSpatialRecordingChainPresets();
  // A speaker preset of the strip on the graph without speaker protection.
  static DSPGraphConfigData MakeSpeakerPresetWithoutProtection(const char* inStripName);
  // The spatial tablets' speaker buses: the stereo path to eight outputs, sixteen telemetry inputs.
  static const std::vector<std::pair<uint32_t, uint32_t>> sSpeakerBusChannelCounts_P90;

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

  // The options of the top-microphone products under 39's model code.
  static RoutingSettingsOptions BuildRoutingSettingsOptions();
  // Products 39 and 42: those options, then the build.
  static void BuildRoutingDatabaseForTopMicProducts(RoutingDatabase& outDatabase);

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
