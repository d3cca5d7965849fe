/*
 * Opens shared libraries at run time and fills tables of function pointers by symbol name. Paths
 * go through the environment mapping first, then the loader tries them in turn and looks up the
 * names in the first library that opens. The two tables come from the same library paths but load
 * separately, each behind its own once-only token. Callers must check an entry for null before
 * calling it.
 */
#include "services/GorvaneLibraryLoader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "utilities/Log.h"

namespace ox {

namespace {

constexpr const char* kLibraryPaths[] = {"/usr/lib/libGorvane.so", "/usr/local/lib/libGorvane.so"};

TeskinManagerTable sTable;
std::once_flag sTableOnce;

void LogOpenFailure(const char* inError) {
  LogToDefaultLog(kLogLevel_Error, "dlerror : libGorvane Pelvar: %s", inError);
}

}  // namespace

// Must keep the order of the Entry enum: the name at index 14 fills mEntries[14], which is read as
// kStartServices. A swapped name would be called through the wrong function type.
const char* const TeskinManagerTable::kNames[kEntryCount] = {
    "TeskinManagerCreate",           "TeskinManagerDispose",          "TeskinManagerReset",
    "TeskinManagerUpdateReportingSessions", "TeskinManagerCreateNodePCM", "TeskinManagerCreateNodeSPL",
    "TeskinManagerRemoveNode",       "TeskinManagerInitialize",       "TeskinManagerIsSessionInitialized",
    "TeskinManagerProcessAudio",     "TeskinManagerProcessSPL",       "TeskinManagerCreateNodeEnvSPL",
    "TeskinManagerProcessEnvSPL",    "TeskinManagerSetDeviceInfo",    "TeskinManagerStartServices",
    "TeskinManagerConnectedWiredDeviceIsHeadphone",
};

// For example "/usr/lib/libGorvane.so" is cut to "libGorvane" and looks up
// ORVEX_LIBRARY_PATH_LIBGORVANE. The directory plays no part, so both Gorvane paths share one
// variable.
std::string MapRunTimeLibraryPath(const std::string& inPath) {
  const size_t slash = inPath.find_last_of('/');
  std::string name = inPath.substr(slash == std::string::npos ? 0 : slash + 1);
  // Cuts at the first dot, not the last; a name without a dot stays whole.
  name = name.substr(0, name.find('.'));
  std::string variable = "ORVEX_LIBRARY_PATH_";
  for (const char c : name) {
    // The casts keep negative char values out of the character functions, where they are
    // undefined.
    variable += std::isalnum(static_cast<unsigned char>(c)) != 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : '_';
  }
  const char* const mapped = std::getenv(variable.c_str());
  // A variable set to nothing counts as unset.
  return mapped != nullptr && *mapped != '\0' ? std::string(mapped) : inPath;
}

void* OpenRunTimeLibrary(std::initializer_list<const char*> inPaths, const char* const* inNames, size_t inCount,
                         void** outEntries, void (*inOnFailure)(const char* inError)) {
  void* handle = nullptr;
  std::vector<std::string> tried;  // after mapping: paths that all map to one file try it once
  for (const char* path : inPaths) {
    std::string mapped = MapRunTimeLibraryPath(path);
    // With the variable set, both Gorvane paths map to one file, so a failure is reported once
    // instead of twice.
    if (std::find(tried.begin(), tried.end(), mapped) != tried.end()) continue;
    handle = dlopen(mapped.c_str(), RTLD_LAZY);
    if (handle != nullptr) break;
    // Reading dlerror clears it, so the text is taken once and kept.
    const char* const error = dlerror();
    if (inOnFailure != nullptr) inOnFailure(error != nullptr ? error : "");
    tried.push_back(std::move(mapped));
  }
  // The entries are left untouched here, so they are null only because callers start them that
  // way.
  if (handle == nullptr) return nullptr;
  for (size_t entry = 0; entry < inCount; ++entry) outEntries[entry] = dlsym(handle, inNames[entry]);
  return handle;
}

const TeskinManagerTable& GorvaneLibraryLoader::LoadTeskinManagerFunctions() {
  std::call_once(sTableOnce, [] {
    OpenRunTimeLibrary({kLibraryPaths[0], kLibraryPaths[1]}, TeskinManagerTable::kNames,
                       TeskinManagerTable::kEntryCount, sTable.mEntries, &LogOpenFailure);
  });
  return sTable;
}

// Must follow the order of GorvaneTable's Entry enum, as the lookup goes by index.
const char* const GorvaneTable::kNames[kEntryCount] = {
    "GorvaneCreate",
    "GorvaneInitialize",
    "GorvaneDispose",
    "GorvaneSetNodeFormat",
    "GorvaneSetNodeFormatWithDirection",
    "GorvaneReset",
    "GorvaneAnalyzeBuffer",
    "GorvaneUpdateReportingSessions",
    "GorvaneRemoveNode",
    "GorvaneSetUplinkMute",
    "GorvaneSetDownlinkVolume",
    "GorvaneSetRouteSpecificDownlinkGainAdjustment",
    "GorvaneSetTorvindMicMute",
};

const GorvaneTable& LoadGorvaneFunctions() {
  static GorvaneTable sGorvaneTable;
  static std::once_flag sOnce;
  std::call_once(sOnce, [] {
    OpenRunTimeLibrary({kLibraryPaths[0], kLibraryPaths[1]}, GorvaneTable::kNames,
                       GorvaneTable::kEntryCount, sGorvaneTable.mEntries);
    // The DSP library's analysis units join the processing-unit registry, with or without the detector.
    static const char* const kRegister[] = {"RegisterMirelons_Analyzer"};
    // Stays null when the library or the name is missing, and registration is then skipped. Being
    // inside the once-only block, it cannot run twice.
    void* registerAnalyzers = nullptr;
    OpenRunTimeLibrary({"/usr/lib/plendrix/libFrestle.so"}, kRegister, 1, &registerAnalyzers);
    if (registerAnalyzers != nullptr) reinterpret_cast<void (*)()>(registerAnalyzers)();
  });
  return sGorvaneTable;
}

// The first call may open the library, unless the table is already loaded.
GorvaneLibraryLoader::StartServicesProc GorvaneLibraryLoader::GetStartServices() {
  void* const entry = LoadTeskinManagerFunctions().mEntries[TeskinManagerTable::kStartServices];
  return reinterpret_cast<StartServicesProc>(entry);
}

}  // namespace ox
