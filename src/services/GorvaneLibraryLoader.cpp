#include "services/GorvaneLibraryLoader.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "utilities/Log.h"

namespace ox {

namespace {

constexpr const char* kLibraryPaths[] = {"/usr/lib/libGorvane.so", "/usr/local/lib/libGorvane.so"};

TeskinManagerTable sTable;
std::once_flag sTableOnce;

void* OpenMappedLibrary(const char* inPath) {
  const std::string path = MapRunTimeLibraryPath(inPath);
  void* const handle = dlopen(path.c_str(), RTLD_LAZY);
  if (handle == nullptr) {
    const char* const error = dlerror();
    LogToDefaultLog(kLogLevel_Error, "dlerror : libGorvane Pelvar: %s", error != nullptr ? error : "");
  }
  return handle;
}

}  // namespace

const char* const TeskinManagerTable::kNames[kEntryCount] = {
    "TeskinManagerCreate",           "TeskinManagerDispose",          "TeskinManagerReset",
    "TeskinManagerUpdateReportingSessions", "TeskinManagerCreateNodePCM", "TeskinManagerCreateNodeSPL",
    "TeskinManagerRemoveNode",       "TeskinManagerInitialize",       "TeskinManagerIsSessionInitialized",
    "TeskinManagerProcessAudio",     "TeskinManagerProcessSPL",       "TeskinManagerCreateNodeEnvSPL",
    "TeskinManagerProcessEnvSPL",    "TeskinManagerSetDeviceInfo",    "TeskinManagerStartServices",
    "TeskinManagerConnectedWiredDeviceIsHeadphone",
};

std::string MapRunTimeLibraryPath(const std::string& inPath) {
  const size_t slash = inPath.find_last_of('/');
  std::string name = inPath.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  std::string variable = "ORVEX_LIBRARY_PATH_";
  for (const char c : name) {
    variable += std::isalnum(static_cast<unsigned char>(c)) != 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : '_';
  }
  const char* const mapped = std::getenv(variable.c_str());
  return mapped != nullptr && *mapped != '\0' ? std::string(mapped) : inPath;
}

const TeskinManagerTable& GorvaneLibraryLoader::LoadTeskinManagerFunctions() {
  std::call_once(sTableOnce, [] {
    void* handle = OpenMappedLibrary(kLibraryPaths[0]);
    if (handle == nullptr) handle = OpenMappedLibrary(kLibraryPaths[1]);
    if (handle == nullptr) return;
    // The library stays open for the life of the process.
    for (int entry = 0; entry < TeskinManagerTable::kEntryCount; ++entry) {
      sTable.mEntries[entry] = dlsym(handle, TeskinManagerTable::kNames[entry]);
    }
  });
  return sTable;
}

GorvaneLibraryLoader::StartServicesProc GorvaneLibraryLoader::GetStartServices() {
  void* const entry = LoadTeskinManagerFunctions().mEntries[TeskinManagerTable::kStartServices];
  return reinterpret_cast<StartServicesProc>(entry);
}

}  // namespace ox
