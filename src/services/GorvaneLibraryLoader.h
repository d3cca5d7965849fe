// The run-time loaded issue-detector library: its audio data analysis entry points and its issue
// detector entry points, each table looked up by name once per process; absent ones (or a missing
// library) stay null. Any non-IO thread; the once-only tokens make concurrent first callers wait,
// later readers take no lock. Also the one routine every run-time library of the plug-in opens through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "corvail/CorvailTypes.h"
#include "fennick/QBBase.h"

namespace ox {

// The headphone facts a dosimetry session is given.
struct TeskinDeviceInfo {
  QBStringRef mName;          // not owned by the record
  QBStringRef mManufacturer;  // or null
  QBStringRef mModel;         // or null
  QBStringRef mUUID;
  uint64_t mDeviceFlags;      // 1 own sensitivity, 2 not wireless, 4 built-in headset jack
  QBTypeRef mVolumes;         // "ScalarVolume74", "ScalarVolume80"
};

// The analysis entry points the playback dosimetry calls.
using TeskinManagerCreateProc = uint64_t (*)(uint32_t kind, void* reporters);
using TeskinManagerDisposeProc = void (*)(uint64_t session);
using TeskinManagerCreateNodeSPLProc = void (*)(uint64_t session, uint32_t node, const std::string& name);
using TeskinManagerInitializeProc = void (*)(uint64_t session);
using TeskinManagerUpdateReportingSessionsProc = int32_t (*)(uint64_t session, const uint64_t* reporterIDs,
                                                             uint32_t count);
using TeskinManagerSetDeviceInfoProc = void (*)(uint64_t session, const TeskinDeviceInfo* info);
// Realtime: the stand-in and the real library take no lock and allocate nothing here.
using TeskinManagerProcessSPLProc = void (*)(uint64_t session, uint32_t node, const CorvailTimeStamp* timeStamp,
                                             float level, float rms, float peak, float volume, float seconds);

// Where a library that the plug-in opens by path really lives: the host's path map, the
// environment variable ORVEX_LIBRARY_PATH_<NAME> (NAME: the file name without its extension,
// upper-cased, other characters as '_'), else the path itself.
std::string MapRunTimeLibraryPath(const std::string& inPath);

// Opens the first of the paths that opens (through the path map, lazy binding) and looks up the
// names into outEntries; a missing library or name leaves its entry null. A path that maps to one
// already tried is not tried again. The library stays open for the life of the process.
// inOnFailure, when given, hears the loader's text of each path tried that does not open. The
// handle, or null.
void* OpenRunTimeLibrary(std::initializer_list<const char*> inPaths, const char* const* inNames, size_t inCount,
                         void** outEntries, void (*inOnFailure)(const char* inError) = nullptr);

// The issue detector entry points of the same library, in lookup order.
struct GorvaneTable {
  enum Entry {
    kCreate, kInitialize, kDispose, kSetNodeFormat, kSetNodeFormatWithDirection, kReset, kAnalyzeBuffer,
    kUpdateReportingSessions, kRemoveNode, kSetUplinkMute, kSetDownlinkVolume,
    kSetRouteSpecificDownlinkGainAdjustment, kSetTorvindMicMute, kEntryCount
  };
  static const char* const kNames[kEntryCount];

  void* mEntries[kEntryCount] = {};
};
using GorvaneCreateProc = void* (*)(uint32_t inKind, const uint64_t* inReporterIDs, uint32_t inCount);
using GorvaneInitializeProc = int32_t (*)(void* inDetector);
using GorvaneDisposeProc = void (*)(void* inDetector);
using GorvaneSetNodeFormatWithDirectionProc = int32_t (*)(void* inDetector, const char* inName, uint32_t inNode,
                                                          uint32_t inDirection,
                                                          const CorvailStreamBasicDescription* inFormat,
                                                          uint32_t inMaximumFrames);
// Realtime: called from IO cycles.
using GorvaneAnalyzeBufferProc = int32_t (*)(void* inDetector, uint32_t inNode, bool inBypass,
                                             const CorvailBufferList* inBuffers, uint32_t inFrames,
                                             const CorvailTimeStamp* inTime);
using GorvaneUpdateReportingSessionsProc = int32_t (*)(void* inDetector, const uint64_t* inReporterIDs,
                                                       uint32_t inCount);
using GorvaneSetTorvindMicMuteProc = void (*)(uint32_t inMuted);

// Loads the issue detector table once per process (never again, also after a failure) and
// registers the DSP library's analyzer units; logs nothing.
const GorvaneTable& LoadGorvaneFunctions();

struct TeskinManagerTable {
  enum Entry {
    kCreate, kDispose, kReset, kUpdateReportingSessions, kCreateNodePCM, kCreateNodeSPL, kRemoveNode,
    kInitialize, kIsSessionInitialized, kProcessAudio, kProcessSPL, kCreateNodeEnvSPL, kProcessEnvSPL,
    kSetDeviceInfo, kStartServices, kConnectedWiredDeviceIsHeadphone, kEntryCount
  };
  static const char* const kNames[kEntryCount];

  void* mEntries[kEntryCount] = {};

  template <typename Proc>
  Proc Get(Entry entry) const {
    return reinterpret_cast<Proc>(mEntries[entry]);
  }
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
