// What the phases of the R47 and Q125 family builders share. The two builders are twins: they run
// the same phases in the same order, and a flag of the working state tells a phase which family it
// builds. A builder runs once per process, inside the routing database's one-time build, on the
// thread that initialises the database; every phase runs there, takes no locks and never runs on
// an IO thread.
#pragma once

#include <memory>
#include <string>

#include "routing/model/RoutingDatabase.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/Option.h"

namespace ox {

class TuningPListMgr;

// The records each phase leaves for the later ones; each phase's own header defines its record
// and a getter of the process's record of each family (never freed: routes point into it). A
// phase that finds its pointer null sets it to that record, so a test can hand in its own.
struct R47PlaybackRecords;    // RoutingSettings_R47_PlaybackChains.h: output chains, volume descriptions
struct R47MicrophoneRecords;  // RoutingSettings_R47_MicrophoneChains.h: input chains
struct R47SubPortRecords;     // RoutingSettings_R47_SubPorts.h: sub-port configurations and groups
struct R47PortRecords;        // RoutingSettings_R47_PortConfigurations.h: port configurations

// The working state of one build; it ends with the builder.
struct R47Build : FamilyBuild {
  R47Build(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase, bool inQ125);
  ~R47Build();

  const bool mQ125;  // the Q125 builder's run; else R47's

  // The frame's values. Option names in brackets.
  bool mDuckingForSpeaker = false;     // R47 only: IsNembraDuckingForSpeakerEnabled
  std::string mHardwareModelName;      // GetHardwareModelName
  std::string mModelCode;              // [mTuningModelCode], which must be present
  std::unique_ptr<TuningPListMgr> mTunings;  // over the tuning root
  bool mOutputProcessing = true;       // "DisableOutputProcessing" unset
  bool mInputProcessing = true;        // "DisableInputProcessing" unset
  // The speaker maxima after the run-time override; 0 dB without output processing. R47 takes the
  // options' values as they are (they may be empty), Q125 requires them.
  Option<float> mMaxSpeakerVolumeDecibels;     // [mSpeakerMaximumVolumeDB]
  Option<float> mMaxSpeakerVolumeDecibelsAlt;  // [mSpeakerVPMaximumVolumeDB]
  float mMaxWiredHeadphonesVoiceChatVolumeDecibels = -2.0f;
  float mMinWiredHeadphonesVoiceChatVolumeDecibels = -58.0f;
  bool mExtraSpeakerChainEntries = false;  // R47: [mSecondTabletFamilySwitch], which must be present

  // The one reusable route row of the route phases; made when the alternate device types are chosen.
  std::unique_ptr<FamilyRouteRow> mRow;

  R47PlaybackRecords* mPlayback = nullptr;
  R47MicrophoneRecords* mMicrophones = nullptr;
  R47SubPortRecords* mSubPorts = nullptr;
  R47PortRecords* mPorts = nullptr;
};

// The frame (RoutingSettings_R47.cpp). The entry: the records made empty, then the inputs.
void BeginR47Build(R47Build& ioBuild);
// R47: the options' extra speaker chain entries switch, which must be present; Q125 reads nothing.
void ReadR47ExtraSpeakerChainEntries(R47Build& ioBuild);
// The product's alternate virtual device types (R47 with its device options, Q125 without), the
// alternate type list A and the route row.
void SelectR47AlternateDeviceTypes(R47Build& ioBuild);
// The product-wide sets, then the dump.
void FinishR47Build(R47Build& ioBuild);
// Every phase in its order; both builders run it.
void RunR47Build(R47Build& ioBuild);

// The phases, in the order the builders run them; each lives in its own source file.
void BuildR47PlaybackChains(R47Build& ioBuild);         // RoutingSettings_R47_PlaybackChains.cpp
void BuildR47MicrophoneChains(R47Build& ioBuild);       // RoutingSettings_R47_MicrophoneChains.cpp
void BuildR47SubPortGroups(R47Build& ioBuild);          // RoutingSettings_R47_SubPortGroups.cpp
void BuildR47SubPortConfigurations(R47Build& ioBuild);  // RoutingSettings_R47_SubPorts.cpp
void BuildR47PortConfigurations(R47Build& ioBuild);     // RoutingSettings_R47_PortConfigurations.cpp
void BuildR47StandardRoutes(R47Build& ioBuild);         // RoutingSettings_R47_StandardRoutes.cpp
void BuildR47PlayAndRecordWired(R47Build& ioBuild);      // RoutingSettings_R47_PlayAndRecordWired.cpp
void BuildR47PlayAndRecordBluetooth(R47Build& ioBuild);  // RoutingSettings_R47_PlayAndRecordBluetooth.cpp
void BuildR47PlayAndRecordExternal(R47Build& ioBuild);   // RoutingSettings_R47_PlayAndRecordExternal.cpp
void BuildR47SpeechRoutes(R47Build& ioBuild);           // RoutingSettings_R47_SpeechRoutes.cpp
void BuildR47CategoryEntries(R47Build& ioBuild);        // RoutingSettings_R47_Categories.cpp
void BuildR47VolumeSettings(R47Build& ioBuild);         // RoutingSettings_R47_Volumes.cpp

}  // namespace ox
