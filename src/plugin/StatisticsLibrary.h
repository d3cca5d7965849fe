// The run-time loaded statistics library: its reporting-client entry points, looked up by name
// once per process from "/usr/lib/libHollin.so" (through the host's library path map); a missing
// library or name leaves its entry null and is not logged. Any non-IO thread; concurrent first
// callers wait for the one load, later readers take no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fennick/QBBase.h"

namespace ox {

// (reporter ID, message dictionary, service type, flags); the only entry the plug-in calls.
using VLReportingClientSendMessageProc = void (*)(int64_t inReporterID, QBDictionaryRef inMessage,
                                                  uint32_t inServiceType, uint32_t inFlags);

struct StatisticsLibraryTable {
  enum Entry {
    kCreateSharedClient, kCreateReporterID, kCreateReporterIDFromSessionID, kCreatePerformanceReporterID,
    kStartReporter, kStopReporter, kSetAudioServiceType, kGetAudioServiceType, kSetConfiguration,
    kCopyConfiguration, kSendMessage, kSendSingleMessage, kDestroyReporterID, kEntryCount
  };
  static const char* const kNames[kEntryCount];

  void* mEntries[kEntryCount] = {};

  VLReportingClientSendMessageProc SendMessage() const {
    return reinterpret_cast<VLReportingClientSendMessageProc>(mEntries[kSendMessage]);
  }
};

const StatisticsLibraryTable& LoadStatisticsLibrary();

}  // namespace ox
