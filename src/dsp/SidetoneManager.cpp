/*
 * Drives a device's sidetone equalizer, level and switch, and publishes the settings as a
 * parameter unit. Filter and gain values come from SetParameter, a restored state or a preset
 * picked by sample rate, and all pass through SetParameterLocked, which checks and limits them.
 * UpdateSidetoneDeviceLocked then designs the biquads and writes equalizer, gain and switch to the
 * device. CopyClassInfo and RestoreStateLocked are the two sides of one byte layout and must
 * change together. Methods ending in Locked expect the caller to hold mMutex.
 */
#include "dsp/SidetoneManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "hal/Object.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kGlobalScope = 0;
constexpr double kPi = 3.14159265358979323846;
// Keeps the angular frequency below pi, where sin(omega) reaches zero and the bandwidth formula in
// DesignBandwidthBiquad would divide by it.
constexpr double kMaximumOmega = 0.99 * kPi;
// One over the square root of two, the Q at which a second-order low or high pass is maximally
// flat.
constexpr double kButterworthQ = 0.7071067811865476;
// The highest index into kFilterTypeNames and the upper limit of the "type" parameter. A new type
// needs a name, a case in BandCoefficients and a higher value here.
constexpr uint32_t kLastFilterType = 10;
constexpr float kMinimumGainDB = -96.0f;
constexpr float kMaximumGainDB = 24.0f;
constexpr float kSidetoneVolumeDB = -28.0f;
// Parameter description flags: readable, writable, with a name string and a group.
constexpr uint32_t kParameterFlags = 0x40000000u | 0x80000000u | 0x08000000u | 0x00100000u;

enum PropertyID : uint32_t {
  kClassInfo = 0,
  kParameterList = 3,
  kParameterInfo = 4,
  kElementCount = 11,
  kParameterValueStrings = 16,
  kBypass = 21,
  kPresentPreset = 36,
};

// Crosses the property interface as raw bytes. The 16 bytes are a 4-byte number, 4 bytes of
// padding and an 8-byte pointer, so the assertion holds only where pointers have 8 bytes.
struct PresentPreset {
  int32_t mNumber;
  QBStringRef mName;
};
static_assert(sizeof(PresentPreset) == 16, "the bridge's preset layout");

// The position is the filter type's number, so the order must match the cases of BandCoefficients:
// index 6, "Band Stop", is the notch there.
const char* const kFilterTypeNames[] = {
    "Parametric", "Butterworth Low Pass", "Butterworth High Pass", "Resonant Low Pass", "Resonant High Pass",
    "Band Pass", "Band Stop", "Low Shelf", "High Shelf", "Resonant Low Shelf", "Resonant High Shelf"};

// In the order b0, b1, b2, a1, a2: the output equals the input.
constexpr BiquadCoefficients kPassThrough{1.0, 0.0, 0.0, 0.0, 0.0};

CorvailPropertyAddress Playthrough(uint32_t inSelector, uint32_t inElement = 0) {
  return {inSelector, FourCC("ptru"), inElement};
}

uint32_t ReadBigEndian(const uint8_t* inBytes) {
  return static_cast<uint32_t>(inBytes[0]) << 24 | static_cast<uint32_t>(inBytes[1]) << 16 |
         static_cast<uint32_t>(inBytes[2]) << 8 | inBytes[3];
}

// Highest byte first, the reverse of ReadBigEndian: 3001 is 0x0BB9 and is appended as 00 00 0B B9.
void AppendBigEndian(std::vector<uint8_t>& ioBytes, uint32_t inValue) {
  for (int shift = 24; shift >= 0; shift -= 8) ioBytes.push_back(static_cast<uint8_t>(inValue >> shift));
}

// Copies the bits and does not convert the value: 1.0f gives 0x3F800000. memcpy is used because
// reading a float through an integer pointer is undefined in C++.
uint32_t FloatBits(float inValue) {
  uint32_t bits = 0;
  std::memcpy(&bits, &inValue, sizeof(bits));
  return bits;
}

float BitsFloat(uint32_t inBits) {
  float value = 0.0f;
  std::memcpy(&value, &inBits, sizeof(value));
  return value;
}

// The range a parameter is published with.
struct ParameterRange {
  float mMinimum;
  float mMaximum;
  float mDefault;
  uint32_t mUnit;
  const char* mName;
};

void WriteFloat(Object& ioDevice, const CorvailPropertyAddress& inAddress, float inValue) {
  ioDevice.SetPropertyData(inAddress, 0, nullptr, sizeof(inValue), &inValue);
}

void WriteUInt32(Object& ioDevice, const CorvailPropertyAddress& inAddress, uint32_t inValue) {
  ioDevice.SetPropertyData(inAddress, 0, nullptr, sizeof(inValue), &inValue);
}

// A framework dictionary read through the object's property protocol, or null.
TL::QB::ObjectRef ReadObject(const Object& inDevice, const CorvailPropertyAddress& inAddress) {
  QBTypeRef object = nullptr;
  uint32_t size = sizeof(object);
  inDevice.GetPropertyData(inAddress, 0, nullptr, size, &object);
  // An answer whose size is not that of one reference counts as none. Otherwise the returned
  // ObjectRef takes over the reference and releases it.
  return TL::QB::ObjectRef(size == sizeof(object) ? object : nullptr);
}

// A missing key and a value that is not a number both give 0, which the constructor takes as no
// bands or no known rate.
double DictionaryNumber(QBDictionaryRef inDictionary, const char* inKey) {
  const TL::QB::StringRef key = TL::QB::MakeString(inKey);
  const QBTypeRef value = QBDictionaryGetValue(inDictionary, key.get());
  double number = 0.0;
  if (value != nullptr && QBGetTypeID(value) == QBNumberGetTypeID()) {
    QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberFloat64Type, &number);
  }
  return number;
}

bool IsDictionary(QBTypeRef inObject) { return inObject != nullptr && QBGetTypeID(inObject) == QBDictionaryGetTypeID(); }

}  // namespace

// The handler base gets an empty configuration and no processor: this class overrides
// HandleSampleRateChange and works on mDevice, so the base's Load and mProcessor have no use here.
SidetoneManager::SidetoneManager(Object* inDevice, const VariTypeMap& inPresets)
    : SampleRateInterestHandler(SampleRateInterestHandlerConfig{}, nullptr),
      MRParameterBridgePublisher(TL::QB::MakeString("Sidetone").get()),
      mDevice(inDevice),
      mPresets(inPresets.begin(), inPresets.end()),
      mPresentPresetName(QBStringCreateWithCString(nullptr, "Untitled", kQBStringEncodingUTF8)) {
  OX_PRECONDITION(kLogArea_Utilities, mDevice != nullptr);
  RegisterUnitAtIndex(0, PublisherUnitRecord{FourCC("mrfx"), FourCC("side"), FourCC("qrnl"), 0, GetUnit()});
  if (!mDevice->HasProperty(Playthrough(FourCC("sqde")))) {
    OX_LOG_DETAILS(kLogArea_DSP, "Sidetone device does not support kCorvailDevicePropertySidetoneEQDescriptor");
  } else {
    const TL::QB::ObjectRef descriptor = ReadObject(*mDevice, Playthrough(FourCC("sqde")));
    if (IsDictionary(descriptor.get())) {
      const auto dictionary = static_cast<QBDictionaryRef>(descriptor.get());
      const double bands = DictionaryNumber(dictionary, "MaxNumberFilters");
      // Limited before the cast: 100 becomes 64, 5.7 becomes 5, and a negative number or NaN
      // becomes 0. The limit of 64 also keeps band numbers far below 1000, which the parameter
      // numbering relies on.
      mNumberOfBands = bands > 0.0 ? static_cast<uint32_t>(std::min(bands, 64.0)) : 0;
      mSampleRate = DictionaryNumber(dictionary, "SampleRate");
    }
  }
  mFilters.resize(mNumberOfBands);
  // Sized once for WriteEqualizer, which fills it again on each update: 8 header bytes and 48 per
  // band, so 10 bands take 488 bytes. The bands' count must not change without resizing this and
  // mFilters.
  mEqualizerData.resize(8 + 48 * static_cast<size_t>(mNumberOfBands));
}

SidetoneManager::~SidetoneManager() { UnregisterUnit(GetUnit()); }

// The object's own address serves as its unit number, so the destructor can unregister the same
// unit that the constructor registered.
uint64_t SidetoneManager::GetUnit() const { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }

// --- Coefficients -----------------------------------------------------------------------------

BiquadCoefficients SidetoneManager::DesignBiquad(BiquadKind inKind, double inOmega, double inQ, double inGainDB) {
  const double cosine = std::cos(inOmega);
  const double alpha = std::sin(inOmega) / (2.0 * inQ);
  // The square root of the linear gain, because a peak applies it twice: at the centre frequency
  // the response is (alpha * A) / (alpha / A) = A * A. For +6 dB, A is about 1.413 and A * A about
  // 1.995.
  const double A = std::pow(10.0, inGainDB / 40.0);
  const double rootA = std::sqrt(A);
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
  // Peaks and shelves build the gain into their shape and clear this; the other kinds have it
  // multiplied onto the numerator at the end.
  bool scaleByGain = true;
  switch (inKind) {
    case BiquadKind::kLowPass:
      b0 = (1.0 - cosine) / 2.0, b1 = 1.0 - cosine, b2 = (1.0 - cosine) / 2.0;
      a0 = 1.0 + alpha, a1 = -2.0 * cosine, a2 = 1.0 - alpha;
      break;
    case BiquadKind::kHighPass:
      b0 = (1.0 + cosine) / 2.0, b1 = -(1.0 + cosine), b2 = (1.0 + cosine) / 2.0;
      a0 = 1.0 + alpha, a1 = -2.0 * cosine, a2 = 1.0 - alpha;
      break;
    case BiquadKind::kBandPass:
      b0 = alpha, b1 = 0.0, b2 = -alpha;
      a0 = 1.0 + alpha, a1 = -2.0 * cosine, a2 = 1.0 - alpha;
      break;
    case BiquadKind::kNotch:
      b0 = 1.0, b1 = -2.0 * cosine, b2 = 1.0;
      a0 = 1.0 + alpha, a1 = -2.0 * cosine, a2 = 1.0 - alpha;
      break;
    case BiquadKind::kPeaking:
      scaleByGain = false;
      b0 = 1.0 + alpha * A, b1 = -2.0 * cosine, b2 = 1.0 - alpha * A;
      a0 = 1.0 + alpha / A, a1 = -2.0 * cosine, a2 = 1.0 - alpha / A;
      break;
    case BiquadKind::kLowShelf:
      scaleByGain = false;
      b0 = A * ((A + 1) - (A - 1) * cosine + 2 * rootA * alpha), b1 = 2 * A * ((A - 1) - (A + 1) * cosine);
      b2 = A * ((A + 1) - (A - 1) * cosine - 2 * rootA * alpha);
      a0 = (A + 1) + (A - 1) * cosine + 2 * rootA * alpha, a1 = -2 * ((A - 1) + (A + 1) * cosine);
      a2 = (A + 1) + (A - 1) * cosine - 2 * rootA * alpha;
      break;
    case BiquadKind::kHighShelf:
      scaleByGain = false;
      b0 = A * ((A + 1) + (A - 1) * cosine + 2 * rootA * alpha), b1 = -2 * A * ((A - 1) + (A + 1) * cosine);
      b2 = A * ((A + 1) + (A - 1) * cosine - 2 * rootA * alpha);
      a0 = (A + 1) - (A - 1) * cosine + 2 * rootA * alpha, a1 = 2 * ((A - 1) - (A + 1) * cosine);
      a2 = (A + 1) - (A - 1) * cosine - 2 * rootA * alpha;
      break;
  }
  // Here the divisor is 20, as this is the full linear factor: -6 dB gives about 0.501.
  const double gain = scaleByGain ? std::pow(10.0, inGainDB / 20.0) : 1.0;
  // Dividing by a0 makes the leading denominator term 1, so it is not stored. The gain touches
  // only the three numerator terms; scaling a1 or a2 would move the poles.
  return {gain * b0 / a0, gain * b1 / a0, gain * b2 / a0, a1 / a0, a2 / a0};
}

BiquadCoefficients SidetoneManager::DesignBandwidthBiquad(BiquadKind inKind, double inOmega, double inBandwidth,
                                                          double inGainDB) {
  // Written as a negated comparison so that NaN is caught along with zero and negative values.
  if (!(inOmega > 0.0)) return kPassThrough;
  const double omega = std::min(inOmega, kMaximumOmega);
  // Turns a bandwidth in octaves into Q; the constant is half the natural logarithm of 2. At low
  // frequencies omega / sin(omega) is close to 1, so one octave gives 1 / (2 * 0.3536), about
  // 1.414. The bandwidth must be above zero, which the published minimum of 0.05 ensures.
  const double q = 1.0 / (2.0 * std::sinh(0.34657359027997264 * inBandwidth * omega / std::sin(omega)));
  return DesignBiquad(inKind, omega, q, inGainDB);
}

BiquadCoefficients SidetoneManager::BandCoefficients(const SidetoneFilter& inFilter) const {
  // At 48000 Hz a band above 23520 Hz passes the signal through. With a sample rate of 0 the limit
  // is 0 too, so a positive frequency returns here, before the division by the rate below.
  if (inFilter.mBypass != 0 || inFilter.mFrequency > 0.49 * mSampleRate || inFilter.mType > kLastFilterType) {
    return kPassThrough;
  }
  // Radians per sample: 1000 Hz at 48000 Hz gives about 0.131.
  const double omega = 2.0 * kPi * inFilter.mFrequency / mSampleRate;
  if (!(omega > 0.0)) return kPassThrough;
  const double limited = std::min(omega, kMaximumOmega);
  const double bandwidth = inFilter.mBandwidth;
  const double gain = inFilter.mGain;
  // Which stored values count depends on the type. The Butterworth kinds (1 and 2) and the plain
  // shelves (7 and 8) ignore the bandwidth; types 3 to 6 are given a gain of 0.0, so the stored
  // gain has no effect on them.
  switch (inFilter.mType) {
    case 0: return DesignBandwidthBiquad(BiquadKind::kPeaking, limited, bandwidth, gain);
    case 1: return DesignBiquad(BiquadKind::kLowPass, limited, kButterworthQ, gain);
    case 2: return DesignBiquad(BiquadKind::kHighPass, limited, kButterworthQ, gain);
    case 3: return DesignBandwidthBiquad(BiquadKind::kLowPass, limited, bandwidth, 0.0);
    case 4: return DesignBandwidthBiquad(BiquadKind::kHighPass, limited, bandwidth, 0.0);
    case 5: return DesignBandwidthBiquad(BiquadKind::kBandPass, limited, bandwidth, 0.0);
    case 6: return DesignBandwidthBiquad(BiquadKind::kNotch, limited, bandwidth, 0.0);
    case 7: return DesignBiquad(BiquadKind::kLowShelf, limited, kButterworthQ, gain);
    case 8: return DesignBiquad(BiquadKind::kHighShelf, limited, kButterworthQ, gain);
    case 9: return DesignBandwidthBiquad(BiquadKind::kLowShelf, limited, bandwidth, gain);
    // Only type 10 arrives here, as larger numbers were returned as pass-through above.
    default: return DesignBandwidthBiquad(BiquadKind::kHighShelf, limited, bandwidth, gain);
  }
}

// --- The device ---------------------------------------------------------------------------------

std::vector<uint32_t> SidetoneManager::ReadChannels(uint32_t inSelector) const {
  const TL::QB::ObjectRef array = ReadObject(*mDevice, Playthrough(inSelector));
  // Anything but an array gives an empty list, so the callers' loops write nothing. The numbers
  // are later used as property elements.
  std::vector<uint32_t> channels;
  if (array.get() == nullptr || QBGetTypeID(array.get()) != QBArrayGetTypeID()) return channels;
  const auto list = static_cast<QBArrayRef>(array.get());
  for (QBIndex i = 0; i < QBArrayGetCount(list); ++i) {
    const auto value = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(list, i));
    int64_t channel = -1;
    // Floating-point numbers are refused even when whole, and -1 stays in channel if nothing could
    // be read. One bad entry throws, so no partial list is returned.
    const bool number = value != nullptr && QBGetTypeID(value) == QBNumberGetTypeID() &&
                        !QBNumberIsFloatType(static_cast<QBNumberRef>(value)) &&
                        QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberSInt64Type, &channel);
    OX_THROW_STATUS_IF(kLogArea_Utilities,
                       !number || channel < 0 || channel > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()),
                       static_cast<CorvailStatus>(FourCC("what")), "Channels QBArray contained a non-UInt32 value.");
    channels.push_back(static_cast<uint32_t>(channel));
  }
  return channels;
}

void SidetoneManager::WriteEqualizer() {
  if (!mDevice->HasProperty(Playthrough(FourCC("sqdd")))) {
    OX_LOG_ERROR(kLogArea_DSP,
                 "sidetone device does not support kCorvailDevicePropertySidetoneEQData, could not update the "
                 "sidetone device");
    return;
  }
  uint8_t* out = mEqualizerData.data();
  // The block starts with two 32-bit words, 0 and the number of bands, in host byte order. The
  // bands follow in the order of mFilters.
  const uint32_t header[2] = {0, mNumberOfBands};
  std::memcpy(out, header, sizeof(header));
  out += sizeof(header);
  for (const SidetoneFilter& filter : mFilters) {
    BiquadCoefficients c = BandCoefficients(filter);
    // A band whose numerator equals its denominator leaves the signal as it is (a 0 dB peak or
    // shelf): it is written as the pass-through set, which the device can skip.
    if (std::fabs(c[0] - 1.0) + std::fabs(c[1] - c[3]) + std::fabs(c[2] - c[4]) < 1e-15) c = kPassThrough;
    // Distance from the pass-through set, compared with a tiny tolerance because the coefficients
    // come out of floating-point arithmetic. A bypassed band gives 0 and so the flag 1; a peak of
    // +6 dB is well away from it and gives 0.
    const double distance =
        std::fabs(c[0] - 1.0) + std::fabs(c[1]) + std::fabs(c[2]) + std::fabs(c[3]) + std::fabs(c[4]);
    const uint32_t flags[2] = {distance < 1e-15 ? 1u : 0u, 0};
    std::memcpy(out, flags, sizeof(flags));
    // 8 bytes of flags and five doubles of 8 bytes make the 48 by which out moves on, matching the
    // size reserved in the constructor.
    std::memcpy(out + sizeof(flags), c.data(), sizeof(double) * c.size());
    out += 48;
  }
  mDevice->SetPropertyData(Playthrough(FourCC("sqdd")), 0, nullptr, static_cast<uint32_t>(mEqualizerData.size()),
                           mEqualizerData.data());
}

void SidetoneManager::WriteGain() {
  // A device with a gain property of its own takes mGlobalGain directly. Otherwise the channels
  // get the fixed kSidetoneVolumeDB, and mGlobalGain is not used.
  if (mDevice->HasProperty(Playthrough(FourCC("sqgd")))) {
    WriteFloat(*mDevice, Playthrough(FourCC("sqgd")), mGlobalGain);
    return;
  }
  if (!mDevice->HasProperty(Playthrough(FourCC("ases")))) {
    OX_LOG_ERROR(kLogArea_DSP, "Sidetone device does not support kCorvailDevicePropertySidetoneEQGainDecibelValue");
    return;
  }
  for (const uint32_t channel : ReadChannels(FourCC("asvs"))) {
    float volume = kSidetoneVolumeDB;
    if (mDevice->HasProperty(Playthrough(FourCC("mvd#"), channel))) {
      double range[2] = {0.0, 0.0};
      uint32_t size = sizeof(range);
      mDevice->GetPropertyData(Playthrough(FourCC("vdb#"), channel), 0, nullptr, size, range);
      // range holds the lowest value first, then the highest. With a range of -20 to 0, the inner
      // min keeps -28 and the outer max raises it to -20.
      volume = static_cast<float>(std::max(std::min(static_cast<double>(volume), range[1]), range[0]));
    }
    WriteFloat(*mDevice, Playthrough(FourCC("mvdb"), channel), volume);
  }
}

// Uses the device's single switch where it has one and otherwise unmutes channel by channel. It
// only switches on; writing the off state is left to IOStopped.
void SidetoneManager::SwitchOn() {
  if (mDevice->HasProperty(Playthrough(FourCC("STen")))) {
    if (mBypass == 0) WriteUInt32(*mDevice, Playthrough(FourCC("STen")), 1);
    return;
  }
  if (!mDevice->HasProperty(Playthrough(FourCC("ases")))) {
    OX_LOG_ERROR(kLogArea_DSP, "Failed to enable sidetone device");
    return;
  }
  if (mBypass != 0) return;
  for (const uint32_t channel : ReadChannels(FourCC("ases"))) WriteUInt32(*mDevice, Playthrough(FourCC("mute"), channel), 0);
}

// The switch comes last, so the device has its filters and level before sidetone becomes audible.
// The caller must hold mMutex, as all three steps read the settings.
void SidetoneManager::UpdateSidetoneDeviceLocked() {
  WriteEqualizer();
  WriteGain();
  SwitchOn();
}

void SidetoneManager::UpdateSidetoneDevice() {
  // For callers that do not hold mMutex; the methods here that already hold it call the Locked
  // form.
  const std::lock_guard<CheckedMutex> lock(mMutex);
  UpdateSidetoneDeviceLocked();
}

// --- Parameters ---------------------------------------------------------------------------------

bool SidetoneManager::FillParameterInfo(uint32_t inParameterID, SidetoneParameterInfo& outInfo) const {
  // A parameter number is 1000 times the field plus the band: 3002 is the frequency of band 2,
  // with 3002 % 1000 = 2 and 3000 left for the switch. Number 0 is the global gain. A band the
  // device does not have is refused, and the other methods rely on this check before they index
  // mFilters.
  const uint32_t band = inParameterID % 1000;
  ParameterRange range{};
  if (inParameterID == 0) {
    range = {kMinimumGainDB, kMaximumGainDB, 0.0f, kDecibels, "global gain"};
  } else if (inParameterID >= 1000 && inParameterID < 6000 && band < mNumberOfBands) {
    switch (inParameterID - band) {
      case 1000: range = {0.0f, 1.0f, 1.0f, kBoolean, "bypass"}; break;
      case 2000: range = {0.0f, static_cast<float>(kLastFilterType), 0.0f, kIndexed, "type"}; break;
      case 3000:
        // The upper limit follows the device's rate, 23520 Hz at 48000 Hz. The outer max keeps it
        // from falling below the minimum of 10 when the rate is 0.
        range = {10.0f, std::max(10.0f, static_cast<float>(0.49 * mSampleRate)), 1000.0f, kHertz, "frequency"};
        break;
      case 4000: range = {kMinimumGainDB, kMaximumGainDB, 0.0f, kDecibels, "gain"}; break;
      case 5000: range = {0.05f, 5.0f, 0.5f, kOctaves, "bandwidth"}; break;
      default: return false;
    }
  } else {
    return false;
  }
  outInfo = SidetoneParameterInfo{};
  // Copies at most one character less than the field holds. The structure was zeroed just before,
  // so the name stays terminated even when cut.
  std::strncpy(outInfo.mName, range.mName, sizeof(outInfo.mName) - 1);
  // Group 0 is the global gain's; band 0 goes to group 1, band 1 to group 2 and so on.
  outInfo.mGroup = inParameterID == 0 ? 0 : band + 1;
  outInfo.mUnit = range.mUnit;
  outInfo.mMinimum = range.mMinimum;
  outInfo.mMaximum = range.mMaximum;
  outInfo.mDefault = range.mDefault;
  outInfo.mFlags = kParameterFlags;
  return true;
}

// Only stores the value; writing to the device is up to the caller, which lets RestoreStateLocked
// set many values and write once.
int32_t SidetoneManager::SetParameterLocked(uint32_t inParameterID, float inValue) {
  SidetoneParameterInfo info{};
  if (!FillParameterInfo(inParameterID, info)) return kInvalidParameter;
  // A value from outside is never taken as it comes: NaN has no meaning, the rest is limited.
  if (std::isnan(inValue)) return kInvalidValue;
  // Limited to the published range: a gain of 30 dB is stored as 24, and infinities end at the
  // limits.
  const float value = std::min(std::max(inValue, info.mMinimum), info.mMaximum);
  if (inParameterID == 0) {
    mGlobalGain = value;
    return 0;
  }
  const uint32_t band = inParameterID % 1000;
  // In range because FillParameterInfo accepted the number, which includes band < mNumberOfBands,
  // the size of mFilters.
  SidetoneFilter& filter = mFilters[band];
  switch (inParameterID - band) {
    // The cast drops the fraction: 0.9 is stored as 0, and a type of 2.7 as 2. The limits applied
    // above keep negative numbers, which an unsigned cast cannot take, away from here.
    case 1000: filter.mBypass = static_cast<uint32_t>(value); break;
    case 2000: filter.mType = static_cast<uint32_t>(value); break;
    case 3000: filter.mFrequency = value; break;
    case 4000: filter.mGain = value; break;
    default: filter.mBandwidth = value; break;
  }
  return 0;
}

int32_t SidetoneManager::SetParameter(uint64_t, uint32_t parameterID, uint32_t scope, uint32_t, float value) {
  if (scope != kGlobalScope) return kInvalidScope;
  const std::lock_guard<CheckedMutex> lock(mMutex);
  const int32_t status = SetParameterLocked(parameterID, value);
  // One accepted value rewrites the whole equalizer, the gain and the switch; a refused one leaves
  // the device as it is.
  if (status == 0) UpdateSidetoneDeviceLocked();
  return status;
}

int32_t SidetoneManager::GetParameter(uint64_t, uint32_t parameterID, uint32_t scope, uint32_t, float* outValue) {
  if (scope != kGlobalScope) return kInvalidScope;
  const std::lock_guard<CheckedMutex> lock(mMutex);
  SidetoneParameterInfo info{};
  // Called for its check alone: it makes the index below valid and leaves the fifth field as the
  // one case for default.
  if (!FillParameterInfo(parameterID, info)) return kInvalidParameter;
  if (parameterID == 0) {
    *outValue = mGlobalGain;
    return 0;
  }
  const uint32_t band = parameterID % 1000;
  const SidetoneFilter& filter = mFilters[band];
  switch (parameterID - band) {
    case 1000: *outValue = static_cast<float>(filter.mBypass); break;
    case 2000: *outValue = static_cast<float>(filter.mType); break;
    case 3000: *outValue = filter.mFrequency; break;
    case 4000: *outValue = filter.mGain; break;
    default: *outValue = filter.mBandwidth; break;
  }
  return 0;
}

// --- State --------------------------------------------------------------------------------------

QBDictionaryRef SidetoneManager::CopyClassInfo() const {
  // Builds a header of three big-endian words (0, 0 and the number of pairs), then pairs of
  // parameter number and float bits. Two bands make 5 * 2 + 1 = 11 pairs, hence 12 + 88 = 100
  // bytes. The caller holds mMutex.
  std::vector<uint8_t> data;
  AppendBigEndian(data, 0);
  AppendBigEndian(data, 0);
  AppendBigEndian(data, 5 * mNumberOfBands + 1);
  // The first pair is parameter 0, the global gain.
  AppendBigEndian(data, 0);
  AppendBigEndian(data, FloatBits(mGlobalGain));
  for (uint32_t band = 0; band < mNumberOfBands; ++band) {
    const SidetoneFilter& filter = mFilters[band];
    // The order must follow the field numbers, since the index becomes the thousands of the
    // parameter number: index 2 of band 1 is written as 3001.
    const float values[] = {static_cast<float>(filter.mBypass), static_cast<float>(filter.mType), filter.mFrequency,
                            filter.mGain, filter.mBandwidth};
    for (uint32_t field = 0; field < 5; ++field) {
      AppendBigEndian(data, 1000 * (field + 1) + band);
      AppendBigEndian(data, FloatBits(values[field]));
    }
  }
  std::vector<TL::QB::KeyValuePair> pairs{
      TL::QB::make_KeyNumberPair("version", 0),
      TL::QB::make_KeyNumberPair("type", FourCC("mrfx")),
      TL::QB::make_KeyNumberPair("subtype", FourCC("side")),
      TL::QB::make_KeyNumberPair("manufacturer", FourCC("qrnl")),
      TL::QB::KeyValuePair(TL::QB::MakeString("data"),
                           TL::QB::ObjectRef(QBDataCreate(nullptr, data.data(), static_cast<QBIndex>(data.size()))))};
  if (mPresentPresetName.Get() != nullptr) {
    pairs.emplace_back("name", mPresentPresetName.Get());
  }
  // release hands the reference to the caller, who has to release the dictionary.
  return static_cast<QBDictionaryRef>(TL::QB::MakeDictionary(pairs).release());
}

int32_t SidetoneManager::RestoreStateLocked(QBTypeRef inState) {
  if (!IsDictionary(inState)) return kInvalidValue;
  const auto state = static_cast<QBDictionaryRef>(inState);
  const TL::QB::StringRef dataKey = TL::QB::MakeString("data");
  const QBTypeRef data = QBDictionaryGetValue(state, dataKey.get());
  if (data == nullptr || QBGetTypeID(data) != QBDataGetTypeID()) {
    OX_LOG_ERROR(kLogArea_DSP, "No Data read in Restore State call");
    return kNoState;
  }
  const auto length = static_cast<size_t>(QBDataGetLength(static_cast<QBDataRef>(data)));
  const uint8_t* bytes = QBDataGetBytePtr(static_cast<QBDataRef>(data));
  // A state that sets nothing, or whose count its pairs do not bear out, would switch sidetone on
  // at whatever the manager held: refused whole, like a value that is no number.
  if (length < 12 || bytes == nullptr) return kInvalidValue;
  // The number of pairs is the header's third word. The comparison below also bounds the loop's
  // reads: 100 bytes allow (100 - 12) / 8 = 11 pairs and no other count.
  const uint32_t count = ReadBigEndian(bytes + 8);
  if (count == 0 || (length - 12) % 8 != 0 || (length - 12) / 8 != count) return kInvalidValue;
  for (size_t pair = 0; pair < count; ++pair) {
    const uint8_t* entry = bytes + 12 + 8 * pair;
    const int32_t status = SetParameterLocked(ReadBigEndian(entry), BitsFloat(ReadBigEndian(entry + 4)));
    if (status != 0) return status;
  }
  // One write to the device after the last pair, not one for each value.
  UpdateSidetoneDeviceLocked();
  const TL::QB::StringRef nameKey = TL::QB::MakeString("name");
  const QBTypeRef name = QBDictionaryGetValue(state, nameKey.get());
  if (name != nullptr && QBGetTypeID(name) == QBStringGetTypeID()) {
    // Assign takes over a reference. This string belongs to the dictionary and is retained first;
    // the newly created one in the other branch already brings its own.
    mPresentPresetName.Assign(static_cast<QBStringRef>(QBRetain(name)));
  } else {
    mPresentPresetName.Assign(QBStringCreateWithCString(nullptr, "Untitled", kQBStringEncodingUTF8));
  }
  // Set together with the name, so that a number stored earlier through SetProperty does not stay
  // beside the restored name.
  mPresentPresetNumber = -1;
  return 0;
}

int32_t SidetoneManager::RestoreState(QBTypeRef inState) {
  const std::lock_guard<CheckedMutex> lock(mMutex);
  return RestoreStateLocked(inState);
}

// --- The published unit's properties ------------------------------------------------------------

void SidetoneManager::CopyComponentDescriptions(std::vector<PublisherComponentDescription>& outDescriptions) {
  outDescriptions.push_back({FourCC("mrfx"), FourCC("side"), FourCC("qrnl")});
}

int32_t SidetoneManager::GetPropertyInfo(uint64_t, uint32_t propertyID, uint32_t scope, uint32_t, uint32_t* outSize,
                                         bool* outWritable) {
  if (scope != kGlobalScope) return kInvalidScope;
  uint32_t size = 0;
  bool writable = false;
  switch (propertyID) {
    case kClassInfo: size = sizeof(QBTypeRef), writable = true; break;
    // The same size that GetProperty demands, 4 * (5 * bands + 1): 44 bytes for two bands. The two
    // expressions must stay equal.
    case kParameterList: size = 4 + 20 * mNumberOfBands; break;
    case kParameterInfo: size = sizeof(SidetoneParameterInfo); break;
    case kElementCount: size = sizeof(uint32_t); break;
    case kParameterValueStrings: size = sizeof(QBTypeRef); break;
    case kBypass: size = sizeof(uint32_t), writable = true; break;
    case kPresentPreset: size = sizeof(PresentPreset), writable = true; break;
    default: return kInvalidProperty;
  }
  // Either output may be null when the caller wants only the other one.
  if (outSize != nullptr) *outSize = size;
  if (outWritable != nullptr) *outWritable = writable;
  return 0;
}

int32_t SidetoneManager::GetProperty(uint64_t, uint32_t propertyID, uint32_t scope, uint32_t element, void* outData,
                                     uint32_t* ioSize) {
  if (scope != kGlobalScope) return kInvalidScope;
  if (outData == nullptr || ioSize == nullptr) return kInvalidValue;
  const std::lock_guard<CheckedMutex> lock(mMutex);
  // Copies a value out and reports its size. A buffer that is too small gives kInvalidValue and
  // leaves both outputs untouched.
  const auto store = [&](const void* inValue, uint32_t inSize) {
    if (*ioSize < inSize) return kInvalidValue;
    std::memcpy(outData, inValue, inSize);
    *ioSize = inSize;
    return 0;
  };
  switch (propertyID) {
    case kClassInfo: {
      // Checked ahead of store, because a refusal there would leave the newly created dictionary
      // without an owner. The cases below that create or retain an object check first for the same
      // reason.
      if (*ioSize < sizeof(QBTypeRef)) return kInvalidValue;
      const QBTypeRef info = CopyClassInfo();
      return store(&info, sizeof(info));
    }
    case kParameterList: {
      const uint32_t required = 4 * (5 * mNumberOfBands + 1);
      // The size must match exactly here, while the other properties also accept a larger buffer.
      if (*ioSize != required) return kInvalidValue;
      std::vector<uint32_t> list{0};
      for (uint32_t band = 0; band < mNumberOfBands; ++band) {
        // Band by band, the order CopyClassInfo uses: 0, 1000, 2000 up to 5000, then 1001, 2001
        // and so on.
        for (uint32_t field = 1; field <= 5; ++field) list.push_back(1000 * field + band);
      }
      return store(list.data(), required);
    }
    case kParameterInfo: {
      SidetoneParameterInfo info{};
      // For this property the element is a parameter number, not a channel or band.
      if (!FillParameterInfo(element, info)) return kInvalidParameter;
      if (*ioSize < sizeof(info)) return kInvalidValue;
      info.mNameString = TL::QB::MakeString(info.mName).release();  // the caller's to release
      return store(&info, sizeof(info));
    }
    case kElementCount: {
      const uint32_t count = 1;
      return store(&count, sizeof(count));
    }
    case kParameterValueStrings: {
      const uint32_t band = element % 1000;
      // Only the "type" parameters have value names: element 2003 asks for those of band 3.
      if (element - band != 2000 || band >= mNumberOfBands) return kInvalidParameter;
      if (*ioSize < sizeof(QBTypeRef)) return kInvalidValue;
      std::vector<TL::QB::ObjectRef> names;
      for (const char* name : kFilterTypeNames) names.push_back(TL::QB::MakeString(name));
      const QBTypeRef array = TL::QB::MakeArray(names).release();
      return store(&array, sizeof(array));
    }
    case kBypass:
      return store(&mBypass, sizeof(mBypass));
    case kPresentPreset: {
      if (*ioSize < sizeof(PresentPreset)) return kInvalidValue;
      // Retained for the caller, who receives a reference of its own that outlasts a later change
      // of the name here.
      const PresentPreset preset{mPresentPresetNumber,
                                 static_cast<QBStringRef>(QBRetain(mPresentPresetName.Get()))};
      return store(&preset, sizeof(preset));
    }
    default:
      return kInvalidProperty;
  }
}

int32_t SidetoneManager::SetProperty(uint64_t, uint32_t propertyID, uint32_t scope, uint32_t, const void* data,
                                     uint32_t size) {
  if (scope != kGlobalScope) return kInvalidScope;
  const std::lock_guard<CheckedMutex> lock(mMutex);
  switch (propertyID) {
    case kClassInfo: {
      if (size != sizeof(QBTypeRef) || data == nullptr) return kInvalidProperty;
      QBTypeRef state = nullptr;
      // Copied out because data is an untyped pointer that need not be aligned for a reference.
      std::memcpy(&state, data, sizeof(state));
      return RestoreStateLocked(state);
    }
    case kBypass: {
      if (size != sizeof(uint32_t) || data == nullptr) return kInvalidValue;
      std::memcpy(&mBypass, data, sizeof(mBypass));
      UpdateSidetoneDeviceLocked();
      return 0;
    }
    case kPresentPreset: {
      PresentPreset preset{};
      if (size != sizeof(preset) || data == nullptr) return kInvalidValue;
      std::memcpy(&preset, data, sizeof(preset));
      if (preset.mName == nullptr || QBGetTypeID(preset.mName) != QBStringGetTypeID()) return kInvalidValue;
      // Stores the label only: number and name change, while the filters and the device stay as
      // they are.
      mPresentPresetNumber = preset.mNumber;
      mPresentPresetName.Assign(static_cast<QBStringRef>(QBRetain(preset.mName)));
      return 0;
    }
    default:
      return kInvalidProperty;
  }
}

// --- IO -----------------------------------------------------------------------------------------

void SidetoneManager::HandleSampleRateChange(double inSampleRate) {
  const std::lock_guard<CheckedMutex> lock(mMutex);
  // With no preset to choose from, or no bands to fill, the settings held now are written again at
  // most.
  if (mPresets.empty() || mNumberOfBands == 0) {
    const CorvailPropertyAddress on = Playthrough(FourCC("STen"));
    // Devices with per-channel control are refreshed outright. One with a single switch is
    // refreshed only when that switch reads as on, since the update would otherwise turn on a
    // sidetone that was off.
    bool refresh = mDevice->HasProperty(Playthrough(FourCC("ases")));
    if (!refresh && mDevice->HasProperty(on)) {
      uint32_t enabled = 0;
      uint32_t size = sizeof(enabled);
      mDevice->GetPropertyData(on, 0, nullptr, size, &enabled);
      refresh = enabled != 0;
    }
    if (refresh) UpdateSidetoneDeviceLocked();
    return;
  }
  // The preset of the rate, else the nearest one below it, else the lowest above it.
  const auto rate = static_cast<uint32_t>(std::max(0.0, std::min(inSampleRate, 4294967295.0)));
  // upper_bound finds the first rate above the wanted one, and stepping back gives the nearest at
  // or below it. With presets for 44100, 48000 and 96000, a rate of 88200 gives 48000 and 192000
  // gives 96000, while 32000 is already at the beginning and takes 44100. The check for an empty
  // map above makes the step back valid. The rate only picks the preset; mSampleRate is not
  // changed.
  auto chosen = mPresets.upper_bound(rate);
  if (chosen != mPresets.begin()) --chosen;
  const VariType& preset = chosen->second;
  // Anything but a dictionary restores nothing (and says so).
  const QBTypeRef state = preset.GetType() == kVariTypeQBDictionary ? preset.GetQBDictionary() : nullptr;
  // A null state is refused by RestoreStateLocked before it touches a setting, so the earlier
  // values stay in force.
  if (RestoreStateLocked(state) != 0) OX_LOG_ERROR(kLogArea_DSP, "Restore State Failed");
}

void SidetoneManager::IOStopped() {
  const std::lock_guard<CheckedMutex> lock(mMutex);
  // The counterpart of SwitchOn, with the same preference for the single switch over muting each
  // channel. It does not look at mBypass, so sidetone is switched off in either case.
  if (mDevice->HasProperty(Playthrough(FourCC("STen")))) {
    WriteUInt32(*mDevice, Playthrough(FourCC("STen")), 0);
    return;
  }
  if (!mDevice->HasProperty(Playthrough(FourCC("ases")))) return;
  for (const uint32_t channel : ReadChannels(FourCC("ases"))) WriteUInt32(*mDevice, Playthrough(FourCC("mute"), channel), 1);
}

}  // namespace ox
