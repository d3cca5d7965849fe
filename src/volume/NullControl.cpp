/*
 * Answers volume property requests from a constant table, in which a selector leads to a size, a
 * settable flag and a kind of answer. GetPropertyData turns that kind into a value, and
 * SetPropertyData uses it to pick the member to write. Scope and element play no part in the
 * lookup. Two stored numbers, the scalar and the decibels, can be changed through properties;
 * other accepted writes leave no trace.
 */
#include "volume/NullControl.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr int32_t kArea = kLogArea_Utilities;

// Names how a property is answered, apart from its selector, so that several rows can share one
// case. A WriteOnly row can be set but throws when read.
enum class Answer { FlagZero, FlagOne, FloatZero, FloatOne, Scalar, Decibels, Supported, Range, WriteOnly };

// mSize is the exact byte count that both reads and writes must give, not a minimum.
struct NullControlProperty {
  CorvailPropertySelector mSelector;
  uint32_t mSize;
  bool mSettable;
  Answer mAnswer;
};

using corvail::FourCC;

// Each row must agree with the type stored for its answer: 4 bytes for a flag or float, 16 for the
// range. A settable row whose value should be kept also needs a case in SetPropertyData, because
// the default there drops it.
constexpr NullControlProperty kProperties[] = {
    {kOrvexDevicePropertyHasKnowableVolumeLevels, 4, false, Answer::FlagZero},
    {kCorvailDevicePropertyVolumeDecibelsToScalar, 4, false, Answer::FloatOne},  // whatever was asked
    {kOrvexDevicePropertyDeviceInitiatedVolumeChange, 4, false, Answer::FlagZero},
    {kOrvexDevicePropertyApplyMasterVolumeDefault, 4, true, Answer::WriteOnly},
    {kCorvailDevicePropertyVolumeScalarToDecibels, 4, false, Answer::FloatZero},  // whatever was asked
    {FourCC("vcen"), 4, false, Answer::FlagOne},
    {kOrvexDevicePropertyVolumeControlSupported, 4, false, Answer::Supported},
    {kCorvailDevicePropertyVolumeRangeDecibels, 16, false, Answer::Range},
    {FourCC("vlma"), 4, true, Answer::Scalar},
    {kCorvailDevicePropertyVolumeDecibels, 4, true, Answer::Decibels},
    {kCorvailDevicePropertyVolumeScalar, 4, true, Answer::Scalar},
    {kOrvexDeviceSetExternalVolumeHandler, 16, true, Answer::WriteOnly},
};

// The result points into the constant table, so it stays valid; it is null for a selector without
// a row.
const NullControlProperty* FindProperty(CorvailPropertySelector inSelector) {
  for (const auto& property : kProperties) {
    if (property.mSelector == inSelector) return &property;
  }
  return nullptr;
}

const NullControlProperty& RequireProperty(const CorvailPropertyAddress& inAddress) {
  const NullControlProperty* property = FindProperty(inAddress.mSelector);
  OX_THROW_STATUS_IF(kArea, property == nullptr, kCorvailHardwareUnknownPropertyError, "Unknown property: %s.",
                     PropertyAddressToString(inAddress).c_str());
  return *property;
}

}  // namespace

NullControl::~NullControl() { ForgetListenerRelays(); }

bool NullControl::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return FindProperty(inAddress.mSelector) != nullptr;
}

bool NullControl::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  // Called for its throw alone: once it returns, the lookup on the next line cannot give null.
  RequireProperty(inAddress);
  return FindProperty(inAddress.mSelector)->mSettable;
}

uint32_t NullControl::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const {
  return RequireProperty(inAddress).mSize;
}

void NullControl::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                  const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  // Built before the checks because each failure message below needs it, so successful calls pay
  // for it too.
  const std::string text = PropertyAddressToString(inAddress);
  OX_THROW_STATUS_IF(kArea, !HasProperty(inAddress), kCorvailHardwareUnknownPropertyError, "Unknown property: %s.",
                     text.c_str());
  // The size must match exactly: for a 4-byte property, a buffer of 8 bytes is refused just like
  // one of 2.
  OX_THROW_STATUS_IF(kArea, ioDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData),
                     kCorvailHardwareBadPropertySizeError, "wrong data size for property %s.", text.c_str());
  switch (FindProperty(inAddress.mSelector)->mAnswer) {
    case Answer::FlagZero:
      StorePropertyData(uint32_t{0}, ioDataSize, outData);
      return;
    case Answer::FlagOne:
      StorePropertyData(uint32_t{1}, ioDataSize, outData);
      return;
    case Answer::FloatZero:
      StorePropertyData(0.0f, ioDataSize, outData);
      return;
    case Answer::FloatOne:
      StorePropertyData(1.0f, ioDataSize, outData);
      return;
    case Answer::Scalar:
      StorePropertyData(mScalar, ioDataSize, outData);
      return;
    case Answer::Decibels:
      StorePropertyData(mDecibels, ioDataSize, outData);
      return;
    case Answer::Supported:
      StorePropertyData(uint32_t{mSupported ? 1u : 0u}, ioDataSize, outData);
      return;
    case Answer::Range:
      // This is a virtual call, so a derived class that overrides the range also changes this
      // answer; here it is 0 to 0.
      StorePropertyData(GetVolumeCurveRangeDB(), ioDataSize, outData);
      return;
    case Answer::WriteOnly:
      OX_THROW(kArea, std::runtime_error, "Attempt to GetPropertyData for %s.  This property is write-only.",
               text.c_str());
  }
}

void NullControl::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                  const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  const std::string text = PropertyAddressToString(inAddress);
  OX_THROW_STATUS_IF(kArea, !HasProperty(inAddress), kCorvailHardwareUnknownPropertyError, "Unknown property: %s.",
                     text.c_str());
  // Comes before the size check, so a read-only property written with a wrong size fails as
  // unsupported, not as badly sized.
  OX_THROW_STATUS_IF(kArea, !IsPropertySettable(inAddress), kCorvailHardwareUnsupportedOperationError,
                     "Property %s is not settable.", text.c_str());
  OX_THROW_STATUS_IF(kArea, inDataSize != GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData),
                     kCorvailHardwareBadPropertySizeError, "wrong data size for property %s.", text.c_str());
  // Neither value is clamped nor derived from the other, and nothing is announced.
  switch (FindProperty(inAddress.mSelector)->mAnswer) {
    case Answer::Scalar:
      // Both scalar rows, 'vlma' included, share this member, so 0.5 written through one reads
      // back through the other.
      mScalar = ReadPropertyData<float>(inDataSize, inData);
      return;
    case Answer::Decibels:
      mDecibels = ReadPropertyData<float>(inDataSize, inData);
      return;
    default:
      return;  // 'mvod' and 'xvol' are accepted and ignored
  }
}

std::string NullControl::GetDescription() const { return PlainControlDescription(static_cast<const Object*>(this)); }

bool NullControl::RegisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) {
  return true;
}

bool NullControl::UnregisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) {
  return true;
}

}  // namespace ox
