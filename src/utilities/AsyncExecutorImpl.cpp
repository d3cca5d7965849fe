/*
 * Runs log lines and function calls on a messenger's thread, with message storage taken from the
 * shared realtime pool. SendMsg and Async take a block, build the message in place and enqueue it;
 * from then on the message's own Perform destroys it and returns the block. When the enqueue
 * fails, the sender does that instead, so the block goes back exactly once. InitializeShared must
 * have run before Shared gives a non-null executor.
 */
#include "utilities/AsyncExecutorImpl.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "dispatch/Once.h"
#include "galdur/PoolAllocator.h"

namespace ox {

namespace {

constexpr std::size_t kMessageAlignment = 8;

std::atomic<AsyncExecutorImpl*> sSharedExecutor{nullptr};
dispatch::OnceFlag sSharedExecutorOnce;

// The size given back is that of the static type, so call this with the message's concrete type
// and not through a base pointer; it must match the size passed to Allocate.
template <class MessageType>
void DestroyPooled(MessageType* message) noexcept {
  message->~MessageType();
  galdur::SharedPool().Deallocate(message, sizeof(MessageType), kMessageAlignment);
}

// Level test and platform log type of a priority. Priority 6 asks only for the threshold.
struct LineChoice {
  bool written;
  logging::Type type;
};

// Minutiae is written only with a scope whose threshold reaches it; without a scope it falls to
// the default case and is refused, as Spew is in both switches.
LineChoice ChooseLine(int32_t priority, const LogScope* scope) {
  if (scope == nullptr) {
    // Without a scope only the default log's own enablement decides.
    switch (priority) {
      case kLogLevel_Error: return {true, logging::Type::Error};
      case kLogLevel_Warning:
      case kLogLevel_Note: return {true, logging::Type::Default};
      case kLogLevel_Info: return {logging::IsEnabled(nullptr, logging::Type::Info), logging::Type::Info};
      case kLogLevel_Details: return {logging::IsEnabled(nullptr, logging::Type::Debug), logging::Type::Debug};
      default: return {false, logging::Type::Debug};
    }
  }
  switch (priority) {
    case kLogLevel_Error: return {IsLogLevelEnabled(priority, scope), logging::Type::Error};
    case kLogLevel_Warning:
    case kLogLevel_Note: return {IsLogLevelEnabled(priority, scope), logging::Type::Default};
    case kLogLevel_Info: return {IsLogLevelEnabled(priority, scope), logging::Type::Info};
    case kLogLevel_Details: return {IsLogLevelEnabled(priority, scope), logging::Type::Debug};
    case kLogLevel_Minutiae: return {scope->Threshold() >= kLogLevel_Minutiae, logging::Type::Debug};
    default: return {false, logging::Type::Debug};
  }
}

}  // namespace

void AsyncExecutorImpl::SelfDestroyingFunctionMessage::Perform() {
  try {
    mFunction();
  } catch (...) {
    // The message gives itself back on this path too; the rethrow still works because the
    // exception object does not live in the message.
    DestroyPooled(this);
    throw;
  }
  DestroyPooled(this);
}

AsyncExecutorImpl::LogMessage::LogMessage(int32_t priority, const LogScope* scope, const char* file,
                                          uint32_t line, const char* function) noexcept
    : mPriority(priority), mScope(scope), mFile(file), mLine(line), mFunction(function) {
  mText[0] = '\0';
}

void AsyncExecutorImpl::LogMessage::Write() const {
  logging::Handle* handle = mScope != nullptr ? mScope->Handle() : logging::DefaultHandle();
  constexpr const char* kThisFile = SourceFileName(__FILE__);
  // A priority out of range, such as 0, is reported as an error line in place of the text. Spew
  // passes this test, then ChooseLine refuses it.
  if (mPriority < kLogLevel_Error || mPriority > kLogLevel_Spew) {
    const LineChoice choice = ChooseLine(kLogLevel_Error, mScope);
    if (!choice.written) return;
    logging::EmitFormat(handle, logging::Type::Error,
                        "%25s:%-5d AsyncExecutorImpl::SendMsg unknown priority = %d", kThisFile,
                        __LINE__, mPriority);
    return;
  }
  const LineChoice choice = ChooseLine(mPriority, mScope);
  if (!choice.written) return;
  // A site that passed __FILE__ shows its file's name, not the build machine's path to it.
  logging::EmitFormat(handle, choice.type, "%25s:%-5d %s:%u:%s: %s", kThisFile, __LINE__,
                      mFile != nullptr ? SourceFileName(mFile) : "", mLine, mFunction != nullptr ? mFunction : "",
                      mText);
}

void AsyncExecutorImpl::LogMessage::Perform() {
  try {
    Write();
  } catch (...) {
    // A log line that cannot be written is dropped; the block is given back all the same.
  }
  DestroyPooled(this);
}

void AsyncExecutorImpl::InitializeShared() {
  dispatch::once(sSharedExecutorOnce, [] {
    // The release store pairs with the acquire load in Shared, so a reader that sees the pointer
    // sees a finished executor.
    sSharedExecutor.store(new AsyncExecutorImpl(), std::memory_order_release);
  });
}

AsyncExecutorImpl* AsyncExecutorImpl::Shared() noexcept {
  return sSharedExecutor.load(std::memory_order_acquire);
}

AsyncExecutorImpl::AsyncExecutorImpl() : mMessenger(galdur::LoggingThreadAttributes()) {
  // The pool is made before any IO thread can ask it for a block.
  (void)galdur::SharedPool();
}

AsyncExecutorImpl::~AsyncExecutorImpl() = default;

void AsyncExecutorImpl::SendMsg(int32_t priority, const LogScope* scope, const char* file,
                                uint32_t line, const char* function, const char* format,
                                ...) noexcept {
  void* block = galdur::SharedPool().Allocate(sizeof(LogMessage), kMessageAlignment);
  if (block == nullptr) return;
  auto* message = new (block) LogMessage(priority, scope, file, line, function);
  message->Text()[0] = '\0';
  if (format != nullptr) {
    va_list arguments;
    va_start(arguments, format);
    // Formatted here because the variable arguments are gone once SendMsg returns. A 300-character
    // result keeps 255 characters and the terminator and returns 300, so only a negative length, a
    // formatting error, empties the text.
    const int length = std::vsnprintf(message->Text(), kLogTextSize, format, arguments);
    va_end(arguments);
    if (length < 0) message->Text()[0] = '\0';
  }
  if (!mMessenger.Enqueue(message)) DestroyPooled(message);
}

void AsyncExecutorImpl::Async(const std::function<void()>& function) {
  void* block = galdur::SharedPool().Allocate(sizeof(SelfDestroyingFunctionMessage), kMessageAlignment);
  if (block == nullptr) throw std::bad_alloc();
  SelfDestroyingFunctionMessage* message = nullptr;
  try {
    // Copying the function can throw, and no message exists at that point, so the raw block goes
    // back without a destructor call.
    message = new (block) SelfDestroyingFunctionMessage(function);
  } catch (...) {
    galdur::SharedPool().Deallocate(block, sizeof(SelfDestroyingFunctionMessage), kMessageAlignment);
    throw;
  }
  if (!mMessenger.Enqueue(message)) {
    DestroyPooled(message);
    throw std::runtime_error("AsyncExecutorImpl::Async: the executor's queue is full");
  }
}

}  // namespace ox
