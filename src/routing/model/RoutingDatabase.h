// The process-wide routing database: categories with their prioritized routes and per-mode
// settings, per-mode volume tables, system-sound caps and product-wide sets.
// Written only inside the per-product factory's one-time initialisation, then read by any thread
// (the engine reads it under the Global Routing Mutex); it needs no lock. Not for IO threads.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "routing/model/RoutingTypes.h"
#include "utilities/Option.h"

namespace ox {

struct SystemSoundVolumeCap {
  float mCap;             // dB
  uint32_t mPortType;
  uint32_t mPortSubType;  // 0 = any sub-type of the port type
};

struct CategoryModeSettings;
using CategoryModeSettingsMap = std::map<uint32_t, CategoryModeSettings>;
// Port type -> excluded port types; filled only through CategoryModeSettings::Assign.
using CategoryCodeSetMap = std::map<uint32_t, std::set<uint32_t>>;
// What a CategoryInfo constructor takes: the per-mode records and the code sets.
using CategoryModeSettingsPair = std::pair<CategoryModeSettingsMap, CategoryCodeSetMap>;

// Every field optional and set once.
struct CategoryModeSettings {
  static void InsertDefaultModeValue(CategoryModeSettingsPair& settings, const std::vector<uint32_t>& portTypes);
  static void InsertBoolA(CategoryModeSettingsPair& settings, uint32_t mode, bool value);
  static void InsertBoolB(CategoryModeSettingsPair& settings, uint32_t mode, bool value);
  static void InsertDefaultModeBoolC(CategoryModeSettingsPair& settings, bool value);
  static void InsertPortTypeSet(CategoryModeSettingsPair& settings, uint32_t mode, const std::set<uint32_t>& portTypes);
  // A second 'rlco' entry is ignored.
  static void InsertRelatedCategory(CategoryModeSettingsPair& settings, const std::set<uint32_t>& portTypes);
  static void Assign(CategoryModeSettingsPair& settings, const CategoryCodeSetMap& codeSets);

  Option<std::vector<uint32_t>> mExcludedPortTypes;  // 'imdf' only
  Option<bool> mFlagA;                               // route processing information
  Option<bool> mBeamFormerPreferencesAllowed;
  Option<bool> mSplitterAllowed;                     // 'imdf' only
  Option<bool> mFlagD;
  Option<std::set<uint32_t>> mSupportedPortTypes;
  Option<std::map<uint32_t, std::set<uint32_t>>> mKeyedPortTypeSets;  // 'rlco'
  Option<bool> mDisallowBluetooth;
  Option<bool> mFlagE;
  Option<bool> mFlagF;
};

struct CategoryInfo {
  CategoryInfo(const PrioritizedRouteList& routes, const CategoryModeSettingsPair& modeSettings, uint32_t type,
               uint32_t obeysRingerSwitch, uint32_t flag0, uint32_t flag1, uint32_t policyMuteAllowed,
               uint32_t alwaysVoiceProcessing, uint32_t hidden);
  CategoryInfo(const PrioritizedRouteList& routes, uint32_t type, uint32_t obeysRingerSwitch, uint32_t flag0,
               uint32_t flag1, uint32_t policyMuteAllowed, uint32_t alwaysVoiceProcessing, uint32_t hidden);

  bool IsBroadcast() const { return mType == corvail::FourCC("cbrd"); }  // 'cibc'

  PrioritizedRouteList mRoutes;
  uint8_t mFlags = 0;  // bit 0 input, bit 1 output direction
  uint32_t mType;      // 'cstd', 'cbrd' or 'comn'
  bool mObeysRingerSwitch;
  bool mPolicyMuteAllowed;  // 'cipm'
  bool mAlwaysVoiceProcessing;
  CategoryModeSettingsMap mModeSettings;
  CategoryCodeSetMap mExcludedPortTypesByPortType;
  bool mHidden;  // not listed to clients
};

using CategoryMap = std::map<uint32_t, CategoryInfo>;

using PortTypeToUInt32Map = std::map<uint32_t, uint32_t>;
using PortTypeToDecibelsMap = std::map<uint32_t, float>;
using CodecWindFilterMap = std::map<uint32_t, uint8_t>;

struct ModeVolumeSettings;
using ModeVolumeSettingsMap = std::map<uint32_t, ModeVolumeSettings>;

// The caps and the per-mode volume tables, handed to the volume lookups as one argument.
struct VolumeSettings {
  std::vector<SystemSoundVolumeCap> mSystemSoundVolumeCaps;
  ModeVolumeSettingsMap mModeVolumeSettings;
};

// References to the builders' static tables; each slot set once, never with null.
struct ModeVolumeSettings {
  static void InsertExtendedVolumeDescriptions(ModeVolumeSettingsMap& settings, uint32_t mode,
                                               const PortTypeToUInt32Map* table);
  static void InsertDefaultModeMaximumVolumes(ModeVolumeSettingsMap& settings, const PortTypeToDecibelsMap* table);
  static void InsertDefaultModeMinimumVolumes(ModeVolumeSettingsMap& settings, const PortTypeToDecibelsMap* table);
  static void InsertDefaultModeDefaultVolumes(ModeVolumeSettingsMap& settings, const PortTypeToDecibelsMap* table);
  // Stores nothing unless the product allows codec wind filter use (its device settings say).
  static void InsertCodecWindFilter(ModeVolumeSettingsMap& settings, uint32_t mode, const CodecWindFilterMap* table,
                                    bool allowedOnProduct);
  static Option<uint8_t> GetCodecWindFilterSetting(const VolumeSettings& settings, uint32_t mode, uint32_t key);

  Option<const PortTypeToUInt32Map*> mExtendedVolumeDescriptions;  // A
  Option<const PortTypeToDecibelsMap*> mMaximumVolumes;            // B
  Option<const PortTypeToDecibelsMap*> mMinimumVolumes;            // C
  Option<const PortTypeToDecibelsMap*> mDefaultVolumes;            // D
  Option<const CodecWindFilterMap*> mCodecWindFilter;              // E
};

struct FixedBufferFrameSize {
  uint64_t mAmount;
  uint32_t mUnit;  // 0 frames, 1 milliseconds
};

class RoutingDatabase {
 public:
  // A category already present keeps its first record.
  void InsertCategory(uint32_t category, const CategoryInfo& info);
  // Duplicates are logged and kept behind the first.
  void InsertSystemSoundVolumeCap(uint32_t portType, uint32_t portSubType, float capDecibels);
  void InsertDefaultSystemSoundVolumeCaps();
  // The first exact entry, else the last (port type, 0) entry, else null.
  const SystemSoundVolumeCap* FindSystemSoundVolumeCap(uint32_t portType, uint32_t portSubType) const;

  // Writes the categories to the log; stops at the first empty route list or empty route.
  static void Dump(const CategoryMap& categories);

  CategoryMap mCategories;
  VolumeSettings mVolumeSettings;
  std::set<uint32_t> mVoiceProcessingModes;
  std::set<uint32_t> mPortTypes;  // screen-dark disallowed port types
  Option<uint32_t> mDriftCompensationQuality;  // readers use 64 when absent
  std::map<uint32_t, FixedBufferFrameSize> mFixedBufferFrameSizes;  // by virtual device type
  std::set<uint32_t> mDeferredStackingPortTypes;  // consulted by last-in port stacking
};

// "min", "low", "medium", "high" or "max".
const char* DriftCompensationQualityBandName(uint32_t quality);

Option<bool> FindDisallowBluetoothForModeOrDefault(const CategoryModeSettingsMap& settings, uint32_t mode);
Option<std::set<uint32_t>> FindPortTypeSetForModeOrDefault(const CategoryModeSettingsMap& settings, uint32_t mode);
Option<bool> FindModeSettingsWithDefaultFallback(const CategoryModeSettingsMap& settings, uint32_t mode);
Option<bool> FindFlagAForModeOrDefault(const CategoryModeSettingsMap& settings, uint32_t mode);
Option<bool> FindFlagForModeOrDefault(const CategoryModeSettingsMap& settings, uint32_t mode);
Option<std::vector<uint32_t>> FindExcludedPortTypesForModeOrDefault(const CategoryModeSettingsMap& settings,
                                                                    uint32_t mode);
Option<std::set<uint32_t>> FindKeyedPortTypeSetForModeOrDefault(const CategoryModeSettingsMap& settings,
                                                                uint32_t mode);

Option<const PortTypeToUInt32Map*> FindExtendedVolumeDescriptionsForModeOrDefault(const VolumeSettings& settings,
                                                                                  uint32_t mode);
Option<const PortTypeToDecibelsMap*> FindMaximumVolumesForModeOrDefault(const VolumeSettings& settings, uint32_t mode);
Option<const PortTypeToDecibelsMap*> FindMinimumVolumesForModeOrDefault(const VolumeSettings& settings, uint32_t mode);
Option<const PortTypeToDecibelsMap*> FindDefaultVolumesForModeOrDefault(const VolumeSettings& settings, uint32_t mode);
Option<const CodecWindFilterMap*> FindCodecWindFilterForModeOrDefault(const VolumeSettings& settings, uint32_t mode);

// The product's database, for the aggregates and the device, which read a few of its product
// facts. The settings layer builds it and installs its source when the plug-in loads; asked
// before that, the lookup is a precondition failure. Any non-IO thread.
using ProductRoutingDatabaseSource = const RoutingDatabase& (*)();
void SetProductRoutingDatabaseSource(ProductRoutingDatabaseSource inSource);
const RoutingDatabase& GetProductRoutingDatabase();

}  // namespace ox
