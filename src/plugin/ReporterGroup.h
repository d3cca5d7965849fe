// One group of analytics reporters: the reporter IDs clients hand in, the message category fixed
// at creation and an enabled flag. The IDs are set and read under the Global Routing Mutex; the
// flag is atomic. Never on an IO thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "fennick/QBBase.h"

namespace ox {

class ReporterGroup {
 public:
  explicit ReporterGroup(uint32_t inCategory) : mCategory(inCategory) {}

  // The IDs a client hands in: an array whose every element is a 64-bit number; none for
  // anything else.
  static boost::optional<std::vector<int64_t>> IDsFrom(QBTypeRef inValue);
  // Replaces the whole list.
  void SetReporterIDs(std::vector<int64_t> inIDs) { mReporterIDs = std::move(inIDs); }
  const std::vector<int64_t>& GetReporterIDs() const { return mReporterIDs; }
  uint32_t GetCategory() const { return mCategory; }
  void SetEnabled(bool inEnabled) { mEnabled.store(inEnabled, std::memory_order_release); }
  bool IsEnabled() const { return mEnabled.load(std::memory_order_acquire); }
  // While enabled, the message to every reporter in order through the statistics library, with
  // the group's category; nothing without the library or its send entry.
  void SendMessage(QBDictionaryRef inMessage) const;

 private:
  std::vector<int64_t> mReporterIDs;
  const uint32_t mCategory;
  std::atomic<bool> mEnabled{true};
};

}  // namespace ox
