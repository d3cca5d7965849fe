// Waiting in a test for what another thread does: the condition is polled every millisecond until
// it holds or the patience runs out. Test threads only.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace oxtest {

inline bool WaitFor(const std::function<bool()>& inCondition,
                    std::chrono::milliseconds inPatience = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + inPatience;
  while (!inCondition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace oxtest
