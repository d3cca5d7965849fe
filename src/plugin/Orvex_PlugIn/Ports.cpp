// What the published port objects ask of the plug-in (the DSP parameters of the virtual device
// that uses a port), the beam direction preferences handed on after each route change, and the
// client's external beam former ('xbem'). Host request threads and the route-changing thread,
// under the Global Routing Mutex; never an IO thread.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "device/RoutingCategoryTranslation.h"
#include "plugin/Orvex_PlugIn.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "tellix/Tellix.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// The loop in ApplyBeamFormerPreference writes this value to 'cfov' right after each camera
// direction, so it does not vary with the port or its preference.
constexpr float kCameraFieldOfView = 54.0f;

// Only element 0 of 'bem2' is the beam index. Any other element of 'bem2' takes the ordinary path
// to a route device, even while an external beam former is in force.
bool IsBeamIndex(uint32_t inParameter, uint32_t inElement) { return inParameter == FourCC("bem2") && inElement == 0; }

// A finite value clamped to the beam index's range; the caller has refused NaN and infinities.
uint32_t BeamIndexFromValue(float inValue) {
  // The clamp is done in double because 4294967295 has no exact float form: as a float it rounds
  // up to 4294967296, which would be out of range for the cast below. So -3 becomes 0 and 5e9
  // becomes 4294967295.
  const double clamped =
      std::fmin(std::fmax(static_cast<double>(inValue), 0.0), static_cast<double>(std::numeric_limits<uint32_t>::max()));
  // The cast drops the fraction, so 2.7 gives index 2.
  return static_cast<uint32_t>(clamped);
}

// A port counts as used when it is in either of the device's two port lists, so callers need not
// know the direction of the port they ask about.
bool UsesPort(const Orvex_Device& inDevice, CorvailObjectID inPortID) {
  return inDevice.GetPorts(false).count(inPortID) != 0 || inDevice.GetPorts(true).count(inPortID) != 0;
}

// The route device of the first virtual device, in list order, that uses the port and has the
// parameter; null when none does (a device without a route device has no parameter).
AggregateDevice* FindRouteDeviceForPort(const std::vector<Orvex_Device*>& inDevices, CorvailObjectID inPortID,
                                        uint32_t inParameter, uint32_t inElement) {
  for (Orvex_Device* device : inDevices) {
    // A device that uses the port but lacks the parameter does not end the search; a later device
    // that shares the port may still have it.
    if (device == nullptr || !UsesPort(*device, inPortID)) continue;
    AggregateDevice* const route = device->GetRouteDevice();
    if (route != nullptr && route->HasDSPParameter(inParameter, inElement, 0)) return route;
  }
  return nullptr;
}

// False for a device without a route device, so callers can use it as the one guard before they
// read or write 'bem2' through that device.
bool HasBeamParameter(const Orvex_Device& inDevice) {
  const AggregateDevice* const route = inDevice.GetRouteDevice();
  return route != nullptr && route->HasDSPParameter(FourCC("bem2"), 0, 0);
}

bool IsStereoCaptureEnabled() { return tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface"); }

// The route device takes a look direction: camera direction and field of view follow the beam.
bool TakesCameraDirection(const AggregateDevice* inRoute) {
  // The test is whether 'lkor' is settable, not merely present. A null route gives false, so the
  // result of GetRouteDevice() can be passed in unchecked.
  return inRoute != nullptr && inRoute->IsDSPPropertySettable(FourCC("dspg"), FourCC("lkor"), 0);
}

// Hands the index to the client's callback. A failing call is only logged: the stored index and
// the registration stay as they are, and the caller carries on.
void InvokeBeamFormer(const Orvex_VoiceProcessingHandler& inRecord, uint32_t inBeamIndex) {
  const CorvailStatus status =
      CorvailClientCallbackInvoke(inRecord.mBeamFormerCallback, inRecord.mBeamFormerContext, inBeamIndex);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Error %d calling the external beamforming handler with beam index %u",
                 static_cast<int>(status), inBeamIndex);
  }
}

}  // namespace

// With an external beam former in force the plug-in itself holds the beam index, so the answer is
// true for whatever port ID is given. Otherwise the first virtual device that uses the port
// decides alone, even if it has no route device; FindRouteDeviceForPort, in contrast, goes on to
// later devices.
bool Orvex_PlugIn::HasDSPParameterForPort(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  if (mVoiceProcessingHandler->IsExternalBeamFormerInForce() && IsBeamIndex(inParameter, inElement)) return true;
  for (Orvex_Device* device : mVirtualDevices) {
    if (device == nullptr || !UsesPort(*device, inPortID)) continue;
    const AggregateDevice* const route = device->GetRouteDevice();
    return route != nullptr && route->HasDSPParameter(inParameter, inElement, 0);
  }
  return false;
}

float Orvex_PlugIn::GetDSPParameterForPortID(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement) const {
  // ApplyBeamFormerPreference calls this method with the same mutex already held, so the mutex has
  // to allow its owner to lock it again.
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  if (mVoiceProcessingHandler->IsExternalBeamFormerInForce() && IsBeamIndex(inParameter, inElement)) {
    // While the external beam former is in force the value comes from the plug-in's record, which
    // SetDSPParameterForPortID keeps in integer form. A client that wrote 2.7 therefore reads back
    // 2.
    return static_cast<float>(mVoiceProcessingHandler->mBeamIndex);
  }
  const AggregateDevice* const route = FindRouteDeviceForPort(mVirtualDevices, inPortID, inParameter, inElement);
  // No fallback value exists: an unknown port, or one whose devices all lack the parameter, ends
  // in an exception. Callers that can't accept one must check first, as ApplyBeamFormerPreference
  // does.
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, route, kCorvailHardwareIllegalOperationError,
                          "Unable to locate a Orvex_Device that uses OrvexPortID %u.", inPortID);
  return route->GetDSPParameter(inParameter, inElement, 0);
}

// A beam index is first stored in the plug-in's record, then goes either to the external beam
// former or to the route device, never to both. Other parameters go straight to the route device.
void Orvex_PlugIn::SetDSPParameterForPortID(float inValue, CorvailObjectID inPortID, uint32_t inParameter,
                                            uint32_t inElement) {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  Orvex_VoiceProcessingHandler& record = *mVoiceProcessingHandler;
  if (IsBeamIndex(inParameter, inElement)) {
    // A NaN or infinite index has no integer form: it changes nothing.
    if (!std::isfinite(inValue)) {
      OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Ignoring beam index %f: not a finite number.", static_cast<double>(inValue));
      return;
    }
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Setting beam index to %f (was %u).", static_cast<double>(inValue),
           record.mBeamIndex);
    // Stored even when no external beam former is in force, because SetExternalBeamFormer passes
    // this index to a client at the moment it registers.
    record.mBeamIndex = BeamIndexFromValue(inValue);
    if (record.IsExternalBeamFormerInForce()) {
      InvokeBeamFormer(record, record.mBeamIndex);
      return;
    }
  }
  AggregateDevice* const route = FindRouteDeviceForPort(mVirtualDevices, inPortID, inParameter, inElement);
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, route, kCorvailHardwareIllegalOperationError,
                          "Unable to locate a Orvex_Device that uses OrvexPortID %u.", inPortID);
  // The route device gets the value as the caller gave it, with its fraction, whereas the record
  // above holds the clamped integer. A write of 2.5 leaves 2 in the record and sends 2.5 here.
  route->SetDSPParameter(inParameter, inElement, 0, inValue);
}

// The first device that uses the port gives the answer; without a route device that answer is
// false, and later devices are not asked.
bool Orvex_PlugIn::PortUserRouteHasDSPProperty(CorvailObjectID inPortID, uint32_t inDSP, uint32_t inProperty,
                                               uint32_t inElement) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  for (const Orvex_Device* device : mVirtualDevices) {
    if (device == nullptr || !UsesPort(*device, inPortID)) continue;
    const AggregateDevice* const route = device->GetRouteDevice();
    return route != nullptr && route->HasDSPPropertyInAnyStream(inDSP, inProperty, inElement);
  }
  return false;
}

// Builds a complete default route configuration and keeps only its category and mode, so the
// result follows the same parser rules as a real route request.
CategoryMode Orvex_PlugIn::GetCurrentCategoryMode() const {
  return MakeRouteRequestParser().CreateDefaultRouteConfiguration().mRouteConfiguration.mCategoryMode;
}

CategoryMode Orvex_PlugIn::GetRequestedCategoryMode(QBDictionaryRef inRequest) const {
  return MakeRouteRequestParser().CreateRouteConfiguration(inRequest, false, true).mRouteConfiguration.mCategoryMode;
}

// Chooses the device that takes the beam, then walks its input ports and applies the first
// preference that leads to a write. Returns true only when something was written; a forbidden
// category, a missing device or preferences already in effect give false.
bool Orvex_PlugIn::ApplyBeamFormerPreference() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const Orvex_VoiceProcessingHandler& record = *mVoiceProcessingHandler;
  // Takes a reference of its own, so the dictionary stays alive for the translation below whatever
  // happens to the record's reference.
  const TL::QB::DictionaryRef block(record.mParameters.Get(), TL::QB::kRetain);
  const RoutingCategoryTranslation translated = GetTranslatedRoutingCategoryAndMode(mCurrentCategoryAndMode, block);

  if (mRoutingManager != nullptr) {
    const CategoryMap& categories = mRoutingManager->GetRoutingDatabase().mCategories;
    const auto category = categories.find(translated.mCategory);
    if (category != categories.end()) {
      const Option<bool> allowed = FindModeSettingsWithDefaultFallback(category->second.mModeSettings, translated.mMode);
      // Only an explicit false forbids the preferences. An unknown category, or a mode with no
      // setting even after the default fallback, lets them through.
      if (allowed && !allowed.Value()) {
        OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "%s",
               "Ignoring all beam former preferences based on current category and mode");
        return false;
      }
    }
  }

  const bool forced = record.IsExternalBeamFormerInForce();
  Orvex_Device* device = FindVirtualDevice({FourCC("vdef"), 0});
  OX_POSTCONDITION(kLogArea_OrvexPlugIn, device != nullptr);
  // The 'vdef' device is kept when the external beam former is in force, when it has a beam
  // parameter, or when it takes a camera direction with stereo capture enabled. Otherwise 'vdfi'
  // is tried, and it qualifies by its beam parameter alone.
  if (!forced && !HasBeamParameter(*device) &&
      !(TakesCameraDirection(device->GetRouteDevice()) && IsStereoCaptureEnabled())) {
    device = FindVirtualDevice({FourCC("vdfi"), 0});
    if (device == nullptr || !HasBeamParameter(*device)) return false;
  }

  bool changed = false;
  const std::set<uint32_t> inputPorts = device->GetPorts(false);
  for (const uint32_t portID : inputPorts) {
    Orvex_Port* const port = mPortManager != nullptr ? mPortManager->FindPortByObjectID(portID) : nullptr;
    if (port == nullptr || !port->SupportsBeamDirection()) continue;
    const Option<float> preference = port->GetBeamDirectionPreference();
    const std::shared_ptr<Port> underlying = port->GetPort();
    const std::string name =
        underlying != nullptr ? QBStringToStdString(underlying->GetName().Get()) : std::string();
    // Logged before the preference is tested, so ports without one show up too, as -1.
    OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "In ApplyBeamFormerPreference, beam direction preference (%f) for port %s",
           preference ? static_cast<double>(preference.Value()) : -1.0, name.c_str());
    if (!preference) continue;
    const float direction = preference.Value();
    if (!std::isfinite(direction)) {
      OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Ignoring beam direction preference (%f) for port %s: not a finite number.",
                   static_cast<double>(direction), name.c_str());
      continue;
    }
    // The plug-in's own index holds the integer form of the preference.
    const float wanted = forced ? static_cast<float>(BeamIndexFromValue(direction)) : direction;
    // When forced, the comparison uses the integer form: a preference of 2.5 reads back as 2, and
    // comparing it with 2.5 would call the client again on every run. The guard comes first
    // because the getter throws when no route device has the parameter.
    if ((forced || HasBeamParameter(*device)) && GetDSPParameterForPortID(portID, FourCC("bem2"), 0) != wanted) {
      OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "Applying beam direction preference (%f) for port %s",
             static_cast<double>(direction), name.c_str());
      SetDSPParameterForPortID(direction, portID, FourCC("bem2"), 0);
      changed = true;
    }
    AggregateDevice* const route = device->GetRouteDevice();
    // Both camera parameters must exist before either is written, so a direction is never set
    // without its field of view. No comparison with the present values is made here, so this
    // branch reports a change each time it runs.
    if (IsStereoCaptureEnabled() && TakesCameraDirection(route) &&
        route->HasDSPParameter(FourCC("dspg"), FourCC("cdir"), 0) &&
        route->HasDSPParameter(FourCC("dspg"), FourCC("cfov"), 0)) {
      OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "Setting camera direction %d on DSP", static_cast<int>(direction));
      route->SetDSPParameter(FourCC("dspg"), FourCC("cdir"), 0, direction);
      OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "Setting camera fov %f on DSP", static_cast<double>(kCameraFieldOfView));
      route->SetDSPParameter(FourCC("dspg"), FourCC("cfov"), 0, kCameraFieldOfView);
      changed = true;
      break;
    }
    // One write ends the loop, so a later port can't overwrite the beam just set. Ports without a
    // usable preference, or whose value is already in effect, don't stop the search.
    if (changed) break;
  }
  return changed;
}

void Orvex_PlugIn::SetExternalBeamFormer(const PropertyRequest& /*inRequest*/, uint32_t /*inDataSize*/,
                                         const void* inData) {
  Orvex_PlugInBeamFormerRecord written;
  // Copied out rather than read in place, since the client's buffer need not be aligned for the
  // record.
  std::memcpy(&written, inData, sizeof(written));
  // Only a handle the host issued is ever called; the client's bytes never are.
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, written.mCallback != 0 && !CorvailClientCallbackIsValid(written.mCallback),
                     kCorvailHardwareIllegalOperationError,
                     "The external beamforming handler is not a callback the host issued.");
  Orvex_VoiceProcessingHandler& record = *mVoiceProcessingHandler;
  // A second registration is refused even for the same callback; the client must first write a
  // zero callback, which passes both checks and clears the registration.
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, written.mCallback != 0 && record.mBeamFormerCallback != 0,
                     kCorvailHardwareUnspecifiedError,
                     "Attempt to register an external beamforming handler while one is already registered.");
  record.mBeamFormerCallback = written.mCallback;
  record.mBeamFormerContext = written.mContext;
  if (record.mBeamFormerCallback == 0) return;
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Calling client with beam index %u.", record.mBeamIndex);
  // The new client is told the current index at once, so it need not wait for the next change to
  // learn it.
  InvokeBeamFormer(record, record.mBeamIndex);
}

void Orvex_PlugIn::GetExternalBeamFormer(const PropertyRequest& /*inRequest*/, uint32_t& ioDataSize,
                                         void* outData) const {
  const Orvex_PlugInBeamFormerRecord record{mVoiceProcessingHandler->mBeamFormerCallback,
                                            mVoiceProcessingHandler->mBeamFormerContext};
  std::memcpy(outData, &record, sizeof(record));
  ioDataSize = sizeof(record);
}

std::shared_ptr<const PluginRouteConfiguration> Orvex_PlugIn::CopyPartnerRouteConfiguration() const {
  auto configuration =
      std::make_shared<PluginRouteConfiguration>(MakeRouteRequestParser().CreateDefaultRouteConfiguration());
  // Changes only the configuration made just above. Callers receive it as const, so this is the
  // last point at which it can be adjusted.
  ReportSpeechRecognitionAsPlayAndRecord(configuration->mRouteConfiguration);
  return configuration;
}

}  // namespace ox
