/*
 * Binds each condition of the route rows to the product's own source: run-time defaults, feature
 * flags, device capabilities, the speaker policy or the actuator settings. Product only stores the
 * functions; a source is asked when a row calls its condition, and again on each further call.
 */
#include "routing/settings/RouteRowConditions.h"

#include "routing/settings/ActuatorSettingsFactory_Kelvane.h"
#include "product/SpeakerPolicyDatabase.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

RouteRowConditions RouteRowConditions::Product() {
  // Every member must be assigned here: one left empty throws std::bad_function_call when a row
  // asks it.
  RouteRowConditions conditions;
  // The capability first: the device class is asked only on a device that records in stereo.
  conditions.mStereoPhone = [] { return TXGetBoolAnswer("DeviceSupportsStereoAudioRecording") && IsDeviceClassTavrin(); };
  conditions.mNoiseCancellationOff = [] { return RunTimeDefaults::DisableEANC(); };
  conditions.mSpeakerTelemetry = [] { return GetSpeakerPolicyDatabase().speakerTelemetryPort; };
  conditions.mSpeakerTapDisabled = [] { return GetSpeakerPolicyDatabase().tapStreamDisabled; };
  conditions.mActuatorTelemetry = [] {
    GetActuatorDSPGraph();
    // The setting is a negative, so 0 answers true and any other value false.
    return GetActuatorDSPSettings().noTelemetry == 0;
  };
  conditions.mSpeechTapStream = [] { return tellix::IsFeatureEnabled("Orvex", "talvon_requires_tap_stream"); };
  conditions.mBargeIn = [] { return TXGetBoolAnswer("DeviceSupportsNembraBargeIn"); };
  conditions.mMorvish = [] { return tellix::IsFeatureEnabled("Orvex", "morvishEnabled"); };
  conditions.mCarTestRoutes = [] { return RunTimeDefaults::EnableKestrinTesting(); };
  conditions.mUSBInVoiceChat = [] { return RunTimeDefaults::AllowUSBInVoiceChat(); };
  conditions.mVemlaInput = [] { return RunTimeDefaults::EnableVemlaInput(); };
  conditions.mReceiverInVideoChat = [] { return RunTimeDefaults::UseReceiverInVideoChat(); };
  conditions.mForcedTelephonyConverter = [] { return RunTimeDefaults::ForceRamstadSRCForTelephony(); };
  conditions.mAssistantOverUSB = [] { return RunTimeDefaults::EnableNembraOverUSB(); };
  return conditions;
}

}  // namespace ox
