/*
 * Pushes system state into the DSP chains of a virtual device's current route, and passes cover
 * state changes on to reporting and the microphone mute. The setters go from the virtual device to
 * its route device, check that the route has the parameter and then write it; without a route or
 * the parameter they return quietly. The volume limit update also reads values back from the graph
 * to work out what to write. The haptic setter takes the Global Routing Mutex itself, while the
 * other setters take no lock here.
 */
#include "device/Orvex_Utilities.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "aggregate/AggregateDevice.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "dsp/HollinReporting.h"
#include "routing/base/RoutingMutex.h"
#include "services/GorvaneLibraryLoader.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace Orvex_Utilities {

namespace {
using corvail::FourCC;
constexpr uint32_t kGraph = FourCC("dspg");

AggregateDevice* RouteDeviceOf(Orvex_Device* inDevice) {
  OX_PRECONDITION(kLogArea_Utilities, inDevice != nullptr);
  return inDevice->GetRouteDevice();
}

// A null device throws in RouteDeviceOf, but a missing route or parameter is a quiet no-op, so
// callers need not know what the current route carries.
void SetIfPresent(Orvex_Device* inDevice, uint32_t inProcessor, uint32_t inParameter, uint32_t inElement, bool inOn) {
  AggregateDevice* route = RouteDeviceOf(inDevice);
  if (route == nullptr || !route->HasDSPParameter(inProcessor, inParameter, inElement)) return;
  route->SetDSPParameter(inProcessor, inParameter, inElement, inOn ? 1.0f : 0.0f);
}

// The high-frequency limit per SPL band; 0 (no limit) counts as the top band.
float HighFrequencyLimitFor(uint32_t inSPL) {
  // The tests run from the top band down, so each needs just its lower bound: 84 fails the first
  // two and gets -11.5, 79 gets -16.5. Zero has to be caught first, or it would fall through to
  // the lowest limit.
  if (inSPL == 0 || inSPL >= 90) return -1.5f;
  if (inSPL >= 85) return -6.5f;
  if (inSPL >= 80) return -11.5f;
  return -16.5f;
}

// The band parameter whose value becomes the limiter's make-up gain.
uint32_t GainBandFor(uint32_t inSPL) {
  // Bands are named by their upper bound: 75 gives 'ln75', 76 gives 'ln80', 96 and above give
  // 'ln00'. A target of 0 would land in 'ln75', so the caller handles "no limit" before it gets
  // here.
  if (inSPL < 76) return FourCC("ln75");
  if (inSPL <= 80) return FourCC("ln80");
  if (inSPL <= 85) return FourCC("ln85");
  if (inSPL <= 90) return FourCC("ln90");
  if (inSPL <= 95) return FourCC("ln95");
  return FourCC("ln00");
}
}  // namespace

void ApplyVolumeLimitSPLTarget(Orvex_Device* inDevice) {
  AggregateDevice* route = RouteDeviceOf(inDevice);
  if (route == nullptr) return;
  const uint32_t spl = SystemSettingsManager_Kelvane::GetInstance().GetVolumeLimitSPLTarget();
  // 'lkfs' stands for the whole limiter: the other parameters and the property used below get no
  // check of their own.
  if (!route->HasDSPParameter(kGraph, FourCC("lkfs"), 0)) return;

  // Bypass is 1 only without a target, and bit 0 of the cached settings flags forces it to 0 even
  // then.
  uint32_t bypass = spl == 0 ? 1 : 0;
  if ((GetCachedSaldorSettings().mFlags.load(std::memory_order_acquire) & 1u) != 0) bypass = 0;

  if (spl != 0) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "[VolumeLimit] SPLTarget update %u", spl);
    const float offset = route->GetDSPParameter(kGraph, FourCC("spso"), 0);
    const float limit = route->GetDSPParameter(kGraph, FourCC("lnlm"), 0);
    // With a target of 85, 'spso' at 2 and 'lnlm' at 90 this gives 85 - 15 - 90 = -20.
    const float target = static_cast<float>(spl) - (offset + 13.0f) - limit;
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn,
           "[VolumeLimit] Updating kGraphParameter_VolumeLimit_TargetLoudnessLKFS  to %f", static_cast<double>(target));
    route->SetDSPParameter(kGraph, FourCC("lkfs"), 0, target);
  }

  uint32_t current = 0;
  uint32_t size = sizeof(current);
  // The property is read first so that an unchanged bypass state is not set again.
  route->GetDSPProperty(kGraph, FourCC("byln"), &current, size, true, 0);
  if (current != bypass) route->SetDSPProperty(kGraph, FourCC("byln"), &bypass, sizeof(bypass), true, 0);

  route->SetDSPParameter(kGraph, FourCC("hlft"), 0, HighFrequencyLimitFor(spl));
  // Without a limit the make-up gain comes from the top band and the loudness target, not written
  // above in this case, goes back to 0.
  if (spl == 0) {
    route->SetDSPParameter(kGraph, FourCC("lnmg"), 0, route->GetDSPParameter(kGraph, FourCC("ln00"), 0));
    route->SetDSPParameter(kGraph, FourCC("lkfs"), 0, 0.0f);
  } else {
    route->SetDSPParameter(kGraph, FourCC("lnmg"), 0, route->GetDSPParameter(kGraph, GainBandFor(spl), 0));
  }
}

void SetVoiceRecognitionBeamParameter(Orvex_Device* inDevice, bool inOn) {
  SetIfPresent(inDevice, FourCC("bem2"), 2, 4, inOn);
}

void SetButtonPressTriggerParameter(Orvex_Device* inDevice, bool inOn) {
  SetIfPresent(inDevice, kGraph, FourCC("btnp"), 0, inOn);
}

void SetHapticVibrationParameterOnDSP(const std::vector<Orvex_Device*>& inVirtualDevices) {
  VLMutex::Locker routing(GetGlobalRoutingMutex());
  for (Orvex_Device* device : inVirtualDevices) {
    if (device == nullptr || device->GetIdentity().mDeviceType != FourCC("vspd") ||
        device->GetIdentity().mContextID != 0) {
      continue;
    }
    AggregateDevice* route = device->GetRouteDevice();
    // The first 'vspd' device with context 0 settles the matter: if its route lacks the parameter,
    // later devices are not tried.
    if (route == nullptr || !route->HasDSPParameter(kGraph, FourCC("hptc"), 0)) return;
    const bool vibrating = SystemSettingsManager_Kelvane::GetInstance().GetVibrationState() == 1;
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "qqq SetHapticVibrationParameterOnDSP vibrating = %d",
           vibrating ? 1 : 0);
    route->SetDSPParameter(kGraph, FourCC("hptc"), 0, vibrating ? 1.0f : 0.0f);
    return;
  }
}

}  // namespace Orvex_Utilities

// ---------------------------------------------------------------------------------------------
FlexlidStateReporter& FlexlidStateReporter::GetInstance() {
  // Never deleted, so a callback that arrives while the process exits still finds a live object.
  static auto* const reporter = new FlexlidStateReporter();
  return *reporter;
}

// The steps run in order inside the barrier, so an exception in an earlier one ends the call there
// and does not reach the sensor's thread.
void FlexlidStateReporter::FlexlidStateChanged(FlexlidState inState) {
  ExceptionBarrier(
      [inState] {
        const std::string name = FlexlidStateToString(inState);
        const TL::QB::StringRef text = TL::QB::MakeString(name.c_str());
        OX_THROW_IF(kLogArea_Utilities, !text, std::runtime_error, "Could not construct");
        SendHollinSingleMessage({{"FlexlidState", text}}, 1, 5);
        OX_LOG(kLogLevel_Note, kLogArea_Utilities, "FlexlidState::%s", name.c_str());
        const auto mute = reinterpret_cast<GorvaneSetTorvindMicMuteProc>(
            LoadGorvaneFunctions().mEntries[GorvaneTable::kSetTorvindMicMute]);
        // State 1 passes 1 and any other state passes 0, so leaving state 1 undoes the mute. The
        // table entry may be null, and then the call is skipped.
        if (mute != nullptr) mute(inState == 1 ? 1 : 0);
      },
      __FILE__, __LINE__);
}
}  // namespace ox
