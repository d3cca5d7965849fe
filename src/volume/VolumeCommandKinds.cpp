/*
 * Turns volume, mute and duck requests into parameter and property writes on one DSP processor,
 * through the setters inherited from VolumeCommand. Each kind first converts the request to what
 * its processor takes: a curve maps scalars to decibels, and a duck becomes a dictionary of
 * numbers. Mute state lives in different places: some kinds read it back from the processor,
 * others keep a flag. The two functions near the end pick a template instance from a run-time
 * processor type. The templates are defined here, not in the header, so the explicit
 * instantiations at the bottom are what other source files link against.
 */
#include "volume/VolumeCommandKinds.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

#define OX_VOLUME_LOG(level, ...) OX_LOG2(level, ::ox::kLogArea_Control, ::ox::kLogArea_Volume, __VA_ARGS__)

constexpr uint32_t kTypeGraph = corvail::FourCC("dspg");
constexpr uint32_t kTypeLoudness = corvail::FourCC("ldnm");
constexpr uint32_t kTypeAxtc = corvail::FourCC("axtc");
// GetMute of MuteByVolumeCommand tests against a literal 120, so the two must change together or a
// mute will no longer be recognised.
constexpr float kMutedDecibels = -120.0f;

// The untyped pointer hides mismatches from the compiler: value must point to an int32_t for the
// SInt32 type and to a float for Float32. A failed creation throws, so callers never hold a null
// number.
TL::QB::ObjectRef MakeNumber(QBNumberType type, const void* value) {
  TL::QB::ObjectRef number(QBNumberCreate(nullptr, type, value));
  if (!number) throw TL::QB::MakeConstructError();
  return number;
}

}  // namespace

template <uint32_t T>
void DuckingVolumeCommand<T>::SetDuck(uint32_t duckType, uint32_t enable, float gain, float time) {
  const DuckParameters& d = mDuckParameters;
  if (d.ID == 0) return;
  OX_VOLUME_LOG(kLogLevel_Note, "Set Duck command  %s, mParameterID: '%s', type: '%s', gain: %f, time: %f",
                enable != 0 ? "enabled" : "disabled", FourCCToString(d.ID).c_str(), FourCCToString(duckType).c_str(),
                static_cast<double>(gain), static_cast<double>(time));
  // Only type 1 passes this check. The type is not put in the dictionary, which carries just
  // enable, gain and time.
  OX_ASSERT(kLogArea_Utilities, duckType == 1, "duck type: '%s' not supported!", FourCCToString(duckType).c_str());
  // With both unit types at their default of 1, a time of 0.25 is sent as 250 and a gain of 0.5 as
  // about -6.02. Other unit types pass the number through unchanged.
  const float timeValue = d.TimeUnitType == 1 ? time * 1000.0f : time;
  const float gainValue = d.GainUnitType == 1 ? 20.0f * std::log10(gain) : gain;
  const int32_t enableValue = static_cast<int32_t>(enable);
  const int32_t keys[3] = {static_cast<int32_t>(d.EnableKey), static_cast<int32_t>(d.GainKey),
                           static_cast<int32_t>(d.TimeKey)};
  const TL::QB::ObjectRef keyObjects[3] = {MakeNumber(kQBNumberSInt32Type, &keys[0]),
                                           MakeNumber(kQBNumberSInt32Type, &keys[1]),
                                           MakeNumber(kQBNumberSInt32Type, &keys[2])};
  const TL::QB::ObjectRef values[3] = {MakeNumber(kQBNumberSInt32Type, &enableValue),
                                       MakeNumber(kQBNumberFloat32Type, &gainValue),
                                       MakeNumber(kQBNumberFloat32Type, &timeValue)};
  // These are bare pointers; keyObjects and values keep ownership and must outlive the
  // dictionary's creation. Position ties each key to its value: enable, gain, time.
  const void* keyPointers[3] = {keyObjects[0].get(), keyObjects[1].get(), keyObjects[2].get()};
  const void* valuePointers[3] = {values[0].get(), values[1].get(), values[2].get()};
  TL::QB::ObjectRef dictionary(QBDictionaryCreate(nullptr, keyPointers, valuePointers, 3,
                                                  &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks));
  if (!dictionary) throw TL::QB::MakeConstructError();
  // The property's data is the reference itself, so the address and size of the pointer are
  // passed, not those of the dictionary. The local dictionary keeps its ownership throughout the
  // call.
  const QBTypeRef reference = dictionary.get();
  this->SetProperty(T, d.ID, &reference, sizeof(reference));
}

template <uint32_t T>
void ParameterVolumeCommandOf<T>::SetVolume(float volume) {
  OX_VOLUME_LOG(kLogLevel_Info, "Setting volume %.2f", static_cast<double>(volume));
  this->SetParameterOnProcessor(T, mVolumeParameterID, volume);
}

template <uint32_t T>
void ParameterVolumeCommandOf<T>::SetMute(bool unmute) {
  // Without a mute parameter the request is dropped and the volume stays as it is.
  if (mMuteParameterID == 0) return;
  const float value = unmute ? 0.0f : 1.0f;
  OX_VOLUME_LOG(kLogLevel_Info, "Setting mute value: %.2f", static_cast<double>(value));
  this->SetParameterOnProcessor(T, mMuteParameterID, value);
}

template <uint32_t T>
bool ParameterVolumeCommandOf<T>::GetMute() {
  // Starting from 0 means that a read which leaves the value untouched answers unmuted.
  float value = 0.0f;
  this->GetParameter(T, mMuteParameterID, value);
  return value == 0.0f;
}

// Derives the state from the volume itself: -120 gives 0 and counts as muted, as does anything
// lower, while -119.5 gives 0.5 and counts as audible.
bool MuteByVolumeCommand::GetMute() {
  float value = 0.0f;
  GetParameter(kProcessorType, mVolumeParameterID, value);
  return value + 120.0f > std::numeric_limits<float>::epsilon();
}

// Acts only on a change of state. Muting at -20 dB saves -20 and writes -120; a second mute finds
// the processor inaudible and returns, since saving again would replace -20 with -120. Unmuting
// then writes -20. If a new volume was set in between, the processor is already audible and that
// volume stays.
void MuteByVolumeCommand::SetMute(bool unmute) {
  const bool audible = GetMute();
  if (!unmute && audible) {
    GetParameter(kProcessorType, mVolumeParameterID, mSavedVolume);
    OX_VOLUME_LOG(kLogLevel_Details, "Setting mute with volume %.2f dB, previous volume: %.2f",
                  static_cast<double>(kMutedDecibels), static_cast<double>(mSavedVolume));
    SetVolume(kMutedDecibels);
  } else if (unmute && !audible) {
    OX_VOLUME_LOG(kLogLevel_Details, "Unmute with previous volume: %.2f", static_cast<double>(mSavedVolume));
    SetVolume(mSavedVolume);
  }
}

// The base is initialised before mCurve, so the test of curve that selects the unit runs before
// curve is moved from.
template <uint32_t T>
VariableEQVolumeCommandOf<T>::VariableEQVolumeCommandOf(std::weak_ptr<VolumeGainSink> chain, double minimumDB,
                                                        double maximumDB, boost::optional<VLVolumeCurve> curve,
                                                        uint32_t preGainParameterID,
                                                        uint32_t currentGainParameterID, const DuckParameters& duck)
    : DuckingVolumeCommand<T>(std::move(chain), curve ? kVolumeUnitTypeScalar : kVolumeUnitTypeDecibels, duck),
      mMinimumDB(minimumDB),
      mMaximumDB(maximumDB),
      mCurve(std::move(curve)),
      mLastVolume(0.0f),
      mPreGainParameterID(preGainParameterID),
      mCurrentGainParameterID(currentGainParameterID) {
  // During construction this call reaches this class's GetMinVolume, not a further override. It
  // makes an unmute before any SetVolume send the lowest volume. Equal bounds pass the check
  // below; SetVolume handles them separately.
  mLastVolume = GetMinVolume();
  OX_ASSERT(kLogArea_Utilities, !(minimumDB > maximumDB),
            "Encountered an invalid range for the variable EQ's current gain parameter: [%f, %f]", minimumDB,
            maximumDB);
}

template <uint32_t T>
float VariableEQVolumeCommandOf<T>::GetMinVolume() {
  if (this->mVolumeUnitType == kVolumeUnitTypeScalar) return 0.0f;
  if (this->mVolumeUnitType == kVolumeUnitTypeDecibels) return static_cast<float>(mMinimumDB);
  return VolumeCommand::GetMinVolume();
}

template <uint32_t T>
void VariableEQVolumeCommandOf<T>::SetVolume(float volume) {
  // Kept in the caller's unit, before the curve, because unmuting passes it through SetVolume
  // again; a converted value would go through the curve twice.
  mLastVolume = volume;
  float v = volume;
  if (this->mVolumeUnitType == kVolumeUnitTypeScalar && mCurve) v = mCurve->ConvertScalarToDB(v);
  const float minimum = static_cast<float>(mMinimumDB);
  const float maximum = static_cast<float>(mMaximumDB);
  const float range = maximum - minimum;
  float normalised = 0.0f;
  // An empty range would divide by zero, so the gain becomes 0 below the single point, 0.5 on it
  // and 1 above.
  if (range == 0.0f) {
    normalised = v < minimum ? 0.0f : (v == minimum ? 0.5f : 1.0f);
  } else {
    // With a range of -60 to 0, -15 dB gives 45 / 60 = 0.75. The negated comparison also turns NaN
    // into 0. Only this gain is clamped; the pre-gain is sent as converted.
    normalised = (v - minimum) / range;
    if (!(normalised > 0.0f)) normalised = 0.0f;
    if (normalised > 1.0f) normalised = 1.0f;
  }
  OX_VOLUME_LOG(kLogLevel_Info, "Setting Volume (VEQv2) with preGain %f dB, currentGain %f", static_cast<double>(v),
                static_cast<double>(normalised));
  this->SetParameterOnProcessor(T, mPreGainParameterID, v);
  this->SetParameterOnProcessor(T, mCurrentGainParameterID, normalised);
}

template <uint32_t T>
void VariableEQVolumeCommandOf<T>::SetMute(bool unmute) {
  if (!unmute) {
    // Writes the parameters directly instead of calling SetVolume, which would overwrite
    // mLastVolume and lose the level to restore. Each parameter gets the mute value of its own
    // unit.
    this->SetParameterOnProcessor(T, mPreGainParameterID, this->GetMuteVolume(kVolumeUnitTypeDecibels));
    this->SetParameterOnProcessor(T, mCurrentGainParameterID, this->GetMuteVolume(kVolumeUnitTypeScalar));
  } else {
    SetVolume(mLastVolume);
  }
  mUnmuted = unmute ? 1 : 0;
}

void GraphVariableEQVolumeCommand::SetSoftwareVolumeApplied(bool applied) {
  constexpr uint32_t kBypassVolume = corvail::FourCC("byvl");
  // The locked pointer keeps the chain alive between the query and the write. A chain that is
  // gone, or has no such property, falls through to switching the processor as a whole.
  if (const std::shared_ptr<VolumeGainSink> chain = mDSPChain.lock()) {
    if (chain->HasDSPProperty(kTypeGraph, kBypassVolume, 0)) {
      // The switch has the opposite sense to the argument: applied true writes 0.
      const uint32_t bypass = applied ? 0u : 1u;
      chain->SetDSPProperty(kTypeGraph, kBypassVolume, &bypass, sizeof(bypass), 0);
      return;
    }
  }
  EnableSoftwareVolumeProcessor(applied);
}

template <uint32_t T>
void CurveVolumeCommand<T>::SetVolume(float volume) {
  const float decibels = mCurve.ConvertScalarToDB(volume);
  OX_VOLUME_LOG(kLogLevel_Info, "Setting volume %.2f dB", static_cast<double>(decibels));
  this->SetParameterOnProcessor(T, mVolumeParameterID, decibels);
}

std::unique_ptr<VolumeCommand> MakeVariableEQVolumeCommand(uint32_t processorType, std::weak_ptr<VolumeGainSink> chain,
                                                           double minimumDB, double maximumDB,
                                                           boost::optional<VLVolumeCurve> curve,
                                                           uint32_t preGainParameterID,
                                                           uint32_t currentGainParameterID,
                                                           const DuckParameters& duck) {
  // The graph case builds the base class, which does not use the 'byvl' switch. Any other type
  // gets the 'vrq2' command.
  if (processorType == kTypeGraph) {
    return std::make_unique<GraphVariableEQBaseCommand>(std::move(chain), minimumDB, maximumDB, std::move(curve),
                                                        preGainParameterID, currentGainParameterID, duck);
  }
  return std::make_unique<VariableEQVolumeCommand>(std::move(chain), minimumDB, maximumDB, std::move(curve),
                                                   preGainParameterID, currentGainParameterID, duck);
}

std::unique_ptr<VolumeCommand> MakeCurveVolumeCommand(uint32_t processorType, std::weak_ptr<VolumeGainSink> chain,
                                                      uint32_t volumeParameterID, const VLVolumeCurve& curve) {
  if (processorType == kTypeLoudness) {
    return std::make_unique<CurveVolumeCommand<kTypeLoudness>>(std::move(chain), volumeParameterID, curve);
  }
  if (processorType == kTypeAxtc) {
    return std::make_unique<CurveVolumeCommand<kTypeAxtc>>(std::move(chain), volumeParameterID, curve);
  }
  // Any type other than the two above ends here as 'dspg', without an error.
  return std::make_unique<CurveVolumeCommand<kTypeGraph>>(std::move(chain), volumeParameterID, curve);
}

// A processor type used with these templates elsewhere needs its own line here, or its out-of-line
// members will be missing at link time.
template class DuckingVolumeCommand<corvail::FourCC("dspg")>;
template class DuckingVolumeCommand<corvail::FourCC("voli")>;
template class DuckingVolumeCommand<corvail::FourCC("ylv1")>;
template class DuckingVolumeCommand<corvail::FourCC("vrq2")>;
template class ParameterVolumeCommandOf<corvail::FourCC("dspg")>;
template class ParameterVolumeCommandOf<corvail::FourCC("voli")>;
template class ParameterVolumeCommandOf<corvail::FourCC("ylv1")>;
template class VariableEQVolumeCommandOf<corvail::FourCC("dspg")>;
template class VariableEQVolumeCommandOf<corvail::FourCC("vrq2")>;
template class CurveVolumeCommand<corvail::FourCC("ldnm")>;
template class CurveVolumeCommand<corvail::FourCC("axtc")>;
template class CurveVolumeCommand<corvail::FourCC("dspg")>;

}  // namespace ox
