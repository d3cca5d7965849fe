// Run-time defaults: preference values that change the plug-in's behaviour without a new build,
// each read by its own accessor (most cached for the process), and a few cached platform answers.
// Any non-IO thread; caches are one-time guards or atomics, no lock is held while reading.
// Never for host IO threads: a first use reaches the preference files.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "utilities/VLQBWrappers.h"

namespace ox {

struct AlternateDeviceOptions;

namespace RunTimeDefaults {

extern const char* const kOrvexDomain;         // "quarnell.audio.orvex"
extern const char* const kCorvailDomain;       // "quarnell.corvail"
extern const char* const kDemoSettingsDomain;  // "quarnell.demo-settings"

// --- generic readers (none throws) -------------------------------------------------------------

// The key has a value for the current user and any host in the product's domain.
bool KeyExists(const char* key);
// The integer reading, else the boolean one as 0 or 1; false when neither is valid or when key
// or domain is null.
bool GetAppIntegerOrBoolean(const char* key, const char* domain, int32_t& outValue);
// The boolean reading only; false when it is not valid.
bool GetAppBoolean(const char* key, const char* domain, bool& outValue);
// Re-reads the domain's stored values before the next read.
void SynchronizeDomain(const char* domain);
// The product domain's string (current user, any host), kept owned in outValue. Another kind of
// value is logged and answers false.
bool GetStringValue(const char* key, VLQBString& outValue);
std::pair<bool, VLQBString> GetStringValue(const char* key);
// A number, or a string that parses as a decimal number.
bool GetNumberValue(const char* key, double& outValue);

// --- key accessors -----------------------------------------------------------------------------

bool AllowUSBInputForNembra();
bool AllowUSBForTelephony();
bool DisallowUSBHostAudioOutput();
bool DisallowUSBHostAudioInput();
bool EnableKestrinTesting();
bool AllowVibeInMultiRoute();
bool AllowUSBInVoiceChat();
bool UseReceiverInVideoChat();
bool DisableAudioProcessing();
bool DisableInputProcessing();   // its own value, else DisableAudioProcessing
bool DisableOutputProcessing();  // its own value, else DisableAudioProcessing
bool DisableEANC();
bool Force24Bit();

// Read on every call; true when defined, and only then is outDecibels written.
bool GetMaxSpeakerVolumeDecibels(float& outDecibels);
bool GetMaxWiredHeadphonesVoiceChatVolumeDecibels(float& outDecibels);
bool GetMinWiredHeadphonesVoiceChatVolumeDecibels(float& outDecibels);

// Clamped to 0...1; empty when not defined.
boost::optional<float> OXTIOCycleUsage();
// Decibels from a number or numeric text, read once per process on first use; empty when not
// defined. The output bounds replace every output port's database range; the gains are the
// default input volumes of microphones and of call uplinks by port pair.
boost::optional<float> MinOutputVolume();
boost::optional<float> MaxOutputVolume();
boost::optional<float> CodecInputGain();
boost::optional<float> HandsetUplinkGain();
boost::optional<float> SpeakerphoneUplinkGain();
boost::optional<float> HeadsetUplinkGain();
boost::optional<float> TTYUplinkGain();
// {found, the kept string}.
std::pair<bool, VLQBString> GetHeadsetOverride();
// The folder is joined into tuning-file paths: only a single folder name is taken (letters,
// digits, '.', '_', '-'; not "." or ".."), anything else is logged and ignored. A failed text
// conversion throws std::runtime_error and the key is read again on the next call.
boost::optional<std::string> GetAcousticIDFolder();
// The rule above: text usable as one folder name inside a path.
bool IsPlainFolderName(const std::string& text);
// The built-in microphone sub-ports that the bit field selects for this product.
std::vector<uint32_t> GetBuiltInMicSelection();

// Read on every call.
bool CaptureIOData();
bool EnableHALGlimmelMonitor();
int32_t EnableHALMediaMonitor();  // 1 to 4 select a capture mode
bool PreferInEarOverStolbar();

bool RawModeDisablesSpeakerProcessing();
bool EnableNembraOverUSB();
bool ForceRamstadSRCForTelephony();
bool EnableDSPGraph();
bool EnableMRSPL();  // the headset chains' sound-pressure meter; on unless defined false
bool DisableAudio();
bool ForceSoftwareVolumeMode();
bool EnableVemlaInput();
bool AllowFendraOnKolm();  // on every call
bool IsTetheredDemoModeEnabled();
// The alternate virtual devices' switches, each read once: "ForceKrenn" and
// "DisableSpeechDetectionRoute" (integer or boolean, corvail domain) and "EnableA2DPForNembra"
// (boolean, product domain); each is logged when defined.
bool ForceKrenn();
bool DisableSpeechDetectionRoute();
bool EnableA2DPForNembra();

// The alternate virtual device types the product supports, in the order the rules add them.
// Defined with the alternate devices.
std::vector<uint32_t> GetAlternateOXTTypes(const boost::optional<AlternateDeviceOptions>& inOptions);

enum TelephonyMonitorKind : uint32_t {
  kTelephonyMonitor_VirtualDevice = 1,
  kTelephonyMonitor_Host = 2,
  kTelephonyMonitor_NoiseCancellation = 3,
};
// Internal and carrier builds only; read on every call. An unknown kind is logged and answers false.
bool IsTelephonyMonitorEnabled(uint32_t kind);

}  // namespace RunTimeDefaults

// --- platform answers kept with the defaults ------------------------------------------------------

bool IsDeviceClassTavrin();  // device class 1, asked once
bool IsDeviceClassLunvar();  // device class 6, asked once
bool IsDeviceClassDravik();  // device class 3, asked once
// Listed products with the feature flag ("Orvex", "nembra_ducking_for_speaker"); on every call.
bool IsNembraDuckingForSpeakerEnabled();
// Key-down state of the vendor key on the first matching HID service; on every call.
bool QueryHIDVendorKeyState();

// Personal audio settings shared process-wide: written by the settings manager, read by volume
// and DSP code, each word on its own without a lock. Bits 0 and 1 of the flags word are used.
constexpr uint32_t kLateNightModeFlag = 1u << 0;
constexpr uint32_t kVolumeLimitModeFlag = 1u << 1;
struct CachedSaldorSettings {
  std::atomic<uint32_t> mFlags{0};
  std::atomic<uint32_t> mValue1{0};
  std::atomic<uint32_t> mValue2{0};
};
CachedSaldorSettings& GetCachedSaldorSettings();

}  // namespace ox
