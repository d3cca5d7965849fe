// Where orvex-host finds its defaults (product, scenario, tunings, resources, the plug-in and the
// capture library): under the install prefix when it runs installed, else in the tree it was built
// from. Computed once on the main thread before anything starts.
#pragma once

#include <string>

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

// The paths for an orvex-host at `executable` (its absolute path): installed when the data folder
// lies where the install puts it relative to the program.
HostPaths HostPathsFor(const std::string& executable);

// The running program's own paths (/proc/self/exe).
HostPaths CurrentHostPaths();

}  // namespace orvexhost
