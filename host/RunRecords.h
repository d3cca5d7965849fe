// What was logged, which notifications were posted and which power log events came while a run
// lives, for the steps that expect them, for the names of the route's processing chains and for
// the power log's lines.
// Made on the main thread before the plug-in loads and read there; lines, posts and events arrive
// from any thread into the sink, the recorder and the platform's power log, each under its own
// mutex.
#pragma once

#include "log/CaptureSink.h"
#include "notify/Notify.h"

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvexhost {

class RunRecords {
 public:
  RunRecords();
  ~RunRecords();
  RunRecords(const RunRecords&) = delete;
  RunRecords& operator=(const RunRecords&) = delete;

  // Every line and every post from now on, in order.
  std::vector<logging::Record> Lines() const { return log_.Records(); }
  std::vector<notify::PostRecord> Posts() const { return posts_.Posts(); }
  // Whether the post at this index of Posts() was this program's own (a notify step's).
  bool IsOwnPost(size_t index) const { return ownPosts_.count(index) != 0; }

  // Posts the notification as a notify step does; the post is marked as this program's own.
  bool Post(const std::string& name, bool hasState, uint64_t state, std::string* error);

  // Reads the chains the plug-in made streams with since the last call, from its "Created
  // virtual stream for ..." lines.
  void ScanChains();
  // The chain the plug-in last made a stream with for the device type's port type, as of the
  // last scan; none before the first.
  std::optional<std::string> ChainName(uint32_t deviceType, const std::string& portType) const;

  // Prints the power log's events posted since the last call (the first: since the records were
  // made), a line each, in the order they were posted. Whatever thread posted them, only the
  // caller writes: lines never interleave.
  // Test seam: with ORVEX_TEST_LATE_POWER_LOG set, it prints only the events a settle of the
  // process found (its settle hooks, dispatch/Queue.h), as if each came as late as the plug-in's
  // threads may post it: a print before the plug-in settled misses the step's events every time,
  // not only when a messenger's thread is slow. Unset, nothing is held back and no hook is added.
  void PrintPowerLog(std::ostream& out);

 private:
  logging::CaptureSink log_;
  notify::PostRecorder posts_;
  std::set<size_t> ownPosts_;
  std::map<std::pair<std::string, std::string>, std::string> chains_;  // (device type, port type)
  size_t linesRead_ = 0;  // lines already scanned for chains
  size_t powerEventsPrinted_;
  const bool powerEventsHeld_;  // the test seam above
};

}  // namespace orvexhost
