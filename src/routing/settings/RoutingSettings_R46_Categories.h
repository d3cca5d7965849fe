// The last stretch of the R46 family builder's route work: the lists of 'cbrv', 'clqd' and 'ciso',
// the default lists, the per-category mode settings and the category entries of the routing
// database. Builder thread only, inside the routing database's one-time build; never on an IO
// thread.
#pragma once

#include <exception>

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettings_R46.h"

namespace ox {

// The mode settings the category entries copy, named after the categories that use them.
struct R46CategoryModeSettings {
  CategoryModeSettingsPair mStandardAV;         // 'csav'
  CategoryModeSettingsPair mAlerts;             // 'crng', 'crnp', 'calm'
  CategoryModeSettingsPair mRecord;             // 'crec'
  CategoryModeSettingsPair mPlayAndRecord;      // 'cpar'
  CategoryModeSettingsPair mSpeechRecognition;  // 'cspr'
  CategoryModeSettingsPair mIsolated;           // 'ciso'
  CategoryModeSettingsPair mMultiRoute;         // 'cmul'
};
R46CategoryModeSettings MakeR46CategoryModeSettings();

// The maps the last lists' rows point at; the connection-property stage keeps them for the
// process.
struct R46LastRowMaps {
  const ConnectionPropertiesMap& mVariableEQInput;        // 'phki', with the variable-EQ volume only
  const ConnectionPropertiesMap& mIsolatedOutput;         // 'psao': the eighth shared default map
  const ConnectionPropertiesMap& mIsolatedBluetoothA2DP;  // 'phpB'
  const ConnectionPropertiesMap& mNembraSpeaker;          // 'pspk'
};

// Fills the lists of 'cbrv', 'clqd' and 'ciso'; no row takes alternate devices.
// inVariableEQVolume picks the 'phki' row's map.
void AppendR46LastRouteLists(FamilyBuild& ioBuild, const R46LastRowMaps& inMaps, bool inVariableEQVolume);

// Inserts the categories into the database, each with a copy of its list from the build's route
// lists and the mode settings it takes; 'cbrv' only when the options enable it.
void InsertR46CategoryEntries(R46Build& ioBuild, const R46CategoryModeSettings& inSettings);

// Empties the database when the stage holding it unwinds by an exception, so that no partly
// filled database is left behind.
class R46DatabaseDiscardedOnThrow {
 public:
  explicit R46DatabaseDiscardedOnThrow(RoutingDatabase& ioDatabase)
      : mDatabase(ioDatabase), mExceptions(std::uncaught_exceptions()) {}
  ~R46DatabaseDiscardedOnThrow() {
    if (std::uncaught_exceptions() > mExceptions) mDatabase = RoutingDatabase();
  }
  R46DatabaseDiscardedOnThrow(const R46DatabaseDiscardedOnThrow&) = delete;
  R46DatabaseDiscardedOnThrow& operator=(const R46DatabaseDiscardedOnThrow&) = delete;

 private:
  RoutingDatabase& mDatabase;
  int mExceptions;
};

}  // namespace ox
