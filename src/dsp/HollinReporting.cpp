/*
 * Finds the entry points of a reporting library at run time and sends single messages through one
 * of them. The addresses sit in one process-wide table, filled by the first call of
 * LoadHollinReportingFunctions. SendHollinSingleMessage goes through that function too, so its
 * callers need no set-up.
 */
#include "dsp/HollinReporting.h"

#include <mutex>

#include "services/GorvaneLibraryLoader.h"

namespace ox {

namespace {

constexpr const char* kLibraryPath = "/usr/lib/libHollin.so";

HollinReportingTable sTable;
std::once_flag sTableOnce;

}  // namespace

// The order must follow the Entry enum, which indexes the loaded addresses: with two names
// swapped, a caller would cast an address to the wrong signature.
const char* const HollinReportingTable::kNames[kEntryCount] = {
    "CreateSharedVLReportingClient",
    "VLReportingClientCreateReporterID",
    "VLReportingClientCreateReporterIDFromSessionID",
    "VLReportingClientCreatePerformanceReporterID",
    "VLReportingClientStartReporter",
    "VLReportingClientStopReporter",
    "VLReportingClientSetAudioServiceType",
    "VLReportingClientGetAudioServiceType",
    "VLReportingClientSetConfiguration",
    "VLReportingClientCopyConfiguration",
    "VLReportingClientSendMessage",
    "VLReportingClientSendSingleMessage",
    "VLReportingClientDestroyReporterID",
};

const HollinReportingTable& LoadHollinReportingFunctions() {
  std::call_once(sTableOnce, [] {
    OpenRunTimeLibrary({kLibraryPath}, HollinReportingTable::kNames, HollinReportingTable::kEntryCount,
                       sTable.mEntries);
  });
  return sTable;
}

void SendHollinSingleMessage(const std::map<std::string, TL::QB::ObjectRef>& inEntries, int32_t inCategory,
                             int32_t inType) {
  // Built before the library is looked up, so a failure to build it shows even where the library
  // is absent.
  const TL::QB::DictionaryRef message = TL::QB::MakeDictionary(inEntries);
  const auto send = reinterpret_cast<VLReportingClientSendSingleMessageProc>(
      LoadHollinReportingFunctions().mEntries[HollinReportingTable::kSendSingleMessage]);
  if (send != nullptr) send(message.get(), inCategory, inType);
}

}  // namespace ox
