#include "log/CaptureSink.h"

#include <pthread.h>

#include <utility>

namespace logging {

void RegisterSink(CaptureSink* sink);
void UnregisterSink(CaptureSink* sink);

CaptureSink::CaptureSink() { RegisterSink(this); }

CaptureSink::~CaptureSink() {
  UnregisterSink(this);
  // std::mutex ends without a destroy call; making one lets the thread sanitizer forget this
  // mutex, so a lock made later at the same address is not taken for it (a false lock order).
  pthread_mutex_destroy(mMutex.native_handle());
}

void CaptureSink::Add(Record record) {
  std::lock_guard<std::mutex> lock(mMutex);
  mRecords.push_back(std::move(record));
}

std::vector<Record> CaptureSink::Records() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRecords;
}

std::vector<std::string> CaptureSink::Messages() const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<std::string> messages;
  messages.reserve(mRecords.size());
  for (const Record& record : mRecords) messages.push_back(record.message);
  return messages;
}

std::size_t CaptureSink::Count() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRecords.size();
}

void CaptureSink::Clear() {
  std::lock_guard<std::mutex> lock(mMutex);
  mRecords.clear();
}

std::optional<Record> CaptureSink::Find(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const Record& record : mRecords) {
    if (record.message == text) return record;
  }
  return std::nullopt;
}

std::optional<Record> CaptureSink::FindContaining(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mMutex);
  for (const Record& record : mRecords) {
    if (record.message.find(text) != std::string::npos) return record;
  }
  return std::nullopt;
}

std::size_t CaptureSink::CountOf(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::size_t count = 0;
  for (const Record& record : mRecords) {
    if (record.message == text) ++count;
  }
  return count;
}

std::vector<Record> CaptureSink::InCategory(std::string_view category) const {
  std::lock_guard<std::mutex> lock(mMutex);
  std::vector<Record> found;
  for (const Record& record : mRecords) {
    if (record.category == category) found.push_back(record);
  }
  return found;
}

}  // namespace logging
