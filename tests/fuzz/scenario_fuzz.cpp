// The scenario parser on any text: a scenario or an InputError, nothing else escapes.
#include <cstdint>
#include <string>

#include "Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  try {
    orvexhost::ParseScenario(std::string(reinterpret_cast<const char*>(bytes), size), "fuzz.json");
  } catch (const orvexhost::InputError&) {
  }
  return 0;
}
