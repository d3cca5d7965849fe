// The categories of the R47 and Q125 builders: their per-mode settings, then every category with
// its route list in a fresh routing database. Runs once inside the builder's run, on its thread.
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/FamilyDatabaseEntries.h"
#include "routing/settings/RoutingSettings_R47.h"

namespace ox {

namespace {

using corvail::FourCC;

// Settings made for one build: the database copies them into its categories.
struct R47CategoryModeSettings {
  CategoryModeSettingsPair mStandard;
  CategoryModeSettingsPair mBroadcast;
  CategoryModeSettingsPair mMultiRoute;
  CategoryModeSettingsPair mRecord;  // R47 only
  CategoryModeSettingsPair mPlayAndRecord;
  CategoryModeSettingsPair mSpeechRecognition;  // R47 only: Q125's speech takes play and record's
  CategoryModeSettingsPair mIsolated;
};

void MakeR47CategoryModeSettings(bool inQ125, R47CategoryModeSettings& outSettings) {
  CategoryModeSettings::InsertDefaultModeBoolC(outSettings.mStandard, true);
  InsertAlertSettings(outSettings.mBroadcast, {FourCC("plou"), FourCC("phpb"), FourCC("puso"), FourCC("phpB")});
  InsertMultiRouteSettings(outSettings.mMultiRoute, {FourCC("plou"), FourCC("puso")});
  if (!inQ125) {
    const uint32_t vrcg = FourCC("vrcg");
    const uint32_t vrom = FourCC("vrom");
    const uint32_t vhst = FourCC("vhst");
    const uint32_t vmsg = FourCC("vmsg");
    InsertRecordFlags(outSettings.mRecord,
                      std::vector<uint32_t>{FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"), vrcg, vrom,
                                            vhst, vmsg},
                      std::vector<uint32_t>{vrcg, vrom, vhst, vmsg, FourCC("spre")});
    // Play and record starts from the record settings as they are now; later fields stay its own.
    outSettings.mPlayAndRecord = outSettings.mRecord;
  }
  InsertPlayAndRecordPermissions(outSettings.mPlayAndRecord, inQ125);
  if (!inQ125) {
    outSettings.mSpeechRecognition = outSettings.mPlayAndRecord;
    CategoryModeSettings::InsertDefaultModeBoolC(outSettings.mSpeechRecognition, true);
  }
  CategoryModeSettings::InsertDefaultModeBoolC(outSettings.mIsolated, false);
}

}  // namespace

void BuildR47CategoryEntries(R47Build& ioBuild) {
  R47CategoryModeSettings settings;
  MakeR47CategoryModeSettings(ioBuild.mQ125, settings);
  const bool q125 = ioBuild.mQ125;
  const FamilyCategorySettings categorySettings = {
      &settings.mStandard,      &settings.mBroadcast,
      &settings.mMultiRoute,    q125 ? nullptr : &settings.mRecord,
      &settings.mPlayAndRecord, q125 ? &settings.mPlayAndRecord : &settings.mSpeechRecognition,
      &settings.mIsolated};
  ioBuild.mDatabase = RoutingDatabase();
  InsertFamilyCategoryEntries(ioBuild.mRouteLists, MakeFamilyCategoryEntries(categorySettings), ioBuild.mDatabase);
}

}  // namespace ox
