// The issue detector an aggregate feeds before and after its DSP chains, and the list of issue
// reporter IDs under which it and the host aggregate report problems.
// Threads: normal threads build, initialise and update it; the IO cycle only calls the detector's
// analysis entry. The list is written by barrier work items and read by plain synchronous ones on
// its concurrent queue, so every reader sees a whole list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "dispatch/Queue.h"
#include "ports/Port.h"
#include "services/GorvaneLibraryLoader.h"

namespace ox {

class VLReporterIDList {
 public:
  VLReporterIDList();
  std::vector<uint64_t> Copy() const;
  void Replace(std::vector<uint64_t> inIDs);

 private:
  std::vector<uint64_t> mIDs;  // mQueue
  dispatch::QueueRef mQueue;
};

struct AggregateIssueDetector {
  // The detector comes from the issue-detector library, whose entries are looked up here once;
  // without the library (or a detector from it) there is none, and the calls below do nothing.
  AggregateIssueDetector();
  ~AggregateIssueDetector();
  AggregateIssueDetector(const AggregateIssueDetector&) = delete;
  AggregateIssueDetector& operator=(const AggregateIssueDetector&) = delete;

  bool IsPresent() const { return mDetector != nullptr; }

  VLReporterIDList mReporterIDs;
  void* mDetector = nullptr;
  // Read by the IO cycle: null when there is no detector to analyse with.
  GorvaneAnalyzeBufferProc mAnalyze = nullptr;
  const bool mBypass;
};

// Logs a failure of a present detector; a bypassed detector says so.
void Initialize(AggregateIssueDetector& inDetector);
// False as soon as one port is of a kind the detector must not watch.
bool IsSupportedForPorts(const PortList& inPorts);
void SetNodeFormat(AggregateIssueDetector& inDetector, uint32_t inNode, const std::string& inName,
                   const CorvailStreamBasicDescription& inFormat, bool inIsInput);
// Realtime: hands one cycle's buffers on a node to the detector; node 0, or no detector to
// analyse with, does nothing (and touches nothing else).
inline void AnalyzeBuffer(const AggregateIssueDetector& inDetector, uint32_t inNode, const CorvailBufferList& inBuffers,
                          uint32_t inFrames, const CorvailTimeStamp& inTime) noexcept {
  if (inNode == 0 || inDetector.mAnalyze == nullptr) return;
  inDetector.mAnalyze(inDetector.mDetector, inNode, inDetector.mBypass, &inBuffers, inFrames, &inTime);
}
// The detector's sessions: 0 without a detector, else the library's status (-1 without the entry).
int32_t UpdateReportingSessions(AggregateIssueDetector& inDetector, const std::vector<uint64_t>& inIDs);

}  // namespace ox
