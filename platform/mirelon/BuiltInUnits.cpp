// The built-in units: gain, FIR filter, level meter and a two-input mixer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "mirelon/Unit.h"

namespace mirelon {
namespace {

// Runs `perSample` over every sample of every channel of an in-place list.
template <class Operation>
int32_t ForEachChannel(CorvailBufferList& io, uint32_t frames, Operation&& operation) noexcept {
  // The first channel without data ends the walk with kMirelonErr_Param, and the channels before
  // it keep whatever `operation` did to them. A list with no channels gives 0 without a single
  // call.
  const uint32_t channels = ChannelCountOf(io);
  for (uint32_t c = 0; c < channels; ++c) {
    const ChannelView view = ChannelOf(io, c, frames);
    if (view.data == nullptr) return kMirelonErr_Param;
    operation(c, view);
  }
  return 0;
}

// Scales the signal in place by one gain in decibels, read once per render, so a change of the
// parameter takes effect from the next slice on.
class VolumeUnit final : public Unit {
 public:
  VolumeUnit() : Unit(1, 1, FloatFormat(44100.0, 2), Options{}) {
    AddParameter(kVolumeParameter_Gain, kMirelonScope_Global, 0, kVolumeMinimumDecibels, kVolumeMaximumDecibels, 0.0f);
  }

 protected:
  int32_t Render(const CorvailTimeStamp&, uint32_t frames, CorvailBufferList& io) noexcept override {
    const float decibels = ParameterValue(kVolumeParameter_Gain);
    if (decibels == 0.0f) return 0;
    return Scale(io, frames, DecibelsToGain(decibels));
  }
};

// Convolves each channel with the taps in direct form, at a cost of frames times taps per channel.
// Control calls set the taps, DoInitialize sizes one ring per channel to match them, and Render
// relies on that match, so the number of taps must not change in between.
class FIRFilterUnit final : public Unit {
 public:
  // A single tap of 1 passes the input through unchanged until an impulse response is set.
  FIRFilterUnit() : Unit(1, 1, FloatFormat(44100.0, 2), Options{}), mTaps{1.0f} {}

 protected:
  int32_t UnitPropertyInfo(uint32_t id, MirelonScope scope, uint32_t, uint32_t* outSize,
                           bool* outWritable) const override {
    if (id != kMirelonProperty_FIRImpulseResponse) return kMirelonErr_InvalidProperty;
    if (scope != kMirelonScope_Global) return kMirelonErr_InvalidScope;
    *outSize = static_cast<uint32_t>(mTaps.size() * sizeof(float));
    *outWritable = !IsInitialized();
    return 0;
  }
  int32_t GetUnitProperty(uint32_t id, MirelonScope scope, uint32_t, void* outData, uint32_t* ioSize) override {
    if (id != kMirelonProperty_FIRImpulseResponse) return kMirelonErr_InvalidProperty;
    if (scope != kMirelonScope_Global) return kMirelonErr_InvalidScope;
    const uint32_t bytes = static_cast<uint32_t>(mTaps.size() * sizeof(float));
    if (outData == nullptr || ioSize == nullptr || *ioSize < bytes) return kMirelonErr_InvalidPropertyValue;
    std::memcpy(outData, mTaps.data(), bytes);
    *ioSize = bytes;
    return 0;
  }
  // The impulse response: 32-bit float words, 1 to kFIRMaximumTaps of them; only while
  // uninitialised, since the render reads the taps.
  int32_t SetUnitProperty(uint32_t id, MirelonScope scope, uint32_t, const void* data, uint32_t size) override {
    if (id != kMirelonProperty_FIRImpulseResponse) return kMirelonErr_InvalidProperty;
    if (scope != kMirelonScope_Global) return kMirelonErr_InvalidScope;
    // Only whole floats are taken: 12 bytes give three taps, 10 bytes are refused. An empty
    // response is refused too, because the render's ring needs at least one slot.
    if (data == nullptr || size == 0 || size % sizeof(float) != 0 || size / sizeof(float) > kFIRMaximumTaps) {
      return kMirelonErr_InvalidPropertyValue;
    }
    if (IsInitialized()) return kMirelonErr_CannotDoInCurrentContext;
    mTaps.resize(size / sizeof(float));
    std::memcpy(mTaps.data(), data, size);
    return 0;
  }
  int32_t DoInitialize() override {
    const uint32_t channels = Buses(kMirelonScope_Input)[0].mChannelsPerFrame;
    // The rings are rebuilt on each initialisation, as the channel count or the number of taps may
    // have changed since the last one.
    mHistory.assign(channels, std::vector<float>(mTaps.size(), 0.0f));
    mPosition.assign(channels, 0);
    return 0;
  }
  void DoReset() override {
    // The write positions can stay where they are: in a ring of zeros every starting slot gives
    // the same output.
    for (auto& h : mHistory) std::fill(h.begin(), h.end(), 0.0f);
  }
  int32_t Render(const CorvailTimeStamp&, uint32_t frames, CorvailBufferList& io) noexcept override {
    const size_t taps = mTaps.size();
    return ForEachChannel(io, frames, [&](uint32_t c, const ChannelView& v) {
      // Channels beyond those counted at initialisation have no ring and pass through unfiltered.
      if (c >= mHistory.size()) return;
      std::vector<float>& history = mHistory[c];
      size_t position = mPosition[c];
      for (uint32_t f = 0; f < frames; ++f) {
        // The new input replaces the oldest one before the sum is taken, so tap 0 weighs the
        // current sample and the filter adds no delay of its own.
        history[position] = v.data[f * v.stride];
        float sum = 0.0f;
        size_t k = position;
        for (size_t t = 0; t < taps; ++t) {
          sum += mTaps[t] * history[k];
          // Steps back in time with wrap-around. With three taps and position 1, taps 0, 1 and 2
          // meet slots 1, 0 and 2: the newest input, the one before it and the oldest.
          k = (k == 0) ? taps - 1 : k - 1;
        }
        v.data[f * v.stride] = sum;
        position = (position + 1 == taps) ? 0 : position + 1;
      }
      mPosition[c] = position;
    });
  }

 private:
  std::vector<float> mTaps;
  std::vector<std::vector<float>> mHistory;  // ring of the last inputs per channel
  std::vector<size_t> mPosition;
};

// Measures the signal and leaves it untouched: one pass over the channels collects the sum of
// squares and the peak. Render reads the volume and scalar parameters and publishes the other four
// as results.
class LevelMeterUnit final : public Unit {
 public:
  LevelMeterUnit() : Unit(1, 1, FloatFormat(44100.0, 2), Options{}) {
    const float lowest = std::numeric_limits<float>::lowest();
    AddParameter(kLevelMeterParameter_HardwareVolume, kMirelonScope_Global, 0, lowest, 40.0f, 0.0f);
    AddParameter(kLevelMeterParameter_VolumeScalar, kMirelonScope_Global, 0, 0.0f, 1.0f, 1.0f);
    AddParameter(kLevelMeterParameter_Level, kMirelonScope_Global, 0, lowest, 200.0f, kSilence, false);
    AddParameter(kLevelMeterParameter_RMS, kMirelonScope_Global, 0, lowest, 0.0f, kSilence, false);
    AddParameter(kLevelMeterParameter_Peak, kMirelonScope_Global, 0, lowest, 0.0f, kSilence, false);
    AddParameter(kLevelMeterParameter_Seconds, kMirelonScope_Global, 0, 0.0f, 1e9f, 0.0f, false);
  }

 protected:
  static constexpr float kSilence = -120.0f;
  static constexpr float kFullScaleSPL = 100.0f;  // level at the ear of a full-scale sine at 0 dB volume

  int32_t Render(const CorvailTimeStamp&, uint32_t frames, CorvailBufferList& io) noexcept override {
    double sumSquares = 0.0;
    float peak = 0.0f;
    uint32_t samples = 0;
    const int32_t status = ForEachChannel(io, frames, [&](uint32_t, const ChannelView& v) {
      for (uint32_t f = 0; f < frames; ++f) {
        const float s = v.data[f * v.stride];
        // Summed in double, since a large float total would swallow small squares added to it.
        sumSquares += static_cast<double>(s) * s;
        peak = std::max(peak, std::fabs(s));
      }
      samples += frames;
    });
    // Without samples there is no mean to take, so the published values stay as they were.
    if (status != 0 || samples == 0) return status;
    const float rms = ToDecibels(static_cast<float>(std::sqrt(sumSquares / samples)));
    const float volume = ParameterValue(kLevelMeterParameter_HardwareVolume);
    const float scalar = ParameterValue(kLevelMeterParameter_VolumeScalar);
    // A volume at or below -120 dB or a scalar of 0 counts as silence, which also keeps log10 away
    // from 0. Otherwise the decibels add up: RMS -20, volume -10 and scalar 0.5 (about -6) give
    // -20 - 10 - 6 + 100 = 64.
    const float level = (volume <= kSilence || scalar <= 0.0f)
                            ? kSilence
                            : rms + volume + 20.0f * std::log10(scalar) + kFullScaleSPL;
    PublishParameter(kLevelMeterParameter_RMS, rms);
    PublishParameter(kLevelMeterParameter_Peak, ToDecibels(peak));
    PublishParameter(kLevelMeterParameter_Level, std::max(level, kSilence));
    // The length of this slice alone, not a running total: 441 frames at 44100 Hz give 0.01.
    PublishParameter(kLevelMeterParameter_Seconds,
                     static_cast<float>(frames / Buses(kMirelonScope_Input)[0].mSampleRate));
    return 0;
  }

 private:
  static float ToDecibels(float amplitude) {
    // An amplitude of 1e-6 is -120 dB, so the floor meets the logarithm without a jump.
    return amplitude <= 1e-6f ? kSilence : 20.0f * std::log10(amplitude);
  }
};

// Two inputs (bus 1 a mono side signal at start) mixed into the output with a gain per input.
class MixerUnit final : public Unit {
 public:
  MixerUnit() : Unit(2, 1, FloatFormat(44100.0, 2), Options{}) {
    Buses(kMirelonScope_Input)[1] = FloatFormat(44100.0, 1);
    AddParameter(kMixerParameter_InputGain, kMirelonScope_Input, 0, 0.0f, 4.0f, 1.0f);
    AddParameter(kMixerParameter_InputGain, kMirelonScope_Input, 1, 0.0f, 4.0f, 1.0f);
  }
  bool CanProcessMultiple() const override { return true; }

 protected:
  int32_t Render(const CorvailTimeStamp&, uint32_t, CorvailBufferList&) noexcept override {
    return 0;  // in place there is only the first input, mixed at its own gain of 1
  }
  int32_t RenderMultiple(const CorvailTimeStamp&, uint32_t frames, uint32_t inputCount,
                         const CorvailBufferList** inputs, uint32_t, CorvailBufferList** outputs) noexcept override {
    CorvailBufferList& out = *outputs[0];
    const uint32_t outChannels = ChannelCountOf(out);
    const float gain0 = ParameterValue(kMixerParameter_InputGain, kMirelonScope_Input, 0);
    const float gain1 = ParameterValue(kMixerParameter_InputGain, kMirelonScope_Input, 1);
    const CorvailBufferList* side = inputCount > 1 ? inputs[1] : nullptr;
    const uint32_t mainChannels = ChannelCountOf(*inputs[0]);
    const uint32_t sideChannels = side ? ChannelCountOf(*side) : 0;
    for (uint32_t c = 0; c < outChannels; ++c) {
      const ChannelView dst = ChannelOf(out, c, frames);
      // Channels wrap when an input has fewer than the output: a mono side signal feeds both
      // channels of a stereo output, since c % 1 is 0. The count is tested first because a modulo
      // by 0 is undefined.
      const ChannelView src = mainChannels ? ChannelOf(*inputs[0], c % mainChannels, frames) : ChannelView{};
      const ChannelView aux = sideChannels ? ChannelOf(*side, c % sideChannels, frames) : ChannelView{};
      // An output or main channel without data fails the render; a side channel without data
      // merely adds nothing.
      if (dst.data == nullptr || src.data == nullptr) return kMirelonErr_Param;
      for (uint32_t f = 0; f < frames; ++f) {
        float s = gain0 * src.data[f * src.stride];
        if (aux.data != nullptr) s += gain1 * aux.data[f * aux.stride];
        dst.data[f * dst.stride] = s;
      }
    }
    return 0;
  }
};

template <class T>
UnitFactory Make() {
  return [] { return std::unique_ptr<Unit>(new T()); };
}

// Installed with the library, as a platform's own units would be.
const bool kBuiltInsRegistered = [] {
  // These calls run during static initialisation; the constant is there to give them a place
  // outside a function.
  RegisterComponent(EffectDescription(kVolumeSubType), "Quarnell: Volume", Make<VolumeUnit>());
  RegisterComponent(EffectDescription(kFIRFilterSubType), "Quarnell: FIR Filter", Make<FIRFilterUnit>());
  RegisterComponent(EffectDescription(kLevelMeterSubType), "Quarnell: Level Meter", Make<LevelMeterUnit>());
  RegisterComponent(EffectDescription(kMixerSubType), "Quarnell: Mixer", Make<MixerUnit>());
  return true;
}();

}  // namespace
}  // namespace mirelon
