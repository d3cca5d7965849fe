// The accessory-protocol audio service, in process: one client may register for device-state and
// volume-control-support changes, and is called back on the run loop it names. Any thread; one
// mutex guards the registrations, never held while a callback runs.
#pragma once

#include <cstdint>

#include "fennick/QBRunLoop.h"

extern "C" {
typedef void (*OstrelAudioCallback)(void* inContext);

// 1 when registered; 0 for a null callback or run loop, or while a callback is registered.
uint32_t OstrelAudioRegisterDeviceStateChangedCallback(OstrelAudioCallback inCallback, void* inContext,
                                                       QBRunLoopRef inRunLoop);
uint32_t OstrelAudioRegisterVolumeControlSupportChangedCallback(OstrelAudioCallback inCallback, void* inContext,
                                                                QBRunLoopRef inRunLoop);
// 1 when a registration was removed, else 0. A callback queued before it and not yet started
// is dropped.
uint32_t OstrelAudioUnregisterDeviceStateChangedCallback(void);
uint32_t OstrelAudioUnregisterVolumeControlSupportChangedCallback(void);

// The accessory on a transport: 1 for success. The support flag is set to 1 when the accessory
// lets the phone set its volume.
uint32_t OstrelAudioIsVolumeControlSupportedForTransport(uint32_t inTransport, uint8_t* outSupported);
uint32_t OstrelAudioSetVolumeForTransport(uint32_t inTransport, float inVolume);
uint32_t OstrelAudioStartPlaybackForTransport(uint32_t inTransport);
uint32_t OstrelAudioStopPlaybackForTransport(uint32_t inTransport);
}

namespace services {

// The accessory side (the host program and tests): a change that the registered client hears
// of on its run loop.
void OstrelAudioPostDeviceStateChanged();
void OstrelAudioPostVolumeControlSupportChanged();

// What the accessory answers and what reached it.
void OstrelAudioSetVolumeControlSupported(bool inSupported);
// The status of later playback starts and stops (1 until set).
void OstrelAudioSetPlaybackStatus(uint32_t inStatus);
float OstrelAudioGetLastVolume();
uint32_t OstrelAudioGetVolumeWriteCount();
bool OstrelAudioIsPlaying();

}  // namespace services
