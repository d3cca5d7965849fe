// Exceptions, exception barriers, contract checks and small safe helpers.
// Everything here is stateless or owned by one thread at a time (Oath, ScopeFailGuard); safe on
// any thread except host IO threads, since the failure paths log.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "utilities/Log.h"

namespace ox {

// The exception that carries a status; barriers at the host boundary turn it back into one.
class VLException : public virtual std::exception {
 public:
  explicit VLException(int32_t status) noexcept : mStatus(status) {}
  ~VLException() override = default;
  const char* what() const noexcept override { return "VLException"; }
  int32_t GetStatus() const noexcept { return mStatus; }

 private:
  int32_t mStatus;
};

}  // namespace ox

// Throw sites: one level-1 line in the caller's area, then the throw. A literal message is
// logged quoted with its placeholders filled; the thrown exception carries the literal as written.
// The variadic part is the message literal followed by its arguments.
#define OX_FIRST_ARG_(...) OX_FIRST_ARG_IMPL_(__VA_ARGS__, unused)
#define OX_FIRST_ARG_IMPL_(first, ...) first

#define OX_LOG_QUOTED_(area, head, ...)                                                        \
  do {                                                                                         \
    const ::ox::LogScope* oxLogScope_ = ::ox::ChooseLogScope(area);                            \
    if (::ox::IsLogLevelEnabled(::ox::kLogLevel_Error, oxLogScope_)) {                         \
      constexpr const char* oxLogFile_ = ::ox::SourceFileName(__FILE__);                       \
      ::ox::EmitQuotedLogLine(oxLogScope_, ::ox::kLogLevel_Error, oxLogFile_, __LINE__, head,  \
                              __VA_ARGS__);                                                    \
    }                                                                                          \
  } while (0)

// Unconditional throw of a standard exception class.
#define OX_THROW(area, Type, ...)                                 \
  do {                                                            \
    OX_LOG_QUOTED_(area, "EXCEPTION (" #Type "): ", __VA_ARGS__); \
    throw Type(OX_FIRST_ARG_(__VA_ARGS__));                       \
  } while (0)

#define OX_THROW_IF(area, condition, Type, ...)         \
  do {                                                  \
    if (condition) OX_THROW(area, Type, __VA_ARGS__);   \
  } while (0)

// A message that is an expression rather than a literal: the log shows its source text.
#define OX_THROW_EXPR_IF(area, condition, Type, messageExpr)                                \
  do {                                                                                      \
    if (condition) {                                                                        \
      OX_LOG(::ox::kLogLevel_Error, area, "%s", "EXCEPTION (" #Type "): " #messageExpr);    \
      throw Type(messageExpr);                                                              \
    }                                                                                       \
  } while (0)

#define OX_THROW_IF_NULL(area, pointer, Type, ...)                                          \
  do {                                                                                      \
    if ((pointer) == nullptr) {                                                             \
      OX_LOG_QUOTED_(area, "EXCEPTION (" #Type ") [" #pointer " is NULL]: ", __VA_ARGS__);  \
      throw Type(OX_FIRST_ARG_(__VA_ARGS__));                                               \
    }                                                                                       \
  } while (0)

// Status forms: a VLException with the named status constant.
#define OX_THROW_STATUS(area, status, ...)                          \
  do {                                                              \
    OX_LOG_QUOTED_(area, "EXCEPTION (" #status "): ", __VA_ARGS__); \
    throw ::ox::VLException(static_cast<int32_t>(status));          \
  } while (0)

#define OX_THROW_STATUS_IF(area, condition, status, ...)        \
  do {                                                          \
    if (condition) OX_THROW_STATUS(area, status, __VA_ARGS__);  \
  } while (0)

#define OX_THROW_STATUS_IF_NULL(area, pointer, status, ...)                                   \
  do {                                                                                        \
    if ((pointer) == nullptr) {                                                               \
      OX_LOG_QUOTED_(area, "EXCEPTION (" #status ") [" #pointer " is NULL]: ", __VA_ARGS__);  \
      throw ::ox::VLException(static_cast<int32_t>(status));                                  \
    }                                                                                         \
  } while (0)

// A variable holding a status: throws it when it is not 0.
#define OX_THROW_IF_ERROR(area, variable, ...)                                              \
  do {                                                                                      \
    const auto oxStatus_ = (variable);                                                      \
    if (oxStatus_ != 0) {                                                                   \
      OX_LOG_QUOTED_(area, "EXCEPTION (" #variable ") [error " #variable " is an error]: ", \
                     __VA_ARGS__);                                                          \
      throw ::ox::VLException(static_cast<int32_t>(oxStatus_));                             \
    }                                                                                       \
  } while (0)

#define OX_CONTRACT_(area, condition, line, text)        \
  do {                                                   \
    if (!(condition)) {                                  \
      OX_LOG(::ox::kLogLevel_Error, area, "%s", line);   \
      throw std::logic_error(text);                      \
    }                                                    \
  } while (0)

#define OX_PRECONDITION(area, condition) \
  OX_CONTRACT_(area, condition, "PRECONDITION FAILURE (std::logic_error).", "Precondition failure.")
#define OX_POSTCONDITION(area, condition)                                    \
  OX_CONTRACT_(area, condition, "POSTCONDITION FAILURE (std::logic_error).", \
               "Postcondition failure.")
#define OX_INVARIANT(area, condition) \
  OX_CONTRACT_(area, condition, "INVARIANT FAILURE (std::logic_error).", "Invariant failure.")

// Assertions log and carry on.
#define OX_ASSERT(area, condition, ...)                                          \
  do {                                                                           \
    if (!(condition)) OX_LOG_QUOTED_(area, "ASSERTION FAILURE: ", __VA_ARGS__);  \
  } while (0)

#define OX_ASSERT_NOERR(area, variable, ...)                                               \
  do {                                                                                     \
    if ((variable) != 0) OX_LOG_QUOTED_(area, "ASSERTION FAILURE (" #variable "): ", __VA_ARGS__); \
  } while (0)

// The line of a tested status that was not 0, before the operation takes its exit path.
#define OX_LOG_FAILIF() OX_LOG(::ox::kLogLevel_Error, ::ox::kLogArea_Utilities, "%s", "FailIf failed, goto Exit")

namespace ox {

namespace detail {
void LogBarrierVLException(const VLException& e, const char* file, int line);
void LogBarrierStdException(const std::exception& e, const char* file, int line);
void LogBarrierUnknownException(const char* file, int line);
}  // namespace detail

// Runs an operation and lets no exception out; what it caught is logged in the general area.
// An operation that returns a value yields that value, or a default-made one after an exception.
template <class Operation>
auto ExceptionBarrier(Operation&& operation, const char* file, int line)
    -> std::invoke_result_t<Operation&> {
  using Result = std::invoke_result_t<Operation&>;
  try {
    if constexpr (std::is_void_v<Result>) {
      operation();
      return;
    } else {
      return operation();
    }
  } catch (const VLException& e) {
    detail::LogBarrierVLException(e, file, line);
  } catch (const std::exception& e) {
    detail::LogBarrierStdException(e, file, line);
  } catch (...) {
    detail::LogBarrierUnknownException(file, line);
  }
  if constexpr (!std::is_void_v<Result>) return Result{};
}

// A contract object: its function runs once, from Fulfill or else on destruction; when it was
// made to require Fulfill, running it from the destructor is logged as a broken contract.
class Oath {
 public:
  Oath(bool requiresFulfillment, std::function<void()> inFunction);
  ~Oath();
  Oath(const Oath&) = delete;
  Oath& operator=(const Oath&) = delete;

  void Fulfill();
  // Empties the function, so that the destruction runs nothing.
  void Dismiss() { mFunction = nullptr; }

 private:
  bool mRequiresFulfillment;
  std::function<void()> mFunction;
};

// Runs its rollback only when the scope is left by a new exception.
template <class Rollback>
class ScopeFailGuard {
 public:
  explicit ScopeFailGuard(Rollback rollback)
      : mExceptionsInFlight(std::uncaught_exceptions()), mRollback(std::move(rollback)) {}
  ~ScopeFailGuard() {
    if (std::uncaught_exceptions() > mExceptionsInFlight) mRollback();
  }
  ScopeFailGuard(const ScopeFailGuard&) = delete;
  ScopeFailGuard& operator=(const ScopeFailGuard&) = delete;

 private:
  int mExceptionsInFlight;
  Rollback mRollback;
};

// A one-time guard whose run counts only when it returns: a run that throws leaves the guard
// open for the next caller, who runs afresh (std::call_once promises that too, but not every
// threading runtime keeps it). Callers that find it done take no lock.
class OnceUnlessThrown {
 public:
  template <class Operation>
  void Run(Operation&& inOperation) {
    if (mDone.load(std::memory_order_acquire)) return;
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mDone.load(std::memory_order_relaxed)) return;
    std::forward<Operation>(inOperation)();
    mDone.store(true, std::memory_order_release);
  }

 private:
  std::mutex mMutex;
  std::atomic<bool> mDone{false};
};

template <class T>
std::shared_ptr<T> LockWeakPtr(const std::weak_ptr<T>& weak, const char* errorMessage = nullptr) {
  std::shared_ptr<T> locked = weak.lock();
  OX_THROW_EXPR_IF(kLogArea_Utilities, locked == nullptr, std::runtime_error,
                   errorMessage ? errorMessage : "Could not lock weak ptr");
  return locked;
}

template <class T>
std::vector<std::shared_ptr<T>> LockWeakPtrList(const std::vector<std::weak_ptr<T>>& weakList) {
  std::vector<std::shared_ptr<T>> locked;
  locked.reserve(weakList.size());
  for (const auto& weak : weakList) locked.push_back(LockWeakPtr(weak));
  return locked;
}

// The shared pointer that owns an object; std::bad_weak_ptr when none does.
template <class T>
std::shared_ptr<T> SharedFromThis(T* object) {
  OX_PRECONDITION(kLogArea_Utilities, object != nullptr);
  auto owner = std::shared_ptr<const void>(object->weak_from_this());
  return std::shared_ptr<T>(owner, object);
}

const double& clamp(const double& minVal, const double& value, const double& maxVal);
const float& clamp(const float& minVal, const float& value, const float& maxVal);

// Exact 32-bit results or std::overflow_error; they throw without a log line.
uint32_t CheckedMultiply(uint32_t a, uint32_t b);
uint32_t CheckedAdd(uint32_t a, uint32_t b);

}  // namespace ox
