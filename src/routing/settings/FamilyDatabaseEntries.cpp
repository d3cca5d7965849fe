#include "routing/settings/FamilyDatabaseEntries.h"

#include <set>

#include "corvail/FourCC.h"
#include "routing/settings/DSPChainConfig.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "utilities/Log.h"

namespace ox {

using corvail::FourCC;

void InsertFamilyCategoryEntries(const std::map<uint32_t, PrioritizedRouteList>& inRouteLists,
                                 const std::vector<FamilyCategoryEntry>& inEntries, RoutingDatabase& ioDatabase) {
  for (const FamilyCategoryEntry& entry : inEntries) {
    const uint32_t category = entry.mCategory;
    const auto list = inRouteLists.find(entry.mRoutesOf != 0 ? entry.mRoutesOf : category);
    if (list == inRouteLists.end() || list->second.empty()) {
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "Category '%s' has no routes; it is left out of the routing database.",
                   FourCCToString(category).c_str());
      continue;
    }
    const PrioritizedRouteList& routes = list->second;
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
  CategoryModeSettings::Assign(ioSettings, {{FourCC("plou"), {FourCC("phpw")}}, {FourCC("phpw"), {FourCC("plou")}}});
}

void InsertRecordFlags(CategoryModeSettingsPair& ioSettings, std::initializer_list<uint32_t> inFlagAOffModes,
                       std::initializer_list<uint32_t> inFlagBOffModes) {
  CategoryModeSettings::InsertBoolA(ioSettings, kRoutingDefaultMode, true);
  for (uint32_t mode : VoiceProcessingChatModes()) CategoryModeSettings::InsertBoolA(ioSettings, mode, false);
  for (uint32_t mode : inFlagAOffModes) CategoryModeSettings::InsertBoolA(ioSettings, mode, false);
  CategoryModeSettings::InsertBoolB(ioSettings, kRoutingDefaultMode, true);
  for (uint32_t mode : inFlagBOffModes) CategoryModeSettings::InsertBoolB(ioSettings, mode, false);
}

void InsertPlayAndRecordPermissions(CategoryModeSettingsPair& ioSettings) {
  CategoryModeSettings::InsertRelatedCategory(ioSettings, {FourCC("prec"), FourCC("plma"), FourCC("papw"), FourCC("phac")});
  const std::set<uint32_t> capture = {FourCC("psti"), FourCC("psto"), FourCC("plei"), FourCC("pleo")};
  CategoryModeSettings::InsertPortTypeSet(ioSettings, kRoutingDefaultMode, {FourCC("plma"), FourCC("phpB")});
  CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("imlp"), {FourCC("pmwi"), FourCC("psti")});
  for (uint32_t mode : {FourCC("imvr"), FourCC("spre"), FourCC("mcam")}) {
    CategoryModeSettings::InsertPortTypeSet(ioSettings, mode, capture);
  }
  CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("vrcg"), {FourCC("plma")});
  CategoryModeSettings::InsertPortTypeSet(ioSettings, FourCC("vhst"), {FourCC("plma")});
  ioSettings.first[kRoutingDefaultMode].mFlagE.SetValue(true);
  ioSettings.first[FourCC("vmsg")].mFlagE.SetValue(true);
}

CategoryModeSettingsPair MakeSpeechRecognitionSettings(const CategoryModeSettingsPair& inPlayAndRecord) {
  CategoryModeSettingsPair settings = inPlayAndRecord;
  CategoryModeSettings::InsertDefaultModeBoolC(settings, true);
  settings.first[FourCC("vrcg")].mFlagF.SetValue(true);
  return settings;
}

const PortTypeToDecibelsMap& MicrophoneMinimumVolumes(const Option<float>& inBuiltInMicrophoneMinimumDB) {
  static const auto* sDefaultModeMinimumVolumes =
      new PortTypeToDecibelsMap{{FourCC("pmbi"), inBuiltInMicrophoneMinimumDB.Value()}, {FourCC("pmwi"), -6.0f}};
  return *sDefaultModeMinimumVolumes;
}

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
  ModeVolumeSettingsMap& settings = ioDatabase.mVolumeSettings.mModeVolumeSettings;
  ModeVolumeSettings::InsertExtendedVolumeDescriptions(settings, kRoutingDefaultMode, inTables.mDefaultModeDescriptions);
  for (uint32_t mode : VoiceProcessingChatModes()) {
    ModeVolumeSettings::InsertExtendedVolumeDescriptions(settings, mode, inTables.mVoiceProcessingDescriptions);
  }
  ModeVolumeSettings::InsertDefaultModeDefaultVolumes(settings, inTables.mDefaultVolumes);
  ModeVolumeSettings::InsertDefaultModeMinimumVolumes(settings, inTables.mMinimumVolumes);
  ModeVolumeSettings::InsertDefaultModeMaximumVolumes(settings, inTables.mMaximumVolumes);
  ioDatabase.InsertDefaultSystemSoundVolumeCaps();

  if (!DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) return;
  std::vector<uint32_t> recordingModes = {FourCC("msmt"), FourCC("raw ")};
  recordingModes.insert(recordingModes.end(), VoiceProcessingChatModes().begin(), VoiceProcessingChatModes().end());
  for (uint32_t mode : {FourCC("imvr"), FourCC("imlp"), FourCC("vmsg")}) recordingModes.push_back(mode);
  for (uint32_t mode : recordingModes) ModeVolumeSettings::InsertCodecWindFilter(settings, mode, inTables.mCodecWindFilter);
}

void FinishFamilyDatabase(RoutingDatabase& ioDatabase) {
  ioDatabase.mVoiceProcessingModes = GetVoiceProcessingModes();
  ioDatabase.mPortTypes = {FourCC("pspk")};
  RoutingDatabase::Dump(ioDatabase.mCategories);
}

}  // namespace ox
