// The last phase of the Q23 family builder: the per-category mode settings, the category entries
// of the routing database, its per-mode volume tables and its product-wide sets. Runs once, on the
// builder's thread, inside the routing database's one-time build; never on an IO thread.
#pragma once

#include <cstdint>
#include <set>

#include "routing/model/RoutingDatabase.h"

namespace ox {

// The mode settings the category entries copy, named after the categories that use them.
struct Q23CategoryModeSettings {
  CategoryModeSettingsPair mPlayback;           // 'csav'
  CategoryModeSettingsPair mAlerts;             // 'crng', 'crnp', 'calm'
  CategoryModeSettingsPair mMultiRoute;         // 'cmul'
  CategoryModeSettingsPair mVoiceMessages;      // 'cvm ', 'cvmg'
  CategoryModeSettingsPair mCalls;              // 'cvcl', 'ctty'
  CategoryModeSettingsPair mRecord;             // 'crec'
  CategoryModeSettingsPair mPlayAndRecord;      // 'cpar', 'cbkg'
  CategoryModeSettingsPair mSpeechRecognition;  // 'cspr'
  CategoryModeSettingsPair mIsolated;           // 'ciso'
};

// inInputModes is the options' input mode set: the play-and-record and speech-recognition
// settings carry flag D for each of its modes, the record settings only an empty record.
Q23CategoryModeSettings MakeQ23CategoryModeSettings(const std::set<uint32_t>& inInputModes);

// The per-mode volume tables, the system-sound caps and the recording modes' codec wind filter
// (where the product allows it). The built-in microphone's range comes from the two options,
// which must be present.
void InsertQ23ModeVolumeSettings(const Option<float>& inMicrophoneMinimumDB, const Option<float>& inMicrophoneMaximumDB,
                                 RoutingDatabase& ioDatabase);

}  // namespace ox
