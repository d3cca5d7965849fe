// The plug-in's listeners on system changes reported by the settings manager, and the work they
// start. They run on the settings manager's calling thread and take the Global Routing Mutex
// for the work.
#include <algorithm>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_Utilities.h"
#include "aggregate/AggregateDevice.h"
#include "plugin/Orvex_PlugIn.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// Reacts to changes in format preferences, vibration and external power. Each static listener
// turns its client data back into the plug-in object and hands over to a method or utility that
// works on the virtual devices. A format change is passed to each device in turn. A power change
// picks a haptic gain, sends it to the haptic device's route if that route supports it, and then
// updates the built-in microphone's sub-port override.
constexpr float kExternalPowerHapticAttenuation = -7.96f;
// The haptic processor's switch for the external power adapter.
constexpr uint32_t kExternalPowerHapticProperty = 64003;

// Read once per process, on the first external-power change; guarded by the routing mutex.
bool sHapticAttenuationRead = false;
// Becomes true only if the default was found; until then sHapticAttenuation merely repeats the
// built-in value.
bool sHapticAttenuationDefined = false;
float sHapticAttenuation = kExternalPowerHapticAttenuation;

// The cast cannot check the type, so a listener must be registered with an Orvex_PlugIn pointer as
// its client data.
Orvex_PlugIn& PlugInFromClientData(void* inClientData) {
  OX_PRECONDITION(kLogArea_Utilities, inClientData != nullptr);
  return *static_cast<Orvex_PlugIn*>(inClientData);
}

}  // namespace

void Orvex_PlugIn::MultiChannelPreferenceUpdateListener(void* inClientData) {
  PlugInFromClientData(inClientData).HandleStreamFormatPreferenceChange();
}

// Takes the same path as the multichannel listener, so a device is not told which of the two
// preferences changed.
void Orvex_PlugIn::HighQualityPCMPreferenceUpdateListener(void* inClientData) {
  PlugInFromClientData(inClientData).HandleStreamFormatPreferenceChange();
}

void Orvex_PlugIn::VibrationUpdateListener(void* inClientData) {
  Orvex_Utilities::SetHapticVibrationParameterOnDSP(PlugInFromClientData(inClientData).GetVirtualDevices());
}

// The handler returns the gain it chose; it is not needed here.
void Orvex_PlugIn::ExternalPowerSourceUpdateListener(void* inClientData) {
  (void)PlugInFromClientData(inClientData).HandleExternalPowerSourceChange();
}

void Orvex_PlugIn::HandleStreamFormatPreferenceChange() {
  // Held for the whole walk, so the device calls below run under the mutex as well.
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  for (Orvex_Device* device : mVirtualDevices) {
    OX_PRECONDITION(kLogArea_Utilities, device != nullptr);
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Changing stream format preference for OXT %p",
           static_cast<void*>(device));
    device->HandleStreamFormatPreferenceChange();
  }
}

float Orvex_PlugIn::HandleExternalPowerSourceChange() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const uint32_t state = SystemSettingsManager_Kelvane::GetInstance().GetExternalPowerSourceState();
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "External power adapter state is now: %s",
         state == 0 ? "active" : "not active");

  // The flag is set before the lookup, so a missing default is not searched for again. A default
  // changed after this point has no effect until the process restarts.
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
  // State 0 means the adapter is active, and only then does attenuation apply. With state 0 the
  // gain is -7.96, or the default's value if one was read, say -3.5; with state 1 it is 0 whatever
  // the default says.
  if (state != 0) gain = 0.0f;
  ApplyExternalPowerHapticGain(state, gain);

  PortFilter builtInMicrophones;
  builtInMicrophones.mPortTypes = {corvail::FourCC("pmbi")};
  const PortList microphones = PortManager::GetInstance().GetConnectedPortsMatching(builtInMicrophones);
  // Only the first matching port is used, and the cast skips it if it is of another class.
  if (!microphones.empty()) {
    if (auto* microphone = dynamic_cast<Port_MicrophoneBuiltIn_Kelvane*>(microphones.front().get())) {
      // The first argument is true exactly while the adapter is active, so losing power passes
      // false.
      microphone->SetPreferredSubPortOverride(state == 0, false);
    }
  }
  return gain;
}

// Does nothing, without an error, unless the 'vzzz' device exists, has ports and has a route
// device offering the gain parameter.
void Orvex_PlugIn::ApplyExternalPowerHapticGain(uint32_t inState, float inGain) {
  const DeviceIdentity haptics{corvail::FourCC("vzzz"), 0};
  const auto device = std::find_if(mVirtualDevices.begin(), mVirtualDevices.end(),
                                   [&](const Orvex_Device* d) { return d != nullptr && d->GetIdentity() == haptics; });
  // The end test must come first, since the iterator may not be dereferenced when no device
  // matched.
  if (device == mVirtualDevices.end() || (*device)->GetPorts(true).empty()) return;
  AggregateDevice* const route = (*device)->GetRouteDevice();
  const uint32_t processor = corvail::FourCC("voli");
  const uint32_t gainParameter = corvail::FourCC("_swv");
  // This one test covers both writes below: without the gain parameter the adapter switch is not
  // sent either.
  if (route == nullptr || !route->HasDSPParameter(processor, gainParameter, 0)) return;
  const TL::QB::StringRef uid((*device)->CopyDeviceUID());
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Applying ExternalPowerAdapter HapticGain (%f) on OXT %s",
         static_cast<double>(inGain), TL::QB::ConvertToStdString(uid.get()).c_str());
  // Turns the state's sense round, as state 0 is "active" but the processor is sent 1 for it.
  const uint32_t adapterActive = inState == 0 ? 1 : 0;
  // The switch goes out before the gain, and both are sent on each power change, including when
  // the gain returns to 0.
  route->SetDSPProperty(processor, kExternalPowerHapticProperty, &adapterActive, sizeof(adapterActive), true, 0);
  route->SetDSPParameter(processor, gainParameter, 0, inGain);
}

}  // namespace ox
