// The commands that carry system settings changes to the routing engine in order with the
// client's own route changes. They run on the serializer's thread and take the Global Routing
// Mutex themselves; never on an IO thread.
#pragma once

#include <functional>
#include <string>

#include "services/GenericRouteUpdateCommand.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace ox {

namespace SystemSettingsCommands_Kelvane {

// What every settings command shares: without a routing manager it logs and answers status 1;
// otherwise it locks, writes its line and does its own work.
class SettingsCommand : public SystemSettingsCommand {
 public:
  PluginRouteUpdateResult Execute() final;

 protected:
  virtual const char* ExecuteLine() const = 0;
  virtual PluginRouteUpdateResult Update(RoutingManager& ioManager) = 0;
};

// Re-activates a category that obeys the switch with 'rbcs'.
class RingerSwitchUpdate final : public SettingsCommand {
 public:
  std::string Description() const override { return "Ringer switch update"; }

 private:
  const char* ExecuteLine() const override { return "Ringer switch update."; }
  PluginRouteUpdateResult Update(RoutingManager& ioManager) override;
};

// Re-activates with 'rdsp' unless both sides of the mode in force use voice processing.
class SystemAudioEffectsSettingsUpdate final : public SettingsCommand {
 public:
  std::string Description() const override { return "System audio effects settings update"; }

 private:
  const char* ExecuteLine() const override { return "System Audio Effects Settings update."; }
  PluginRouteUpdateResult Update(RoutingManager& ioManager) override;
};

// Applies the call preference to the Bluetooth LE ports during a call.
class HearingAidCallAudioSettingsUpdate final : public SettingsCommand {
 public:
  std::string Description() const override { return "Hearing Aids Call Audio system settings update"; }

 private:
  const char* ExecuteLine() const override { return "Hearing Aids Call Audio System Settings update."; }
  PluginRouteUpdateResult Update(RoutingManager& ioManager) override;
};

// Applies the media preference to the Bluetooth LE ports in 'csav' and 'cnsp'.
class HearingAidMediaAudioSettingsUpdate final : public SettingsCommand {
 public:
  std::string Description() const override { return "Hearing Aids Media Audio system settings update"; }

 private:
  const char* ExecuteLine() const override { return "Hearing Aids Media Audio System Settings update."; }
  PluginRouteUpdateResult Update(RoutingManager& ioManager) override;
};

// Re-activates with 'rdsp' while a routable Bluetooth LE output is connected.
class HearingAidSystemSoundsSettingsUpdate final : public SettingsCommand {
 public:
  std::string Description() const override { return "Hearing Aids System Sounds system settings update"; }

 private:
  const char* ExecuteLine() const override { return "Hearing Aids System Sounds System Settings update."; }
  PluginRouteUpdateResult Update(RoutingManager& ioManager) override;
};

}  // namespace SystemSettingsCommands_Kelvane

}  // namespace ox
