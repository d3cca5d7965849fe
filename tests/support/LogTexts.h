// Reading log lines back from a capture sink: the messages without their "file:line " head, counts
// of them, and the records of one handle. Test threads only.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "log/CaptureSink.h"

namespace oxtest {

inline std::string Text(const std::string& message) {
  const size_t colon = message.find(':');
  if (colon == std::string::npos) return message;
  size_t position = colon + 1;
  while (position < message.size() && (std::isdigit(static_cast<unsigned char>(message[position])) != 0)) ++position;
  while (position < message.size() && message[position] == ' ') ++position;
  return message.substr(position);
}

inline std::vector<std::string> Texts(const logging::CaptureSink& sink) {
  std::vector<std::string> texts;
  for (const std::string& message : sink.Messages()) texts.push_back(Text(message));
  return texts;
}

inline size_t CountText(const logging::CaptureSink& sink, const std::string& text) {
  const std::vector<std::string> texts = Texts(sink);
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

inline size_t CountStartingWith(const logging::CaptureSink& sink, const std::string& head) {
  const std::vector<std::string> texts = Texts(sink);
  return static_cast<size_t>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(head, 0) == 0; }));
}

// The records of one handle, its subsystem and category, in the order they were logged: what a
// case wrote there, without what other threads of the process log elsewhere meanwhile.
inline std::vector<logging::Record> RecordsOf(const logging::CaptureSink& sink, const logging::Handle* handle) {
  const std::string subsystem = logging::Subsystem(handle);
  const std::string category = logging::Category(handle);
  std::vector<logging::Record> found;
  for (logging::Record& record : sink.Records()) {
    if (record.subsystem == subsystem && record.category == category) found.push_back(std::move(record));
  }
  return found;
}

// The texts of the sink that are among the given ones, in the order they were logged.
inline std::vector<std::string> TextsAmong(const logging::CaptureSink& sink, const std::vector<std::string>& wanted) {
  std::vector<std::string> found;
  for (const std::string& text : Texts(sink)) {
    if (std::find(wanted.begin(), wanted.end(), text) != wanted.end()) found.push_back(text);
  }
  return found;
}

}  // namespace oxtest
