// The camera capture service's one answer the audio side asks: whether speaker-interference
// mitigation is required now, and the change notification it posts on the process-local
// notification centre when that changes. Any thread.
#pragma once

#include <cstdint>

extern "C" {
// Non-zero while mitigation is required.
int32_t VexlinCaptureSpeakerInterferenceMitigationIsRequired(void);
// The notification's name.
extern const char* const kVexlinCaptureNotification_SpeakerInterferenceMitigationRequiredChanged;
}

namespace services {

// The camera side (tests, the host program): the new requirement, then the change notification.
void SetSpeakerInterferenceMitigationRequired(bool inRequired);

}  // namespace services
