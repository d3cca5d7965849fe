/*
 * Keeps a run's view of three records: notifications posted, log lines and power log events. Post
 * marks which notifications are the run's own, ScanChains gathers DSP chain names from the log for
 * ChainName to look up, and PrintPowerLog prints events not printed before. Log and power log are
 * read through positions that only move forward, so repeated calls take up just what is new.
 */
#include "RunRecords.h"

#include "HostNotify.h"
#include "HostOptions.h"
#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "services/Ruskel.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>

namespace orvexhost {

namespace {

// The power log's events the last settle of the process found; the seam's settle hook.
std::atomic<size_t> gSettledPowerEvents{0};

// Stores the event count at the moment of a settle; PrintPowerLog uses it as its limit when events
// are held.
bool FindSettledPowerEvents(uint64_t) {
  gSettledPowerEvents.store(services::CopyPowerLogEvents().size());
  return true;
}

}  // namespace

// Events posted before the run are not its own.
RunRecords::RunRecords()
    : powerEventsPrinted_(services::CopyPowerLogEvents().size()),
      powerEventsHeld_(std::getenv("ORVEX_TEST_LATE_POWER_LOG") != nullptr) {
  if (powerEventsHeld_) dispatch::add_settle_hook(&FindSettledPowerEvents);
}

RunRecords::~RunRecords() {
  if (powerEventsHeld_) dispatch::remove_settle_hook(&FindSettledPowerEvents);
}

bool RunRecords::Post(const std::string& name, bool hasState, uint64_t state, std::string* error) {
  // Counted before posting, so that the search below starts at the first record this post can have
  // made.
  const size_t before = posts_.Posts().size();
  if (!PostNotification(name, hasState, state, error)) return false;
  // Nothing else posts the names a scenario posts to the plug-in: the first such post since is ours.
  const std::vector<notify::PostRecord> posts = posts_.Posts();
  for (size_t i = before; i < posts.size(); ++i) {
    // insert() reports false for an index already claimed, and the search then goes on to the next
    // match.
    if (posts[i].name == name && ownPosts_.insert(i).second) break;
  }
  return true;
}

void RunRecords::ScanChains() {
  // "Created virtual stream for [ Device Type: 'vdef'; Context ID: '0' ] port pspk with DSP chain 'name'"
  static const std::string kHead = "Created virtual stream for [ Device Type: '";
  static const std::string kPort = "' ] port ";
  static const std::string kChain = " with DSP chain '";
  const std::vector<logging::Record> lines = log_.Records();
  for (; linesRead_ < lines.size(); ++linesRead_) {
    const std::string& m = lines[linesRead_].message;
    const size_t head = m.find(kHead);
    if (head == std::string::npos) continue;
    const size_t port = m.find(kPort, head);
    // A missing port is carried on as npos, so the one check below covers both.
    const size_t chain = port == std::string::npos ? port : m.find(kChain, port);
    if (chain == std::string::npos || m.back() != '\'') continue;
    const std::string type = m.substr(head + kHead.size(), 4);
    const std::string portText = m.substr(port + kPort.size(), chain - port - kPort.size());
    const size_t nameStart = chain + kChain.size();
    // The name runs to the message's final quote, and a later line for the same device type and
    // port replaces the earlier name.
    chains_[{type, portText}] = m.substr(nameStart, m.size() - 1 - nameStart);
  }
}

// Knows only the lines that ScanChains has already read.
std::optional<std::string> RunRecords::ChainName(uint32_t deviceType, const std::string& portType) const {
  const auto found = chains_.find({corvail::FourCCToString(deviceType), portType});
  if (found == chains_.end()) return std::nullopt;
  return found->second;
}

void RunRecords::PrintPowerLog(std::ostream& out) {
  const std::vector<services::PowerLogEvent> events = services::CopyPowerLogEvents();
  // When held, events that arrived after the last settle wait for a later call.
  const size_t shown = powerEventsHeld_ ? std::min(events.size(), gSettledPowerEvents.load()) : events.size();
  for (; powerEventsPrinted_ < shown; ++powerEventsPrinted_) {
    const services::PowerLogEvent& event = events[powerEventsPrinted_];
    out << "power log: category " << event.category << " " << tellix::JsonQuoted(event.name) << " {";
    const char* separator = " ";
    for (const auto& number : event.numbers) {
      out << separator << tellix::JsonQuoted(number.first) << ": " << tellix::ShortestText(number.second);
      separator = ", ";
    }
    out << " }\n";
  }
}

}  // namespace orvexhost
