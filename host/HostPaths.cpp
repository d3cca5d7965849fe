/*
 * Joins the program's defaults to one data folder, with build-time macros choosing between the
 * installed and built locations of the two binaries.
 */
#include "HostPaths.h"

#include <filesystem>

namespace orvexhost {

namespace fs = std::filesystem;

HostPaths HostPathsFor(const fennick::DataFolder& data) {
  const fs::path bin = data.folder;
  HostPaths paths;
  paths.installed = data.installed;
  paths.product = fennick::DataFolderEntry(data, "products/generic.json");
  paths.scenario = fennick::DataFolderEntry(data, "scenarios/default.json");
  paths.tunings = fennick::DataFolderEntry(data, "tunings");
  paths.resources = fennick::DataFolderEntry(data, "Resources");
  // The path is tidied as text alone, without following links: "/opt/bin" with "../lib/x" gives
  // "/opt/lib/x".
  const auto beside = [&bin](const char* relative) { return (bin / relative).lexically_normal().string(); };
  paths.plugin = beside(data.installed ? ORVEX_HOST_INSTALLED_PLUGIN : ORVEX_HOST_BUILT_PLUGIN);
  paths.captureLibrary =
      beside(data.installed ? ORVEX_HOST_INSTALLED_CAPTURE_LIBRARY : ORVEX_HOST_BUILT_CAPTURE_LIBRARY);
  return paths;
}

HostPaths CurrentHostPaths() {
  // What is passed on is the address of this object, which lies in the program's own image.
  static const char self = 0;
  return HostPathsFor(fennick::FindDataFolder(&self, ORVEX_HOST_DATA_FOLDER_INSTALLED, ORVEX_HOST_DATA_FOLDER_BUILT));
}

}  // namespace orvexhost
