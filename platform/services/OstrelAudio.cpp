#include "services/OstrelAudio.h"

#include <memory>
#include <mutex>

namespace {

struct Registration {
  OstrelAudioCallback callback = nullptr;
  void* context = nullptr;
  QBRunLoopRef runLoop = nullptr;
  // Cleared on unregistration; a callback queued before it checks this before it runs.
  std::shared_ptr<bool> live;
};

std::mutex& Mutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

Registration sDeviceState;
Registration sVolumeControlSupport;

uint32_t Register(Registration& slot, OstrelAudioCallback callback, void* context, QBRunLoopRef runLoop) {
  if (callback == nullptr || runLoop == nullptr) return 0;
  std::lock_guard<std::mutex> lock(Mutex());
  if (slot.callback != nullptr) return 0;
  slot = {callback, context, runLoop, std::make_shared<bool>(true)};
  return 1;
}

uint32_t Unregister(Registration& slot) {
  std::lock_guard<std::mutex> lock(Mutex());
  if (slot.callback == nullptr) return 0;
  *slot.live = false;
  slot = Registration{};
  return 1;
}

void Post(Registration& slot) {
  Registration copy;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    if (slot.callback == nullptr) return;
    copy = slot;
  }
  QBRunLoopPerformBlock(copy.runLoop, kQBRunLoopCommonModes, [copy] {
    {
      std::lock_guard<std::mutex> lock(Mutex());
      if (!*copy.live) return;
    }
    copy.callback(copy.context);
  });
}

}  // namespace

extern "C" {
uint32_t OstrelAudioRegisterDeviceStateChangedCallback(OstrelAudioCallback inCallback, void* inContext,
                                                       QBRunLoopRef inRunLoop) {
  return Register(sDeviceState, inCallback, inContext, inRunLoop);
}
uint32_t OstrelAudioRegisterVolumeControlSupportChangedCallback(OstrelAudioCallback inCallback, void* inContext,
                                                                QBRunLoopRef inRunLoop) {
  return Register(sVolumeControlSupport, inCallback, inContext, inRunLoop);
}
uint32_t OstrelAudioUnregisterDeviceStateChangedCallback(void) { return Unregister(sDeviceState); }
uint32_t OstrelAudioUnregisterVolumeControlSupportChangedCallback(void) { return Unregister(sVolumeControlSupport); }
}

namespace services {
void OstrelAudioPostDeviceStateChanged() { Post(sDeviceState); }
void OstrelAudioPostVolumeControlSupportChanged() { Post(sVolumeControlSupport); }
}  // namespace services
