// The settings command that runs a function of the plug-in in order with the client's own route
// changes, on the serializer's thread; never on an IO thread.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "services/SystemSettingsManager_Kelvane.h"

namespace ox {

// Runs its function when executed (the function takes what locks it needs); an empty function
// throws std::bad_function_call. Owns the function and what it holds, released with the command.
class GenericRouteUpdateCommand final : public SystemSettingsCommand {
 public:
  using Function = std::function<PluginRouteUpdateResult()>;

  GenericRouteUpdateCommand(std::string inDescription, Function inFunction)
      : mDescription(std::move(inDescription)), mFunction(std::move(inFunction)) {}

  PluginRouteUpdateResult Execute() override { return mFunction(); }
  std::string Description() const override { return "Generic route update command: " + mDescription; }

 private:
  std::string mDescription;
  Function mFunction;
};

}  // namespace ox
