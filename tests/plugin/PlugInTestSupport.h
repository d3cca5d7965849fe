// Helpers of the plug-in tests: log texts without their "file:line" head, and property
// addresses. Test threads only.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"

namespace plugintest {

inline CorvailPropertyAddress Addr(const char (&selector)[5], const char (&scope)[5] = "glob", uint32_t element = 0) {
  return {corvail::FourCC(selector), corvail::FourCC(scope), element};
}

// A log message without its "file:line " head.
inline std::string Text(const std::string& message) {
  const size_t colon = message.find(':');
  if (colon == std::string::npos) return message;
  size_t position = colon + 1;
  while (position < message.size() && std::isdigit(static_cast<unsigned char>(message[position])) != 0) ++position;
  while (position < message.size() && message[position] == ' ') ++position;
  return message.substr(position);
}

inline size_t CountText(const logging::CaptureSink& sink, const std::string& text) {
  const std::vector<std::string> messages = sink.Messages();
  return static_cast<size_t>(
      std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return Text(m) == text; }));
}

inline bool Logged(const logging::CaptureSink& sink, const std::string& text) { return CountText(sink, text) > 0; }

}  // namespace plugintest
