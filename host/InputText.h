// Input text as a message quotes it. A key, a value or a name in a file may be of any length: a
// message echoes a bounded piece of it, so that a hostile input still makes a short line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvexhost {

constexpr size_t kQuotedBytes = 64;

// The text itself up to kQuotedBytes bytes; else its first bytes, not ending inside a character,
// and "...".
inline std::string Clipped(std::string_view text) {
  if (text.size() <= kQuotedBytes) return std::string(text);
  size_t end = kQuotedBytes;
  // A character's continuation bytes (10xxxxxx) go with it; at most three of them.
  for (int i = 0; i < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
  return std::string(text.substr(0, end)) + "...";
}

}  // namespace orvexhost
