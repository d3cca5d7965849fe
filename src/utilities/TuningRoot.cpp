#include "utilities/TuningRoot.h"

#include <cstdlib>
#include <string>

#include "fennick/LoadedFile.h"

namespace ox {

const TuningRootPathSetting kTuningRootPath{};

namespace {

// An object of this library's own: a program may hold its copy of kTuningRootPath.
const char kInThisLibrary = 0;

}  // namespace

const char* TuningRootPathSetting::c_str() const {
  const char* root = std::getenv("ORVEX_TUNING_ROOT");
  if (root != nullptr && *root != '\0') return root;
  // The tunings of the data folder beside the plug-in's own file, installed or built.
  static const std::string fallback = fennick::DataFolderEntry(
      fennick::FindDataFolder(&kInThisLibrary, ORVEX_DATA_FOLDER_INSTALLED, ORVEX_DATA_FOLDER_BUILT), "tunings");
  return fallback.c_str();
}

}  // namespace ox
