// Drives a sidetone device (the user's own voice fed back into the earpiece during a call): its
// equaliser of biquad bands, its gain and its on switch. It publishes the equaliser on the
// parameter bridge as an N-band parametric effect with a global gain, turning every change into
// coefficients written to the device, and follows the route's IO as a sample-rate interest
// handler: the preset of the rate is restored before IO starts, sidetone goes off when it stops.
// Threads: bridge callbacks on the bridge's threads, the IO hooks on the aggregate device's
// threads or its messenger (a stop on the IO thread is handed there); mMutex guards the bands,
// gain, bypass and present preset and is held while the device is written. Never on an IO thread
// (it allocates and logs).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "dsp/MRParameterBridgePublisher.h"
#include "dsp/SampleRateInterestHandler.h"
#include "utilities/CheckedMutex.h"
#include "utilities/VLQBWrappers.h"
#include "utilities/VariType.h"

namespace ox {

class Object;

// One band of the equaliser.
struct SidetoneFilter {
  uint32_t mBypass = 1;  // non-zero: bypassed
  uint32_t mType = 0;    // 0 "Parametric" to 10 "Resonant High Shelf"
  float mFrequency = 1000.0f;
  float mGain = 0.0f;       // dB
  float mBandwidth = 0.5f;  // octaves
};

// The bridge's parameter description, 104 bytes.
struct SidetoneParameterInfo {
  char mName[52];
  QBStringRef mUnitName;
  uint32_t mGroup;  // band + 1, 0 for the global gain
  QBStringRef mNameString;
  uint32_t mUnit;
  float mMinimum;
  float mMaximum;
  float mDefault;
  uint32_t mFlags;
};
static_assert(sizeof(SidetoneParameterInfo) == 104, "the bridge's parameter description layout");

// The biquad coefficients b0, b1, b2, a1, a2, normalised so that a0 is 1.
using BiquadCoefficients = std::array<double, 5>;

enum class BiquadKind { kLowPass, kHighPass, kBandPass, kNotch, kPeaking, kLowShelf, kHighShelf };

class SidetoneManager final : public SampleRateInterestHandler, public MRParameterBridgePublisher {
 public:
  // The unit's parameter units as the bridge reports them.
  enum ParameterUnit : uint32_t { kIndexed = 1, kBoolean = 2, kHertz = 8, kDecibels = 13, kOctaves = 21 };
  static constexpr int32_t kInvalidScope = -10866;
  static constexpr int32_t kInvalidProperty = -10879;
  static constexpr int32_t kInvalidParameter = -10878;
  static constexpr int32_t kInvalidValue = -10851;
  static constexpr int32_t kNoState = -10871;

  // The presets map a rate in hertz to the class information to restore at it. The device is not
  // owned and outlives the manager; its descriptor sizes the equaliser.
  SidetoneManager(Object* inDevice, const VariTypeMap& inPresets);
  ~SidetoneManager() override;

  // --- Sample-rate interest: restores the preset of the rate; IO stop switches sidetone off.
  void HandleSampleRateChange(double inSampleRate) override;
  void IOStopped() override;

  // --- The published unit.
  void CopyComponentDescriptions(std::vector<PublisherComponentDescription>& outDescriptions) override;
  int32_t GetPropertyInfo(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element, uint32_t* outSize,
                          bool* outWritable) override;
  int32_t GetProperty(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element, void* outData,
                      uint32_t* ioSize) override;
  int32_t SetProperty(uint64_t unit, uint32_t propertyID, uint32_t scope, uint32_t element, const void* data,
                      uint32_t size) override;
  int32_t GetParameter(uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element,
                       float* outValue) override;
  // NaN is refused (-10851); any other value is limited to the parameter's range.
  int32_t SetParameter(uint64_t unit, uint32_t parameterID, uint32_t scope, uint32_t element, float value) override;

  // The class information: -10851 for no dictionary, or for data shorter than its header, with no
  // pair or with a count its pairs disagree with (nothing applied); -10871 without data; -10878
  // for a pair outside the table (the earlier pairs stay, the device is not written).
  int32_t RestoreState(QBTypeRef inState);
  // Writes the equaliser, the gain and the on switch to the device.
  void UpdateSidetoneDevice();

  static BiquadCoefficients DesignBiquad(BiquadKind inKind, double inOmega, double inQ, double inGainDB);
  static BiquadCoefficients DesignBandwidthBiquad(BiquadKind inKind, double inOmega, double inBandwidth,
                                                  double inGainDB);

  uint64_t GetUnit() const;

 private:
  int32_t SetParameterLocked(uint32_t inParameterID, float inValue);
  int32_t RestoreStateLocked(QBTypeRef inState);
  void UpdateSidetoneDeviceLocked();
  void WriteEqualizer();
  void WriteGain();
  void SwitchOn();
  // The channel numbers of a channel-array property; 'what' for an element that is no number.
  std::vector<uint32_t> ReadChannels(uint32_t inSelector) const;
  QBDictionaryRef CopyClassInfo() const;
  BiquadCoefficients BandCoefficients(const SidetoneFilter& inFilter) const;
  bool FillParameterInfo(uint32_t inParameterID, SidetoneParameterInfo& outInfo) const;

  Object* mDevice;  // not owned
  double mSampleRate = 0.0;
  std::map<uint32_t, VariType> mPresets;  // by rate, ascending
  mutable CheckedMutex mMutex;
  std::vector<SidetoneFilter> mFilters;
  uint32_t mNumberOfBands = 0;
  float mGlobalGain = 0.0f;
  uint32_t mBypass = 0;
  std::vector<uint8_t> mEqualizerData;  // 8 + 48 per band
  int32_t mPresentPresetNumber = -1;
  VLQBString mPresentPresetName;
};

}  // namespace ox
