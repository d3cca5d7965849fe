// Where orvex-host finds its defaults (product, scenario, tunings, resources, the plug-in and the
// capture library): under the install prefix when it runs installed, else in the tree it was built
// in, each relative to the program itself. Computed once on the main thread before anything starts.
#pragma once

#include <string>

#include "fennick/LoadedFile.h"

namespace orvexhost {

struct HostPaths {
  std::string product;
  std::string scenario;
  std::string tunings;
  std::string resources;
  std::string plugin;
  std::string captureLibrary;
  bool installed = false;
};

// The paths for an orvex-host with that data folder (fennick::FindDataFolder of the program).
HostPaths HostPathsFor(const fennick::DataFolder& data);

// The running program's own paths.
HostPaths CurrentHostPaths();

}  // namespace orvexhost
