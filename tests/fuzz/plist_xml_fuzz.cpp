// The XML property-list reader on any bytes; what it takes must also survive a binary round trip.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "fennick/QBPropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  orvexfuzz::CheckPropertyList(bytes, size, kQBPropertyListXMLFormat_v1_0);
  return 0;
}
