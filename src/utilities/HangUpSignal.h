// The hang-up signal (signal 1) as an event source delivering on the default-priority global
// queue. Started once per handler; sources are never cancelled. Not for IO threads.
#pragma once

#include <functional>

namespace ox {

void StartHangUpSignalSource(std::function<void()> handler);

}  // namespace ox
