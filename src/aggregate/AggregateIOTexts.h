// Texts the aggregates' IO start and stop paths log; StatusText is safe on the IO thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string>

#include "corvail/CorvailHardware.h"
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

}  // namespace ox
