// What the last stage of every family builder shares: the category entries of the routing
// database, the category settings the families give alike, the per-mode volume tables and the
// product-wide sets. Builder thread only, inside the routing database's one-time build; never on
// an IO thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/Option.h"

namespace ox {

// One category of the database: its type, its flags, the mode settings it copies (none when
// null) and the category whose route list it plays from (its own when 0).
struct FamilyCategoryEntry {
  uint32_t mCategory;
  uint32_t mType;
  bool mObeysRingerSwitch;
  bool mInput;
  bool mOutput;
  bool mPolicyMuteAllowed;
  bool mAlwaysVoiceProcessing;
  bool mHidden;
  const CategoryModeSettingsPair* mSettings;
  uint32_t mRoutesOf = 0;
};

// Inserts the entries in their order, each with a copy of its route list. The routing engine
// requires routes of every category it finds: one whose list is missing or empty is left out
// with an error line, so that a request for it fails as for an unknown category.
void InsertFamilyCategoryEntries(const std::map<uint32_t, PrioritizedRouteList>& inRouteLists,
                                 const std::vector<FamilyCategoryEntry>& inEntries, RoutingDatabase& ioDatabase);

// The chat modes with voice processing, in the order their settings are given.
const std::vector<uint32_t>& VoiceProcessingChatModes();

// Alerts: no global volume for the listed port types, and member-port fan-out.
void InsertAlertSettings(CategoryModeSettingsPair& ioSettings, const std::vector<uint32_t>& inGlobalVolumeExclusions);
// The multi route: no global volume for the listed port types; line out and wired headphones
// exclude each other.
void InsertMultiRouteSettings(CategoryModeSettingsPair& ioSettings,
                              const std::vector<uint32_t>& inGlobalVolumeExclusions);
// The record category's flags: route activation's flag A on in the default mode and off in the
// voice-processing chat modes and inFlagAOffModes; beam-former preferences honoured in the
// default mode and not in inFlagBOffModes.
void InsertRecordFlags(CategoryModeSettingsPair& ioSettings, std::initializer_list<uint32_t> inFlagAOffModes,
                       std::initializer_list<uint32_t> inFlagBOffModes);
// The same flags with every mode that turns them off given, in order.
void InsertRecordFlags(CategoryModeSettingsPair& ioSettings, const std::vector<uint32_t>& inFlagAOffModes,
                       const std::vector<uint32_t>& inFlagBOffModes);
// Play and record's port permissions: the colistening and per-mode permission port types, and
// the device restriction of the default mode and voice messages. Without camera capture the camera
// mode keeps no port types of its own.
void InsertPlayAndRecordPermissions(CategoryModeSettingsPair& ioSettings, bool inCameraCapture = true);
// Speech recognition: play and record's settings with member-port fan-out and, for voice
// recognition, the previous playback route's mode.
CategoryModeSettingsPair MakeSpeechRecognitionSettings(const CategoryModeSettingsPair& inPlayAndRecord);

// The mode settings each category of a family takes; null for none.
struct FamilyCategorySettings {
  const CategoryModeSettingsPair* mStandard;
  const CategoryModeSettingsPair* mBroadcast;
  const CategoryModeSettingsPair* mMultiRoute;
  const CategoryModeSettingsPair* mRecord;
  const CategoryModeSettingsPair* mPlayAndRecord;
  const CategoryModeSettingsPair* mSpeechRecognition;
  const CategoryModeSettingsPair* mIsolated;
};

// The sixteen categories of a family without extra categories, in their order: 'csav', the four
// alerts ('cemm' plays from 'cema'), FM, multi-route, voice memos, record, play and record, then
// the hidden 'cspr', 'ciso', 'cmus' and 'clrx'.
std::vector<FamilyCategoryEntry> MakeFamilyCategoryEntries(const FamilyCategorySettings& inSettings);

// The headphones' extended volume types: 4 for wired headphones in the default mode, 0 in the
// voice-processing modes; 0 for hands-free in both.
const PortTypeToUInt32Map& DefaultModeHeadphoneVolumeTypes();
const PortTypeToUInt32Map& VoiceProcessingHeadphoneVolumeTypes();

// The tables the per-mode volume settings refer to for the life of the process.
struct FamilyVolumeTables {
  const PortTypeToUInt32Map* mDefaultModeDescriptions;
  const PortTypeToUInt32Map* mVoiceProcessingDescriptions;  // the voice-processing chat modes'
  const PortTypeToDecibelsMap* mDefaultVolumes;
  const PortTypeToDecibelsMap* mMinimumVolumes;
  const PortTypeToDecibelsMap* mMaximumVolumes;
  const CodecWindFilterMap* mCodecWindFilter;
};

// The microphones' ranges and wind filter, made once per process; the built-in microphone's range
// comes from the two options, which must be present (a missing one throws before the table
// exists, so the next build reads it again).
const PortTypeToDecibelsMap& MicrophoneMinimumVolumes(const Option<float>& inBuiltInMicrophoneMinimumDB);
const PortTypeToDecibelsMap& MicrophoneMaximumVolumes(const Option<float>& inBuiltInMicrophoneMaximumDB);
const CodecWindFilterMap& MicrophoneCodecWindFilter();

// The per-mode volume tables, the system-sound caps and the recording modes' codec wind filter
// (where the product allows it).
void InsertFamilyModeVolumeSettings(const FamilyVolumeTables& inTables, RoutingDatabase& ioDatabase);
// The same with the family's own modes: those that take the voice-processing descriptions and
// those that use the codec wind filter (each logs and keeps no table where the product forbids it).
void InsertFamilyModeVolumeSettings(const FamilyVolumeTables& inTables, const std::vector<uint32_t>& inVoiceProcessingModes,
                                    const std::vector<uint32_t>& inWindFilterModes, RoutingDatabase& ioDatabase);

// The product-wide sets (the voice-processing modes, the speaker kept off while the screen is
// dark), then the dump of the categories.
void FinishFamilyDatabase(RoutingDatabase& ioDatabase);

}  // namespace ox
