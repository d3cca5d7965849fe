// The run-time loaded issue-detector library: its audio data analysis entry points, looked up
// by name once per process; absent ones (or a missing library) stay null. Any non-IO thread;
// the once-only token makes concurrent first callers wait, later readers take no lock.
#pragma once

#include <string>

namespace ox {

// Where a library that the plug-in opens by path really lives: the host's path map, the
// environment variable ORVEX_LIBRARY_PATH_<NAME> (NAME: the file name without its extension,
// upper-cased, other characters as '_'), else the path itself.
std::string MapRunTimeLibraryPath(const std::string& inPath);

struct TeskinManagerTable {
  enum Entry {
    kCreate, kDispose, kReset, kUpdateReportingSessions, kCreateNodePCM, kCreateNodeSPL, kRemoveNode,
    kInitialize, kIsSessionInitialized, kProcessAudio, kProcessSPL, kCreateNodeEnvSPL, kProcessEnvSPL,
    kSetDeviceInfo, kStartServices, kConnectedWiredDeviceIsHeadphone, kEntryCount
  };
  static const char* const kNames[kEntryCount];

  void* mEntries[kEntryCount] = {};
};

class GorvaneLibraryLoader {
 public:
  using StartServicesProc = void (*)();

  // Loads the library on the first call ("dlerror : libGorvane Pelvar: %s" for each path that
  // fails to open) and returns the filled table; never retries.
  static const TeskinManagerTable& LoadTeskinManagerFunctions();

  // The start-services entry, or null when the library or the symbol is missing.
  static StartServicesProc GetStartServices();
};

}  // namespace ox
