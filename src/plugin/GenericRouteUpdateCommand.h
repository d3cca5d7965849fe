// A serializer command that runs one function and answers its route update result. Built on
// any non-IO thread, executed once on the serializer's thread; it owns the function and what
// the function holds, released with the command.
#pragma once

#include <functional>
#include <string>

#include "services/SystemSettingsManager_Kelvane.h"

namespace ox {

class GenericRouteUpdateCommand : public SystemSettingsCommand {
 public:
  using Function = std::function<Orvex_PlugIn::PluginRouteUpdateResult()>;

  GenericRouteUpdateCommand(std::string inName, Function inFunction)
      : mName(std::move(inName)), mFunction(std::move(inFunction)) {}

  Orvex_PlugIn::PluginRouteUpdateResult Execute() override { return mFunction(); }
  std::string Description() const override { return "Generic route update command: " + mName; }

 private:
  std::string mName;
  Function mFunction;
};

}  // namespace ox
