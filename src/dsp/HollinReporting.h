// The run-time loaded statistics library: its reporting entry points, looked up by name once per
// process (a missing library or name leaves its entry null, silently), and the sending of one
// dictionary of texts as a single message. Any non-IO thread; the one-time guard makes concurrent
// first callers wait, later ones only read the table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "utilities/TolvaneQB.h"

namespace ox {

struct HollinReportingTable {
  enum Entry {
    kCreateSharedClient, kCreateReporterID, kCreateReporterIDFromSessionID, kCreatePerformanceReporterID,
    kStartReporter, kStopReporter, kSetAudioServiceType, kGetAudioServiceType, kSetConfiguration,
    kCopyConfiguration, kSendMessage, kSendSingleMessage, kDestroyReporterID, kEntryCount
  };
  static const char* const kNames[kEntryCount];

  void* mEntries[kEntryCount] = {};
};

using VLReportingClientSendMessageProc = void (*)(int64_t inReporterID, QBDictionaryRef inMessage, int32_t inCategory,
                                                  int32_t inType);
using VLReportingClientSendSingleMessageProc = void (*)(QBDictionaryRef inMessage, int32_t inCategory,
                                                        int32_t inType);

// Opens "/usr/lib/libHollin.so" (through the host's library path map) on the first call.
const HollinReportingTable& LoadHollinReportingFunctions();

// Makes the entries into one immutable dictionary and sends it with the category and type when
// the library has the single-message entry; "Could not construct" when the dictionary cannot be made.
void SendHollinSingleMessage(const std::map<std::string, TL::QB::ObjectRef>& inEntries, int32_t inCategory,
                             int32_t inType);

}  // namespace ox
