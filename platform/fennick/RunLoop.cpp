/*
 * Gives a thread a loop that sleeps on a condition variable until another thread signals a source,
 * queues work, wakes it or stops it, then runs the callbacks on its own thread. Adding a source
 * records it twice, in the loop's entries and in the source's own list, so a signal can find the
 * loops to wake and an invalidation can find the entries to remove. Loop state is under the loop's
 * mutex and the source's list under the source's mutex; the two are taken one after the other,
 * never nested. Callbacks and queued work run with neither held, so they may call back into these
 * functions.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "fennick/Object.h"
#include "fennick/QBRunLoop.h"
#include "fennick/QBString.h"

using namespace fennick;

extern "C" {
const QBRunLoopMode kQBRunLoopDefaultMode = QBSTR("kQBRunLoopDefaultMode");
const QBRunLoopMode kQBRunLoopCommonModes = QBSTR("kQBRunLoopCommonModes");
}

namespace {
// Modes are compared by text, so these two must stay the same as the public constants above.
const char* const kCommon = "kQBRunLoopCommonModes";
const char* const kDefault = "kQBRunLoopDefaultMode";
}  // namespace

// The context is filled in once at creation, before other threads can see the source, and is read
// without a lock after that. Only the two flags and scheduledIn change later.
struct QBOpaqueRunLoopSource : Object {
  QBOpaqueRunLoopSource() : Object(kTypeIDRunLoopSource) {}
  ~QBOpaqueRunLoopSource() override {
    if (context.release && context.info) context.release(context.info);
  }
  // The context's own comparison is used only when both sources carry the same equal function,
  // since info of another kind would mean nothing to it. Otherwise a source equals only itself.
  bool Equal(const Object& other) const override {
    const auto& o = static_cast<const QBOpaqueRunLoopSource&>(other);
    if (context.equal && context.equal == o.context.equal) return context.equal(context.info, o.context.info);
    return this == &other;
  }
  QBHashCode Hash() const override { return context.hash ? context.hash(context.info) : Object::Hash(); }
  std::string Describe() const override {
    if (!context.copyDescription) return Object::Describe();
    QBStringRef d = context.copyDescription(context.info);
    // The text is copied out before the description, which the callback hands over as a +1
    // reference, is released.
    std::string s = StringText(d);
    QBRelease(d);
    return s;
  }

  QBRunLoopSourceContext context{};
  QBIndex order = 0;
  // Goes from true to false once and never back.
  std::atomic<bool> valid{true};
  // Atomic so that a loop can test it under its own mutex without taking the source's.
  std::atomic<bool> signalled{false};
  std::mutex mutex;  // guards scheduledIn
  // One pair for each loop entry. The loops are not retained here: they are immortal, so the
  // pointers stay good.
  std::vector<std::pair<QBRunLoopRef, std::string>> scheduledIn;
};

struct QBOpaqueRunLoop : Object {
  QBOpaqueRunLoop() : Object(kTypeIDRunLoop) { MakeImmortal(); }

  struct Entry {
    QBOpaqueRunLoopSource* source;  // retained
    std::string mode;
  };
  struct Work {
    std::string mode;
    std::function<void()> fn;
  };

  // An entry filed under the common modes matches whichever running mode is in commonModes. With
  // the initial set, such an entry runs in the default mode but not in a mode "x" until "x" is
  // added as a common mode.
  bool InMode(const std::string& entryMode, const std::string& running) const {
    return entryMode == running || (entryMode == kCommon && commonModes.count(running));
  }
  bool HasWorkLocked(const std::string& mode) const {
    for (const Work& w : work)
      if (InMode(w.mode, mode)) return true;
    return false;
  }
  bool HasSignalLocked(const std::string& mode) const {
    for (const Entry& e : sources)
      if (e.source->signalled.load() && InMode(e.mode, mode)) return true;
    return false;
  }
  bool HasSourcesLocked(const std::string& mode) const {
    for (const Entry& e : sources)
      if (InMode(e.mode, mode)) return true;
    return false;
  }

  std::mutex mutex;  // guards everything below
  std::condition_variable cv;
  std::vector<Entry> sources;
  std::set<std::string> commonModes{kDefault};
  std::deque<Work> work;
  std::vector<std::string> modeStack;  // nested runs, innermost last
  // Stays set until a run consumes it, which is how a stop made before a run ends that next run.
  bool stopRequested = false;
  bool wakeRequested = false;
  bool waiting = false;
};

namespace {

QBOpaqueRunLoop* Loop(QBRunLoopRef rl) { return AsMutable<QBOpaqueRunLoop>(rl, kTypeIDRunLoop); }
QBOpaqueRunLoopSource* Source(QBRunLoopSourceRef s) {
  return AsMutable<QBOpaqueRunLoopSource>(s, kTypeIDRunLoopSource);
}

// On Linux the first thread's id equals the process id.
bool IsMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// Every loop ever made: loops outlive their threads because other threads may still hold them.
QBOpaqueRunLoop* NewLoop() {
  static std::mutex m;
  // Never deleted, so no static destructor takes the list away while threads that end late still
  // use their loops.
  static auto* all = new std::vector<QBOpaqueRunLoop*>();
  auto* loop = new QBOpaqueRunLoop();
  std::lock_guard<std::mutex> lock(m);
  all->push_back(loop);
  return loop;
}

// Another thread may get here before the main thread does; the static is built once, so both see
// the same loop.
QBOpaqueRunLoop* MainLoop() {
  static QBOpaqueRunLoop* main = NewLoop();
  return main;
}

// Undoes one QBRunLoopAddSource: loop entry, source's record, cancel callback, then the reference,
// in that order.
void RemoveEntry(QBOpaqueRunLoop* loop, QBOpaqueRunLoopSource* source, const std::string& mode) {
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(loop->mutex);
    auto it = std::find_if(loop->sources.begin(), loop->sources.end(),
                           [&](const QBOpaqueRunLoop::Entry& e) { return e.source == source && e.mode == mode; });
    if (it != loop->sources.end()) {
      loop->sources.erase(it);
      found = true;
    }
    loop->cv.notify_all();
  }
  // When two threads remove the same entry, only the one that erased it goes on, so cancel and the
  // release happen once per entry.
  if (!found) return;
  {
    std::lock_guard<std::mutex> lock(source->mutex);
    auto& s = source->scheduledIn;
    s.erase(std::remove(s.begin(), s.end(), std::make_pair(static_cast<QBRunLoopRef>(loop), mode)), s.end());
  }
  if (source->context.cancel) source->context.cancel(source->context.info, loop, QBStringMakeConstant(mode.c_str()));
  // Last, because this may destroy the source, and cancel still needs its info.
  QBRelease(source);
}

// Empties a thread's loop when the thread ends, so that its sources are released.
struct ThreadLoop {
  QBOpaqueRunLoop* loop = nullptr;
  ~ThreadLoop() {
    if (!loop || loop == MainLoop()) return;
    std::vector<QBOpaqueRunLoop::Entry> entries;
    std::deque<QBOpaqueRunLoop::Work> work;
    {
      std::lock_guard<std::mutex> lock(loop->mutex);
      // Copied, not swapped out, because RemoveEntry looks each entry up in loop->sources and does
      // nothing when it is missing.
      entries = loop->sources;
      // Work still queued is dropped without running. Swapping it out means that whatever the
      // functions captured is destroyed after the lock is released.
      work.swap(loop->work);
    }
    for (auto& e : entries) RemoveEntry(loop, e.source, e.mode);
  }
};

thread_local ThreadLoop tThreadLoop;

void Wake(QBOpaqueRunLoop* loop) {
  std::lock_guard<std::mutex> lock(loop->mutex);
  loop->wakeRequested = true;
  loop->cv.notify_all();
}

}  // namespace

extern "C" {

QBTypeID QBRunLoopGetTypeID(void) { return kTypeIDRunLoop; }
QBTypeID QBRunLoopSourceGetTypeID(void) { return kTypeIDRunLoopSource; }

QBRunLoopRef QBRunLoopGetCurrent(void) {
  if (!tThreadLoop.loop) tThreadLoop.loop = IsMainThread() ? MainLoop() : NewLoop();
  return tThreadLoop.loop;
}

QBRunLoopRef QBRunLoopGetMain(void) { return MainLoop(); }

QBRunLoopMode QBRunLoopCopyCurrentMode(QBRunLoopRef rl) {
  QBOpaqueRunLoop* loop = Loop(rl);
  if (!loop) return nullptr;
  std::lock_guard<std::mutex> lock(loop->mutex);
  if (loop->modeStack.empty()) return nullptr;
  return MakeString(loop->modeStack.back());
}

void QBRunLoopAddCommonMode(QBRunLoopRef rl, QBRunLoopMode mode) {
  QBOpaqueRunLoop* loop = Loop(rl);
  if (!loop || QBGetTypeID(mode) != kTypeIDString) return;
  std::lock_guard<std::mutex> lock(loop->mutex);
  // Entries already filed under the common modes apply to the new mode from the next check on,
  // because InMode consults the set each time.
  loop->commonModes.insert(StringText(mode));
}

QBRunLoopRunResult QBRunLoopRunInMode(QBRunLoopMode mode, QBTimeInterval seconds, bool returnAfterSourceHandled) {
  QBOpaqueRunLoop* loop = Loop(QBRunLoopGetCurrent());
  const std::string m = QBGetTypeID(mode) == kTypeIDString ? StringText(mode) : std::string(kDefault);
  using Clock = std::chrono::steady_clock;
  // Written as a negation so that a NaN becomes 0 as well as a negative value. With 0 the loop
  // still makes one full pass before it times out.
  if (!(seconds >= 0)) seconds = 0;
  if (seconds > 1e9) seconds = 1e9;  // ~31 years: "forever" without overflowing the clock
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

  std::unique_lock<std::mutex> lock(loop->mutex);
  if (loop->stopRequested) {
    loop->stopRequested = false;
    return kQBRunLoopRunStopped;
  }
  // A perform callback may run the loop again, so modes form a stack and each run pops its own.
  loop->modeStack.push_back(m);
  QBRunLoopRunResult result = kQBRunLoopRunTimedOut;
  for (;;) {
    // Queued work first, in order.
    std::deque<QBOpaqueRunLoop::Work> ready;
    // Matching work moves to a local queue under the lock. Work queued by a running function
    // therefore waits for the next pass, and a nested run does not see what is left of this batch.
    // Work for other modes keeps its place.
    for (auto it = loop->work.begin(); it != loop->work.end();) {
      if (loop->InMode(it->mode, m)) {
        ready.push_back(std::move(*it));
        it = loop->work.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<QBOpaqueRunLoopSource*> signalled;
    for (const auto& e : loop->sources)
      if (e.source->signalled.load() && loop->InMode(e.mode, m) &&
          std::find(signalled.begin(), signalled.end(), e.source) == signalled.end()) {
        // Keeps the source alive while the lock is down, when a callback or another thread may
        // remove it. A source filed under two matching modes is taken once.
        QBRetain(e.source);
        signalled.push_back(e.source);
      }
    // Lower order performs first and equal orders keep the order of adding: sources added with
    // orders 5, 0, 5 perform as second, first, third.
    std::stable_sort(signalled.begin(), signalled.end(),
                     [](const QBOpaqueRunLoopSource* a, const QBOpaqueRunLoopSource* b) { return a->order < b->order; });
    bool handled = false;
    if (!ready.empty() || !signalled.empty()) {
      lock.unlock();
      for (auto& w : ready) w.fn();
      for (auto* s : signalled) {
        // Validity is tested again because an earlier callback may have invalidated this source.
        // The flag is cleared before perform, so a signal raised during perform leads to another
        // one. Once a source has been handled with returnAfterSourceHandled, the rest keep their
        // flags for a later run.
        if (!(returnAfterSourceHandled && handled) && s->valid.load() && s->signalled.exchange(false)) {
          s->context.perform(s->context.info);
          handled = true;
        }
        QBRelease(s);
      }
      lock.lock();
    }
    // The order of these checks decides the result: a stop wins over a handled source, and an
    // empty mode over a passed deadline. Queued work does not count as handled, so a loop holding
    // just one queued function runs it and answers finished.
    if (loop->stopRequested) {
      loop->stopRequested = false;
      result = kQBRunLoopRunStopped;
      break;
    }
    if (handled && returnAfterSourceHandled) {
      result = kQBRunLoopRunHandledSource;
      break;
    }
    if (!loop->HasSourcesLocked(m) && !loop->HasWorkLocked(m)) {
      result = kQBRunLoopRunFinished;
      break;
    }
    if (Clock::now() >= deadline) {
      result = kQBRunLoopRunTimedOut;
      break;
    }
    // Clearing an older wake-up loses no work, because the wait condition looks at signals and
    // queued work directly. Waking only starts another pass; the checks above choose the result.
    loop->wakeRequested = false;
    loop->waiting = true;
    loop->cv.wait_until(lock, deadline, [&] {
      return loop->stopRequested || loop->wakeRequested || loop->HasSignalLocked(m) || loop->HasWorkLocked(m);
    });
    loop->waiting = false;
    loop->wakeRequested = false;
  }
  loop->modeStack.pop_back();
  return result;
}

void QBRunLoopRun(void) {
  QBRunLoopRunResult r;
  do {
    // A timeout after 1e9 seconds just starts another run.
    r = QBRunLoopRunInMode(kQBRunLoopDefaultMode, 1e9, false);
  } while (r != kQBRunLoopRunStopped && r != kQBRunLoopRunFinished);
}

void QBRunLoopStop(QBRunLoopRef rl) {
  QBOpaqueRunLoop* loop = Loop(rl);
  if (!loop) return;
  std::lock_guard<std::mutex> lock(loop->mutex);
  loop->stopRequested = true;
  loop->cv.notify_all();
}

void QBRunLoopWakeUp(QBRunLoopRef rl) {
  QBOpaqueRunLoop* loop = Loop(rl);
  if (loop) Wake(loop);
}

bool QBRunLoopIsWaiting(QBRunLoopRef rl) {
  QBOpaqueRunLoop* loop = Loop(rl);
  if (!loop) return false;
  std::lock_guard<std::mutex> lock(loop->mutex);
  return loop->waiting;
}

QBRunLoopSourceRef QBRunLoopSourceCreate(QBAllocatorRef, QBIndex order, QBRunLoopSourceContext* context) {
  // Refused before info is retained, so the caller has nothing to undo.
  if (!context || context->version != 0 || !context->perform) return nullptr;
  auto* s = new QBOpaqueRunLoopSource();
  s->context = *context;
  s->order = order;
  // What retain returns replaces info, and that pointer is the one later passed to release.
  if (s->context.retain && s->context.info) s->context.info = const_cast<void*>(s->context.retain(s->context.info));
  return s;
}

QBIndex QBRunLoopSourceGetOrder(QBRunLoopSourceRef source) {
  QBOpaqueRunLoopSource* s = Source(source);
  return s ? s->order : 0;
}

void QBRunLoopSourceGetContext(QBRunLoopSourceRef source, QBRunLoopSourceContext* context) {
  QBOpaqueRunLoopSource* s = Source(source);
  // A plain copy: info gains no reference and is good only while the source lives.
  if (s && context) *context = s->context;
}

void QBRunLoopSourceSignal(QBRunLoopSourceRef source) {
  QBOpaqueRunLoopSource* s = Source(source);
  if (!s || !s->valid.load()) return;
  // Set before the loops are woken, so a woken loop finds it. It also stays set when no loop holds
  // the source yet, and is then acted on after the add.
  s->signalled.store(true);
  std::vector<QBRunLoopRef> loops;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    // Copied so that the source's mutex is free again before a loop's mutex is taken.
    for (auto& p : s->scheduledIn) loops.push_back(p.first);
  }
  for (QBRunLoopRef rl : loops) Wake(Loop(rl));
}

void QBRunLoopSourceInvalidate(QBRunLoopSourceRef source) {
  QBOpaqueRunLoopSource* s = Source(source);
  if (!s) return;
  QBRetain(s);  // removing the last loop entry may drop the last other reference
  // Cleared first, so that later adds and signals are refused and a perform already picked by a
  // loop but not yet begun is skipped.
  s->valid.store(false);
  std::vector<std::pair<QBRunLoopRef, std::string>> where;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    where = s->scheduledIn;
  }
  // Walks a copy because RemoveEntry erases from scheduledIn.
  for (auto& p : where) RemoveEntry(Loop(p.first), s, p.second);
  QBRelease(s);
}

bool QBRunLoopSourceIsValid(QBRunLoopSourceRef source) {
  QBOpaqueRunLoopSource* s = Source(source);
  return s && s->valid.load();
}

void QBRunLoopAddSource(QBRunLoopRef rl, QBRunLoopSourceRef source, QBRunLoopMode mode) {
  QBOpaqueRunLoop* loop = Loop(rl);
  QBOpaqueRunLoopSource* s = Source(source);
  if (!loop || !s || !s->valid.load() || QBGetTypeID(mode) != kTypeIDString) return;
  std::string m = StringText(mode);
  {
    std::lock_guard<std::mutex> lock(loop->mutex);
    // Adding the same source to the same mode again changes nothing: no second reference and no
    // schedule call. Another mode makes a separate entry with its own reference.
    for (const auto& e : loop->sources)
      if (e.source == s && e.mode == m) return;
    QBRetain(s);
    loop->sources.push_back({s, m});
    loop->cv.notify_all();  // a signal made before the add is seen now
  }
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->scheduledIn.emplace_back(rl, m);
  }
  if (s->context.schedule) s->context.schedule(s->context.info, rl, mode);
}

void QBRunLoopRemoveSource(QBRunLoopRef rl, QBRunLoopSourceRef source, QBRunLoopMode mode) {
  QBOpaqueRunLoop* loop = Loop(rl);
  QBOpaqueRunLoopSource* s = Source(source);
  if (!loop || !s || QBGetTypeID(mode) != kTypeIDString) return;
  RemoveEntry(loop, s, StringText(mode));
}

bool QBRunLoopContainsSource(QBRunLoopRef rl, QBRunLoopSourceRef source, QBRunLoopMode mode) {
  QBOpaqueRunLoop* loop = Loop(rl);
  QBOpaqueRunLoopSource* s = Source(source);
  if (!loop || !s || QBGetTypeID(mode) != kTypeIDString) return false;
  std::string m = StringText(mode);
  std::lock_guard<std::mutex> lock(loop->mutex);
  // A source filed under the common modes counts as held in each of them, while asking about
  // kQBRunLoopCommonModes itself finds only entries filed under that name.
  for (const auto& e : loop->sources)
    if (e.source == s && (e.mode == m || (m != kCommon && loop->InMode(e.mode, m)))) return true;
  return false;
}

void QBRunLoopPerformFunction(QBRunLoopRef rl, QBRunLoopMode mode, void (*fn)(void*), void* context) {
  if (!fn) return;
  // Only the pointer is captured, so context must stay valid until fn has run.
  QBRunLoopPerformBlock(rl, mode, [fn, context] { fn(context); });
}

}  // extern "C"

void QBRunLoopPerformBlock(QBRunLoopRef rl, QBTypeRef mode, std::function<void()> block) {
  QBOpaqueRunLoop* loop = Loop(rl);
  if (!loop || !block) return;
  // A mode that is not a string falls back to the default mode here, whereas QBRunLoopAddSource
  // ignores the call.
  std::string m = QBGetTypeID(mode) == kTypeIDString ? StringText(static_cast<QBStringRef>(mode)) : std::string(kDefault);
  std::lock_guard<std::mutex> lock(loop->mutex);
  // Work for a mode the loop is not running stays queued until a run in a matching mode picks it
  // up.
  loop->work.push_back({m, std::move(block)});
  loop->wakeRequested = true;
  loop->cv.notify_all();
}
