// What the stages of the R46 family builder share. The builder runs once per process, inside the
// routing database's one-time build, on the thread that initialises the database; every stage
// runs there, takes no locks and never runs on an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/optional.hpp>

#include "routing/model/RoutingDatabase.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/Option.h"

namespace ox {

class TuningPListMgr;

// The records each stage leaves for the later ones; each stage's own header defines its record.
struct R46OutputRecords;      // RoutingSettings_R46_Outputs.h: output chain configurations
struct R46InputRecords;       // RoutingSettings_R46_Microphones.h: input chain configurations
struct R46SubPortRecords;     // RoutingSettings_R46_SubPorts.h: sub-port configurations and groups
struct R46ConnectionMaps;     // RoutingSettings_R46_ConnectionProperties.h: the maps rows point at

// The working state of one build; it ends with the builder.
struct R46Build : FamilyBuild {
  R46Build(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase);
  ~R46Build();

  // The frame's values (BeginR46Build; the voice-chat range, the speaker maxima and the protection
  // type by the output side). Option names in brackets.
  bool mUseDSPGraphs = false;                   // [mUseDSPGraphs]
  bool mUseVariableEQVolume = false;            // [mUseMixedVolumeOverride]
  bool mUseRelativeVolumeSettings = false;      // [mInputMixedVolumeEnabled]
  float mRelativeVolumeReferenceDB = 0.0f;      // R [mInputMixedVolumeOffsetDB]
  bool mGraphConfigurationPresent = false;      // [mChainPresetLocation] is present
  DSPGraphConfigCommonData mGraphConfigurationPaths; // the options', else MakeDefaultGraphConfigLocation
  ChainPresetMap mGraphConfigurationMap;        // [mChainPresets], else empty
  boost::optional<DSPGraphConfigCommonData> mSpeakerProtectionGraphConfigurationPaths;  // [mSpeakerProtectionPresetLocation]
  boost::optional<ChainPresetMap> mSpeakerProtectionGraphConfigurationMap;         // [mSpeakerProtectionPresets]
  bool mDuckingForSpeaker = false;              // this build's IsNembraDuckingForSpeakerEnabled
  bool mSpeakerVPAvailable = false;             // "speaker_vp" in the map, else [mUseSpeakerVPChain]
  bool mMicGraphFlag1Off = true;                // [mSuppressVoiceRecognitionSwitch] absent
  bool mMicGraphFlag2Off = true;                // absent or false
  uint32_t mMicGraphValue = 0;                  // [mVoiceRecognitionMicChannels] or 0
  uint32_t mVoiceRecognitionGraphValue1 = 0;    // [mVoiceRecognitionChannels] or 0
  uint32_t mVoiceRecognitionGraphValue2 = 0;    // [mVoiceRecognitionReferenceChannels] or 0
  bool mBargeInSupported = false;               // "DeviceSupportsNembraBargeIn"
  std::string mHardwareModelName;
  std::string mModelCode;                       // [mTuningModelCode] or ""
  std::unique_ptr<TuningPListMgr> mTunings;     // over the tuning root
  Option<float> mMaxSpeakerVolumeA;             // [mSpeakerMaximumVolumeDB], 0 without output processing
  Option<float> mMaxSpeakerVolumeB;             // [mSpeakerVPMaximumVolumeDB], 0 without output processing
  float mWiredHeadphonesVoiceChatMaximumDB = -2.0f;
  float mWiredHeadphonesVoiceChatMinimumDB = -58.0f;
  uint32_t mSpeakerProtectionType = 0;          // the speaker policy's, 0 without output processing

  const R46OutputRecords* mOutputs = nullptr;
  const R46InputRecords* mInputs = nullptr;
  // The capture graphs no static holds: the input side makes them, the sub-port stage takes them over.
  std::unique_ptr<DSPChainConfig> mSpatialVideoRecordingChainConfig;
  std::unique_ptr<DSPChainConfig> mMulticamRecordingChainConfig;
  const R46SubPortRecords* mSubPorts = nullptr;
  R46ConnectionMaps* mMaps = nullptr;
};

// The builder's frame: the options it reads, the builder values and the static objects
// (RoutingSettings_R46.cpp).
void BeginR46Build(R46Build& ioBuild);
// The same over the given output records (the process's record in a build).
void BeginR46Build(R46Build& ioBuild, R46OutputRecords& ioRecords);

// The stages, in the order the builder runs them; each lives in its own source file.
void BuildR46OutputChains(R46Build& ioBuild);          // RoutingSettings_R46_Outputs.cpp
void BuildR46InputChains(R46Build& ioBuild);           // RoutingSettings_R46_Microphones.cpp
void BuildR46SubPortGroups(R46Build& ioBuild);         // RoutingSettings_R46_SubPorts.cpp
void BuildR46ConnectionProperties(R46Build& ioBuild);  // RoutingSettings_R46_ConnectionProperties.cpp
void BuildR46MediaAndRecordRows(R46Build& ioBuild);    // RoutingSettings_R46_RowsMediaAndRecord.cpp
void BuildR46PlayAndRecord(R46Build& ioBuild);         // RoutingSettings_R46_RowsPlayAndRecord.cpp
void BuildR46CategoryEntries(R46Build& ioBuild);       // RoutingSettings_R46_Categories.cpp
void BuildR46VolumeSettings(R46Build& ioBuild);        // RoutingSettings_R46_Volumes.cpp

}  // namespace ox
