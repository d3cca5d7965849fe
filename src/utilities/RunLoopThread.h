// A thread that runs a framework run loop for the life of the object, with run-loop sources
// addressed by 32-bit IDs. Any thread may call its operations (not IO threads: they lock);
// the guard "RunLoopThread guard" serialises the source list and the ID counter and carries
// the start and stop handshakes. Source callbacks run on the loop's thread, one at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "fennick/QBRunLoop.h"

namespace ox {

class VLPThread;

class RunLoopThread {
 public:
  using Callback = void (*)(void* clientData);

  // Starts the thread and returns once it has its run loop (or reported that it has none).
  RunLoopThread();
  // Removes every source, stops the loop and waits up to 500 ms for the thread to leave it.
  // A thread still busy after that keeps its own share of the state, never freed memory.
  virtual ~RunLoopThread();
  RunLoopThread(const RunLoopThread&) = delete;
  RunLoopThread& operator=(const RunLoopThread&) = delete;

  // Statuses: 0 success, 1 failure. Null source or callback throws std::invalid_argument.
  virtual uint32_t AddSource(QBRunLoopSourceRef source, uint32_t* outSourceID);
  virtual uint32_t CreateSource(Callback callback, void* clientData, uint32_t* outSourceID);
  virtual uint32_t RemoveSource(uint32_t sourceID);
  // The source's callback then runs on the loop's thread.
  virtual uint32_t SignalSource(uint32_t sourceID);
  // Null when the thread got no run loop.
  virtual QBRunLoopRef GetRunLoop() const;

  struct State;

 private:
  std::shared_ptr<State> mState;  // shared with the thread, which may outlive a timed-out stop
  VLPThread* mThread;             // deletes itself; never dereferenced after Start
};

}  // namespace ox
