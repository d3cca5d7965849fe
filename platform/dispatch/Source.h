// Event sources delivering on a queue: signals, timers and wake-up ports.
// Any thread may configure, resume, suspend or cancel a source (its mutex guards its state);
// handlers run on the source's queue. Port::Send is the only call fit for an IO thread.
#pragma once

#include "dispatch/Clock.h"
#include "dispatch/Queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace dispatch {

// A wake-up port: an eventfd. Send() may be called from any thread, realtime ones included:
// one non-blocking write, no lock, no allocation. Wake-ups sent before the receiver looks
// are merged into a count. Meant for one source; with several, each wake-up reaches one.
class Port {
 public:
  // Null when the kernel refuses an eventfd.
  static std::shared_ptr<Port> Create();
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // False only when the kernel refused the write.
  bool Send() const noexcept;
  int FileDescriptor() const noexcept { return fd_; }

 private:
  explicit Port(int fd) : fd_(fd) {}
  const int fd_;
};

class Source;
// Dropping the last handle cancels the source without running its cancel handler.
using SourceRef = std::shared_ptr<Source>;

// A source starts suspended: set its handlers, then resume() it once. Events while it is
// suspended are merged and delivered after resume(). After cancel() no new event handler
// starts; the cancel handler then runs once on the queue (when the source is suspended, at
// its next resume). data() inside the event handler is the number of events merged into
// that call: signals received, timer expirations or port wake-ups.
class Source : public std::enable_shared_from_this<Source> {
 public:
  enum class Type { kSignal, kTimer, kPort };

  // The signal is blocked in the calling thread and read through one signalfd; no signal
  // handler is installed. Every thread of the process must block it (threads made after
  // BlockSignalInCurrentThread or after this call inherit that). SIGHUP is blocked in the
  // thread that loads the library. Every source of a signal receives each delivery.
  static SourceRef CreateSignal(int signo, const QueueRef& queue);
  static SourceRef CreateTimer(const QueueRef& queue);
  static SourceRef CreatePort(std::shared_ptr<Port> port, const QueueRef& queue);

  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  void SetEventHandler(Work handler);
  void SetCancelHandler(Work handler);

  // Timers: first expiry after startDelayNs, then every intervalNs (kTimeForever: once).
  // Leeway is accepted and not used: expiries are never early, and late only by scheduling.
  // Setting a timer again replaces the previous schedule.
  void SetTimer(uint64_t startDelayNs, uint64_t intervalNs, uint64_t leewayNs = 0);

  void Resume();  // throws std::logic_error when not suspended
  void Suspend();
  void Cancel();
  bool IsCancelled() const;

  // The event count of the handler call in progress.
  uint64_t data() const { return currentData_.load(std::memory_order_relaxed); }
  Type GetType() const { return type_; }
  int SignalNumber() const { return signo_; }

  // Internal: an event arrived from the runtime. False when the source is cancelled and
  // took nothing.
  bool AddEvents(uint64_t count);

 private:
  Source(Type type, QueueRef queue);
  void DeliverLocked();
  void RunEventHandler();
  void TimerExpired(uint64_t generation, uint64_t deadline);
  void DisarmLocked();

  const Type type_;
  const QueueRef queue_;
  int signo_ = 0;
  std::shared_ptr<Port> port_;
  int watchFd_ = -1;
  uint64_t reactorRegistration_ = 0;

  mutable std::mutex mutex_;
  Work eventHandler_;
  Work cancelHandler_;
  int suspended_ = 1;
  bool cancelled_ = false;
  bool cancelHandlerOwed_ = false;
  bool handlerQueued_ = false;
  uint64_t pendingData_ = 0;
  uint64_t timerGeneration_ = 0;
  uint64_t timerInterval_ = kTimeForever;
  std::atomic<uint64_t> currentData_{0};
};

}  // namespace dispatch
