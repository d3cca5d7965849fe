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

// The accessory's side; guarded by Mutex().
struct Accessory {
  bool volumeControlSupported = false;
  uint32_t playbackStatus = 1;
  float lastVolume = 0.0f;
  uint32_t volumeWrites = 0;
  bool playing = false;
};
Accessory sAccessory;

uint32_t SetPlaying(bool inPlaying) {
  std::lock_guard<std::mutex> lock(Mutex());
  if (sAccessory.playbackStatus == 1) sAccessory.playing = inPlaying;
  return sAccessory.playbackStatus;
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

uint32_t OstrelAudioIsVolumeControlSupportedForTransport(uint32_t, uint8_t* outSupported) {
  if (outSupported == nullptr) return 0;
  std::lock_guard<std::mutex> lock(Mutex());
  *outSupported = sAccessory.volumeControlSupported ? 1 : 0;
  return 1;
}
uint32_t OstrelAudioSetVolumeForTransport(uint32_t, float inVolume) {
  std::lock_guard<std::mutex> lock(Mutex());
  sAccessory.lastVolume = inVolume;
  ++sAccessory.volumeWrites;
  return 1;
}
uint32_t OstrelAudioStartPlaybackForTransport(uint32_t) { return SetPlaying(true); }
uint32_t OstrelAudioStopPlaybackForTransport(uint32_t) { return SetPlaying(false); }
}

namespace services {
void OstrelAudioPostDeviceStateChanged() { Post(sDeviceState); }
void OstrelAudioPostVolumeControlSupportChanged() { Post(sVolumeControlSupport); }

void OstrelAudioSetVolumeControlSupported(bool inSupported) {
  std::lock_guard<std::mutex> lock(Mutex());
  sAccessory.volumeControlSupported = inSupported;
}
void OstrelAudioSetPlaybackStatus(uint32_t inStatus) {
  std::lock_guard<std::mutex> lock(Mutex());
  sAccessory.playbackStatus = inStatus;
}
float OstrelAudioGetLastVolume() {
  std::lock_guard<std::mutex> lock(Mutex());
  return sAccessory.lastVolume;
}
uint32_t OstrelAudioGetVolumeWriteCount() {
  std::lock_guard<std::mutex> lock(Mutex());
  return sAccessory.volumeWrites;
}
bool OstrelAudioIsPlaying() {
  std::lock_guard<std::mutex> lock(Mutex());
  return sAccessory.playing;
}
}  // namespace services
