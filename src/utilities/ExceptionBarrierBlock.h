// A block body for work queues that lets no exception out of the queue's work (an exception
// leaving queued work would end the process). Made on any thread; runs on the queue's thread.
#pragma once

#include <functional>
#include <utility>

#include "dispatch/Queue.h"
#include "utilities/StandardUtilities.h"

namespace ox {

inline dispatch::Work ExceptionBarrierBlock(std::function<void()> block) {
  return [block = std::move(block)] { ExceptionBarrier(block, "", 83); };
}

}  // namespace ox
