// Log lines from a host IO thread: formatted into a pooled message and written later on the
// shared executor's thread; nothing happens below the area's threshold or without the executor.
// Realtime-safe.
#pragma once

#include <cstdint>

#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"

namespace ox {

template <class... Arguments>
void LogFromIOThread(int32_t inLevel, int32_t inArea, const char* inFile, uint32_t inLine, const char* inFormat,
                     Arguments... inArguments) noexcept {
  const LogScope* scope = ChooseLogScope(inArea);
  if (!IsLogLevelEnabled(inLevel, scope)) return;
  if (AsyncExecutorImpl* executor = AsyncExecutorImpl::Shared()) {
    executor->SendMsg(inLevel, scope, inFile, inLine, "", inFormat, inArguments...);
  }
}

}  // namespace ox

#define OX_LOG_FROM_IO_THREAD(level, area, ...) \
  ::ox::LogFromIOThread((level), (area), ::ox::SourceFileName(__FILE__), __LINE__, __VA_ARGS__)
