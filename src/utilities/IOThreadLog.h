// Log lines from a host IO thread: formatted into a pooled message and written later on the
// shared executor's thread; nothing happens below the scope's threshold or without the executor.
// Realtime-safe. The one way IO-thread code logs (a direct log line there stops debug builds).
#pragma once

#include <cstdint>

#include "utilities/AsyncExecutorImpl.h"
#include "utilities/IOCycleMark.h"
#include "utilities/Log.h"

namespace ox {

// The file and function are kept by pointer: pass literals.
template <class... Arguments>
void LogFromIOThread(int32_t inLevel, const LogScope* inScope, const char* inFile, uint32_t inLine,
                     const char* inFunction, const char* inFormat, Arguments... inArguments) noexcept {
  if (inScope != nullptr && !IsLogLevelEnabled(inLevel, inScope)) return;
  AsyncExecutorImpl* executor = AsyncExecutorImpl::Shared();
  if (executor == nullptr) return;
  if constexpr (sizeof...(inArguments) == 0) {
    executor->SendMsg(inLevel, inScope, inFile, inLine, inFunction, "%s", inFormat);
  } else {
    executor->SendMsg(inLevel, inScope, inFile, inLine, inFunction, inFormat, inArguments...);
  }
}

}  // namespace ox

// OX_LOG_FROM_IO_THREAD(level, area, "format", args...): the site's file name and line, no function.
#define OX_LOG_FROM_IO_THREAD(level, area, ...)                                                            \
  ::ox::LogFromIOThread((level), ::ox::ChooseLogScope(area), ::ox::SourceFileName(__FILE__), __LINE__, "", \
                        __VA_ARGS__)

// OX_LOG_ANY_THREAD(level, area, "format", args...): for code an IO cycle may reach as well as
// other threads: through the executor inside a cycle, a direct log line elsewhere.
#define OX_LOG_ANY_THREAD(level, area, ...)                  \
  do {                                                       \
    if (::ox::IsInsideIOCycle()) {                           \
      OX_LOG_FROM_IO_THREAD((level), (area), __VA_ARGS__);   \
    } else {                                                 \
      OX_LOG((level), (area), __VA_ARGS__);                  \
    }                                                        \
  } while (0)
