#include "routing/settings/RoutingSettings_Q23_Categories.h"

#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/DSPChainConfig.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

namespace {

using corvail::FourCC;

// The chat modes with voice processing, in the order their settings are given.
const std::vector<uint32_t>& VoiceProcessingChatModes() {
  static const std::vector<uint32_t> modes = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"),
                                              FourCC("fdra")};
  return modes;
}

void MakeRecordSettings(CategoryModeSettingsPair& ioRecord, const std::set<uint32_t>& inInputModes) {
  CategoryModeSettings::InsertBoolA(ioRecord, kRoutingDefaultMode, true);
  for (uint32_t mode : VoiceProcessingChatModes()) CategoryModeSettings::InsertBoolA(ioRecord, mode, false);
  for (uint32_t mode : {FourCC("vrcg"), FourCC("vrom"), FourCC("vmsg")}) {
    CategoryModeSettings::InsertBoolA(ioRecord, mode, false);
  }
  CategoryModeSettings::InsertBoolB(ioRecord, kRoutingDefaultMode, true);
  for (uint32_t mode : {FourCC("vrcg"), FourCC("vrom"), FourCC("vmsg"), FourCC("spre")}) {
    CategoryModeSettings::InsertBoolB(ioRecord, mode, false);
  }
  // Every input mode has a record; only the play-and-record copies mark it with flag D.
  for (uint32_t mode : inInputModes) ioRecord.first[mode];
}

void MakePlayAndRecordSettings(CategoryModeSettingsPair& ioPlayAndRecord, const std::set<uint32_t>& inInputModes) {
  for (uint32_t mode : inInputModes) ioPlayAndRecord.first[mode].mFlagD.SetValue(true);
  CategoryModeSettings::InsertRelatedCategory(ioPlayAndRecord,
                                              {FourCC("prec"), FourCC("plma"), FourCC("papw"), FourCC("phac")});
  const std::set<uint32_t> capture = {FourCC("psti"), FourCC("psto"), FourCC("plei"), FourCC("pleo")};
  CategoryModeSettings::InsertPortTypeSet(ioPlayAndRecord, kRoutingDefaultMode, {FourCC("plma"), FourCC("phpB")});
  CategoryModeSettings::InsertPortTypeSet(ioPlayAndRecord, FourCC("imlp"), {FourCC("pmwi"), FourCC("psti")});
  for (uint32_t mode : {FourCC("imvr"), FourCC("spre"), FourCC("mcam")}) {
    CategoryModeSettings::InsertPortTypeSet(ioPlayAndRecord, mode, capture);
  }
  CategoryModeSettings::InsertPortTypeSet(ioPlayAndRecord, FourCC("vrcg"), {FourCC("plma")});
  CategoryModeSettings::InsertPortTypeSet(ioPlayAndRecord, FourCC("vhst"), {FourCC("plma")});
  ioPlayAndRecord.first[kRoutingDefaultMode].mFlagE.SetValue(true);
  ioPlayAndRecord.first[FourCC("vmsg")].mFlagE.SetValue(true);
}

// One category entry: its type, its flags and the mode settings it copies (none when null).
struct Q23CategoryRow {
  uint32_t mCategory;
  uint32_t mType;
  bool mObeysRingerSwitch;
  bool mInput;
  bool mOutput;
  bool mPolicyMuteAllowed;
  bool mAlwaysVoiceProcessing;
  bool mHidden;
  const CategoryModeSettingsPair* mSettings;
};

// The list the route rows built for the category; null when they built none.
const PrioritizedRouteList* RouteListOf(const Q23Build& inBuild, uint32_t inCategory) {
  const auto list = inBuild.mRouteLists.find(inCategory);
  return list == inBuild.mRouteLists.end() ? nullptr : &list->second;
}

void InsertCategoryEntries(Q23Build& ioBuild, const Q23CategoryModeSettings& inSettings) {
  const Q23CategoryRow rows[] = {
      {FourCC("csav"), FourCC("cstd"), false, false, true, true, false, false, &inSettings.mPlayback},
      {FourCC("crng"), FourCC("cbrd"), true, false, true, false, true, false, &inSettings.mAlerts},
      {FourCC("crnp"), FourCC("cbrd"), false, false, true, false, true, false, &inSettings.mAlerts},
      {FourCC("calm"), FourCC("cbrd"), false, false, true, false, true, false, &inSettings.mAlerts},
      {FourCC("cema"), FourCC("cbrd"), false, false, true, false, true, false, nullptr},
      {FourCC("cemm"), FourCC("cbrd"), true, false, true, false, true, false, nullptr},
      {FourCC("cfmp"), FourCC("cstd"), false, false, true, false, true, false, nullptr},
      {FourCC("cfma"), FourCC("cstd"), false, false, true, false, true, false, nullptr},
      {FourCC("cmul"), FourCC("comn"), false, true, true, true, true, false, &inSettings.mMultiRoute},
      {FourCC("cvm "), FourCC("cstd"), false, false, true, true, false, false, &inSettings.mVoiceMessages},
      {FourCC("cvmg"), FourCC("cstd"), false, false, true, true, true, false, &inSettings.mVoiceMessages},
      {FourCC("cvcl"), FourCC("cstd"), false, true, true, false, true, false, &inSettings.mCalls},
      {FourCC("ctty"), FourCC("cstd"), false, true, true, true, true, false, &inSettings.mCalls},
      {FourCC("crec"), FourCC("cstd"), false, true, false, true, true, false, &inSettings.mRecord},
      {FourCC("cpar"), FourCC("cstd"), false, true, true, true, false, false, &inSettings.mPlayAndRecord},
      {FourCC("cbkg"), FourCC("cstd"), false, true, true, true, false, true, &inSettings.mPlayAndRecord},
      {FourCC("cspr"), FourCC("cstd"), false, false, true, true, false, true, &inSettings.mSpeechRecognition},
      {FourCC("cbrv"), FourCC("cstd"), false, true, false, true, false, true, nullptr},
      {FourCC("clqd"), FourCC("cstd"), false, true, true, true, false, true, nullptr},
      {FourCC("ciso"), FourCC("cstd"), false, false, true, true, false, true, &inSettings.mIsolated},
      {FourCC("cmus"), FourCC("cstd"), false, false, true, true, false, true, nullptr},
      {FourCC("clrx"), FourCC("cstd"), false, false, true, true, false, true, nullptr},
  };
  // Every category plays from the list its rows built, except three: the emergency alerts share
  // one list, and two categories play through one default route each.
  const PrioritizedRouteList music = AddDefaultAbstractRoutePapw();
  const PrioritizedRouteList lorimax = AddDefaultAbstractRoutePlma();
  for (const Q23CategoryRow& row : rows) {
    const uint32_t category = row.mCategory;
    const PrioritizedRouteList* routes = RouteListOf(ioBuild, category);
    if (category == FourCC("cemm")) routes = RouteListOf(ioBuild, FourCC("cema"));
    if (category == FourCC("cmus")) routes = &music;
    if (category == FourCC("clrx")) routes = &lorimax;
    // The routing engine requires routes of every category it finds; one without any is left
    // out, so that a request for it fails as for an unknown category.
    if (routes == nullptr || routes->empty()) {
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "Category '%s' has no routes; it is left out of the routing database.",
                   FourCCToString(category).c_str());
      continue;
    }
    const uint32_t type = row.mType;
    if (row.mSettings != nullptr) {
      ioBuild.mDatabase.InsertCategory(
          category, CategoryInfo(*routes, *row.mSettings, type, row.mObeysRingerSwitch, row.mInput, row.mOutput,
                                 row.mPolicyMuteAllowed, row.mAlwaysVoiceProcessing, row.mHidden));
    } else {
      ioBuild.mDatabase.InsertCategory(category,
                                       CategoryInfo(*routes, type, row.mObeysRingerSwitch, row.mInput, row.mOutput,
                                                    row.mPolicyMuteAllowed, row.mAlwaysVoiceProcessing, row.mHidden));
    }
  }
}

// The tables the mode volume settings refer to for the life of the process.
const PortTypeToUInt32Map& DefaultModeVolumeDescriptions() {
  static const auto* table = new PortTypeToUInt32Map{
      {FourCC("phpw"), 4}, {FourCC("phpb"), 0}, {FourCC("prec"), 6}, {FourCC("phac"), 6}};
  return *table;
}

const PortTypeToUInt32Map& VoiceChatVolumeDescriptions() {
  static const auto* table = new PortTypeToUInt32Map{
      {FourCC("phpw"), 0}, {FourCC("phpb"), 0}, {FourCC("prec"), 6}, {FourCC("phac"), 6}};
  return *table;
}

const PortTypeToDecibelsMap& DefaultVolumes() {
  static const auto* table = new PortTypeToDecibelsMap{{FourCC("pmwi"), 23.0f}};
  return *table;
}

// A missing option throws before the table exists, so the next build reads it again.
const PortTypeToDecibelsMap& MinimumVolumes(const Option<float>& inMicrophoneMinimumDB) {
  static const auto* table =
      new PortTypeToDecibelsMap{{FourCC("pmbi"), inMicrophoneMinimumDB.Value()}, {FourCC("pmwi"), -6.0f}};
  return *table;
}

const PortTypeToDecibelsMap& MaximumVolumes(const Option<float>& inMicrophoneMaximumDB) {
  static const auto* table =
      new PortTypeToDecibelsMap{{FourCC("pmbi"), inMicrophoneMaximumDB.Value()}, {FourCC("pmwi"), 32.0f}};
  return *table;
}

const CodecWindFilterMap& CodecWindFilter() {
  static const auto* table = new CodecWindFilterMap{{FourCC("pmbi"), 1}, {FourCC("pmwi"), 1}};
  return *table;
}

}  // namespace

Q23CategoryModeSettings MakeQ23CategoryModeSettings(const std::set<uint32_t>& inInputModes) {
  Q23CategoryModeSettings settings;
  CategoryModeSettings::InsertDefaultModeBoolC(settings.mPlayback, true);

  CategoryModeSettings::InsertDefaultModeValue(settings.mAlerts,
                                               {FourCC("plou"), FourCC("phpb"), FourCC("puso"), FourCC("phpB")});
  CategoryModeSettings::InsertDefaultModeBoolC(settings.mAlerts, true);

  CategoryModeSettings::InsertDefaultModeValue(settings.mMultiRoute, {FourCC("plou"), FourCC("puso")});
  CategoryModeSettings::Assign(settings.mMultiRoute,
                               {{FourCC("plou"), {FourCC("phpw")}}, {FourCC("phpw"), {FourCC("plou")}}});

  CategoryModeSettings& voiceMessages = settings.mVoiceMessages.first[kRoutingDefaultMode];
  OX_PRECONDITION(kLogArea_RoutingUtilities, !voiceMessages.mSupportedPortTypes.HasValue());
  voiceMessages.mDisallowBluetooth.SetValue(true);

  CategoryModeSettings::InsertBoolA(settings.mCalls, kRoutingDefaultMode, false);

  MakeRecordSettings(settings.mRecord, inInputModes);
  settings.mPlayAndRecord = settings.mRecord;
  MakePlayAndRecordSettings(settings.mPlayAndRecord, inInputModes);

  settings.mSpeechRecognition = settings.mPlayAndRecord;
  CategoryModeSettings::InsertDefaultModeBoolC(settings.mSpeechRecognition, true);
  settings.mSpeechRecognition.first[FourCC("vrcg")].mFlagF.SetValue(true);

  CategoryModeSettings::InsertDefaultModeBoolC(settings.mIsolated, false);
  return settings;
}

void InsertQ23ModeVolumeSettings(const Option<float>& inMicrophoneMinimumDB, const Option<float>& inMicrophoneMaximumDB,
                                 RoutingDatabase& ioDatabase) {
  const PortTypeToUInt32Map& defaultDescriptions = DefaultModeVolumeDescriptions();
  const PortTypeToUInt32Map& voiceChatDescriptions = VoiceChatVolumeDescriptions();
  const PortTypeToDecibelsMap& defaults = DefaultVolumes();
  const PortTypeToDecibelsMap& minimums = MinimumVolumes(inMicrophoneMinimumDB);
  const PortTypeToDecibelsMap& maximums = MaximumVolumes(inMicrophoneMaximumDB);
  const CodecWindFilterMap& windFilter = CodecWindFilter();

  ModeVolumeSettingsMap& settings = ioDatabase.mVolumeSettings.mModeVolumeSettings;
  ModeVolumeSettings::InsertExtendedVolumeDescriptions(settings, kRoutingDefaultMode, &defaultDescriptions);
  for (uint32_t mode : VoiceProcessingChatModes()) {
    ModeVolumeSettings::InsertExtendedVolumeDescriptions(settings, mode, &voiceChatDescriptions);
  }
  ModeVolumeSettings::InsertDefaultModeDefaultVolumes(settings, &defaults);
  ModeVolumeSettings::InsertDefaultModeMinimumVolumes(settings, &minimums);
  ModeVolumeSettings::InsertDefaultModeMaximumVolumes(settings, &maximums);
  ioDatabase.InsertDefaultSystemSoundVolumeCaps();

  if (!DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) return;
  std::vector<uint32_t> recordingModes = {FourCC("msmt"), FourCC("raw ")};
  recordingModes.insert(recordingModes.end(), VoiceProcessingChatModes().begin(), VoiceProcessingChatModes().end());
  for (uint32_t mode : {FourCC("imvr"), FourCC("imlp"), FourCC("vmsg")}) recordingModes.push_back(mode);
  for (uint32_t mode : recordingModes) ModeVolumeSettings::InsertCodecWindFilter(settings, mode, &windFilter);
}

void BuildQ23CategoryEntries(Q23Build& ioBuild) {
  ioBuild.mDatabase = RoutingDatabase();
  {
    const Q23CategoryModeSettings settings = MakeQ23CategoryModeSettings(ioBuild.mOptions.mModes);
    InsertCategoryEntries(ioBuild, settings);
  }
  InsertQ23ModeVolumeSettings(ioBuild.mOptions.mMicInputVolumeMinimumDB, ioBuild.mOptions.mMicInputVolumeMaximumDB,
                              ioBuild.mDatabase);
  ioBuild.mDatabase.mVoiceProcessingModes = GetVoiceProcessingModes();
  ioBuild.mDatabase.mPortTypes = {FourCC("pspk")};
  RoutingDatabase::Dump(ioBuild.mDatabase.mCategories);
}

}  // namespace ox
