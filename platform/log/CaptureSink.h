// Records every emitted log line while it lives; tests assert lines through it.
// Any thread may emit into it and read it; its own mutex guards the records. Sinks nest:
// every live sink sees every line. Not for IO threads (nothing that logs is).
#pragma once

#include "log/Log.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

struct Record {
  std::string subsystem;
  std::string category;
  Type type = Type::Default;
  std::string message;
  bool defaultHandle = false;  // the default handle's line ("default" where the log prints it)
};

class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  std::vector<Record> Records() const;
  std::vector<std::string> Messages() const;
  std::size_t Count() const;
  void Clear();

  // First record whose message equals text exactly.
  std::optional<Record> Find(std::string_view text) const;
  // First record whose message contains text.
  std::optional<Record> FindContaining(std::string_view text) const;
  // Number of records whose message equals text exactly.
  std::size_t CountOf(std::string_view text) const;
  // Records of one category (trailing blanks matter: categories are matched as created).
  std::vector<Record> InCategory(std::string_view category) const;

  // Called by the log core with the registry of sinks locked.
  void Add(Record record);

 private:
  mutable std::mutex mMutex;
  std::vector<Record> mRecords;
};

}  // namespace logging
