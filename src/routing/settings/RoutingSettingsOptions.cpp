#include "routing/settings/RoutingSettingsOptions.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "fennick/QBNumber.h"
#include "tellix/TX.h"

namespace ox {

namespace {

// A mutex and a flag rather than std::call_once: a throwing first attempt must leave the count
// unasked for the next caller.
std::mutex sMicrophoneCountMutex;
std::atomic<bool> sMicrophoneCountKnown{false};
uint32_t sMicrophoneCount = 0;

uint32_t AskMicrophoneCount() {
  const TL::QB::ObjectRef answer(TXCopyAnswer("MicrophoneCount"));
  if (!answer) return 0;
  if (QBGetTypeID(answer.get()) != QBNumberGetTypeID()) throw std::runtime_error("Could not construct");
  return TL::QB::convert_to_UInt32(answer.get());
}

}  // namespace

uint32_t GetMicrophoneCount() {
  if (!sMicrophoneCountKnown.load(std::memory_order_acquire)) {
    const std::lock_guard<std::mutex> lock(sMicrophoneCountMutex);
    if (!sMicrophoneCountKnown.load(std::memory_order_relaxed)) {
      sMicrophoneCount = AskMicrophoneCount();
      sMicrophoneCountKnown.store(true, std::memory_order_release);
    }
  }
  return sMicrophoneCount;
}

RoutingSettingsOptions::RoutingSettingsOptions() : mMicrophoneCount(GetMicrophoneCount()) {}

}  // namespace ox
