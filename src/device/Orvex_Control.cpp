/*
 * Volume and mute controls of a virtual device whose values live in a route-side control,
 * mDispatchControl. Reads and writes go down to it; its change notices come back up through
 * HandleDispatchControlPropertiesChanged, and the volume selectors among them are re-addressed to
 * this control's own scope and element. With no route-side control bound, value reads give
 * fallbacks and value writes do nothing. An external volume handler is kept here under
 * mHandlerMutex, while the route side is given a shared trampoline and this control's object ID.
 * The last class lists the selectors a device can serve through its controls.
 */
#include "device/Orvex_Control.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "dispatch/Queue.h"
#include "hal/HP_Device.h"
#include "hal/Object.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VolumeControl.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_OrvexControl;
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// The route-side control is addressed as an object of its own, so the scope and element a client
// used on the device are dropped here.
CorvailPropertyAddress DispatchAddress(CorvailPropertySelector inSelector) {
  return {inSelector, kCorvailObjectPropertyScopeGlobal, 0};
}

// The route-side control's status is not examined: a failed read leaves the fallback.
template <class T>
T ReadDispatchValue(const Object* inControl, CorvailPropertySelector inSelector, T inValue) {
  if (inControl == nullptr) return inValue;
  uint32_t size = sizeof(T);
  T value = inValue;
  // On failure the fallback is returned rather than the buffer, which the failed call may have
  // partly written.
  if (ObjectGetPropertyData(*inControl, DispatchAddress(inSelector), 0, nullptr, size, &value) != 0) return inValue;
  return value;
}

template <class T>
void WriteDispatchValue(Object* inControl, CorvailPropertySelector inSelector, const T& inValue) {
  // No status comes back to the caller, so the setters built on this cannot tell a failed write
  // from one that took effect.
  if (inControl == nullptr) return;
  ExceptionBarrier([&] { inControl->SetPropertyData(DispatchAddress(inSelector), 0, nullptr, sizeof(T), &inValue); },
                   "", __LINE__);
}

// The decibel range, both bounds 0 when it cannot be read.
CorvailValueRange ReadRange(const Object* inControl) {
  return ReadDispatchValue(inControl, FC("vdb#"), CorvailValueRange{0.0, 0.0});
}

// Either bound beyond the largest finite f32 is refused; -infinity is a valid minimum.
float NarrowDecibels(double inValue) {
  OX_THROW_IF(kArea, inValue > static_cast<double>(std::numeric_limits<float>::max()), std::overflow_error,
              "value exceeded the MAXFLOAT.");
  return static_cast<float>(inValue);
}

// Shared by three places: these selectors are forwarded to the route-side control, redirected to
// the owning device in PropertiesChanged, and picked out of incoming notices in
// HandleDispatchControlPropertiesChanged. A selector added here changes all three at once.
bool IsTranslatedVolumeSelector(CorvailPropertySelector inSelector) {
  return inSelector == FC("?vls") || inSelector == FC("divc") || inSelector == FC("vlma") ||
         inSelector == FC("vcsp");
}

// Properties answered by the route-side control instead of HP_LevelControl. The four added here
// are forwarded, but their change notices are not redirected to the device as those of the first
// four are.
bool IsForwardedSelector(CorvailPropertySelector inSelector) {
  return IsTranslatedVolumeSelector(inSelector) || inSelector == FC("dvsf") || inSelector == FC("mvod") ||
         inSelector == FC("vasd") || inSelector == FC("vcen");
}

// The forwarded selectors the route-side control is written with; the rest are read-only here.
bool IsForwardedWrite(CorvailPropertySelector inSelector) {
  return inSelector == FC("mvod") || inSelector == FC("vasd") || inSelector == FC("vlma");
}

// One trampoline handle for every level control: the route-side control calls only what the
// host's handle table resolves.
uint64_t ExternalVolumeTrampolineHandle() {
  // A function-local static is initialised once even when threads race here, so the procedure is
  // registered a single time.
  static const uint64_t handle = CorvailRegisterVolumeNotificationProc(&Orvex_LevelControl::HandleExternalVolumeChange);
  return handle;
}

void* ToPointer(uint64_t inWord) { return reinterpret_cast<void*>(static_cast<uintptr_t>(inWord)); }

// GetImplementedAddressByIndex hands these out by position. The array takes its length from
// kStandardCount: extra entries do not compile, but missing ones would leave zero selectors at the
// end.
constexpr CorvailPropertySelector kStandardSelectors[Orvex_DeviceControlProperty::kStandardCount] = {
    FC("jack"), FC("volm"), FC("vold"), FC("vdb#"), FC("v2db"), FC("db2v"), FC("span"), FC("spn#"),
    FC("mute"), FC("solo"), FC("ssrc"), FC("ssc#"), FC("lscn"), FC("csrc"), FC("csc#"), FC("lcsn"),
    FC("csck"), FC("thru"), FC("thrs"), FC("mvsc"), FC("mvdb"), FC("mvd#"), FC("mv2d"), FC("mv2s"),
    FC("mspn"), FC("msp#"), FC("mdds"), FC("mdd#"), FC("mddc"), FC("nlvl"), FC("nlv#"), FC("lcnl"),
    FC("svlm"), FC("svld"), FC("svd#"), FC("sv2d"), FC("sd2v"), FC("smut"),
};

}  // namespace

// ---------------------------------------------------------------------------------------------
void Orvex_LevelControl::SetExternalVolumeHandler(const ExternalVolumeHandlerRecord& inHandler) {
  {
    // The lock must end before RegisterExternalVolumeHandler runs, since that calls
    // GetExternalVolumeHandler, which takes the same non-recursive mutex and would deadlock.
    std::lock_guard<std::mutex> lock(mHandlerMutex);
    // Setting the same callback again is allowed and replaces the record, context included; an
    // empty record clears it. Going from one callback to another needs a clear in between.
    OX_THROW_STATUS_IF(kArea,
                       !inHandler.IsEmpty() && !mExternalVolumeHandler.IsEmpty() &&
                           mExternalVolumeHandler.mCallback != inHandler.mCallback,
                       kCorvailHardwareIllegalOperationError,
                       "Attempt to register an external volume handler when one is already registered.");
    mExternalVolumeHandler = inHandler;
  }
  const CorvailStatus status = RegisterExternalVolumeHandler();
  // The record is already stored by now, so a throw here reports the failure without removing the
  // handler.
  if (!inHandler.IsEmpty()) {
    OX_THROW_IF_ERROR(kArea, status, "error configuring external volume handler on dispatch control");
  }
}

ExternalVolumeHandlerRecord Orvex_LevelControl::GetExternalVolumeHandler() const {
  std::lock_guard<std::mutex> lock(mHandlerMutex);
  return mExternalVolumeHandler;
}

// Missing support counts as an error only while a handler is held; with none held there is nothing
// to announce and the answer is 0.
CorvailStatus Orvex_LevelControl::RegisterExternalVolumeHandler() {
  const bool held = !GetExternalVolumeHandler().IsEmpty();
  if (mDispatchControl == nullptr) return held ? kCorvailHardwareUnspecifiedError : 0;
  const CorvailPropertyAddress address = DispatchAddress(kOrvexDeviceSetExternalVolumeHandler);
  if (!mDispatchControl->HasProperty(address)) return held ? kCorvailHardwareUnsupportedOperationError : 0;
  ExternalVolumeHandlerRecord record;
  // The client's callback and context stay in this control. The route side gets the trampoline and
  // this object's ID, or a default-constructed record when no handler is held.
  if (held) record = {ExternalVolumeTrampolineHandle(), GetObjectID()};
  // The route-side control's answer does not change what this control holds.
  ExceptionBarrier([&] { mDispatchControl->SetPropertyData(address, 0, nullptr, sizeof(record), &record); }, "",
                   __LINE__);
  return 0;
}

void Orvex_LevelControl::HandleExternalVolumeChange(uint32_t /*inReserved*/, void* inContext, float inVolume) {
  // The context carries the object ID that RegisterExternalVolumeHandler sent, not a pointer, so a
  // late call for a destroyed control ends in a failed lookup and not in a stale address.
  const auto controlID = static_cast<CorvailObjectID>(reinterpret_cast<uintptr_t>(inContext));
  HP_ObjectCallHold hold;
  // The hold lasts to the end of the function and so covers the report. The cast gives null both
  // when nothing was acquired and for an object of another class.
  const auto* control = dynamic_cast<const Orvex_LevelControl*>(hold.Acquire(controlID));
  if (control == nullptr) return;
  control->ReportExternalVolume(inVolume);
}

void Orvex_LevelControl::ReportExternalVolume(float inVolume) const {
  const ExternalVolumeHandlerRecord handler = GetExternalVolumeHandler();
  // A handler may be held and still not resolve, so both cases end in the same drop.
  const CorvailVolumeNotificationProc callback = handler.IsEmpty() ? nullptr : handler.Resolve();
  if (callback == nullptr) {
    OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_Volume,
            "No external volume handler registerd. Dropping volume change of %f on the floor.",
            static_cast<double>(inVolume));
    return;
  }
  const CorvailObjectID deviceID = GetOwningDevice() != nullptr ? GetOwningDevice()->GetObjectID() : 0;
  // Runs without mHandlerMutex, so the callback can set or clear the handler without blocking on
  // it. It receives the owning device's ID, or 0 without a device, and the client's own context.
  callback(deviceID, ToPointer(handler.mContext), inVolume);
  OX_LOG2(kLogLevel_Details, kArea, kLogArea_Volume, "Calling external volume handler %p with volume %f for object ID %u.",
          ToPointer(handler.mCallback), static_cast<double>(inVolume), deviceID);
}

// ---------------------------------------------------------------------------------------------
Orvex_LevelControl::Orvex_LevelControl(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn,
                                       HP_Device* inOwningDevice, CorvailPropertyScope inScope,
                                       CorvailPropertyElement inElement)
    : Orvex_BoundControl(inObjectID, kCorvailVolumeControlClassID, inPlugIn, inOwningDevice, inScope, inElement) {}

Orvex_LevelControl::~Orvex_LevelControl() = default;

bool Orvex_LevelControl::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (!IsForwardedSelector(inAddress.mSelector)) return HP_LevelControl::HasProperty(inAddress);
  // For forwarded selectors the answer follows the bound control: the same address can exist under
  // one route and not under the next, and with nothing bound it does not exist.
  return mDispatchControl != nullptr && mDispatchControl->HasProperty(DispatchAddress(inAddress.mSelector));
}

bool Orvex_LevelControl::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  if (!IsForwardedSelector(inAddress.mSelector)) return HP_LevelControl::IsPropertySettable(inAddress);
  return mDispatchControl != nullptr && mDispatchControl->IsPropertySettable(DispatchAddress(inAddress.mSelector));
}

void Orvex_LevelControl::CheckForwardedAccess(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                              const void* inQualifierData, const char* inDataName,
                                              const void* inData) const {
  // This test also covers a missing route-side control: HasProperty is then false for a forwarded
  // selector, and the callers go on to use mDispatchControl without a null test of their own. It
  // has to stay ahead of that use.
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  if (inDataName != nullptr) CheckPropertyDataPointer(inDataName, inData, inAddress);
}

uint32_t Orvex_LevelControl::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                 const void* inQualifierData) const {
  if (!IsForwardedSelector(inAddress.mSelector)) {
    return HP_LevelControl::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  CheckForwardedAccess(inAddress, inQualifierDataSize, inQualifierData, nullptr, nullptr);
  return mDispatchControl->GetPropertyDataSize(DispatchAddress(inAddress.mSelector), inQualifierDataSize,
                                               inQualifierData);
}

void Orvex_LevelControl::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  if (!IsForwardedSelector(inAddress.mSelector)) {
    HP_LevelControl::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  CheckForwardedAccess(inAddress, inQualifierDataSize, inQualifierData, "outData", outData);
  // The size must match what the route-side control reports: a 4-byte value asked for with a size
  // of 8 is refused, not cut to fit.
  CheckPropertyDataSizeExact(inAddress, ioDataSize, GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
  mDispatchControl->GetPropertyData(DispatchAddress(inAddress.mSelector), inQualifierDataSize, inQualifierData,
                                    ioDataSize, outData);
}

void Orvex_LevelControl::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                         const CorvailTimeStamp* inWhen) {
  if (IsForwardedSelector(inAddress.mSelector)) {
    CheckForwardedAccess(inAddress, inQualifierDataSize, inQualifierData, "inData", inData);
    CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
    CheckPropertyDataSizeExact(inAddress, inDataSize,
                               GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData));
    // Forwarded selectors outside IsForwardedWrite have passed the checks above and still go on to
    // HP_LevelControl, as the selectors that are not forwarded do.
    if (IsForwardedWrite(inAddress.mSelector)) {
      mDispatchControl->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
      return;
    }
  }
  HP_LevelControl::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

void Orvex_LevelControl::PropertiesChanged(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses,
                                           bool inReportNow) {
  // Splits the notice: the four volume selectors go to the owning device under this control's
  // scope and element, while the others remain notices of this object.
  bool others = false;
  HP_Device* const device = GetOwningDevice();
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    const CorvailPropertyAddress& address = inAddresses[i];
    if (!IsTranslatedVolumeSelector(address.mSelector)) {
      others = true;
      continue;
    }
    if (device == nullptr) continue;
    const CorvailPropertyAddress translated{address.mSelector, mScope, mElement};
    if (inReportNow) {
      device->PropertiesChanged(1, &translated, true);
      continue;
    }
    // The device may be gone when the task runs: it is found again by its ID.
    const CorvailObjectID deviceID = device->GetObjectID();
    // The ID and the address are captured by value, since the loop's locals are gone when the task
    // runs. One task is queued for each address.
    dispatch::async(dispatch::get_global_queue(dispatch::Priority::kDefault), [deviceID, translated] {
      ExceptionBarrier(
          [&] {
            HP_ObjectCallHold hold;
            if (HP_Object* found = hold.Acquire(deviceID)) found->PropertiesChanged(1, &translated, true);
          },
          __FILE__, __LINE__);
    });
  }
  // One other selector is enough to pass on the whole list, so {'divc', 'volm'} reaches the device
  // as 'divc' and this object as both.
  if (others) HP_Object::PropertiesChanged(inNumberAddresses, inAddresses, inReportNow);
}

float Orvex_LevelControl::ReadFloat(CorvailPropertySelector inSelector, float inFallback) const {
  return ReadDispatchValue(mDispatchControl, inSelector, inFallback);
}

void Orvex_LevelControl::WriteFloat(CorvailPropertySelector inSelector, float inValue) {
  WriteDispatchValue(mDispatchControl, inSelector, inValue);
}

float Orvex_LevelControl::Convert(CorvailPropertySelector inSelector, float inValue) const {
  // Without a route-side control, or when it refuses, the input comes back unconverted: 0.5 in
  // gives 0.5 out.
  if (mDispatchControl == nullptr) return inValue;
  float value = inValue;
  uint32_t size = sizeof(value);
  // The conversions work in place: the value goes in and the answer comes back in one buffer.
  if (ObjectGetPropertyData(*mDispatchControl, DispatchAddress(inSelector), 0, nullptr, size, &value) != 0) {
    return inValue;
  }
  return value;
}

float Orvex_LevelControl::GetMinimumDecibels() const { return NarrowDecibels(ReadRange(mDispatchControl).mMinimum); }
float Orvex_LevelControl::GetMaximumDecibels() const { return NarrowDecibels(ReadRange(mDispatchControl).mMaximum); }
// Route-side output controls answer the scalar alone: their decibels are the scalar's conversion
// along their curve, so the device's decibels never read 0 dB at any volume nor write nothing.
float Orvex_LevelControl::GetDecibels() const {
  // With 'volm' at 0.5, the 0.5 is sent through 'v2db' and the curve's answer is returned.
  if (!DispatchAnswers(FC("vold"))) return ScalarToDecibels(GetScalar());
  return ReadFloat(FC("vold"), 0.0f);
}

void Orvex_LevelControl::SetDecibels(float inDecibels) {
  // The mirror of GetDecibels: the decibels go through 'db2v' first and the result is written to
  // 'volm'.
  if (!DispatchAnswers(FC("vold"))) {
    SetScalar(DecibelsToScalar(inDecibels));
    return;
  }
  WriteFloat(FC("vold"), inDecibels);
}

bool Orvex_LevelControl::DispatchAnswers(CorvailPropertySelector inSelector) const {
  // No control counts as answering, so GetDecibels gives its 0.0 fallback and SetDecibels drops
  // the write, with no detour through the conversions.
  if (mDispatchControl == nullptr) return true;
  bool answers = true;
  ExceptionBarrier([&] { answers = mDispatchControl->HasProperty(DispatchAddress(inSelector)); }, "", __LINE__);
  return answers;
}
float Orvex_LevelControl::GetScalar() const { return ReadFloat(FC("volm"), 0.0f); }
void Orvex_LevelControl::SetScalar(float inScalar) { WriteFloat(FC("volm"), inScalar); }
float Orvex_LevelControl::ScalarToDecibels(float inScalar) const { return Convert(FC("v2db"), inScalar); }
float Orvex_LevelControl::DecibelsToScalar(float inDecibels) const { return Convert(FC("db2v"), inDecibels); }

void Orvex_LevelControl::HandleDispatchControlPropertiesChanged(uint32_t inNumberAddresses,
                                                                const CorvailPropertyAddress* inAddresses) {
  if (inNumberAddresses == 0 || inAddresses == nullptr) return;
  std::vector<CorvailPropertyAddress> translated;
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    const CorvailPropertyAddress& address = inAddresses[i];
    const std::string scopeText = FourCCToString(address.mScope);
    const std::string ownScopeText = FourCCToString(mScope);
    if (address.mSelector == FC("vcsp")) {
      OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_Volume,
              "Send property listener callback to OXT client. (selector: kOrvexDevicePropertyVolumeControlSupported; "
              "scope: '%s' (%u); element: %u) translated to (scope: '%s' (%u); element: %u).",
              scopeText.c_str(), address.mScope, address.mElement, ownScopeText.c_str(), mScope, mElement);
    } else if (address.mSelector == FC("divc")) {
      OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_Volume,
              "Send property listener callback to OXT client. (selector: "
              "kOrvexDevicePropertyDeviceInitiatedVolumeChange; scope: '%s' (%u); element: %u) translated to (scope: "
              "'%s' (%u); element %u).",
              scopeText.c_str(), address.mScope, address.mElement, ownScopeText.c_str(), mScope, mElement);
    } else if (IsTranslatedVolumeSelector(address.mSelector)) {
      OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_Volume,
              "Send property listener callback to OXT client. (selector: %s; scope: '%s' (%u); element: %u) translated "
              "to (scope: '%s' (%u); element %u).",
              FourCCToString(address.mSelector).c_str(), scopeText.c_str(), address.mScope, address.mElement,
              ownScopeText.c_str(), mScope, mElement);
    }
    // The address is passed on as it came; PropertiesChanged puts in this control's scope and
    // element.
    if (IsTranslatedVolumeSelector(address.mSelector)) translated.push_back(address);
  }
  OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_Volume, "inNumberAddresses: %u; outNumberAddresses: %u",
          inNumberAddresses, static_cast<uint32_t>(translated.size()));
  // For 'vlma', 'volm' and 'divc' together, two are translated and reported at once; 2 differs
  // from 3, so the value change is announced as well, a single time however many other selectors
  // came.
  if (!translated.empty()) PropertiesChanged(static_cast<uint32_t>(translated.size()), translated.data(), true);
  // A change of the volume itself, its range or anything else: the device-level mirrors move.
  if (translated.size() != inNumberAddresses) AnnounceValueChange();
}

// ---------------------------------------------------------------------------------------------
Orvex_BooleanControl::Orvex_BooleanControl(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn,
                                           HP_Device* inOwningDevice, CorvailPropertyScope inScope,
                                           CorvailPropertyElement inElement)
    : Orvex_BoundControl(inObjectID, kCorvailMuteControlClassID, inPlugIn, inOwningDevice, inScope, inElement) {}

Orvex_BooleanControl::~Orvex_BooleanControl() = default;

bool Orvex_BooleanControl::GetBooleanValue() const {
  return ReadDispatchValue<uint32_t>(mDispatchControl, FC("mute"), 0) != 0;
}

// Refuses just the case where muting is asked of an output-scope control whose route cannot hold
// it. Unmuting, and either value on an input control, goes straight to the write.
void Orvex_BooleanControl::SetBooleanValue(bool inValue) {
  // The write would be taken and change nothing: the client hears that the route cannot mute.
  OX_THROW_STATUS_IF(kArea, inValue && mScope == kCorvailObjectPropertyScopeOutput && !DispatchHoldsMute(),
                     kCorvailHardwareIllegalOperationError, "The route of device %u has no output mute.",
                     GetOwningDevice() != nullptr ? GetOwningDevice()->GetObjectID() : 0u);
  WriteDispatchValue<uint32_t>(mDispatchControl, FC("mute"), inValue ? 1 : 0);
}

// The stand-ins of a route without a mute: a NullControl has no 'mute', a MuteControl one of no
// size. No route yet: nothing to refuse.
bool Orvex_BooleanControl::DispatchHoldsMute() const {
  if (mDispatchControl == nullptr) return true;
  // The starting value decides when the query throws: the mute is then let through rather than
  // refused.
  bool holds = true;
  ExceptionBarrier(
      [&] {
        const CorvailPropertyAddress mute = DispatchAddress(FC("mute"));
        holds = mDispatchControl->HasProperty(mute) &&
                mDispatchControl->GetPropertyDataSize(mute, 0, nullptr) == sizeof(uint32_t);
      },
      "", __LINE__);
  return holds;
}

// ---------------------------------------------------------------------------------------------
Orvex_DeviceControlProperty::Orvex_DeviceControlProperty(HP_Device* inOwningDevice,
                                                         std::vector<CorvailPropertySelector> inExtraSelectors)
    : HP_DeviceControlProperty(inOwningDevice), mExtraSelectors(std::move(inExtraSelectors)) {}

bool Orvex_DeviceControlProperty::IsActive(const CorvailPropertyAddress& inAddress) const {
  // Implemented and active differ: the index methods below list selectors a device could serve,
  // while an address is active just when the device has a control for it at this moment.
  return GetOwningDevice()->FindControlByAddress(inAddress) != nullptr;
}

uint32_t Orvex_DeviceControlProperty::GetNumberAddressesImplemented() const {
  return kStandardCount + static_cast<uint32_t>(mExtraSelectors.size());
}

void Orvex_DeviceControlProperty::GetImplementedAddressByIndex(uint32_t inIndex,
                                                               CorvailPropertyAddress& ioAddress) const {
  OX_THROW_IF(kArea, inIndex >= GetNumberAddressesImplemented(), std::out_of_range, "Invalid control address index");
  // Standard selectors come first and extras after them: with two extras, index kStandardCount is
  // the first extra and kStandardCount + 1 the last valid index.
  ioAddress.mSelector = inIndex < kStandardCount ? kStandardSelectors[inIndex] : mExtraSelectors[inIndex - kStandardCount];
  // Wildcards, because the list names selectors alone; IsActive settles which scopes and elements
  // have a control.
  ioAddress.mScope = kCorvailObjectPropertyScopeWildcard;
  ioAddress.mElement = kCorvailObjectPropertyElementWildcard;
}

}  // namespace ox
