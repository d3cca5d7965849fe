// What the aggregates' IO paths share: their log texts (StatusText is safe on the IO thread) and
// the mark of the IO thread inside a cycle.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string>

#include "corvail/CorvailHardware.h"
#include "utilities/VLMutex.h"
#include "aggregate/StreamCaptureFlags.h"

namespace ox {

// A status as its four characters where they print, else as a number; no allocation.
struct StatusText {
  explicit StatusText(CorvailStatus inStatus) noexcept {
    const auto code = static_cast<uint32_t>(inStatus);
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
      printable = printable && c >= 0x20 && c < 0x7F;
      mText[i] = c;
    }
    mText[4] = 0;
    if (!printable) std::snprintf(mText, sizeof(mText), "%d", static_cast<int>(inStatus));
  }
  char mText[16];
};

// The low eight capture flags as bits, highest first.
inline std::string FlagBits(StreamCaptureFlags inFlags) { return std::bitset<8>(inFlags & 0xFF).to_string(); }

// Marks the aggregate as inside its IO procedure, on this thread, for as long as the scope lives.
class IOProcThreadScope {
 public:
  IOProcThreadScope(std::atomic<bool>& inFlag, std::atomic<VLThreadID>& inThread) noexcept
      : mFlag(inFlag), mThread(inThread) {
    mThread.store(VLCurrentThread(), std::memory_order_release);
    mFlag.store(true, std::memory_order_release);
  }
  ~IOProcThreadScope() {
    mFlag.store(false, std::memory_order_release);
    mThread.store(kVLNoThread, std::memory_order_release);
  }
  IOProcThreadScope(const IOProcThreadScope&) = delete;
  IOProcThreadScope& operator=(const IOProcThreadScope&) = delete;

 private:
  std::atomic<bool>& mFlag;
  std::atomic<VLThreadID>& mThread;
};

}  // namespace ox
