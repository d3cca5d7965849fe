/*
 * Fills and searches the tables that set how categories are routed and which volume limits apply.
 * The Insert functions write optional fields into per-mode records, and a CategoryInfo then takes
 * its own copy of those records before InsertCategory stores it. On the reading side, the lookups
 * ending in ForModeOrDefault return an Option that stays empty when nothing was found. Apart from
 * the search for keyed port-type sets, they share FindFieldForModeOrDefault and differ in the
 * member they name. Other layers reach the finished database through a source function held in an
 * atomic pointer, which must be installed first.
 */
#include "routing/model/RoutingDatabase.h"

#include <atomic>

#include "routing/model/DefaultModeLookup.h"

namespace ox {

namespace {

// InsertRelatedCategory stores under this key and FindKeyedPortTypeSetForModeOrDefault searches
// for it, so the two must go on sharing one constant or stored sets would no longer be found.
constexpr uint32_t kRelatedCategoryKey = corvail::FourCC("rlco");

// Indexing adds an empty record for a mode not seen before, so the Insert functions need no
// separate creation step. It also means that a mere call changes the map.
CategoryModeSettings& RecordFor(CategoryModeSettingsPair& settings, uint32_t mode) { return settings.first[mode]; }
ModeVolumeSettings& RecordFor(ModeVolumeSettingsMap& settings, uint32_t mode) { return settings[mode]; }

// Keeps the pointer and not the table's contents, so the table must outlive every record that
// refers to it. Null is refused because an Option holding null would still count as present, and a
// reader testing only the Option would go on to dereference it.
template <class Table>
void SetTable(Option<const Table*>& slot, const Table* table) {
  OX_PRECONDITION(kLogArea_Utilities, table != nullptr);
  slot.SetValue(table);
}

}  // namespace

// Writes to the kRoutingDefaultMode record alone, so a lookup for another mode can reach this list
// only by falling back to the default mode.
void CategoryModeSettings::InsertDefaultModeValue(CategoryModeSettingsPair& settings,
                                                  const std::vector<uint32_t>& portTypes) {
  RecordFor(settings, kRoutingDefaultMode).mExcludedPortTypes.SetValue(portTypes);
}

// An explicit false is stored as a value too. FindFlagAForModeOrDefault can therefore tell "set to
// false" from "never set", which is an empty Option.
void CategoryModeSettings::InsertBoolA(CategoryModeSettingsPair& settings, uint32_t mode, bool value) {
  RecordFor(settings, mode).mFlagA.SetValue(value);
}

// The field written here is the one FindModeSettingsWithDefaultFallback reads, which neither name
// shows.
void CategoryModeSettings::InsertBoolB(CategoryModeSettingsPair& settings, uint32_t mode, bool value) {
  RecordFor(settings, mode).mBeamFormerPreferencesAllowed.SetValue(value);
}

// FindFlagForModeOrDefault reads this value back; like the excluded port types, it lives in the
// default mode's record only.
void CategoryModeSettings::InsertDefaultModeBoolC(CategoryModeSettingsPair& settings, bool value) {
  RecordFor(settings, kRoutingDefaultMode).mSplitterAllowed.SetValue(value);
}

void CategoryModeSettings::InsertPortTypeSet(CategoryModeSettingsPair& settings, uint32_t mode,
                                             const std::set<uint32_t>& portTypes) {
  RecordFor(settings, mode).mSupportedPortTypes.SetValue(portTypes);
}

// The field is itself a map, so unlike its siblings this method may find it already set. The first
// call creates the map with one entry and later calls add to it in place. Calling it with {a} and
// then {b} leaves {a} under the key.
void CategoryModeSettings::InsertRelatedCategory(CategoryModeSettingsPair& settings,
                                                 const std::set<uint32_t>& portTypes) {
  Option<std::map<uint32_t, std::set<uint32_t>>>& keyed = RecordFor(settings, kRoutingDefaultMode).mKeyedPortTypeSets;
  if (!keyed) {
    keyed.SetValue({{kRelatedCategoryKey, portTypes}});
    return;
  }
  keyed.Value().emplace(kRelatedCategoryKey, portTypes);  // keeps an entry already there
}

void CategoryModeSettings::Assign(CategoryModeSettingsPair& settings, const CategoryCodeSetMap& codeSets) {
  // The code sets are replaced as a whole and not merged, so assigning over existing sets would
  // drop them. The check therefore demands that none have been stored yet.
  OX_PRECONDITION(kLogArea_Utilities, settings.second.empty());
  settings.second = codeSets;
}

// Leaves the shared fields to the shorter constructor. C++ allows no member initialisers beside a
// delegated constructor, so the two maps are assigned in the body. They are copies: later changes
// to the builder's pair do not reach this category.
CategoryInfo::CategoryInfo(const PrioritizedRouteList& routes, const CategoryModeSettingsPair& modeSettings,
                           uint32_t type, uint32_t obeysRingerSwitch, uint32_t flag0, uint32_t flag1,
                           uint32_t policyMuteAllowed, uint32_t alwaysVoiceProcessing, uint32_t hidden)
    : CategoryInfo(routes, type, obeysRingerSwitch, flag0, flag1, policyMuteAllowed, alwaysVoiceProcessing, hidden) {
  mModeSettings = modeSettings.first;
  mExcludedPortTypesByPortType = modeSettings.second;
}

// The switches arrive as numbers, and any non-zero value counts as true except for hidden, which
// must be exactly 1. A value of 2 thus sets mObeysRingerSwitch but leaves mHidden false. The two
// direction flags are folded into mFlags: both non-zero give 0x3, flag1 alone gives 0x2.
CategoryInfo::CategoryInfo(const PrioritizedRouteList& routes, uint32_t type, uint32_t obeysRingerSwitch,
                           uint32_t flag0, uint32_t flag1, uint32_t policyMuteAllowed, uint32_t alwaysVoiceProcessing,
                           uint32_t hidden)
    : mRoutes(routes),
      mType(type),
      mObeysRingerSwitch(obeysRingerSwitch != 0),
      mPolicyMuteAllowed(policyMuteAllowed != 0),
      mAlwaysVoiceProcessing(alwaysVoiceProcessing != 0),
      mHidden(hidden == 1) {
  if (flag0 != 0) mFlags |= 0x1;
  if (flag1 != 0) mFlags |= 0x2;
}

// Accepts any mode, whereas the maximum, minimum and default volume tables below go into the
// default mode's record only.
void ModeVolumeSettings::InsertExtendedVolumeDescriptions(ModeVolumeSettingsMap& settings, uint32_t mode,
                                                          const PortTypeToUInt32Map* table) {
  SetTable(RecordFor(settings, mode).mExtendedVolumeDescriptions, table);
}

void ModeVolumeSettings::InsertDefaultModeMaximumVolumes(ModeVolumeSettingsMap& settings,
                                                         const PortTypeToDecibelsMap* table) {
  SetTable(RecordFor(settings, kRoutingDefaultMode).mMaximumVolumes, table);
}

void ModeVolumeSettings::InsertDefaultModeMinimumVolumes(ModeVolumeSettingsMap& settings,
                                                         const PortTypeToDecibelsMap* table) {
  SetTable(RecordFor(settings, kRoutingDefaultMode).mMinimumVolumes, table);
}

void ModeVolumeSettings::InsertDefaultModeDefaultVolumes(ModeVolumeSettingsMap& settings,
                                                         const PortTypeToDecibelsMap* table) {
  SetTable(RecordFor(settings, kRoutingDefaultMode).mDefaultVolumes, table);
}

// The table check comes before the product gate, so a null table is caught even where the request
// would be ignored. The filter table is kept by pointer, like the volume tables, and must outlive
// the record.
void ModeVolumeSettings::InsertCodecWindFilter(ModeVolumeSettingsMap& settings, uint32_t mode,
                                               const CodecWindFilterMap* table, bool allowedOnProduct) {
  OX_PRECONDITION(kLogArea_Utilities, table != nullptr);
  // Uses find because indexing would add an empty record for the mode even when the request is
  // then turned down.
  const auto record = settings.find(mode);
  OX_PRECONDITION(kLogArea_Utilities, record == settings.end() || !record->second.mCodecWindFilter);
  if (!allowedOnProduct) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Codec wind filter usage not allowed on this device. Ignoring request.");
    return;
  }
  RecordFor(settings, mode).mCodecWindFilter.SetValue(table);
}

// A missing table and a missing key both give an empty Option. Only the one table chosen by the
// mode lookup is searched, so a key absent from it is not tried again in the default mode's table.
Option<uint8_t> ModeVolumeSettings::GetCodecWindFilterSetting(const VolumeSettings& settings, uint32_t mode,
                                                              uint32_t key) {
  const Option<const CodecWindFilterMap*> table = FindCodecWindFilterForModeOrDefault(settings, mode);
  if (!table) return Option<uint8_t>();
  const auto entry = table.Value()->find(key);
  return entry == table.Value()->end() ? Option<uint8_t>() : Option<uint8_t>(entry->second);
}

// A duplicate is dropped without a log line, unlike a repeated volume cap.
void RoutingDatabase::InsertCategory(uint32_t category, const CategoryInfo& info) {
  mCategories.emplace(category, info);
}

// The loop does not stop at the first match, so a third entry for the same pair logs two errors,
// each with the cap already stored and not the new one. Appending may move the vector's storage,
// which invalidates pointers handed out earlier by FindSystemSoundVolumeCap.
void RoutingDatabase::InsertSystemSoundVolumeCap(uint32_t portType, uint32_t portSubType, float capDecibels) {
  for (const SystemSoundVolumeCap& cap : mVolumeSettings.mSystemSoundVolumeCaps) {
    if (cap.mPortType == portType && cap.mPortSubType == portSubType) {
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "SystemSoundVolumeCap entry already exists for this port type %s : %f dB",
                   FourCCToString(portType).c_str(), static_cast<double>(cap.mCap));
    }
  }
  mVolumeSettings.mSystemSoundVolumeCaps.push_back(SystemSoundVolumeCap{capDecibels, portType, portSubType});
}

// Port type codes are case-sensitive, so 'phpb' and 'phpB' are separate and all five pairs differ.
// Calling this a second time would log five errors and store every cap twice.
void RoutingDatabase::InsertDefaultSystemSoundVolumeCaps() {
  InsertSystemSoundVolumeCap(corvail::FourCC("phpw"), 0, -18.0f);
  InsertSystemSoundVolumeCap(corvail::FourCC("phpb"), 0, -18.0f);
  InsertSystemSoundVolumeCap(corvail::FourCC("phpB"), 0, -18.0f);
  InsertSystemSoundVolumeCap(corvail::FourCC("phpb"), corvail::FourCC("ahfp"), -12.0f);
  InsertSystemSoundVolumeCap(corvail::FourCC("phpB"), corvail::FourCC("aa2d"), -12.0f);
}

// An exact sub-type wins wherever it stands in the list. With the default caps, ('phpb', 'ahfp')
// gives -12 dB although the general 'phpb' entry of -18 dB comes first, while 'phpb' with another
// non-zero sub-type gives -18 dB. Asking for sub-type 0 is itself an exact match, so it returns
// the first general entry, not the last. The result points into the vector and must not be kept
// across an insertion.
const SystemSoundVolumeCap* RoutingDatabase::FindSystemSoundVolumeCap(uint32_t portType, uint32_t portSubType) const {
  const SystemSoundVolumeCap* anySubType = nullptr;
  for (const SystemSoundVolumeCap& cap : mVolumeSettings.mSystemSoundVolumeCaps) {
    if (cap.mPortType != portType) continue;
    if (cap.mPortSubType == portSubType) return &cap;
    if (cap.mPortSubType == 0) anySubType = &cap;
  }
  return anySubType;
}

// The dump's lines name the routing types' header, where the records it walks are declared.
#define OX_DUMP_LINE_(level, ...)                                                             \
  do {                                                                                        \
    const LogScope* oxDumpScope_ = ChooseLogScope(kLogArea_RoutingUtilities);                 \
    if (IsLogLevelEnabled((level), oxDumpScope_)) {                                           \
      EmitLogLine(oxDumpScope_, (level), "RoutingTypes.h", __LINE__, __VA_ARGS__);            \
    }                                                                                         \
  } while (0)

// Walks the categories in ascending order of their codes. The macro evaluates its text arguments
// only when the level is enabled, so the conversions inside the calls cost nothing otherwise; the
// category name is built once outside because several lines use it.
void RoutingDatabase::Dump(const CategoryMap& categories) {
  for (const auto& [code, info] : categories) {
    const std::string category = FourCCToString(code);
    OX_DUMP_LINE_(kLogLevel_Minutiae, "Located Category for category '%s'.", category.c_str());
    OX_DUMP_LINE_(kLogLevel_Minutiae, "Category type: '%s'.", FourCCToString(info.mType).c_str());
    OX_DUMP_LINE_(kLogLevel_Minutiae, "Category '%s' %s the ringer switch.", category.c_str(),
                  info.mObeysRingerSwitch ? "obeys" : "does not obey");
    if (info.mRoutes.empty()) {
      OX_DUMP_LINE_(kLogLevel_Error, "!!!!! Category '%s' has an empty PrioritizedRouteList !!!!!", category.c_str());
      // Ends the whole dump and not just this category, so categories with higher codes do not
      // appear in the log after this error.
      return;
    }
    for (size_t index = 0; index < info.mRoutes.size(); ++index) {
      const int routeIndex = static_cast<int>(index);
      OX_DUMP_LINE_(kLogLevel_Minutiae, "--> Searching AbstractRoute #%d of the PrioritizedRouteList for category '%s'.",
                    routeIndex, category.c_str());
      const AbstractConnectionList& connections = info.mRoutes[index].mConnections;
      if (connections.empty()) {
        OX_DUMP_LINE_(kLogLevel_Error, "!!!!! AbstractRoute #%d of the PrioritizedRouteList for category '%s' is empty !!!!!",
                      routeIndex, category.c_str());
        return;
      }
      for (const AbstractConnection& connection : connections) {
        OX_DUMP_LINE_(kLogLevel_Minutiae, "----> AbstractRoute #%d contains Connection ('%s' / '%s')", routeIndex,
                      FourCCToString(connection.mSourcePortType).c_str(),
                      FourCCToString(connection.mDestinationPortType).c_str());
      }
    }
  }
}

#undef OX_DUMP_LINE_

// Each limit is the first value of the next band: 31 is "min", 32 is "low", and 64 is "medium".
// The top band starts at 127 and not 128, so 126 is still "high".
const char* DriftCompensationQualityBandName(uint32_t quality) {
  if (quality < 32) return "min";
  if (quality < 64) return "low";
  if (quality < 96) return "medium";
  if (quality < 127) return "high";
  return "max";
}

// Callers must test the Option before its value, since an empty result means that no setting was
// found and not that Bluetooth is allowed.
Option<bool> FindDisallowBluetoothForModeOrDefault(const CategoryModeSettingsMap& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings, mode, &CategoryModeSettings::mDisallowBluetooth);
}

Option<std::set<uint32_t>> FindPortTypeSetForModeOrDefault(const CategoryModeSettingsMap& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings, mode, &CategoryModeSettings::mSupportedPortTypes);
}

Option<bool> FindModeSettingsWithDefaultFallback(const CategoryModeSettingsMap& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings, mode, &CategoryModeSettings::mBeamFormerPreferencesAllowed);
}

Option<bool> FindFlagAForModeOrDefault(const CategoryModeSettingsMap& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings, mode, &CategoryModeSettings::mFlagA);
}

Option<bool> FindFlagForModeOrDefault(const CategoryModeSettingsMap& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings, mode, &CategoryModeSettings::mSplitterAllowed);
}

Option<std::vector<uint32_t>> FindExcludedPortTypesForModeOrDefault(const CategoryModeSettingsMap& settings,
                                                                    uint32_t mode) {
  return FindFieldForModeOrDefault(settings, mode, &CategoryModeSettings::mExcludedPortTypes);
}

// Needs its own search because a record can hold the map without holding this key. Both an unset
// map and a map lacking the key lead on to the default mode.
Option<std::set<uint32_t>> FindKeyedPortTypeSetForModeOrDefault(const CategoryModeSettingsMap& settings,
                                                                uint32_t mode) {
  const auto record = settings.find(mode);
  if (record != settings.end() && record->second.mKeyedPortTypeSets) {
    const auto& keyed = record->second.mKeyedPortTypeSets.Value();
    const auto entry = keyed.find(kRelatedCategoryKey);
    if (entry != keyed.end()) return Option<std::set<uint32_t>>(entry->second);
  }
  // Ends the recursion: the call below passes kRoutingDefaultMode, so the search goes at most one
  // level deep. Without this test, a default record lacking the key would recurse without end.
  if (mode == kRoutingDefaultMode) return Option<std::set<uint32_t>>();
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities,
                  "Did not find entry for current mode: (%s, %s), Looking in default mode instead.",
                  FourCCToString(mode).c_str(), FourCCToString(kRelatedCategoryKey).c_str());
  return FindKeyedPortTypeSetForModeOrDefault(settings, kRoutingDefaultMode);
}

Option<const PortTypeToUInt32Map*> FindExtendedVolumeDescriptionsForModeOrDefault(const VolumeSettings& settings,
                                                                                  uint32_t mode) {
  return FindFieldForModeOrDefault(settings.mModeVolumeSettings, mode, &ModeVolumeSettings::mExtendedVolumeDescriptions);
}

Option<const PortTypeToDecibelsMap*> FindMaximumVolumesForModeOrDefault(const VolumeSettings& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings.mModeVolumeSettings, mode, &ModeVolumeSettings::mMaximumVolumes);
}

Option<const PortTypeToDecibelsMap*> FindMinimumVolumesForModeOrDefault(const VolumeSettings& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings.mModeVolumeSettings, mode, &ModeVolumeSettings::mMinimumVolumes);
}

Option<const PortTypeToDecibelsMap*> FindDefaultVolumesForModeOrDefault(const VolumeSettings& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings.mModeVolumeSettings, mode, &ModeVolumeSettings::mDefaultVolumes);
}

Option<const CodecWindFilterMap*> FindCodecWindFilterForModeOrDefault(const VolumeSettings& settings, uint32_t mode) {
  return FindFieldForModeOrDefault(settings.mModeVolumeSettings, mode, &ModeVolumeSettings::mCodecWindFilter);
}

namespace {
// Null until a source is installed, which GetProductRoutingDatabase checks for.
std::atomic<ProductRoutingDatabaseSource> sProductRoutingDatabaseSource{nullptr};
}  // namespace

// The release store pairs with the acquire load in GetProductRoutingDatabase, so whatever the
// installing thread wrote beforehand is visible to a thread that sees the new pointer.
void SetProductRoutingDatabaseSource(ProductRoutingDatabaseSource inSource) {
  sProductRoutingDatabaseSource.store(inSource, std::memory_order_release);
}

// Loads the pointer once into a local, so the value checked is the value called even if another
// thread installs a source in between. The source runs on every call, and nothing is cached here.
const RoutingDatabase& GetProductRoutingDatabase() {
  const ProductRoutingDatabaseSource source = sProductRoutingDatabaseSource.load(std::memory_order_acquire);
  OX_PRECONDITION(kLogArea_Utilities, source != nullptr);
  return source();
}

}  // namespace ox
