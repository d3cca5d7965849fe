#include "dispatch/Runtime.h"

#include "dispatch/Clock.h"
#include "dispatch/Thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace dispatch {
namespace runtime {
namespace {

constexpr int kMaxPoolThreads = 64;

class Pool {
 public:
  // raised: the workers wait and run at the control-work priority (where the system allows it).
  explicit Pool(bool raised = false) : raised_(raised) {}

  void Submit(int band, Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    bands_[band].push_back(std::move(task));
    ++queued_;
    // Every queued task needs an idle worker of its own, or a new one.
    if (queued_ > idle_ && threads_ < kMaxPoolThreads) {
      ++threads_;
      SpawnDetached(raised_ ? "dispatch.high" : "dispatch.worker", [this] {
        if (raised_) RaiseCurrentThreadForControlWork();
        Run();
      });
    } else {
      wake_.notify_one();
    }
  }

  bool WaitForIdle(uint64_t timeoutNs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idleWait_.wait_for(lock, std::chrono::nanoseconds(timeoutNs), [this] { return queued_ == 0 && running_ == 0; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return queued_ > 0; });
      --idle_;
      Task task;
      for (auto& band : bands_) {
        if (band.empty()) continue;
        task = std::move(band.front());
        band.pop_front();
        break;
      }
      --queued_;
      ++running_;
      lock.unlock();
      task();
      task = nullptr;  // release captures before waiting again
      lock.lock();
      if (--running_ == 0 && queued_ == 0) idleWait_.notify_all();
    }
  }

  const bool raised_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idleWait_;
  std::deque<Task> bands_[kPoolBands];
  int queued_ = 0;
  int running_ = 0;
  int idle_ = 0;
  int threads_ = 0;
};

class Scheduler {
 public:
  Scheduler() {
    SpawnDetached("dispatch.timers", [this] { Run(); });
  }

  void Add(uint64_t deadline, Task fire) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool earliest = entries_.empty() || deadline < entries_.top().deadline;
    entries_.push(Entry{deadline, nextSequence_++, std::move(fire)});
    if (earliest) wake_.notify_one();
  }

 private:
  struct Entry {
    uint64_t deadline;
    uint64_t sequence;  // keeps equal deadlines in submission order
    Task fire;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
    }
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (entries_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const uint64_t deadline = entries_.top().deadline;
      if (HostTimeNanoseconds() < deadline) {
        if (deadline == kTimeForever) {
          wake_.wait(lock);
        } else {
          // steady_clock is CLOCK_MONOTONIC, the host clock.
          const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline)};
          wake_.wait_until(lock, until);
        }
        continue;
      }
      Task fire = std::move(const_cast<Entry&>(entries_.top()).fire);
      entries_.pop();
      lock.unlock();
      fire();
      fire = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Entry, std::vector<Entry>, Later> entries_;
  uint64_t nextSequence_ = 0;
};

class Reactor {
 public:
  Reactor() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    SpawnDetached("dispatch.events", [this] { Run(); });
  }

  uint64_t Add(int fd, Task onReadable) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t id = nextId_++;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) return 0;
    registrations_.emplace(id, Registration{fd, std::move(onReadable)});
    return id;
  }

  void Remove(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registrations_.find(id);
    if (it == registrations_.end()) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    registrations_.erase(it);
  }

 private:
  struct Registration {
    int fd;
    Task onReadable;
  };

  void Run() {
    epoll_event events[16];
    for (;;) {
      const int n = epoll_wait(epoll_, events, 16, -1);
      for (int i = 0; i < n; ++i) {
        Task callback;
        {
          // Looked up by registration ID, not fd: a closed and reused fd never reaches the
          // callback of the registration that was removed.
          std::lock_guard<std::mutex> lock(mutex_);
          auto it = registrations_.find(events[i].data.u64);
          if (it == registrations_.end()) continue;
          callback = it->second.onReadable;
        }
        callback();
      }
    }
  }

  const int epoll_;
  std::mutex mutex_;
  std::unordered_map<uint64_t, Registration> registrations_;
  uint64_t nextId_ = 1;
};

// Never destroyed: their detached threads may still run while statics are torn down.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}
// The high band's own workers, at the control-work priority: work of the high-priority global
// queue never waits behind the others' or for a time-shared turn on a busy machine.
Pool& TheHighPool() {
  static Pool* pool = new Pool(true);
  return *pool;
}
Scheduler& TheScheduler() {
  static Scheduler* scheduler = new Scheduler;
  return *scheduler;
}
Reactor& TheReactor() {
  static Reactor* reactor = new Reactor;
  return *reactor;
}

}  // namespace

void PoolSubmit(int band, Task task) { (band == 0 ? TheHighPool() : ThePool()).Submit(band, std::move(task)); }
bool PoolWaitForIdle(uint64_t timeoutNs) {
  const uint64_t start = HostTimeNanoseconds();
  const auto left = [&] {
    const uint64_t spent = HostTimeNanoseconds() - start;
    return spent < timeoutNs ? timeoutNs - spent : 0;
  };
  // The other pool's last tasks may submit high-band work: the high pool is waited for again.
  return TheHighPool().WaitForIdle(timeoutNs) && ThePool().WaitForIdle(left()) && TheHighPool().WaitForIdle(left());
}

void ScheduleAt(uint64_t deadline, Task fire) {
  TheScheduler().Add(deadline, std::move(fire));
}

uint64_t ReactorAdd(int fd, Task onReadable) {
  return TheReactor().Add(fd, std::move(onReadable));
}

void ReactorRemove(uint64_t registration) { TheReactor().Remove(registration); }

void SpawnDetached(const char* name, Task body) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // The new thread inherits the mask, so no signal lands on it before it runs.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::string threadName(name);
  std::thread([threadName, body = std::move(body)] {
    SetCurrentThreadName(threadName);
    body();
  }).detach();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace runtime
}  // namespace dispatch
