// Helpers of the plug-in tests: log texts without their "file:line" head, property addresses and
// the host's state dump. Test threads only.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corvail/CorvailStateDump.h"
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

// What the host's subsystems print into a state dump.
inline std::string DumpHost() {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&buffer, &size);
  CorvailDumpStateSubsystems(stream);
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

}  // namespace plugintest
