#include "HostOptions.h"

#include <cstdint>

namespace orvexhost {

namespace {

// The length of the UTF-8 sequence at text[i] that encodes a printable character; 0 when the
// bytes there are not one (a control character, a broken or overlong sequence).
size_t PrintableSequence(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  const size_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool valid = code >= kLeast[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  return valid && !(code >= 0x80 && code <= 0x9F) ? length : 0;
}

}  // namespace

std::string Printable(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = PrintableSequence(text, i);
    if (length > 0) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i++]);
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
  return out;
}

const char* HostUsage() {
  return "usage: orvex-host [--product FILE] [--plugin PATH] [--scenario FILE] [--out DIR] [--realtime]\n"
         "                  [--withhold-serializer] [--version] [--help]\n";
}

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
  *options = HostOptions{};
  struct Valued {
    const char* name;
    std::string HostOptions::*field;
  };
  static const Valued kValued[] = {{"--product", &HostOptions::product},
                                   {"--plugin", &HostOptions::plugin},
                                   {"--scenario", &HostOptions::scenario},
                                   {"--out", &HostOptions::outDir}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--realtime") {
      options->realtime = true;
      continue;
    }
    if (arg == "--withhold-serializer") {
      options->withholdSerializer = true;
      continue;
    }
    if (arg == "--version") {
      options->version = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      continue;
    }
    bool matched = false;
    for (const Valued& v : kValued) {
      const std::string name = v.name;
      std::string value;
      if (arg == name) {
        if (i + 1 >= args.size()) {
          *error = name + " needs a value";
          return false;
        }
        value = args[++i];
      } else if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
      } else {
        continue;
      }
      if (value.empty()) {
        *error = name + " needs a non-empty value";
        return false;
      }
      options->*(v.field) = value;
      matched = true;
      break;
    }
    if (!matched) {
      *error = "unknown argument '" + arg + "'";
      return false;
    }
  }
  return true;
}

}  // namespace orvexhost
