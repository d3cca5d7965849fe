// Stand-ins for the processors the products' chains name. They do what a chain can observe of
// them: pass the signal at the gain their preset and their volume parameter give, and keep what
// they are told. Threads as for every unit; the renders read only atomics and the buses.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "mirelon/Unit.h"

namespace mirelon {
namespace {

using corvail::FourCC;

// The preset's "gain" in decibels; 0 dB when it has none.
float PresetGainDecibels(QBPropertyListRef info) {
  if (info == nullptr || QBGetTypeID(info) != QBDictionaryGetTypeID()) return 0.0f;
  QBStringRef key = QBStringCreateWithCString(nullptr, "gain", kQBStringEncodingUTF8);
  QBTypeRef value = QBDictionaryGetValue(static_cast<QBDictionaryRef>(info), key);
  QBRelease(key);
  double decibels = 0.0;
  if (value == nullptr || QBGetTypeID(value) != QBNumberGetTypeID() ||
      !QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberFloat64Type, &decibels)) {
    return 0.0f;
  }
  return static_cast<float>(decibels);
}

class ProductUnit final : public Unit {
 public:
  // inVolumeParameter: the parameter whose decibels the unit plays, or none (0xFFFFFFFF).
  explicit ProductUnit(uint32_t inVolumeParameter)
      : Unit(1, 1, FloatFormat(44100.0, 2), MakeOptions()), mVolumeParameter(inVolumeParameter) {
    if (mVolumeParameter != kNoVolume) {
      AddParameter(mVolumeParameter, kMirelonScope_Global, 0, std::numeric_limits<float>::lowest(), 40.0f, 0.0f);
      mVolume = ParameterSlot(mVolumeParameter);
    }
  }
  MIRELON_RENDER_CODE bool CanProcessMultiple() const override { return true; }

  static constexpr uint32_t kNoVolume = 0xFFFFFFFFu;

 protected:
  void DidSetClassInfo(QBPropertyListRef info) override {
    mPresetGain.store(DecibelsToGain(PresetGainDecibels(info)), std::memory_order_relaxed);
  }

  // Every parameter the chain names is kept; a slot once taken keeps its key.
  int32_t GetForwardedParameter(uint32_t id, MirelonScope scope, uint32_t element, float* outValue) noexcept override {
    const Slot* slot = FindSlot(Key(id, scope, element), false);
    if (slot == nullptr) return kMirelonErr_InvalidParameter;
    *outValue = slot->value.load(std::memory_order_relaxed);
    return 0;
  }
  int32_t SetForwardedParameter(uint32_t id, MirelonScope scope, uint32_t element, float value) noexcept override {
    Slot* slot = FindSlot(Key(id, scope, element), true);
    if (slot == nullptr) return kMirelonErr_InvalidParameter;
    slot->value.store(value, std::memory_order_relaxed);
    return 0;
  }

  // Properties the unit does not know are kept as bytes (control threads only).
  int32_t UnitPropertyInfo(uint32_t id, MirelonScope scope, uint32_t element, uint32_t* outSize,
                           bool* outWritable) const override {
    const std::lock_guard<std::mutex> lock(mPropertiesMutex);
    const auto found = mProperties.find(PropertyKey(id, scope, element));
    *outSize = found == mProperties.end() ? sizeof(uint32_t) : static_cast<uint32_t>(found->second.size());
    *outWritable = true;
    return 0;
  }
  int32_t GetUnitProperty(uint32_t id, MirelonScope scope, uint32_t element, void* outData, uint32_t* ioSize) override {
    const std::lock_guard<std::mutex> lock(mPropertiesMutex);
    const auto found = mProperties.find(PropertyKey(id, scope, element));
    if (found == mProperties.end()) return kMirelonErr_InvalidPropertyValue;
    if (outData == nullptr || ioSize == nullptr || *ioSize < found->second.size()) return kMirelonErr_InvalidPropertyValue;
    std::memcpy(outData, found->second.data(), found->second.size());
    *ioSize = static_cast<uint32_t>(found->second.size());
    return 0;
  }
  int32_t SetUnitProperty(uint32_t id, MirelonScope scope, uint32_t element, const void* data, uint32_t size) override {
    if (data == nullptr && size != 0) return kMirelonErr_InvalidPropertyValue;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const std::lock_guard<std::mutex> lock(mPropertiesMutex);
    mProperties[PropertyKey(id, scope, element)].assign(bytes, bytes + size);
    return 0;
  }

  MIRELON_RENDER_CODE int32_t Render(const CorvailTimeStamp&, uint32_t frames,
                                     CorvailBufferList& io) noexcept override {
    const float gain = Gain();
    return gain == 1.0f ? 0 : Scale(io, frames, gain);
  }

  // In the chain's own buffer (the stage before wrote it) a stage at unity touches nothing.
  MIRELON_RENDER_CODE int32_t RenderMultiple(const CorvailTimeStamp&, uint32_t frames, uint32_t,
                                             const CorvailBufferList** inputs, uint32_t,
                                             CorvailBufferList** outputs) noexcept override {
    return ScaleInto(*inputs[0], *outputs[0], frames, Gain());
  }

 private:
  struct Slot {
    std::atomic<uint64_t> key{0};  // 0: free
    std::atomic<float> value{0.0f};
  };
  static constexpr size_t kSlots = 64;

  static Options MakeOptions() {
    Options options;
    options.inputCountWritable = true;
    options.outputCountWritable = true;
    return options;
  }
  static uint64_t Key(uint32_t id, MirelonScope scope, uint32_t element) noexcept {
    return (uint64_t{1} << 63) | (static_cast<uint64_t>(scope & 0x7F) << 56) |
           (static_cast<uint64_t>(element & 0xFFFFFF) << 32) | id;
  }
  static uint64_t PropertyKey(uint32_t id, MirelonScope scope, uint32_t element) { return Key(id, scope, element); }

  Slot* FindSlot(uint64_t key, bool claim) noexcept {
    for (Slot& slot : mSlots) {
      uint64_t current = slot.key.load(std::memory_order_acquire);
      if (current == key) return &slot;
      if (current == 0 && claim) {
        if (slot.key.compare_exchange_strong(current, key, std::memory_order_acq_rel) || current == key) return &slot;
      }
    }
    return nullptr;
  }
  const Slot* FindSlot(uint64_t key, bool) const noexcept {
    for (const Slot& slot : mSlots) {
      if (slot.key.load(std::memory_order_acquire) == key) return &slot;
    }
    return nullptr;
  }

  // Render only: the volume's gain is worked out again only when the volume moved.
  MIRELON_RENDER_CODE float Gain() noexcept {
    const float gain = mPresetGain.load(std::memory_order_relaxed);
    if (mVolume == nullptr) return gain;
    const float decibels = mVolume->load(std::memory_order_relaxed);
    if (decibels == 0.0f) return gain;
    if (decibels != mGainDecibels) {
      mVolumeGain = DecibelsToGain(decibels);
      mGainDecibels = decibels;
    }
    return gain * mVolumeGain;
  }

  // What the render reads, in one line of its own.
  alignas(64) const uint32_t mVolumeParameter;
  const std::atomic<float>* mVolume = nullptr;  // the volume parameter's value, found once
  float mGainDecibels = 0.0f;                   // the volume mVolumeGain was worked out for
  float mVolumeGain = 1.0f;
  std::atomic<float> mPresetGain{1.0f};
  std::array<Slot, kSlots> mSlots;
  mutable std::mutex mPropertiesMutex;
  std::map<uint64_t, std::vector<uint8_t>> mProperties;
};

struct ProductUnitRow {
  uint32_t subType;
  const char* name;
  uint32_t volumeParameter;
};

constexpr uint32_t kNone = ProductUnit::kNoVolume;

// The processor manager's list beyond the built-in units and the graph unit.
const ProductUnitRow kRows[] = {
    {FourCC("clsl"), "Quarnell: Closed-Loop Limiter", kNone},
    {FourCC("ldnm"), "Quarnell: Loudness", kLoudnessParameter_Volume},
    {FourCC("nbeq"), "Quarnell: N-Band EQ", kNone},
    {FourCC("spp2"), "Quarnell: Speaker Protection V2", kNone},
    {FourCC("spp3"), "Quarnell: Speaker Protection V3", kNone},
    {FourCC("sfcl"), "Quarnell: Soft Clip", kNone},
    {FourCC("bem2"), "Quarnell: Beamformer", kNone},
    {FourCC("mdp2"), "Quarnell: Multiband Dynamics", kNone},
    {FourCC("agc2"), "Quarnell: Gain Control", kNone},
    {FourCC("vrq2"), "Quarnell: Variable EQ", kVariableEQParameter_PreGain},
    {FourCC("ocns"), "Quarnell: Noise Suppressor", kNone},
    {FourCC("rosh"), "Quarnell: Orientation Shaper", kNone},
    {FourCC("mbeq"), "Quarnell: Multiband EQ", kNone},
    {FourCC("mozs"), "Quarnell: Low-Frequency Enhancer", kNone},
    {FourCC("cfrk"), "Quarnell: Crossfeed", kNone},
    {FourCC("plug"), "Quarnell: Plug-In Host", kNone},
    {FourCC("dccb"), "Quarnell: DC Blocker", kNone},
    {FourCC("cdly"), "Quarnell: Channel Delay", kNone},
    {FourCC("fxgn"), "Quarnell: Fixed Gain", kNone},
    {FourCC("vben"), "Quarnell: Virtual Bass", kNone},
    {FourCC("buzk"), "Quarnell: Buzz Killer", kNone},
    {FourCC("axtc"), "Quarnell: Acoustic Crosstalk Canceller", kNone},
    {FourCC("sens"), "Quarnell: Sensitivity", kNone},
    {FourCC("ylv1"), "Quarnell: Power Budget", kNone},
    {FourCC("hear"), "Quarnell: Hearing Enhancer", kNone},
};

}  // namespace

void RegisterProductUnits() {
  static const bool sRegistered = [] {
    for (const ProductUnitRow& row : kRows) {
      const uint32_t volume = row.volumeParameter;
      RegisterComponent(EffectDescription(row.subType), row.name,
                        [volume] { return std::unique_ptr<Unit>(new ProductUnit(volume)); });
    }
    return true;
  }();
  (void)sRegistered;
}

}  // namespace mirelon
