// The plug-in's listeners on system changes reported by the settings manager, and the work they
// start. They run on the settings manager's calling thread and take the Global Routing Mutex
// for the work.
#include <stdexcept>

#include "corvail/FourCC.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr float kExternalPowerHapticAttenuation = -7.96f;

// Read once per process, on the first external-power change; guarded by the routing mutex.
bool sHapticAttenuationRead = false;
bool sHapticAttenuationDefined = false;
float sHapticAttenuation = kExternalPowerHapticAttenuation;

Orvex_PlugIn& PlugInFromClientData(void* inClientData) {
  OX_PRECONDITION(kLogArea_Utilities, inClientData != nullptr);
  return *static_cast<Orvex_PlugIn*>(inClientData);
}

}  // namespace

void Orvex_PlugIn::MultiChannelPreferenceUpdateListener(void* inClientData) {
  PlugInFromClientData(inClientData).HandleStreamFormatPreferenceChange();
}

void Orvex_PlugIn::HighQualityPCMPreferenceUpdateListener(void* inClientData) {
  PlugInFromClientData(inClientData).HandleStreamFormatPreferenceChange();
}

void Orvex_PlugIn::VibrationUpdateListener(void* inClientData) {
  (void)PlugInFromClientData(inClientData);
  // The vibration parameter goes to the haptic device's processing, which route devices bring.
}

void Orvex_PlugIn::ExternalPowerSourceUpdateListener(void* inClientData) {
  (void)PlugInFromClientData(inClientData).HandleExternalPowerSourceChange();
}

void Orvex_PlugIn::HandleStreamFormatPreferenceChange() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  for (Orvex_Device* device : mVirtualDevices) {
    OX_PRECONDITION(kLogArea_Utilities, device != nullptr);
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Changing stream format preference for OXT %p",
           static_cast<void*>(device));
    // Each device's own change joins with the virtual devices.
  }
}

float Orvex_PlugIn::HandleExternalPowerSourceChange() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const uint32_t state = SystemSettingsManager_Kelvane::GetInstance().GetExternalPowerSourceState();
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "External power adapter state is now: %s",
         state == 0 ? "active" : "not active");

  if (!sHapticAttenuationRead) {
    sHapticAttenuationRead = true;
    double value = 0;
    if (RunTimeDefaults::GetNumberValue("HapticsExternalPowerAttenuation", value)) {
      sHapticAttenuation = static_cast<float>(value);
      sHapticAttenuationDefined = true;
    }
  }
  float gain = kExternalPowerHapticAttenuation;
  if (sHapticAttenuationDefined) {
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Using defaults haptic override");
    gain = sHapticAttenuation;
  }
  if (state != 0) gain = 0.0f;
  // The haptic device {'vzzz', 0} and the built-in microphone's override take the result once
  // virtual devices and published ports exist.
  return gain;
}

}  // namespace ox
