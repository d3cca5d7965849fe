// The platform's power log, in process: each registered event is kept with its category, name
// and dictionary, for the host program to print from its own thread. Any thread; one mutex
// guards the events.
#pragma once

#include <cstdint>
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

}  // namespace services
