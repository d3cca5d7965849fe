#include "routing/engine/SystemSettingsCommands_Kelvane.h"

#include <memory>
#include <stdexcept>

#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace SystemSettingsCommands_Kelvane {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

PluginRouteUpdateResult NoRouteChange() { return PluginRouteUpdateResult(FC("rred")); }

// The settings manager, below this layer, submits the commands made here.
std::unique_ptr<SystemSettingsCommand> MakeCommand(SettingsChange inChange) {
  switch (inChange) {
    case SettingsChange::RingerSwitch:
      return std::make_unique<RingerSwitchUpdate>();
    case SettingsChange::SystemAudioEffects:
      return std::make_unique<SystemAudioEffectsSettingsUpdate>();
    case SettingsChange::HearingAidCallAudio:
      return std::make_unique<HearingAidCallAudioSettingsUpdate>();
    case SettingsChange::HearingAidMediaAudio:
      return std::make_unique<HearingAidMediaAudioSettingsUpdate>();
    case SettingsChange::HearingAidSystemSounds:
      return std::make_unique<HearingAidSystemSoundsSettingsUpdate>();
  }
  return nullptr;
}
[[maybe_unused]] const bool sCommandMakerInstalled = (SystemSettingsManager_Kelvane::SetCommandMaker(&MakeCommand), true);

}  // namespace

PluginRouteUpdateResult SettingsCommand::Execute() {
  RoutingManager* const manager = SystemSettingsManager_Kelvane::GetInstance().GetSerializationContext().mRoutingManager;
  if (manager == nullptr) {
    OX_LOG_ERROR(kLogArea_RoutingManager, "Routing manager does not exist -- cannot execute command");
    return PluginRouteUpdateResult::Failed();
  }
  RoutingMutexLocker locker;
  OX_LOG2(kLogLevel_Info, kLogArea_RoutingManager, kLogArea_Routing, "%s", ExecuteLine());
  return Update(*manager);
}

PluginRouteUpdateResult RingerSwitchUpdate::Update(RoutingManager& ioManager) {
  return ioManager.ReactivateCurrentRouteForRingerSwitch();
}

PluginRouteUpdateResult SystemAudioEffectsSettingsUpdate::Update(RoutingManager& ioManager) {
  const RoutingManager::VoiceProcessingSides sides =
      RoutingManager::CategoryModeUsesVoiceProcessing(ioManager.GetRoutingDatabase(), ioManager.GetCurrentCategoryMode());
  if (sides.mInput && sides.mOutput) return NoRouteChange();
  return ioManager.ReactivateCurrentRoute(FC("rdsp"));
}

PluginRouteUpdateResult HearingAidCallAudioSettingsUpdate::Update(RoutingManager& ioManager) {
  const uint32_t setting = SystemSettingsManager_Kelvane::GetInstance().GetHearingAidCallAudioRoutingPreference();
  const CategoryMode& current = ioManager.GetCurrentCategoryMode();
  if (IsCallCategoryAndMode(current.mCategory, current.mMode)) ioManager.ApplyBTLERoutabilitySetting(setting);
  return NoRouteChange();
}

PluginRouteUpdateResult HearingAidMediaAudioSettingsUpdate::Update(RoutingManager& ioManager) {
  const uint32_t setting = SystemSettingsManager_Kelvane::GetInstance().GetHearingAidMediaAudioRoutingPreference();
  const uint32_t category = ioManager.GetCurrentCategoryMode().mCategory;
  if (category == FC("csav") || category == FC("cnsp")) ioManager.ApplyBTLERoutabilitySetting(setting);
  return NoRouteChange();
}

PluginRouteUpdateResult HearingAidSystemSoundsSettingsUpdate::Update(RoutingManager& ioManager) {
  PortFilter filter;
  filter.mPortTypes = {FC("pleo")};
  filter.mCriteria = PortFilter::kConnectedRoutableCriteria;
  if (PortManager::GetInstance().GetConnectedPortsMatching(filter).empty()) return NoRouteChange();
  return ioManager.ReactivateCurrentRoute(FC("rdsp"));
}

}  // namespace SystemSettingsCommands_Kelvane

}  // namespace ox
