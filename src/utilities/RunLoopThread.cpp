#include "utilities/RunLoopThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "utilities/StandardUtilities.h"
#include "utilities/VLGuard.h"
#include "utilities/VLPThread.h"

namespace ox {

namespace {
constexpr uint32_t kFirstSourceID = 378;
constexpr uint32_t kStopTimeoutMilliseconds = 500;
constexpr int32_t kRunLoopThreadPriority = 31;
}  // namespace

// Everything the loop's thread touches lives here, owned jointly by the object and the thread.
struct RunLoopThread::State {
  struct Record {
    QBRunLoopSourceRef source;  // retained
    uint32_t sourceID;
  };

  VLGuard guard{"RunLoopThread guard"};
  std::atomic<QBRunLoopRef> runLoop{nullptr};
  uint32_t nextSourceID = kFirstSourceID;  // guarded
  std::vector<Record> sources;             // guarded, in the order added
  bool ready = false;                      // guarded: the thread reported its run loop
  bool finished = false;                   // guarded: the thread left (or never ran) the loop
  const void* owner = nullptr;             // for the exit line only
  const void* thread = nullptr;            // for the exit line only

  uint32_t AddSource(QBRunLoopSourceRef source, uint32_t* outSourceID);
  uint32_t CreateSource(Callback callback, void* clientData, uint32_t* outSourceID);
  uint32_t RemoveSource(uint32_t sourceID);
  uint32_t SignalSource(uint32_t sourceID);
  // Takes the record out (remove) or a retained reference to its source (signal); null when
  // no record has the ID.
  QBRunLoopSourceRef TakeSource(uint32_t sourceID, bool remove);
};

namespace {

// Keeps the loop from returning for want of sources; never signalled.
void ShimCallback(void*) {
  OX_ASSERT(kLogArea_Utilities, false, "Shim callback was executed! It should not be possible to get here.");
}

// After 4294967295 comes 1: 0 is never handed out.
uint32_t AdvanceSourceID(uint32_t taken) { return taken == UINT32_MAX ? 1 : taken + 1; }

// Under the guard: the thread's last word, for a destructor that may be waiting.
void MarkFinished(RunLoopThread::State& state) {
  state.finished = true;
  state.guard.NotifyAll();
}

intptr_t RunBody(RunLoopThread::State& state) {
  {
    VLMutex::Locker lock(state.guard);
    QBRunLoopRef loop = QBRunLoopGetCurrent();
    state.runLoop.store(loop, std::memory_order_release);
    if (loop == nullptr) OX_LOG_ERROR(kLogArea_Utilities, "QBRunLoopGetCurrent() failed.");
    // The keep-alive source takes its ID before the constructor returns, so a caller's first
    // source always gets the next one.
    uint32_t keepAliveID = 0;
    const bool kept = loop != nullptr && state.CreateSource(&ShimCallback, &state, &keepAliveID) == 0;
    state.ready = true;
    state.guard.Notify();
    if (loop == nullptr) {
      OX_LOG_ERROR(kLogArea_Utilities, "PrepareRunLoop() failed.");
      MarkFinished(state);
      return -1;
    }
    if (!kept) {
      MarkFinished(state);
      return -1;
    }
  }
  QBRunLoopRun();
  OX_LOG_DETAILS(kLogArea_Utilities, "QBRunLoopRun() returned");
  VLMutex::Locker lock(state.guard);
  MarkFinished(state);
  return 0;
}

void* RunLoopBody(void* parameter) {
  // The thread's own share of the state: it stays valid whatever the owner does meanwhile.
  std::unique_ptr<std::shared_ptr<RunLoopThread::State>> share(
      static_cast<std::shared_ptr<RunLoopThread::State>*>(parameter));
  RunLoopThread::State& state = **share;
  const intptr_t result = RunBody(state);
  OX_LOG_DETAILS(kLogArea_Utilities, "Thread with RunLoopThread owner %p (VLPThread %p) exited.",
                 state.owner, state.thread);
  return reinterpret_cast<void*>(result);
}

}  // namespace

uint32_t RunLoopThread::State::AddSource(QBRunLoopSourceRef source, uint32_t* outSourceID) {
  OX_THROW_IF_NULL(kLogArea_Utilities, source, std::invalid_argument, "source is NULL.");
  uint32_t sourceID = 0;
  {
    VLMutex::Locker lock(guard);
    sourceID = nextSourceID;
    nextSourceID = AdvanceSourceID(sourceID);
    QBRetain(source);
    sources.push_back({source, sourceID});
  }
  if (outSourceID != nullptr) *outSourceID = sourceID;
  QBRunLoopRef loop = runLoop.load(std::memory_order_acquire);
  QBRunLoopAddSource(loop, source, kQBRunLoopDefaultMode);
  QBRunLoopWakeUp(loop);
  OX_LOG_DETAILS(kLogArea_Utilities, "Added source %p and set outSourceID to %u",
                 static_cast<void*>(source), sourceID);
  return 0;
}

uint32_t RunLoopThread::State::CreateSource(Callback callback, void* clientData, uint32_t* outSourceID) {
  OX_THROW_IF_NULL(kLogArea_Utilities, callback, std::invalid_argument, "callback is NULL.");
  if (clientData == nullptr) {
    OX_LOG_WARNING(kLogArea_Utilities, "clientData is NULL. This may be dangerous / an error.");
  }
  OX_LOG_DETAILS(kLogArea_Utilities, "Attempting to create source from callback %p / clientData %p.",
                 reinterpret_cast<void*>(callback), clientData);
  QBRunLoopSourceContext context{};
  context.version = 0;
  context.info = clientData;
  context.perform = callback;
  QBRunLoopSourceRef source = QBRunLoopSourceCreate(kQBAllocatorDefault, 0, &context);
  if (source == nullptr) {
    OX_LOG_ERROR(kLogArea_Utilities, "QBRunLoopSourceCreate() failed.");
    return 1;
  }
  uint32_t status = 1;
  try {
    status = AddSource(source, outSourceID);
  } catch (...) {
    QBRelease(source);
    throw;
  }
  QBRelease(source);
  return status;
}

QBRunLoopSourceRef RunLoopThread::State::TakeSource(uint32_t sourceID, bool remove) {
  VLMutex::Locker lock(guard);
  const auto found = std::find_if(sources.begin(), sources.end(),
                                  [sourceID](const Record& record) { return record.sourceID == sourceID; });
  if (found == sources.end()) return nullptr;
  QBRunLoopSourceRef source = found->source;
  if (remove) {
    sources.erase(found);  // the list's reference passes to the caller
  } else {
    QBRetain(source);
  }
  return source;
}

uint32_t RunLoopThread::State::RemoveSource(uint32_t sourceID) {
  QBRunLoopSourceRef source = TakeSource(sourceID, true);
  if (source == nullptr) return 1;
  QBRunLoopRef loop = runLoop.load(std::memory_order_acquire);
  QBRunLoopRemoveSource(loop, source, kQBRunLoopDefaultMode);
  QBRunLoopWakeUp(loop);
  QBRelease(source);
  OX_LOG_DETAILS(kLogArea_Utilities, "Removed outSourceID %u", sourceID);
  return 0;
}

uint32_t RunLoopThread::State::SignalSource(uint32_t sourceID) {
  QBRunLoopSourceRef source = TakeSource(sourceID, false);
  if (source == nullptr) return 1;
  QBRunLoopSourceSignal(source);
  QBRunLoopWakeUp(runLoop.load(std::memory_order_acquire));
  QBRelease(source);
  return 0;
}

RunLoopThread::RunLoopThread() : mState(std::make_shared<State>()), mThread(nullptr) {
  mState->owner = this;
  auto* share = new std::shared_ptr<State>(mState);
  mThread = new VLPThread(&RunLoopBody, share, "", kRunLoopThreadPriority, 0, 0, 0, true, false,
                          false, true);
  mState->thread = mThread;
  try {
    mThread->Start();
  } catch (...) {
    // Start throws only when no thread was made: nothing owns these yet.
    delete mThread;
    delete share;
    throw;
  }
  VLMutex::Locker lock(mState->guard);
  // Looping on the flag, not on the run loop: a thread without one also reports.
  while (!mState->ready) mState->guard.Wait();
  if (mState->runLoop.load(std::memory_order_acquire) == nullptr) {
    OX_LOG_ERROR(kLogArea_Utilities, "Received run loop ready signal but run loop is NULL!");
  }
}

RunLoopThread::~RunLoopThread() {
  try {
    VLMutex::Locker lock(mState->guard);
    while (!mState->sources.empty()) mState->RemoveSource(mState->sources.front().sourceID);
    if (!mState->finished) {
      QBRunLoopStop(mState->runLoop.load(std::memory_order_acquire));
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopTimeoutMilliseconds);
      while (!mState->finished) {
        const auto left = deadline - std::chrono::steady_clock::now();
        const bool timedOut =
            left <= std::chrono::nanoseconds::zero() ||
            mState->guard.WaitFor(static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(left).count()));
        if (timedOut && !mState->finished) {
          OX_LOG_WARNING(kLogArea_Utilities, "Thread stop timeout timed out after %u milliseconds",
                         kStopTimeoutMilliseconds);
          break;
        }
      }
    }
  } catch (...) {
    // A failing platform lock must not leave a destructor; the thread keeps its share anyway.
  }
  mThread = nullptr;
}

uint32_t RunLoopThread::AddSource(QBRunLoopSourceRef source, uint32_t* outSourceID) {
  return mState->AddSource(source, outSourceID);
}

uint32_t RunLoopThread::CreateSource(Callback callback, void* clientData, uint32_t* outSourceID) {
  return mState->CreateSource(callback, clientData, outSourceID);
}

uint32_t RunLoopThread::RemoveSource(uint32_t sourceID) { return mState->RemoveSource(sourceID); }

uint32_t RunLoopThread::SignalSource(uint32_t sourceID) { return mState->SignalSource(sourceID); }

QBRunLoopRef RunLoopThread::GetRunLoop() const { return mState->runLoop.load(std::memory_order_acquire); }

}  // namespace ox
