#include "routing/settings/RoutingSettings_R47.h"

#include <memory>

#include "device/AlternateOXT.h"
#include "dsp/TuningPListMgr.h"
#include "routing/settings/FamilyDatabaseEntries.h"
#include "product/HardwareModelName.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

R47Build::R47Build(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase, bool inQ125)
    : FamilyBuild(inOptions, ioDatabase), mQ125(inQ125) {}

R47Build::~R47Build() = default;

void BeginR47Build(R47Build& ioBuild) {
  if (ioBuild.mPlayback == nullptr) ioBuild.mPlayback = &GetR47PlaybackRecords(ioBuild.mQ125);
  if (!ioBuild.mQ125) ioBuild.mDuckingForSpeaker = IsNembraDuckingForSpeakerEnabled();
  ioBuild.mTetheredMode = RunTimeDefaults::IsTetheredDemoModeEnabled();
  ioBuild.mHardwareModelName = GetHardwareModelName();
  // Every strip and preset name starts with the model code: a product without one cannot build.
  ioBuild.mModelCode = ioBuild.mOptions.mTuningModelCode.value();
  ioBuild.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
}

void ReadR47ExtraSpeakerChainEntries(R47Build& ioBuild) {
  if (!ioBuild.mQ125) ioBuild.mExtraSpeakerChainEntries = ioBuild.mOptions.mSecondTabletFamilySwitch.Value();
}

void SelectR47AlternateDeviceTypes(R47Build& ioBuild) {
  if (!ioBuild.mQ125) ioBuild.mAlternateDeviceOptions = ioBuild.mOptions.deviceOptions;
  ioBuild.mRow = std::make_unique<FamilyRouteRow>(ioBuild);  // asks the product's types
  AlternateOXT::InitializeSpecificationTypeListA();
}

void FinishR47Build(R47Build& ioBuild) { FinishFamilyDatabase(ioBuild.mDatabase); }

void RunR47Build(R47Build& ioBuild) {
  BeginR47Build(ioBuild);
  BuildR47PlaybackChains(ioBuild);
  BuildR47MicrophoneChains(ioBuild);
  BuildR47SubPortGroups(ioBuild);
  ReadR47ExtraSpeakerChainEntries(ioBuild);
  BuildR47SubPortConfigurations(ioBuild);
  BuildR47PortConfigurations(ioBuild);
  SelectR47AlternateDeviceTypes(ioBuild);
  BuildR47StandardRoutes(ioBuild);
  BuildR47PlayAndRecordWired(ioBuild);
  BuildR47PlayAndRecordBluetooth(ioBuild);
  BuildR47PlayAndRecordExternal(ioBuild);
  BuildR47SpeechRoutes(ioBuild);
  BuildR47CategoryEntries(ioBuild);
  BuildR47VolumeSettings(ioBuild);
  FinishR47Build(ioBuild);
}

void RoutingSettings_R47::BuildRoutingDatabase(const RoutingSettingsOptions& inOptions,
                                               RoutingDatabase& outDatabase) {
  R47Build build(inOptions, outDatabase, false);
  RunR47Build(build);
}

}  // namespace ox
