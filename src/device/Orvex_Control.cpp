#include "device/Orvex_Control.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "hal/HP_Device.h"
#include "hal/Object.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VolumeControl.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_OrvexControl;
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

CorvailPropertyAddress DispatchAddress(CorvailPropertySelector inSelector) {
  return {inSelector, kCorvailObjectPropertyScopeGlobal, 0};
}

// The route-side control's status is not examined: a failed read leaves the fallback.
template <class T>
T ReadDispatchValue(const Object* inControl, CorvailPropertySelector inSelector, T inValue) {
  if (inControl == nullptr) return inValue;
  uint32_t size = sizeof(T);
  T value = inValue;
  if (ObjectGetPropertyData(*inControl, DispatchAddress(inSelector), 0, nullptr, size, &value) != 0) return inValue;
  return value;
}

template <class T>
void WriteDispatchValue(Object* inControl, CorvailPropertySelector inSelector, const T& inValue) {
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

bool IsTranslatedVolumeSelector(CorvailPropertySelector inSelector) {
  return inSelector == FC("?vls") || inSelector == FC("divc") || inSelector == FC("vlma") ||
         inSelector == FC("vcsp");
}

constexpr CorvailPropertySelector kStandardSelectors[Orvex_DeviceControlProperty::kStandardCount] = {
    FC("jack"), FC("volm"), FC("vold"), FC("vdb#"), FC("v2db"), FC("db2v"), FC("span"), FC("spn#"),
    FC("mute"), FC("solo"), FC("ssrc"), FC("ssc#"), FC("lscn"), FC("csrc"), FC("csc#"), FC("lcsn"),
    FC("csck"), FC("thru"), FC("thrs"), FC("mvsc"), FC("mvdb"), FC("mvd#"), FC("mv2d"), FC("mv2s"),
    FC("mspn"), FC("msp#"), FC("mdds"), FC("mdd#"), FC("mddc"), FC("nlvl"), FC("nlv#"), FC("lcnl"),
    FC("svlm"), FC("svld"), FC("svd#"), FC("sv2d"), FC("sd2v"), FC("smut"),
};

}  // namespace

// ---------------------------------------------------------------------------------------------
CorvailStatus Orvex_LevelControl::RegisterExternalVolumeHandler() {
  const CorvailPropertyAddress address = DispatchAddress(kVolumeControlSetExternalHWVolumeNotificationHandler);
  if (mDispatchControl == nullptr || !mDispatchControl->HasProperty(address)) return 0;
  try {
    mDispatchControl->SetPropertyData(address, 0, nullptr, sizeof(mExternalVolumeHandler), &mExternalVolumeHandler);
  } catch (const VLException& e) {
    return e.GetStatus();
  } catch (...) {
    return kCorvailHardwareUnspecifiedError;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
Orvex_LevelControl::Orvex_LevelControl(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn,
                                       HP_Device* inOwningDevice, CorvailPropertyScope inScope,
                                       CorvailPropertyElement inElement)
    : HP_LevelControl(inObjectID, kCorvailVolumeControlClassID, inPlugIn, inOwningDevice),
      mScope(inScope),
      mElement(inElement) {}

Orvex_LevelControl::~Orvex_LevelControl() = default;

float Orvex_LevelControl::ReadFloat(CorvailPropertySelector inSelector, float inFallback) const {
  return ReadDispatchValue(mDispatchControl, inSelector, inFallback);
}

void Orvex_LevelControl::WriteFloat(CorvailPropertySelector inSelector, float inValue) {
  WriteDispatchValue(mDispatchControl, inSelector, inValue);
}

float Orvex_LevelControl::Convert(CorvailPropertySelector inSelector, float inValue) const {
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
float Orvex_LevelControl::GetDecibels() const { return ReadFloat(FC("vold"), 0.0f); }
void Orvex_LevelControl::SetDecibels(float inDecibels) { WriteFloat(FC("vold"), inDecibels); }
float Orvex_LevelControl::GetScalar() const { return ReadFloat(FC("volm"), 0.0f); }
void Orvex_LevelControl::SetScalar(float inScalar) { WriteFloat(FC("volm"), inScalar); }
float Orvex_LevelControl::ScalarToDecibels(float inScalar) const { return Convert(FC("v2db"), inScalar); }
float Orvex_LevelControl::DecibelsToScalar(float inDecibels) const { return Convert(FC("db2v"), inDecibels); }

void Orvex_LevelControl::HandleDispatchControlPropertiesChanged(uint32_t inNumberAddresses,
                                                                const CorvailPropertyAddress* inAddresses) {
  if (inNumberAddresses == 0 || inAddresses == nullptr) return;
  bool valueChanged = false;
  HP_Device* device = GetOwningDevice();
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    const CorvailPropertyAddress& address = inAddresses[i];
    if (!IsTranslatedVolumeSelector(address.mSelector)) {
      valueChanged = true;
      continue;
    }
    OX_LOG2(kLogLevel_Minutiae, kArea, kLogArea_Volume,
            "Send property listener callback to OXT client. (selector: %s; scope: '%s' (%u); element: %u) translated "
            "to (scope: '%s' (%u); element %u).",
            FourCCToString(address.mSelector).c_str(), FourCCToString(address.mScope).c_str(), address.mScope,
            address.mElement, FourCCToString(mScope).c_str(), mScope, mElement);
    if (device == nullptr) continue;
    const CorvailPropertyAddress translated{address.mSelector, mScope, mElement};
    device->PropertiesChanged(1, &translated, true);
  }
  if (valueChanged) AnnounceValueChange();
}

// ---------------------------------------------------------------------------------------------
Orvex_BooleanControl::Orvex_BooleanControl(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn,
                                           HP_Device* inOwningDevice, CorvailPropertyScope inScope,
                                           CorvailPropertyElement inElement)
    : HP_BooleanControl(inObjectID, kCorvailMuteControlClassID, inPlugIn, inOwningDevice),
      mScope(inScope),
      mElement(inElement) {}

Orvex_BooleanControl::~Orvex_BooleanControl() = default;

bool Orvex_BooleanControl::GetBooleanValue() const {
  return ReadDispatchValue<uint32_t>(mDispatchControl, FC("mute"), 0) != 0;
}

void Orvex_BooleanControl::SetBooleanValue(bool inValue) {
  WriteDispatchValue<uint32_t>(mDispatchControl, FC("mute"), inValue ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
Orvex_DeviceControlProperty::Orvex_DeviceControlProperty(HP_Device* inOwningDevice,
                                                         std::vector<CorvailPropertySelector> inExtraSelectors)
    : HP_DeviceControlProperty(inOwningDevice), mExtraSelectors(std::move(inExtraSelectors)) {}

bool Orvex_DeviceControlProperty::IsActive(const CorvailPropertyAddress& inAddress) const {
  return GetOwningDevice()->FindControlByAddress(inAddress) != nullptr;
}

uint32_t Orvex_DeviceControlProperty::GetNumberAddressesImplemented() const {
  return kStandardCount + static_cast<uint32_t>(mExtraSelectors.size());
}

void Orvex_DeviceControlProperty::GetImplementedAddressByIndex(uint32_t inIndex,
                                                               CorvailPropertyAddress& ioAddress) const {
  OX_THROW_IF(kArea, inIndex >= GetNumberAddressesImplemented(), std::out_of_range, "Invalid control address index");
  ioAddress.mSelector = inIndex < kStandardCount ? kStandardSelectors[inIndex] : mExtraSelectors[inIndex - kStandardCount];
  ioAddress.mScope = kCorvailObjectPropertyScopeWildcard;
  ioAddress.mElement = kCorvailObjectPropertyElementWildcard;
}

}  // namespace ox
