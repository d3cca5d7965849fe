// The telephony server's client side, in process: connections that deliver the server's
// notifications on their target queues, the vocoder information it hands out, the TTY mode, the
// sample-rate switch confirmations and the audio configurations it is sent. Tests (or a host)
// play the server through the controls in namespace services. Any thread except IO threads; one
// mutex guards the server's state, and handlers always run on their connection's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dispatch/Queue.h"
#include "fennick/QBBase.h"

extern "C" {
// Immortal constant strings: notification names.
extern const QBStringRef kWXDaemonReadyNotification;
extern const QBStringRef kWXAudioVocoderInfoNotification;
extern const QBStringRef kWXAudioSampleRateSwitchCompleteNotification;
// Keys of the vocoder information and of the switch confirmation.
extern const QBStringRef kWXAudioVocoderType;
extern const QBStringRef kWXAudioVocoderSampleRate;
extern const QBStringRef kWXAudioVocoderI2SClockRate;
extern const QBStringRef kWXAudioSampleRateSwitchCompleteStatus;
// Vocoder names.
extern const QBStringRef kWXAudioVocoderTypeQCELP13;
extern const QBStringRef kWXAudioVocoderTypeEVRC;
extern const QBStringRef kWXAudioVocoderTypeEVRCB;
extern const QBStringRef kWXAudioVocoderType4GVNB;
extern const QBStringRef kWXAudioVocoderType4GVWB;
extern const QBStringRef kWXAudioVocoderType4GVNW;
extern const QBStringRef kWXAudioVocoderTypeFR;
extern const QBStringRef kWXAudioVocoderTypeHR;
extern const QBStringRef kWXAudioVocoderTypeEFR;
extern const QBStringRef kWXAudioVocoderTypeAMR;
extern const QBStringRef kWXAudioVocoderTypeWAMR;
extern const QBStringRef kWXAudioVocoderTypeEAMR;
extern const QBStringRef kWXAudioVocoderTypeEVS;
// Keys of the active audio system configuration.
extern const QBStringRef kWXAudioInputsKey;
extern const QBStringRef kWXAudioOutputsKey;
extern const QBStringRef kWXAudioNoiseReductionEnabledKey;
extern const QBStringRef kWXAudioConnectedPortsKey;
extern const QBStringRef kWXAudioBuiltInMic1Key;
extern const QBStringRef kWXAudioBuiltInMic2Key;
extern const QBStringRef kWXAudioBuiltInMic3Key;
extern const QBStringRef kWXAudioSpeakerKey;
extern const QBStringRef kWXAudioOtherKey;
extern const QBStringRef kWXAudioReceiverKey;
extern const QBStringRef kWXAudioHeadphonesWiredPort;

// Both 0 on success.
struct WXError {
  int32_t domain;
  int32_t error;
};

typedef struct WXServerConnection* WXServerConnectionRef;
}

// Runs on the connection's target queue with the name and the information (both borrowed; the
// information may be null).
using WXNotificationHandler = std::function<void(QBStringRef name, QBDictionaryRef info)>;

// Null while the server is unreachable.
WXServerConnectionRef _WXServerConnectionCreateOnTargetQueue(QBAllocatorRef allocator, QBStringRef clientName,
                                                             const dispatch::QueueRef& targetQueue,
                                                             WXNotificationHandler handler);
// Notifications not yet delivered are dropped.
void _WXServerConnectionRelease(WXServerConnectionRef connection);
void _WXServerConnectionRegisterForNotification(WXServerConnectionRef connection, QBStringRef name);
void _WXServerConnectionUnregisterForNotification(WXServerConnectionRef connection, QBStringRef name);
WXError _WXServerConnectionSetTTYMode(WXServerConnectionRef connection, bool enabled);
// *outInfo is the caller's (+1), or null.
WXError _WXServerConnectionCopyAudioVocoderInfo(WXServerConnectionRef connection, QBDictionaryRef* outInfo);
// The server answers, when it is set to, with a switch-complete notification.
WXError _WXServerConnectionAudioSampleRateSwitchDidComplete(WXServerConnectionRef connection, QBDictionaryRef info);
void _WXServerConnectionSetActiveAudioSystemConfiguration(WXServerConnectionRef connection,
                                                          QBDictionaryRef configuration);

namespace services {

// How the server answers a sample-rate switch confirmation.
enum class WendrixSwitchReply { kCompleted, kNotCompleted, kWithoutStatus, kSilent };

// An active audio system configuration as the server read it: keys that were present only.
struct WendrixAudioConfiguration {
  std::map<std::string, bool> mInputs;
  std::map<std::string, bool> mOutputs;
  std::vector<bool> mNoiseReduction;  // empty when absent
  std::vector<std::string> mConnectedPorts;
};

// The rate of the vocoder information the server holds until it is set: kWXAudioVocoderTypeAMR
// at this vocoder and I2S clock rate.
constexpr uint32_t kWendrixIdleVocoderRate = 8000;

// Reachable, the idle vocoder information, every call succeeding, switches answered as completed;
// forgets what was recorded. Live connections stay.
void ResetWendrixServer();
void SetWendrixServerReachable(bool inReachable);
// Retained; null makes the copy succeed without information.
void SetWendrixVocoderInfo(QBDictionaryRef inInfo, WXError inCopyError = {0, 0});
void SetWendrixTTYModeError(WXError inError);
void SetWendrixSwitchReply(WendrixSwitchReply inReply, WXError inCallError = {0, 0});
// Queues the notification on every live connection registered for it; answers how many.
size_t PostWendrixNotification(QBStringRef inName, QBDictionaryRef inInfo);

// What the server was asked, in order: "create Orvex", "register <name>", "unregister <name>",
// "release", "tty 1" / "tty 0", "copy vocoder info", "switch <rate>", "configuration".
std::vector<std::string> WendrixCalls();
std::vector<WendrixAudioConfiguration> WendrixConfigurations();
size_t WendrixLiveConnections();

}  // namespace services
