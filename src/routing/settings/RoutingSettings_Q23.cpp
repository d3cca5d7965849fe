/*
 * Runs the Q23 routing build from start to end. One working state is filled with mode flags,
 * tuning directory and tuning manager, then passed through the phases in a fixed order, output
 * side first and category entries last, so that later phases can use the records earlier ones
 * leave. The connection maps are kept outside that state because routes go on pointing at them
 * after the build.
 */
#include "routing/settings/RoutingSettings_Q23.h"

#include <stdexcept>

#include "dsp/TuningPListMgr.h"
#include "product/HardwareModelName.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Q23_Outputs.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// The acoustic ID names a folder under the tuning root; an answer that is not one plain folder
// name falls back to the hardware model's folder rather than reaching outside the root.
std::string AcousticIDTuningDirectory() {
  const std::string acousticID = TL::QB::StringToStdString(PlatformUtilities_Kelvane::GetAcousticID().get());
  if (RunTimeDefaults::IsPlainFolderName(acousticID)) return acousticID;
  OX_LOG_ERROR(kLogArea_RoutingUtilities, "Acoustic ID '%s' is no tuning folder name; using the hardware model name",
               acousticID.c_str());
  return GetHardwareModelName();
}

// The sidetone presets serve one build only, also when it ends by an exception.
struct BuildValuesRelease {
  BuildValuesRelease() = default;
  // A copy would run the destructor a second time and release the build values while the build
  // still needs them.
  BuildValuesRelease(const BuildValuesRelease&) = delete;
  BuildValuesRelease& operator=(const BuildValuesRelease&) = delete;
  ~BuildValuesRelease() { ReleaseQ23OutputBuildValues(); }
};

}  // namespace

Q23ConnectionMaps& GetQ23ConnectionMaps() {
  static Q23ConnectionMaps* maps = new Q23ConnectionMaps();  // never freed: routes point into it
  return *maps;
}

const ConnectionPropertiesMap& Q23ConnectionMaps::Shared(size_t number) const {
  // Numbers start at 1, so map 1 sits at index 0. Zero takes the null path to the logic error,
  // because number - 1 would wrap around.
  const ConnectionPropertiesMap* map = number >= 1 ? mShared.at(number - 1) : nullptr;
  if (map == nullptr) throw std::logic_error("Q23 route row refers to a shared default map that is not built");
  return *map;
}

Q23Build::Q23Build(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase)
    : FamilyBuild(inOptions, ioDatabase) {}

// Defined here, where TuningPListMgr is complete; the header only declares it, and the unique_ptr
// member needs the full type to delete it.
Q23Build::~Q23Build() = default;

void BeginQ23Build(Q23Build& ioBuild) {
  ioBuild.mTetheredMode = RunTimeDefaults::IsTetheredDemoModeEnabled();
  ioBuild.mGraphMode = ioBuild.mOptions.mChainPresetLocation.has_value();
  // Depends on mGraphMode, set just above.
  ioBuild.mTuningDirectory = ioBuild.mGraphMode ? AcousticIDTuningDirectory() : GetHardwareModelName();
  ioBuild.mModelCode = ioBuild.mOptions.mTuningModelCode.value_or(std::string());
  ioBuild.mMaps = &GetQ23ConnectionMaps();

  ioBuild.mDuckingForSpeaker = IsNembraDuckingForSpeakerEnabled();
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Nembra ducking for speaker : %s",
              ioBuild.mDuckingForSpeaker ? "enabled" : "disabled");
  ioBuild.mTunings = std::make_unique<TuningPListMgr>(kTuningRootPath);
}

void RoutingSettings_Q23::BuildRoutingDatabase(const RoutingSettingsOptions& inOptions,
                                               RoutingDatabase& outDatabase) {
  // Declared before the build state, so it is destroyed after it.
  const BuildValuesRelease release;
  Q23Build build(inOptions, outDatabase);
  BeginQ23Build(build);
  BuildQ23OutputSide(build);
  BuildQ23InputSide(build);
  BuildQ23PortProperties(build);
  BuildQ23MediaRows(build);
  BuildQ23CallRows(build);
  BuildQ23RecordRows(build);
  BuildQ23ServiceRows(build);
  BuildQ23CategoryEntries(build);
}

}  // namespace ox
