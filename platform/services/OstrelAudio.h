// The accessory-protocol audio service, in process: the attached accessory's device state per
// transport (line out, USB digital audio), its volume-control support and volume per transport,
// playback, and the USB digital audio's sample rates. One client may register for device-state
// and volume-control-support changes and is called back on the run loop it names.
// The accessory starts as the product profile's "services"/"accessory" says (read on first use):
//   {"transports": [{"transport": 1, "lineout": 2, "usbAudio": 2, "volumeControl": true,
//                    "volume": 0.5}, ...] | null,
//    "sampleRates": [44100, 48000] | null, "statuses": {"setVolume": 0, ...}}
// "volume" is a scalar from 0 to 1. "transports" is the device-state list in the service's order (a state key is listed only when
// given; null: the service answers no list); "sampleRates" likewise; "statuses" makes a call
// answer that status (the calls of OstrelAudioCallName). Every call is recorded.
// Any thread; one mutex guards the accessory and the registrations, never held while a callback
// runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fennick/QBBase.h"
#include "fennick/QBRunLoop.h"

extern "C" {
typedef void (*OstrelAudioCallback)(void* inContext);

// The keys of a device-state dictionary; immortal constant strings.
extern const QBStringRef OstrelAudioTransportNameKey;
extern const QBStringRef OstrelAudioTransportLineoutStateKey;
extern const QBStringRef OstrelAudioTransportUSBAudioStateKey;

// 1 when registered; 0 for a null callback or run loop, while a callback is registered, or the
// status the accessory was told to answer.
uint32_t OstrelAudioRegisterDeviceStateChangedCallback(OstrelAudioCallback inCallback, void* inContext,
                                                       QBRunLoopRef inRunLoop);
uint32_t OstrelAudioRegisterVolumeControlSupportChangedCallback(OstrelAudioCallback inCallback, void* inContext,
                                                                QBRunLoopRef inRunLoop);
// 1 when a registration was removed, else 0. A callback queued before it and not yet started
// is dropped.
uint32_t OstrelAudioUnregisterDeviceStateChangedCallback(void);
uint32_t OstrelAudioUnregisterVolumeControlSupportChangedCallback(void);

// An owned array of dictionaries, one per transport entry, or null.
QBArrayRef OstrelAudioCopyDeviceStates(void);

// The accessory on a transport: 1 for success. The support flag is set to 1 when the accessory
// lets the phone set its volume.
uint32_t OstrelAudioIsVolumeControlSupportedForTransport(uint32_t inTransport, uint8_t* outSupported);
uint32_t OstrelAudioGetVolumeForTransport(uint32_t inTransport, float* outVolume);
uint32_t OstrelAudioSetVolumeForTransport(uint32_t inTransport, float inVolume);
uint32_t OstrelAudioStartPlaybackForTransport(uint32_t inTransport);
uint32_t OstrelAudioStopPlaybackForTransport(uint32_t inTransport);

// The USB digital audio: the supported rate nearest to the one asked (the lower of two as near;
// 0 without rates), setting the rate (1 for success), and an owned array of numbers, or null.
uint32_t OstrelDigitalAudioSupportedSampleRate(uint32_t inSampleRate);
uint32_t OstrelDigitalAudioSetSampleRate(uint32_t inSampleRate);
QBArrayRef OstrelDigitalAudioCopySupportSampleRates(void);
}

namespace services {

// One transport of the accessory; a state of -1 is not listed in its dictionary.
struct OstrelAudioTransport {
  int64_t transport = 0;
  int64_t lineout = -1;
  int64_t usbAudio = -1;
  bool volumeControl = false;
  float volume = 0.0f;
};

// One call the client made, with what it passed ("value": a volume or a rate) and was answered.
struct OstrelAudioCall {
  std::string name;
  uint32_t transport = 0;
  double value = 0.0;
  uint32_t status = 0;
};

// The recorded names, also the keys of "statuses": "registerDeviceState",
// "registerVolumeControlSupport", "copyDeviceStates", "isVolumeControlSupported", "getVolume",
// "setVolume", "startPlayback", "stopPlayback", "supportedSampleRate", "setSampleRate",
// "copySampleRates". Unregistrations are not recorded.

// The accessory side (the host program and tests). A change that the registered client hears of
// on its run loop.
void OstrelAudioPostDeviceStateChanged();
void OstrelAudioPostVolumeControlSupportChanged();
// Waits until every callback posted so far has run or was dropped; false after the time-out.
bool OstrelAudioWaitForCallbacks(uint32_t inTimeoutMs);

// Replaces the device-state list (none: the service answers null).
void OstrelAudioSetTransports(const std::vector<OstrelAudioTransport>& inTransports);
void OstrelAudioSetNoTransports();
void OstrelAudioSetSampleRates(const std::vector<uint32_t>& inRates);
void OstrelAudioSetNoSampleRates();
// The status a call answers from now on (1 restores success).
void OstrelAudioSetStatus(const std::string& inCall, uint32_t inStatus);
// The members of the profile's form that the object has replace the accessory's; then, when the
// transports changed, the device-state callback is posted, and when a transport's volume-control
// support changed, the support callback. False with a message for a malformed object (nothing
// changes then).
bool OstrelAudioApply(const std::string& inJson, std::string* outError);
// Whether OstrelAudioApply would take the object; changes nothing.
bool OstrelAudioCheck(const std::string& inJson, std::string* outError);
// Reads the accessory of a product profile now (the host program, before the plug-in asks);
// false with a message for a malformed one, which leaves no accessory attached.
bool OstrelAudioLoadProfile(const std::string& inPath, std::string* outError);

std::vector<OstrelAudioCall> OstrelAudioCopyCalls();
void OstrelAudioClearCalls();
// The accessory as a new process finds it: the profile's read again on next use, every call
// succeeding, nothing recorded. Registrations stay with their owners.
void OstrelAudioReset();
// The last volume set and the number of volume writes, whatever the transport.
float OstrelAudioGetLastVolume();
uint32_t OstrelAudioGetVolumeWriteCount();
bool OstrelAudioIsPlaying();
// The last rate set; 0 before any.
uint32_t OstrelAudioGetSampleRate();

}  // namespace services
