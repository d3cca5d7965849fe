/*
 * Supplies the parts a family builder puts together into a routing database: the category table,
 * the mode settings the table points to, and the volume tables. The mode settings are filled
 * first, MakeFamilyCategoryEntries then ties them to categories, and InsertFamilyCategoryEntries
 * joins each entry with its route list. InsertFamilyModeVolumeSettings writes the volume side
 * independently of the categories. FinishFamilyDatabase belongs at the end, because it dumps the
 * categories as they then stand.
 */
#include "routing/settings/FamilyDatabaseEntries.h"

#include <set>

#include "corvail/FourCC.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "utilities/Log.h"

namespace ox {

using corvail::FourCC;

void InsertFamilyCategoryEntries(const std::map<uint32_t, PrioritizedRouteList>& inRouteLists,
                                 const std::vector<FamilyCategoryEntry>& inEntries, RoutingDatabase& ioDatabase) {
  for (const FamilyCategoryEntry& entry : inEntries) {
    const uint32_t category = entry.mCategory;
    // A nonzero mRoutesOf borrows another category's list: the 'cemm' entry names 'cema', so it is
    // inserted as 'cemm' with the routes found under 'cema'. With 0 the category looks up its own
    // code.
    const auto list = inRouteLists.find(entry.mRoutesOf != 0 ? entry.mRoutesOf : category);
    // A family drops a category by giving it no routes; the entry is logged and skipped, and the
    // remaining ones are still inserted.
    if (list == inRouteLists.end() || list->second.empty()) {
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "Category '%s' has no routes; it is left out of the routing database.",
                   FourCCToString(category).c_str());
      continue;
    }
    const PrioritizedRouteList& routes = list->second;
    // The settings are read through the pointer only now, so they must still be alive when the
    // entries are inserted. A null pointer selects the CategoryInfo form without mode settings.
    if (entry.mSettings != nullptr) {
      ioDatabase.InsertCategory(category, CategoryInfo(routes, *entry.mSettings, entry.mType, entry.mObeysRingerSwitch,
                                                       entry.mInput, entry.mOutput, entry.mPolicyMuteAllowed,
                                                       entry.mAlwaysVoiceProcessing, entry.mHidden));
    } else {
      ioDatabase.InsertCategory(category, CategoryInfo(routes, entry.mType, entry.mObeysRingerSwitch, entry.mInput,
                                                       entry.mOutput, entry.mPolicyMuteAllowed,
                                                       entry.mAlwaysVoiceProcessing, entry.mHidden));
    }
  }
}

const std::vector<uint32_t>& VoiceProcessingChatModes() {
  // One shared list serves both the record flags and the volume settings, so a mode added here
  // gets flag A off, the voice processing volume descriptions and, where allowed, the codec wind
  // filter.
  static const std::vector<uint32_t> modes = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"),
                                              FourCC("fdra")};
  return modes;
}

void InsertAlertSettings(CategoryModeSettingsPair& ioSettings, const std::vector<uint32_t>& inGlobalVolumeExclusions) {
  CategoryModeSettings::InsertDefaultModeValue(ioSettings, inGlobalVolumeExclusions);
  CategoryModeSettings::InsertDefaultModeBoolC(ioSettings, true);
}

void InsertMultiRouteSettings(CategoryModeSettingsPair& ioSettings,
                              const std::vector<uint32_t>& inGlobalVolumeExclusions) {
  CategoryModeSettings::InsertDefaultModeValue(ioSettings, inGlobalVolumeExclusions);
  // The two entries mirror each other, 'plou' naming 'phpw' and 'phpw' naming 'plou'; change them
  // together.
  CategoryModeSettings::Assign(ioSettings, {{FourCC("plou"), {FourCC("phpw")}}, {FourCC("phpw"), {FourCC("plou")}}});
}

// Braced lists at the call select this overload, which puts the chat modes ahead of the caller's
// flag A modes; vectors select the other, which takes the lists as they are. Passing {'raw '} for
// flag A therefore turns it off for six modes, the five chat modes and 'raw '. Flag B gets no such
// addition.
void InsertRecordFlags(CategoryModeSettingsPair& ioSettings, std::initializer_list<uint32_t> inFlagAOffModes,
                       std::initializer_list<uint32_t> inFlagBOffModes) {
  std::vector<uint32_t> flagAOffModes = VoiceProcessingChatModes();
  flagAOffModes.insert(flagAOffModes.end(), inFlagAOffModes.begin(), inFlagAOffModes.end());
  InsertRecordFlags(ioSettings, flagAOffModes, std::vector<uint32_t>(inFlagBOffModes));
}

// Both flags are set to true for the default mode and to false for the listed modes. A mode in
// neither list gets no entry from here.
void InsertRecordFlags(CategoryModeSettingsPair& ioSettings, const std::vector<uint32_t>& inFlagAOffModes,
                       const std::vector<uint32_t>& inFlagBOffModes) {
  CategoryModeSettings::InsertBoolA(ioSettings, kRoutingDefaultMode, true);
  for (uint32_t mode : inFlagAOffModes) CategoryModeSettings::InsertBoolA(ioSettings, mode, false);
  CategoryModeSettings::InsertBoolB(ioSettings, kRoutingDefaultMode, true);
  for (uint32_t mode : inFlagBOffModes) CategoryModeSettings::InsertBoolB(ioSettings, mode, false);
}

void InsertPlayAndRecordPermissions(CategoryModeSettingsPair& ioSettings, bool inCameraCapture) {
  CategoryModeSettings::InsertRelatedCategory(ioSettings, {FourCC("prec"), FourCC("plma"), FourCC("papw"), FourCC("phac")});
  // Shared by 'imvr', 'spre' and, with inCameraCapture, 'mcam', so a port type added here reaches
  // all of them.
  const std::set<uint32_t> capture = {FourCC("psti"), FourCC("psto"), FourCC("plei"), FourCC("pleo")};
  CategoryModeSettings::InsertPortTypeSet(ioSettings, kRoutingDefaultMode, {FourCC("plma"), FourCC("phpB")});
  CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("imlp"), {FourCC("pmwi"), FourCC("psti")});
  CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("imvr"), capture);
  CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("spre"), capture);
  if (inCameraCapture) CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("mcam"), capture);
  CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("vrcg"), {FourCC("plma")});
  CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("vhst"), {FourCC("plma")});
  ioSettings.first[kRoutingDefaultMode].mFlagE.SetValue(true);
  ioSettings.first[FourCC("vmsg")].mFlagE.SetValue(true);
}

CategoryModeSettingsPair MakeSpeechRecognitionSettings(const CategoryModeSettingsPair& inPlayAndRecord) {
  // Works on a copy, so the play-and-record settings stay as they are. Finish those first: a
  // change made to them afterwards does not reach the copy.
  CategoryModeSettingsPair settings = inPlayAndRecord;
  CategoryModeSettings::InsertDefaultModeBoolC(settings, true);
  settings.first[FourCC("vrcg")].mFlagF.SetValue(true);
  return settings;
}

// The entries keep the pointers of inSettings, not copies of the settings, and a pointer left null
// there yields a category without mode settings. Only 'crng' and 'cemm' obey the ringer switch;
// 'cemm' otherwise has the same flags as 'cema', whose routes it borrows. The last column is left
// out where a category uses its own list.
std::vector<FamilyCategoryEntry> MakeFamilyCategoryEntries(const FamilyCategorySettings& inSettings) {
  const uint32_t cstd = FourCC("cstd");
  const uint32_t cbrd = FourCC("cbrd");
  // Columns: category, type, obeys the ringer switch, input, output, policy mute, ignores the
  // system audio effects, hidden, mode settings, the category whose list it plays from.
  return {
      {FourCC("csav"), cstd, false, false, true, true, false, false, inSettings.mStandard},
      {FourCC("crng"), cbrd, true, false, true, false, true, false, inSettings.mBroadcast},
      {FourCC("crnp"), cbrd, false, false, true, false, true, false, inSettings.mBroadcast},
      {FourCC("calm"), cbrd, false, false, true, false, true, false, inSettings.mBroadcast},
      {FourCC("cema"), cbrd, false, false, true, false, true, false, nullptr},
      {FourCC("cemm"), cbrd, true, false, true, false, true, false, nullptr, FourCC("cema")},
      {FourCC("cfmp"), cstd, false, false, true, false, true, false, nullptr},
      {FourCC("cfma"), cstd, false, false, true, false, true, false, nullptr},
      {FourCC("cmul"), FourCC("comn"), false, true, true, true, true, false, inSettings.mMultiRoute},
      {FourCC("cvm "), cstd, false, false, true, true, true, false, nullptr},
      {FourCC("crec"), cstd, false, true, false, true, true, false, inSettings.mRecord},
      {FourCC("cpar"), cstd, false, true, true, true, false, false, inSettings.mPlayAndRecord},
      {FourCC("cspr"), cstd, false, false, true, true, false, true, inSettings.mSpeechRecognition},
      {FourCC("ciso"), cstd, false, false, true, true, false, true, inSettings.mIsolated},
      {FourCC("cmus"), cstd, false, false, true, true, false, true, nullptr},
      {FourCC("clrx"), cstd, false, false, true, true, false, true, nullptr},
  };
}

const PortTypeToUInt32Map& DefaultModeHeadphoneVolumeTypes() {
  // Allocated once and not deleted, so the returned reference stays valid even while other statics
  // are destroyed at exit. The tables below are held the same way.
  static const auto* sDefaultModeExtendedVolumeTypes = new PortTypeToUInt32Map{{FourCC("phpw"), 4}, {FourCC("phpb"), 0}};
  return *sDefaultModeExtendedVolumeTypes;
}

const PortTypeToUInt32Map& VoiceProcessingHeadphoneVolumeTypes() {
  static const auto* sVoiceProcessingExtendedVolumeTypes =
      new PortTypeToUInt32Map{{FourCC("phpw"), 0}, {FourCC("phpb"), 0}};
  return *sVoiceProcessingExtendedVolumeTypes;
}

// The table is built on the first call from that call's argument, and later calls return the same
// table whatever they pass. The option is therefore read once, and the 'pmwi' entry does not
// depend on it.
const PortTypeToDecibelsMap& MicrophoneMinimumVolumes(const Option<float>& inBuiltInMicrophoneMinimumDB) {
  static const auto* sDefaultModeMinimumVolumes =
      new PortTypeToDecibelsMap{{FourCC("pmbi"), inBuiltInMicrophoneMinimumDB.Value()}, {FourCC("pmwi"), -6.0f}};
  return *sDefaultModeMinimumVolumes;
}

// As with the minimum, the first call's argument fixes the 'pmbi' entry for the life of the
// process.
const PortTypeToDecibelsMap& MicrophoneMaximumVolumes(const Option<float>& inBuiltInMicrophoneMaximumDB) {
  static const auto* sDefaultModeMaximumVolumes =
      new PortTypeToDecibelsMap{{FourCC("pmbi"), inBuiltInMicrophoneMaximumDB.Value()}, {FourCC("pmwi"), 32.0f}};
  return *sDefaultModeMaximumVolumes;
}

const CodecWindFilterMap& MicrophoneCodecWindFilter() {
  static const auto* sCodecWindFilterSettings = new CodecWindFilterMap{{FourCC("pmbi"), 1}, {FourCC("pmwi"), 1}};
  return *sCodecWindFilterSettings;
}

void InsertFamilyModeVolumeSettings(const FamilyVolumeTables& inTables, RoutingDatabase& ioDatabase) {
  // Stays empty when the product does not allow the filter, so no wind filter entry is inserted.
  // Otherwise it holds ten modes: two named first, the five chat modes and three more.
  std::vector<uint32_t> recordingModes;
  if (DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) {
    recordingModes = {FourCC("msmt"), FourCC("raw ")};
    recordingModes.insert(recordingModes.end(), VoiceProcessingChatModes().begin(), VoiceProcessingChatModes().end());
    for (uint32_t mode : {FourCC("imvr"), FourCC("imlp"), FourCC("vmsg")}) recordingModes.push_back(mode);
  }
  InsertFamilyModeVolumeSettings(inTables, VoiceProcessingChatModes(), recordingModes, ioDatabase);
}

// Takes both mode lists from the caller, for a family whose modes differ from the usual ones. The
// default mode and each voice processing mode get their own volume descriptions, while default,
// minimum and maximum volumes are written for the default mode alone.
void InsertFamilyModeVolumeSettings(const FamilyVolumeTables& inTables, const std::vector<uint32_t>& inVoiceProcessingModes,
                                    const std::vector<uint32_t>& inWindFilterModes, RoutingDatabase& ioDatabase) {
  ModeVolumeSettingsMap& settings = ioDatabase.mVolumeSettings.mModeVolumeSettings;
  ModeVolumeSettings::InsertExtendedVolumeDescriptions(settings, kRoutingDefaultMode, inTables.mDefaultModeDescriptions);
  for (uint32_t mode : inVoiceProcessingModes) {
    ModeVolumeSettings::InsertExtendedVolumeDescriptions(settings, mode, inTables.mVoiceProcessingDescriptions);
  }
  ModeVolumeSettings::InsertDefaultModeDefaultVolumes(settings, inTables.mDefaultVolumes);
  ModeVolumeSettings::InsertDefaultModeMinimumVolumes(settings, inTables.mMinimumVolumes);
  ModeVolumeSettings::InsertDefaultModeMaximumVolumes(settings, inTables.mMaximumVolumes);
  ioDatabase.InsertDefaultSystemSoundVolumeCaps();
  // Asked again here because a caller may pass its own wind filter modes without having checked
  // the product.
  const bool windFilterAllowed = DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed;
  for (uint32_t mode : inWindFilterModes) {
    ModeVolumeSettings::InsertCodecWindFilter(settings, mode, inTables.mCodecWindFilter, windFilterAllowed);
  }
}

// Call it after the categories are inserted, or the dump will lack them.
void FinishFamilyDatabase(RoutingDatabase& ioDatabase) {
  ioDatabase.mVoiceProcessingModes = GetVoiceProcessingModes();
  // Assigns rather than adds, so port types set earlier are replaced by 'pspk' alone; a family
  // that needs more has to add them after this call.
  ioDatabase.mPortTypes = {FourCC("pspk")};
  RoutingDatabase::Dump(ioDatabase.mCategories);
}

}  // namespace ox
