// A stand-in analysis library for the wired-headphones tests: a device whose UID ends in
// "-lineout" is said to be no headphone; about any other it keeps no opinion.
#include <cstring>

#include "fennick/QBString.h"

extern "C" __attribute__((visibility("default"))) void TeskinManagerConnectedWiredDeviceIsHeadphone(
    bool* ioIsHeadphone, QBStringRef inDeviceUID) {
  char uid[128] = {};
  if (ioIsHeadphone == nullptr || inDeviceUID == nullptr ||
      !QBStringGetCString(inDeviceUID, uid, sizeof(uid), kQBStringEncodingUTF8)) {
    return;
  }
  const size_t length = std::strlen(uid);
  const char* const suffix = "-lineout";
  if (length >= std::strlen(suffix) && std::strcmp(uid + length - std::strlen(suffix), suffix) == 0) {
    *ioIsHeadphone = false;
  }
}
