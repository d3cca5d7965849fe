// Four-character codes: the one way the tree writes them ('aplg' is FourCC("aplg")).
// Header-only, usable from any thread, realtime included.
#pragma once

#include <cstdint>
#include <string>

namespace corvail {

constexpr uint32_t FourCC(const char (&code)[5]) noexcept {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// The four bytes, most significant first, as text (no quoting, no check of printability).
inline std::string FourCCToString(uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

}  // namespace corvail
