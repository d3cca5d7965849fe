#include "log/Printed.h"

#include <cstdint>

namespace logging {

std::size_t Utf8CharacterAt(std::string_view text, std::size_t i, std::uint32_t* code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  const std::size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  std::uint32_t c = lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    c = c << 6 | (byte(i + k) & 0x3Fu);
  }
  static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return length;
}

namespace {

void AppendHex(unsigned value, int digits, std::string* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *out += kDigits[(value >> shift) & 0xF];
}

enum class Escape { kControls, kQuoted, kEntry };

// Characters that show nothing, show as a space does, turn the text after them around, or join the
// letter before them into one that has a code of its own: printed bare, two names that differ by
// one would look alike, or a line would read in another order. The code points a text shows
// nothing for, the format characters, the blanks but the space, and the combining marks that
// compose (the diacritics, the kana voicing marks, the Hangul jamo after a leading one).
bool Misleading(std::uint32_t code) {
  static const std::uint32_t kRanges[][2] = {
      {0xA0, 0xA0},       {0xAD, 0xAD},       {0x300, 0x36F},     {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x115F, 0x11FF},
      {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
      {0x2000, 0x200F},   {0x202A, 0x202F},   {0x205F, 0x206F},   {0x20D0, 0x20FF},   {0x2800, 0x2800},
      {0x3000, 0x3000},   {0x3099, 0x309A},   {0x3164, 0x3164},   {0xA960, 0xA97F},   {0xD7B0, 0xD7FF},
      {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF},
  };
  for (const auto& range : kRanges) {
    if (code >= range[0] && code <= range[1]) return true;
  }
  return false;
}

void AppendEscaped(std::string_view text, Escape escape, std::string* out) {
  out->reserve(out->size() + text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = Utf8CharacterAt(text, i, &code);
    if (length == 0) {
      *out += "\\x";
      AppendHex(static_cast<unsigned char>(text[i++]), 2, out);
      continue;
    }
    static const char kShort[] = "btnvfr";  // \b \t \n \f \r for 8, 9, 10, 12 and 13; no \v in JSON
    if (escape == Escape::kEntry && (code == '\t' || code == '\n')) {
      *out += code == '\n' ? "\n\t" : "\t";
    } else if ((escape == Escape::kQuoted && code == '"') || (escape != Escape::kControls && code == '\\')) {
      *out += '\\';
      *out += static_cast<char>(code);
    } else if (code >= 8 && code <= 13 && code != 11) {
      *out += '\\';
      *out += kShort[code - 8];
    } else if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
               Misleading(code)) {
      // Beyond U+FFFF as JSON writes it: a pair of surrogates.
      const bool paired = code > 0xFFFF;
      *out += "\\u";
      AppendHex(paired ? 0xD800 + ((code - 0x10000) >> 10) : code, 4, out);
      if (paired) {
        *out += "\\u";
        AppendHex(0xDC00 + ((code - 0x10000) & 0x3FF), 4, out);
      }
    } else {
      out->append(text, i, length);
    }
    i += length;
  }
}

}  // namespace

std::string EscapedControls(std::string_view text) {
  std::string out;
  AppendEscaped(text, Escape::kControls, &out);
  return out;
}

std::string QuotedText(std::string_view text, std::size_t maxBytes) {
  std::size_t cut = text.size();
  if (cut > maxBytes) {
    cut = maxBytes;
    // Not inside a character: back to the start of the one the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string out = "\"";
  AppendEscaped(text.substr(0, cut), Escape::kQuoted, &out);
  out += '"';
  if (cut < text.size()) out += "...";
  return out;
}

std::string PrintedName(std::string_view text) {
  std::string quoted = QuotedText(text);
  // Every escape is longer than what it stands for.
  if (!text.empty() && quoted.size() == text.size() + 2) return std::string(text);
  return quoted;
}

std::string FieldName(std::string_view text, char joiner, std::size_t maxBytes) {
  if (text.size() > maxBytes) return QuotedText(text, maxBytes);
  const bool mark = text == "-" || (!text.empty() && text.front() == '[');
  if (text.empty() || mark || text.find(joiner) != std::string_view::npos || text.find(' ') != std::string_view::npos) {
    return QuotedText(text);
  }
  return PrintedName(text);
}

std::string EntryText(std::string_view message) {
  std::string out;
  AppendEscaped(message, Escape::kEntry, &out);
  return out;
}

}  // namespace logging
