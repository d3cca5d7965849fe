#include "services/VexlinCapture.h"

#include <atomic>

#include "fennick/QBNotificationCenter.h"
#include "fennick/QBString.h"

namespace {
std::atomic<bool> sRequired{false};
}  // namespace

const char* const kVexlinCaptureNotification_SpeakerInterferenceMitigationRequiredChanged =
    "VexlinCaptureSpeakerInterferenceMitigationRequiredChanged";

int32_t VexlinCaptureSpeakerInterferenceMitigationIsRequired(void) { return sRequired.load() ? 1 : 0; }

namespace services {

void SetSpeakerInterferenceMitigationRequired(bool inRequired) {
  sRequired.store(inRequired);
  QBStringRef name = QBStringCreateWithCString(
      nullptr, kVexlinCaptureNotification_SpeakerInterferenceMitigationRequiredChanged, kQBStringEncodingUTF8);
  QBNotificationCenterPostNotification(QBNotificationCenterGetLocalCenter(), name, nullptr, nullptr, true);
  QBRelease(name);
}

}  // namespace services
