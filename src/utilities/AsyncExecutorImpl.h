// The process-wide asynchronous executor: realtime-safe logging and deferred function calls.
// SendMsg and Async may be called on any thread, IO threads included (the message comes from
// the realtime pool, the enqueue is lock-free); the work runs on the executor's own thread.
// No lock of its own: the shared instance is published once by a one-time guard.
#pragma once

#include <cstdint>
#include <functional>

#include "galdur/Messenger.h"
#include "utilities/Log.h"

namespace ox {

class AsyncExecutorImpl {
 public:
  static constexpr std::size_t kLogTextSize = 256;

  // A deferred call; the caller owns the message.
  class FunctionMessage : public galdur::Message {
   public:
    explicit FunctionMessage(const std::function<void()>& function) : mFunction(function) {}
    void Perform() override { mFunction(); }

   protected:
    std::function<void()> mFunction;
  };

  // A deferred call whose message gives itself back to the realtime pool once performed.
  class SelfDestroyingFunctionMessage : public FunctionMessage {
   public:
    using FunctionMessage::FunctionMessage;
    void Perform() override;
  };

  // One log line formatted on the sender's thread and written on the executor's thread.
  class LogMessage : public galdur::Message {
   public:
    LogMessage(int32_t priority, const LogScope* scope, const char* file, uint32_t line,
               const char* function) noexcept;
    void Perform() override;
    char* Text() noexcept { return mText; }

   private:
    void Write() const;

    int32_t mPriority;
    const LogScope* mScope;
    const char* mFile;
    uint32_t mLine;
    const char* mFunction;
    char mText[kLogTextSize];
  };

  // Creates the shared executor on the first call; later calls do nothing.
  static void InitializeShared();
  // The shared executor; null before InitializeShared. Realtime-safe.
  static AsyncExecutorImpl* Shared() noexcept;

  virtual ~AsyncExecutorImpl();
  AsyncExecutorImpl(const AsyncExecutorImpl&) = delete;
  AsyncExecutorImpl& operator=(const AsyncExecutorImpl&) = delete;

  // Priority 1..6 as log levels (6 only when the scope's threshold reaches it), 7 never
  // written; file and function are kept by pointer (pass literals). Text past 255 characters
  // is cut. Realtime-safe; a line is dropped when the pool or the queue is full.
  virtual void SendMsg(int32_t priority, const LogScope* scope, const char* file, uint32_t line,
                       const char* function, const char* format, ...) noexcept
      __attribute__((format(printf, 7, 8)));

  // Copies the function into a pooled message and runs it later on the executor's thread.
  // Throws std::bad_alloc when the pool has no block and std::runtime_error when the queue
  // is full; an exception from copying the function passes on.
  virtual void Async(const std::function<void()>& function);
  // Enqueues a message the caller made (from the realtime pool, for IO threads); false when
  // the queue is full, and the caller still owns it. Realtime-safe.
  bool Post(galdur::Message* message) noexcept { return mMessenger.Enqueue(message); }

 private:
  AsyncExecutorImpl();

  galdur::Messenger mMessenger;
};

}  // namespace ox
