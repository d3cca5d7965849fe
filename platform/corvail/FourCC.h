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

// The four bytes, most significant first, as text (no quoting, no check of printability): for
// comparing and building names. A printed line shows a code through FourCCText instead.
inline std::string FourCCToString(uint32_t code) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
  return s;
}

// Whether each of the four bytes is a printable ASCII character other than a single quote or a
// backslash: a code that prints as its characters and reads back between quotes.
constexpr bool IsPrintableFourCC(uint32_t code) noexcept {
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint32_t c = (code >> shift) & 0xFF;
    if (c < 0x20 || c > 0x7E || c == '\'' || c == '\\') return false;
  }
  return true;
}

// A code as every printed line and record shows it: its four characters when they are printable
// (IsPrintableFourCC), else "0x" and eight lowercase hexadecimal digits, which no four characters
// look like. Never a line end, always UTF-8.
inline std::string FourCCText(uint32_t code) {
  if (IsPrintableFourCC(code)) return FourCCToString(code);
  static const char kDigits[] = "0123456789abcdef";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(code >> shift) & 0xF];
  return s;
}

// The same with four characters in single quotes ('aplg'); the number form stays bare.
inline std::string QuotedFourCC(uint32_t code) {
  return IsPrintableFourCC(code) ? "'" + FourCCToString(code) + "'" : FourCCText(code);
}

}  // namespace corvail
