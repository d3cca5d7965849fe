// Kernel trace codes and static probes. Callable from any thread, IO threads included:
// when no TraceRecorder lives the call is one relaxed atomic load; while one lives, an event
// is written into a fixed, statically allocated ring without locks or allocation.
// Provider and probe names must be string literals (or otherwise live for the process).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace logging {

namespace detail {
extern std::atomic<int> gTraceRecorders;
void RecordTrace(bool isProbe, std::uint32_t code, const char* provider, const char* name,
                 unsigned argumentCount, const std::uint64_t* arguments) noexcept;
}  // namespace detail

inline void TraceCode(std::uint32_t code, std::uint64_t a1 = 0, std::uint64_t a2 = 0,
                      std::uint64_t a3 = 0, std::uint64_t a4 = 0) noexcept {
  if (detail::gTraceRecorders.load(std::memory_order_relaxed) == 0) return;
  const std::uint64_t arguments[4] = {a1, a2, a3, a4};
  detail::RecordTrace(false, code, nullptr, nullptr, 4, arguments);
}

template <typename... Arguments>
inline void Probe(const char* provider, const char* name, Arguments... arguments) noexcept {
  static_assert(sizeof...(Arguments) <= 4, "a probe carries at most four arguments");
  if (detail::gTraceRecorders.load(std::memory_order_relaxed) == 0) return;
  const std::uint64_t values[4] = {static_cast<std::uint64_t>(arguments)...};
  detail::RecordTrace(true, 0, provider, name, sizeof...(Arguments), values);
}

struct TraceEvent {
  enum class Kind { Code, Probe };
  Kind kind = Kind::Code;
  std::uint32_t code = 0;      // Code events
  std::string provider;        // Probe events
  std::string name;            // Probe events
  unsigned argumentCount = 0;  // 4 for codes
  std::array<std::uint64_t, 4> arguments{};
};

// Sees the events traced from its construction on (by any thread). The ring keeps the newest
// kRingSize events; older ones are counted as dropped. Read from a non-IO thread.
class TraceRecorder {
 public:
  static constexpr std::size_t kRingSize = 8192;

  TraceRecorder();
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  std::vector<TraceEvent> Events() const;
  std::vector<std::uint32_t> Codes() const;
  std::size_t CountCode(std::uint32_t code) const;
  std::size_t CountProbe(const char* provider, const char* name) const;
  // Events lost to ring overflow since construction or the last Clear.
  std::uint64_t Dropped() const;
  void Clear();

 private:
  std::uint64_t mStart;
};

}  // namespace logging
