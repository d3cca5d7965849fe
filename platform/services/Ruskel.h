// The platform's power log, in process: each registered event is kept with its category, name
// and dictionary, and handed to an observer (the host program prints them). Any thread; one
// mutex guards the events and the observer, which is called without it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fennick/QBBase.h"
#include "fennick/QBDictionary.h"

extern "C" {
// Keeps a copy of the event; a null name or dictionary is dropped.
void RKLogRegisteredEvent(uint32_t inCategory, QBStringRef inEventName, QBDictionaryRef inEvent, uint32_t inFlags);
}

namespace services {

struct PowerLogEvent {
  uint32_t category = 0;
  std::string name;
  std::map<std::string, double> numbers;  // the dictionary's number entries by key
  std::string description;                // the whole dictionary, printed
};

std::vector<PowerLogEvent> CopyPowerLogEvents();
void ClearPowerLog();
// Called after each event is kept, on the thread that logged it; an empty function removes it.
void SetPowerLogObserver(std::function<void(const PowerLogEvent&)> inObserver);

}  // namespace services
