/*
 * Wraps an optional library that analyses audio buffers, together with a queue-guarded list of
 * reporter IDs. The constructor creates the detector and caches its analysis entry; the other
 * entries are fetched from the function table at the time of use. Initialize, SetNodeFormat and
 * UpdateReportingSessions return early without a detector, and treat a missing entry as status -1.
 */
#include "aggregate/AggregateIssueDetector.h"

#include <utility>

#include "corvail/FourCC.h"
#include "services/GorvaneLibraryLoader.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {
constexpr uint32_t kDetectorKind = 2;
constexpr uint32_t kMaximumFrames = 4096;
constexpr int32_t kMissingEntry = -1;

// The cast is unchecked, so Proc has to match the real signature of the entry. A null entry stays
// null, and callers test for it before the call.
template <typename Proc>
Proc Entry(GorvaneTable::Entry inEntry) {
  return reinterpret_cast<Proc>(LoadGorvaneFunctions().mEntries[inEntry]);
}
}  // namespace

VLReporterIDList::VLReporterIDList()
    : mQueue(dispatch::queue_create("VLReporterIDListQueue", dispatch::QueueAttribute::kConcurrent)) {}

// The synchronous call returns after the block has run, so capturing the local by reference is
// sound. Several copies may run at once.
std::vector<uint64_t> VLReporterIDList::Copy() const {
  std::vector<uint64_t> copy;
  dispatch::sync(mQueue, [this, &copy] { copy = mIDs; });
  return copy;
}

void VLReporterIDList::Replace(std::vector<uint64_t> inIDs) {
  // The barrier waits for copies already running and holds back later ones, so the move never
  // overlaps a read.
  dispatch::barrier_sync(mQueue, [this, &inIDs] { mIDs = std::move(inIDs); });
}

AggregateIssueDetector::AggregateIssueDetector() : mBypass(RunTimeDefaults::DisableAudio()) {
  if (const auto create = Entry<GorvaneCreateProc>(GorvaneTable::kCreate)) {
    // The ID list was built just before this body, so the copy is empty and the detector starts
    // with a count of 0. Later IDs reach it through UpdateReportingSessions.
    const std::vector<uint64_t> none = mReporterIDs.Copy();
    mDetector = create(kDetectorKind, none.data(), static_cast<uint32_t>(none.size()));
  }
  // Set just for a live detector, so the IO cycle can test this one pointer to cover both a
  // missing detector and a missing entry.
  if (mDetector != nullptr) mAnalyze = Entry<GorvaneAnalyzeBufferProc>(GorvaneTable::kAnalyzeBuffer);
}

AggregateIssueDetector::~AggregateIssueDetector() {
  if (mDetector == nullptr) return;
  if (const auto dispose = Entry<GorvaneDisposeProc>(GorvaneTable::kDispose)) dispose(mDetector);
}

void Initialize(AggregateIssueDetector& inDetector) {
  if (!inDetector.IsPresent()) return;  // no library on this system: nothing to set up, no fault
  const auto initialize = Entry<GorvaneInitializeProc>(GorvaneTable::kInitialize);
  // A missing entry takes the same error path as a failing call. The failure is logged and not
  // returned, so the caller does not learn of it.
  const int32_t status = initialize != nullptr ? initialize(inDetector.mDetector) : kMissingEntry;
  if (status != 0) OX_LOG_ERROR(kLogArea_AggregateDevice, "Error %d initializing issue detector", status);
  if (inDetector.mBypass) {
    OX_LOG_INFO(kLogArea_AggregateDevice, "%s", "Issue detector is bypassed. Audio analysis errors will be silenced. ");
  }
}

// An empty list is supported. The pointers are used without a null test, so the list must not hold
// null ports.
bool IsSupportedForPorts(const PortList& inPorts) {
  using corvail::FourCC;
  for (const std::shared_ptr<Port>& port : inPorts) {
    const uint32_t type = port->GetPortType();
    for (const uint32_t refused : {FourCC("paiv"), FourCC("phki"), FourCC("plqi"), FourCC("plqo"), FourCC("pspr")}) {
      if (type == refused) return false;
    }
  }
  return true;
}

void SetNodeFormat(AggregateIssueDetector& inDetector, uint32_t inNode, const std::string& inName,
                   const CorvailStreamBasicDescription& inFormat, bool inIsInput) {
  if (!inDetector.IsPresent()) return;
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Setting %s node %u format: %s %s", inIsInput ? "input" : "output", inNode,
                  inName.c_str(), StreamFormatToString(inFormat).c_str());
  const auto setFormat = Entry<GorvaneSetNodeFormatWithDirectionProc>(GorvaneTable::kSetNodeFormatWithDirection);
  // The library takes the direction as a number, 0 for input and 1 for output.
  const int32_t status = setFormat != nullptr ? setFormat(inDetector.mDetector, inName.c_str(), inNode,
                                                          inIsInput ? 0u : 1u, &inFormat, kMaximumFrames)
                                              : kMissingEntry;
  if (status != 0) OX_LOG_ERROR(kLogArea_AggregateDevice, "Error %d setting node format: %s", status, inName.c_str());
}

// Passes the IDs to the library without storing them in mReporterIDs; a caller that wants both
// updated also has to call Replace. A failure is returned, not logged.
int32_t UpdateReportingSessions(AggregateIssueDetector& inDetector, const std::vector<uint64_t>& inIDs) {
  if (!inDetector.IsPresent()) return 0;
  const auto update = Entry<GorvaneUpdateReportingSessionsProc>(GorvaneTable::kUpdateReportingSessions);
  return update != nullptr ? update(inDetector.mDetector, inIDs.data(), static_cast<uint32_t>(inIDs.size()))
                           : kMissingEntry;
}

}  // namespace ox
