#include "dispatch/Source.h"

#include "dispatch/Runtime.h"
#include "dispatch/Thread.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace dispatch {
namespace {

// Blocked where the library is loaded, before the program makes its threads, so that a
// hang-up never takes its default action (ending the process) in a thread that forgot it.
[[maybe_unused]] const bool kHangUpBlocked = (BlockSignalInCurrentThread(SIGHUP), true);

// Reads the routed signals from one signalfd on the reactor thread and fans each delivery
// out to every source of its signal. Its mutex guards the mask and the source list.
class SignalHub {
 public:
  void Add(int signo, Source* source, std::weak_ptr<Source> weak) {
    std::lock_guard<std::mutex> lock(mutex_);
    BlockSignalInCurrentThread(signo);
    if (!routed_[signo]) {
      routed_[signo] = true;
      DiscardPending(signo);
      sigset_t mask;
      sigemptyset(&mask);
      for (int s = 1; s < kSignals; ++s) {
        if (routed_[s]) sigaddset(&mask, s);
      }
      fd_ = signalfd(fd_, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
      if (fd_ < 0) throw std::runtime_error("dispatch: signalfd refused");
      if (registration_ == 0) registration_ = runtime::ReactorAdd(fd_, [this] { Drain(); });
    }
    entries_.push_back(Entry{signo, source, std::move(weak)});
  }

  void Remove(const Source* source) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [source](const Entry& e) { return e.source == source; }),
                   entries_.end());
  }

 private:
  static constexpr int kSignals = 65;

  struct Entry {
    int signo;
    const Source* source;
    std::weak_ptr<Source> weak;
  };

  // A source counts deliveries from its creation on, not ones left pending from before.
  static void DiscardPending(int signo) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signo);
    const timespec zero{0, 0};
    while (sigtimedwait(&one, nullptr, &zero) == signo) {
    }
  }

  void Drain() {
    signalfd_siginfo info{};
    while (read(fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
      std::vector<std::weak_ptr<Source>> targets;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& e : entries_) {
          if (e.signo == static_cast<int>(info.ssi_signo)) targets.push_back(e.weak);
        }
      }
      for (const auto& weak : targets) {
        if (auto source = weak.lock()) source->AddEvents(1);
      }
    }
  }

  std::mutex mutex_;
  bool routed_[kSignals] = {};
  int fd_ = -1;
  uint64_t registration_ = 0;
  std::vector<Entry> entries_;
};

SignalHub& TheHub() {
  static SignalHub* hub = new SignalHub;  // never destroyed, like the reactor it feeds
  return *hub;
}

void RequireQueue(const QueueRef& queue) {
  if (!queue) throw std::invalid_argument("dispatch: null queue");
}

}  // namespace

std::shared_ptr<Port> Port::Create() {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::shared_ptr<Port>(new Port(fd));
}

Port::~Port() { close(fd_); }

bool Port::Send() const noexcept {
  const uint64_t one = 1;
  return write(fd_, &one, sizeof(one)) == static_cast<ssize_t>(sizeof(one));
}

Source::Source(Type type, QueueRef queue) : type_(type), queue_(std::move(queue)) {}

Source::~Source() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!cancelled_) DisarmLocked();
}

SourceRef Source::CreateSignal(int signo, const QueueRef& queue) {
  RequireQueue(queue);
  if (signo <= 0 || signo >= 65 || signo == SIGKILL || signo == SIGSTOP) {
    throw std::invalid_argument("dispatch: signal cannot be routed to a source");
  }
  SourceRef source(new Source(Type::kSignal, queue));
  source->signo_ = signo;
  TheHub().Add(signo, source.get(), source);
  return source;
}

SourceRef Source::CreateTimer(const QueueRef& queue) {
  RequireQueue(queue);
  return SourceRef(new Source(Type::kTimer, queue));
}

SourceRef Source::CreatePort(std::shared_ptr<Port> port, const QueueRef& queue) {
  RequireQueue(queue);
  if (!port) throw std::invalid_argument("dispatch: null port");
  SourceRef source(new Source(Type::kPort, queue));
  source->port_ = port;
  // epoll takes an fd once; a duplicate per source lets a new source watch the port while an
  // old one is still on its way out.
  source->watchFd_ = fcntl(port->FileDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (source->watchFd_ < 0) throw std::runtime_error("dispatch: port cannot be watched");
  std::weak_ptr<Source> weak = source;
  // The callback keeps the port (and so its fd) open while it may still run.
  source->reactorRegistration_ = runtime::ReactorAdd(source->watchFd_, [weak, port] {
    uint64_t count = 0;
    if (read(port->FileDescriptor(), &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count))) return;
    auto s = weak.lock();
    if (s && s->AddEvents(count)) return;
    // This source went away while its wake-up was in flight: hand the count back to the port,
    // or the source watching it now would never hear of it.
    (void)!write(port->FileDescriptor(), &count, sizeof(count));
  });
  if (source->reactorRegistration_ == 0) throw std::runtime_error("dispatch: port cannot be watched");
  return source;
}

void Source::SetEventHandler(Work handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return;
  eventHandler_ = std::move(handler);
  DeliverLocked();
}

void Source::SetCancelHandler(Work handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelHandler_ = std::move(handler);
}

void Source::SetTimer(uint64_t startDelayNs, uint64_t intervalNs, uint64_t /*leewayNs*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (type_ != Type::kTimer || cancelled_) return;
  const uint64_t generation = ++timerGeneration_;
  // An interval of 0 would expire without end; it means once, like kTimeForever.
  timerInterval_ = intervalNs == 0 ? kTimeForever : intervalNs;
  const uint64_t deadline = DeadlineAfter(startDelayNs);
  if (deadline == kTimeForever) return;
  std::weak_ptr<Source> weak = shared_from_this();
  runtime::ScheduleAt(deadline, [weak, generation, deadline] {
    if (auto s = weak.lock()) s->TimerExpired(generation, deadline);
  });
}

void Source::TimerExpired(uint64_t generation, uint64_t deadline) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation != timerGeneration_ || cancelled_) return;
  uint64_t expiries = 1;
  if (timerInterval_ != kTimeForever) {
    // Expiries missed while the scheduler was late are counted, not replayed.
    const uint64_t now = HostTimeNanoseconds();
    if (now > deadline) expiries += (now - deadline) / timerInterval_;
    const uint64_t step = expiries * timerInterval_;
    const uint64_t next = (step / timerInterval_ != expiries || step > kTimeForever - deadline)
                              ? kTimeForever
                              : deadline + step;
    if (next != kTimeForever) {
      std::weak_ptr<Source> weak = shared_from_this();
      runtime::ScheduleAt(next, [weak, generation, next] {
        if (auto s = weak.lock()) s->TimerExpired(generation, next);
      });
    }
  }
  pendingData_ += expiries;
  DeliverLocked();
}

bool Source::AddEvents(uint64_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return false;
  if (count == 0) return true;
  pendingData_ += count;
  DeliverLocked();
  return true;
}

void Source::DeliverLocked() {
  if (suspended_ > 0 || cancelled_ || handlerQueued_ || pendingData_ == 0 || !eventHandler_) return;
  handlerQueued_ = true;
  std::weak_ptr<Source> weak = shared_from_this();
  async(queue_, [weak] {
    if (auto s = weak.lock()) s->RunEventHandler();
  });
}

void Source::RunEventHandler() {
  Work handler;
  uint64_t data = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handlerQueued_ = false;
    if (cancelled_ || suspended_ > 0 || pendingData_ == 0 || !eventHandler_) return;
    data = pendingData_;
    pendingData_ = 0;
    handler = eventHandler_;
  }
  currentData_.store(data, std::memory_order_relaxed);
  handler();
}

void Source::Resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (suspended_ == 0) throw std::logic_error("dispatch: resume of a source that is not suspended");
  if (--suspended_ > 0) return;
  if (cancelHandlerOwed_) {
    cancelHandlerOwed_ = false;
    async(queue_, std::move(cancelHandler_));
    cancelHandler_ = nullptr;
    return;
  }
  DeliverLocked();
}

void Source::Suspend() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++suspended_;
}

void Source::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  DisarmLocked();
  // Handlers often hold their own source; letting go of them here breaks that cycle.
  eventHandler_ = nullptr;
  if (!cancelHandler_) return;
  if (suspended_ > 0) {
    cancelHandlerOwed_ = true;
    return;
  }
  async(queue_, std::move(cancelHandler_));
  cancelHandler_ = nullptr;
}

bool Source::IsCancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

void Source::DisarmLocked() {
  switch (type_) {
    case Type::kSignal:
      TheHub().Remove(this);
      break;
    case Type::kPort:
      if (reactorRegistration_ != 0) runtime::ReactorRemove(reactorRegistration_);
      reactorRegistration_ = 0;
      if (watchFd_ >= 0) close(watchFd_);
      watchFd_ = -1;
      break;
    case Type::kTimer:
      ++timerGeneration_;
      break;
  }
}

}  // namespace dispatch
