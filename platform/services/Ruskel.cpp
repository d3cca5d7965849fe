#include "services/Ruskel.h"

#include <mutex>
#include <utility>

#include "fennick/Object.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace {

struct PowerLog {
  std::mutex mutex;
  std::vector<services::PowerLogEvent> events;
};

PowerLog& Log() {
  static PowerLog* const log = new PowerLog();
  return *log;
}

void AddNumber(const void* inKey, const void* inValue, void* inContext) {
  const auto key = static_cast<QBTypeRef>(inKey);
  const auto value = static_cast<QBTypeRef>(inValue);
  if (key == nullptr || QBGetTypeID(key) != QBStringGetTypeID()) return;
  if (value == nullptr || QBGetTypeID(value) != QBNumberGetTypeID()) return;
  double number = 0.0;
  if (!QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberFloat64Type, &number)) return;
  (*static_cast<std::map<std::string, double>*>(inContext))[fennick::StringText(static_cast<QBStringRef>(key))] = number;
}

}  // namespace

void RKLogRegisteredEvent(uint32_t inCategory, QBStringRef inEventName, QBDictionaryRef inEvent, uint32_t) {
  if (inEventName == nullptr || inEvent == nullptr) return;
  services::PowerLogEvent event;
  event.category = inCategory;
  event.name = fennick::StringText(inEventName);
  QBDictionaryApplyFunction(inEvent, &AddNumber, &event.numbers);
  event.description = fennick::DescribeRef(inEvent);
  std::lock_guard<std::mutex> lock(Log().mutex);
  Log().events.push_back(std::move(event));
}

namespace services {

std::vector<PowerLogEvent> CopyPowerLogEvents() {
  std::lock_guard<std::mutex> lock(Log().mutex);
  return Log().events;
}

void ClearPowerLog() {
  std::lock_guard<std::mutex> lock(Log().mutex);
  Log().events.clear();
}

}  // namespace services
