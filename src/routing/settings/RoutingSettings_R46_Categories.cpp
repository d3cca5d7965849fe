/*
 * Completes the last R46 route lists and turns the collected lists into the category entries of
 * the database. The stage first appends the rows whose maps come from the connection-property
 * stage, then sets two default lists, and only then empties the database and inserts the entries.
 * The mode settings are built as a local value and handed over by pointer, so they must live until
 * the insertion is done.
 */
#include "routing/settings/RoutingSettings_R46_Categories.h"

#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/FamilyDatabaseEntries.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"

namespace ox {

namespace {

using corvail::FourCC;

// One end of every connection made below: second after an input such as 'phki', first before an
// output such as 'psao'.
const uint32_t kAP = FourCC("pap ");

R46LastRowMaps LastRowMaps(const R46Build& inBuild) {
  const R46ConnectionMaps* maps = inBuild.mMaps;
  // The eighth shared map is the last pointer the map filler sets, so a null here also catches
  // maps whose filling stopped early.
  if (maps == nullptr || maps->mSharedConnectionProperties7Ref == nullptr) {
    throw std::logic_error("R46 last route rows refer to connection-property maps that are not built");
  }
  // The result holds references, which stay valid because the connection maps are never freed.
  return {maps->mVariableEQInputConnectionProperties, *maps->mSharedConnectionProperties7Ref,
          maps->mBluetoothA2DPIsolatedConnectionProperties, maps->mNembraSpeakerConnectionProperties};
}

}  // namespace

void InsertR46CategoryEntries(R46Build& ioBuild, const R46CategoryModeSettings& inSettings) {
  FamilyCategorySettings settings{};
  settings.mStandard = &inSettings.mStandardAV;
  settings.mBroadcast = &inSettings.mAlerts;
  settings.mMultiRoute = &inSettings.mMultiRoute;
  settings.mRecord = &inSettings.mRecord;
  settings.mPlayAndRecord = &inSettings.mPlayAndRecord;
  settings.mSpeechRecognition = &inSettings.mSpeechRecognition;
  settings.mIsolated = &inSettings.mIsolated;
  std::vector<FamilyCategoryEntry> entries = MakeFamilyCategoryEntries(settings);
  const uint32_t cstd = FourCC("cstd");
  // 'cbrv' only on the products that enable it.
  if (ioBuild.mOptions.mEnableExtraRouteConfiguration.Value()) {
    // Differs from the 'clqd' entry only in the third flag. The 'cbrv' route list is filled either
    // way; the option decides just whether it gets an entry.
    entries.push_back({FourCC("cbrv"), cstd, false, true, false, true, false, true, nullptr});
  }
  entries.push_back({FourCC("clqd"), cstd, false, true, true, true, false, true, nullptr});
  InsertFamilyCategoryEntries(ioBuild.mRouteLists, entries, ioBuild.mDatabase);
}

R46CategoryModeSettings MakeR46CategoryModeSettings() {
  R46CategoryModeSettings settings;
  CategoryModeSettings::InsertDefaultModeBoolC(settings.mStandardAV, true);
  InsertAlertSettings(settings.mAlerts,
                      {FourCC("plou"), FourCC("phpb"), FourCC("puso"), FourCC("phpB"), FourCC("ptbo")});
  const uint32_t vrcg = FourCC("vrcg");
  const uint32_t vrom = FourCC("vrom");
  const uint32_t vhst = FourCC("vhst");
  const uint32_t vrnb = FourCC("vrnb");
  const uint32_t vmsg = FourCC("vmsg");
  InsertRecordFlags(settings.mRecord, {vrcg, vrom, vhst, vrnb, vmsg}, {vrcg, vrom, vhst, vrnb, vmsg, FourCC("spre")});
  // Each copy takes its source as it is at that moment: later fields of a copy stay its own.
  settings.mPlayAndRecord = settings.mRecord;
  // Placed after the copy and before the speech-recognition settings: the record settings stay
  // without these permissions, while the speech-recognition builder receives a source that has
  // them.
  InsertPlayAndRecordPermissions(settings.mPlayAndRecord);
  settings.mSpeechRecognition = MakeSpeechRecognitionSettings(settings.mPlayAndRecord);
  CategoryModeSettings::InsertDefaultModeBoolC(settings.mIsolated, false);
  InsertMultiRouteSettings(settings.mMultiRoute, {FourCC("plou"), FourCC("puso"), FourCC("ptbo")});
  return settings;
}

void AppendR46LastRouteLists(FamilyBuild& ioBuild, const R46LastRowMaps& inMaps, bool inVariableEQVolume) {
  const ConnectionPropertiesMap& empty = kEmptyConnectionPropertiesMap();
  FamilyRouteRow row(ioBuild);

  row.BeginCategory(FourCC("cbrv"), false);
  row.Connect(FourCC("phki"), kAP, inVariableEQVolume ? inMaps.mVariableEQInput : empty).Append();
  row.Connect(FourCC("pnli"), kAP, empty).Append();

  row.BeginCategory(FourCC("clqd"), false);
  // Two connections before one Append make a single row with both an input and an output.
  row.Connect(FourCC("plqi"), kAP, empty).Connect(kAP, FourCC("plqo"), empty).Append();
  row.Connect(FourCC("pnli"), kAP, empty).Connect(kAP, FourCC("pnul"), empty).Append();

  row.BeginCategory(FourCC("ciso"), false);
  row.Connect(kAP, FourCC("psao"), inMaps.mIsolatedOutput).Append();
  row.Connect(kAP, FourCC("phpB"), inMaps.mIsolatedBluetoothA2DP).Append();
  row.Connect(kAP, FourCC("phpw"), empty).Append();
  row.Connect(kAP, FourCC("pspk"), inMaps.mNembraSpeaker).Append();
}

void BuildR46CategoryEntries(R46Build& ioBuild) {
  // The maps are checked before the call, so a throw for unbuilt maps leaves the route lists
  // untouched.
  AppendR46LastRouteLists(ioBuild, LastRowMaps(ioBuild), ioBuild.mUseVariableEQVolume);
  ioBuild.mRouteLists[FourCC("cmus")] = AddDefaultAbstractRoutePapw();
  ioBuild.mRouteLists[FourCC("clrx")] = AddDefaultAbstractRoutePlma();
  const R46CategoryModeSettings settings = MakeR46CategoryModeSettings();
  // Drops whatever the database held, so a stage that writes entries of its own must run after
  // this one.
  ioBuild.mDatabase = RoutingDatabase();
  // Made after the reset and before the insertion; on a normal return its destructor does nothing.
  const R46DatabaseDiscardedOnThrow discard(ioBuild.mDatabase);
  InsertR46CategoryEntries(ioBuild, settings);
}

}  // namespace ox
