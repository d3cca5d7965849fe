/*
 * Builds the category part of the Q23 routing database: mode settings for each kind of use are
 * prepared first, then handed to a table of category entries, after which the per-mode volume
 * tables go in and the database is finished. The mode settings are values derived from one
 * another, record first, then play-and-record, then speech recognition, and they live only until
 * the entries are inserted. The volume tables are static instead, because the settings that
 * receive them hold on to pointers.
 */
#include "routing/settings/RoutingSettings_Q23_Categories.h"

#include "corvail/FourCC.h"
#include "routing/settings/FamilyDatabaseEntries.h"
#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

namespace {

using corvail::FourCC;

// Indexing by mode is done for its side effect: a missing mode gets an empty record, while an
// existing one keeps what it has.
void MakeRecordSettings(CategoryModeSettingsPair& ioRecord, const std::set<uint32_t>& inInputModes) {
  InsertRecordFlags(ioRecord, {FourCC("vrcg"), FourCC("vrom"), FourCC("vmsg")},
                    {FourCC("vrcg"), FourCC("vrom"), FourCC("vmsg"), FourCC("spre")});
  // Every input mode has a record; only the play-and-record copies mark it with flag D.
  for (uint32_t mode : inInputModes) ioRecord.first[mode];
}

// Expects ioPlayAndRecord to hold a copy of the finished record settings already; flag D and the
// permissions are laid over that copy.
void MakePlayAndRecordSettings(CategoryModeSettingsPair& ioPlayAndRecord, const std::set<uint32_t>& inInputModes) {
  for (uint32_t mode : inInputModes) ioPlayAndRecord.first[mode].mFlagD.SetValue(true);
  InsertPlayAndRecordPermissions(ioPlayAndRecord);
}

// The rows carry pointers into inSettings, which the caller destroys soon after this returns, so
// the entries must copy the settings. A row with nullptr brings no mode settings of its own.
void InsertCategoryEntries(Q23Build& ioBuild, const Q23CategoryModeSettings& inSettings) {
  // The emergency alerts share one list; two categories play through one default route each.
  ioBuild.mRouteLists[FourCC("cmus")] = AddDefaultAbstractRoutePapw();
  ioBuild.mRouteLists[FourCC("clrx")] = AddDefaultAbstractRoutePlma();
  // These two codes fill the second column of the table below; only 'cmul' uses another one.
  const uint32_t cstd = FourCC("cstd");
  const uint32_t cbrd = FourCC("cbrd");
  // The 'cemm' row ends with 'cema', which ties it to the list of that earlier row. The 'cmus' and
  // 'clrx' rows rely on the route lists assigned above, so those assignments come first.
  InsertFamilyCategoryEntries(
      ioBuild.mRouteLists,
      {
          {FourCC("csav"), cstd, false, false, true, true, false, false, &inSettings.mPlayback},
          {FourCC("crng"), cbrd, true, false, true, false, true, false, &inSettings.mAlerts},
          {FourCC("crnp"), cbrd, false, false, true, false, true, false, &inSettings.mAlerts},
          {FourCC("calm"), cbrd, false, false, true, false, true, false, &inSettings.mAlerts},
          {FourCC("cema"), cbrd, false, false, true, false, true, false, nullptr},
          {FourCC("cemm"), cbrd, true, false, true, false, true, false, nullptr, FourCC("cema")},
          {FourCC("cfmp"), cstd, false, false, true, false, true, false, nullptr},
          {FourCC("cfma"), cstd, false, false, true, false, true, false, nullptr},
          {FourCC("cmul"), FourCC("comn"), false, true, true, true, true, false, &inSettings.mMultiRoute},
          {FourCC("cvm "), cstd, false, false, true, true, false, false, &inSettings.mVoiceMessages},
          {FourCC("cvmg"), cstd, false, false, true, true, true, false, &inSettings.mVoiceMessages},
          {FourCC("cvcl"), cstd, false, true, true, false, true, false, &inSettings.mCalls},
          {FourCC("ctty"), cstd, false, true, true, true, true, false, &inSettings.mCalls},
          {FourCC("crec"), cstd, false, true, false, true, true, false, &inSettings.mRecord},
          {FourCC("cpar"), cstd, false, true, true, true, false, false, &inSettings.mPlayAndRecord},
          {FourCC("cbkg"), cstd, false, true, true, true, false, true, &inSettings.mPlayAndRecord},
          {FourCC("cspr"), cstd, false, false, true, true, false, true, &inSettings.mSpeechRecognition},
          {FourCC("cbrv"), cstd, false, true, false, true, false, true, nullptr},
          {FourCC("clqd"), cstd, false, true, true, true, false, true, nullptr},
          {FourCC("ciso"), cstd, false, false, true, true, false, true, &inSettings.mIsolated},
          {FourCC("cmus"), cstd, false, false, true, true, false, true, nullptr},
          {FourCC("clrx"), cstd, false, false, true, true, false, true, nullptr},
      },
      ioBuild.mDatabase);
}

// The tables the mode volume settings refer to for the life of the process.
const PortTypeToUInt32Map& DefaultModeVolumeDescriptions() {
  // Allocated on the first call and never deleted, so pointers to the table hold even while static
  // objects are destroyed at exit.
  static const auto* table = new PortTypeToUInt32Map{
      {FourCC("phpw"), 4}, {FourCC("phpb"), 0}, {FourCC("prec"), 6}, {FourCC("phac"), 6}};
  return *table;
}

const PortTypeToUInt32Map& VoiceChatVolumeDescriptions() {
  // Differs from the default table in one value: 'phpw' maps to 0 here and to 4 there.
  static const auto* table = new PortTypeToUInt32Map{
      {FourCC("phpw"), 0}, {FourCC("phpb"), 0}, {FourCC("prec"), 6}, {FourCC("phac"), 6}};
  return *table;
}

const PortTypeToDecibelsMap& DefaultVolumes() {
  static const auto* table = new PortTypeToDecibelsMap{{FourCC("pmwi"), 23.0f}};
  return *table;
}

}  // namespace

// The order matters from mRecord onwards, since each later step starts from the result of the one
// before. For an input mode M, mRecord gets a record for M, mPlayAndRecord copies it and sets flag
// D, and mSpeechRecognition is made from that flagged copy.
Q23CategoryModeSettings MakeQ23CategoryModeSettings(const std::set<uint32_t>& inInputModes) {
  Q23CategoryModeSettings settings;
  CategoryModeSettings::InsertDefaultModeBoolC(settings.mPlayback, true);

  InsertAlertSettings(settings.mAlerts, {FourCC("plou"), FourCC("phpb"), FourCC("puso"), FourCC("phpB")});
  InsertMultiRouteSettings(settings.mMultiRoute, {FourCC("plou"), FourCC("puso")});

  CategoryModeSettings& voiceMessages = settings.mVoiceMessages.first[kRoutingDefaultMode];
  // Indexing above creates the default-mode record if there is none; the check insists that no
  // port types have been set on it before Bluetooth is disallowed.
  OX_PRECONDITION(kLogArea_RoutingUtilities, !voiceMessages.mSupportedPortTypes.HasValue());
  voiceMessages.mDisallowBluetooth.SetValue(true);

  CategoryModeSettings::InsertBoolA(settings.mCalls, kRoutingDefaultMode, false);

  MakeRecordSettings(settings.mRecord, inInputModes);
  // A copy by value, so the flags and permissions added next do not reach mRecord.
  settings.mPlayAndRecord = settings.mRecord;
  MakePlayAndRecordSettings(settings.mPlayAndRecord, inInputModes);
  settings.mSpeechRecognition = MakeSpeechRecognitionSettings(settings.mPlayAndRecord);

  CategoryModeSettings::InsertDefaultModeBoolC(settings.mIsolated, false);
  return settings;
}

void InsertQ23ModeVolumeSettings(const Option<float>& inMicrophoneMinimumDB, const Option<float>& inMicrophoneMaximumDB,
                                 RoutingDatabase& ioDatabase) {
  // Only this struct of pointers is local; the tables it points to are owned elsewhere and outlast
  // the call.
  const FamilyVolumeTables tables = {&DefaultModeVolumeDescriptions(),
                                     &VoiceChatVolumeDescriptions(),
                                     &DefaultVolumes(),
                                     &MicrophoneMinimumVolumes(inMicrophoneMinimumDB),
                                     &MicrophoneMaximumVolumes(inMicrophoneMaximumDB),
                                     &MicrophoneCodecWindFilter()};
  InsertFamilyModeVolumeSettings(tables, ioDatabase);
}

// Starts from a fresh database, so entries from an earlier run are dropped, while the options and
// the route lists in ioBuild are kept.
void BuildQ23CategoryEntries(Q23Build& ioBuild) {
  ioBuild.mDatabase = RoutingDatabase();
  {
    // The inner block frees the mode settings as soon as the entries have been inserted.
    const Q23CategoryModeSettings settings = MakeQ23CategoryModeSettings(ioBuild.mOptions.mModes);
    InsertCategoryEntries(ioBuild, settings);
  }
  InsertQ23ModeVolumeSettings(ioBuild.mOptions.mMicInputVolumeMinimumDB, ioBuild.mOptions.mMicInputVolumeMaximumDB,
                              ioBuild.mDatabase);
  // Comes last, once the entries and the volume settings are both in the database.
  FinishFamilyDatabase(ioBuild.mDatabase);
}

}  // namespace ox
