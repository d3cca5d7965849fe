// The device answers the family route rows depend on. Each row asks its answer when it is built,
// through these functions, so a test can stand in another device. Builder thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace ox {

struct RouteRowConditions {
  // The product's own answers.
  static RouteRowConditions Product();

  std::function<bool()> mStereoPhone;               // stereo recording on the phone device class
  std::function<bool()> mNoiseCancellationOff;      // "DisableEANC"
  std::function<uint32_t()> mSpeakerTelemetry;      // the speaker policy's telemetry value; 1: it has one
  std::function<uint32_t()> mSpeakerTapDisabled;    // the speaker policy's value; 0: the tap is allowed
  std::function<bool()> mActuatorTelemetry;         // the actuator graph carries IV sense
  std::function<bool()> mSpeechTapStream;           // feature "talvon_requires_tap_stream"
  std::function<bool()> mBargeIn;                   // "DeviceSupportsNembraBargeIn"
  std::function<bool()> mMorvish;                   // feature "morvishEnabled"
  std::function<bool()> mCarTestRoutes;             // "EnableKestrinTesting"
  std::function<bool()> mUSBInVoiceChat;            // "AllowUSBInVoiceChat"
  std::function<bool()> mVemlaInput;                // "EnableVemlaInput"
  std::function<bool()> mReceiverInVideoChat;       // "UseReceiverInVideoChat"
  std::function<bool()> mForcedTelephonyConverter;  // "ForceRamstadSRCForTelephony"
  std::function<bool()> mAssistantOverUSB;          // "EnableNembraOverUSB"
};

}  // namespace ox
