/*
 * Generates the audio of input streams: silence, a sine, a numbered ramp, decoded audio data, or a
 * separate source for each channel. Prepare takes the sample rate, then Render fills interleaved
 * floats and moves the source's own position on. RenderShared and PrepareShared wrap that pair
 * with the busy_ flag, so that callers using them take turns. Preparing again does not rewind a
 * source; it continues where the last run stopped.
 */
#include "corvail/IOSource.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>
#include <algorithm>

#include "tellix/ProfileKeys.h"

namespace corvail {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

class SilenceSource final : public InputSource {
 public:
  void Prepare(uint32_t, double) override {}
  void Render(float* out, uint32_t frames, uint32_t channels) noexcept override {
    std::memset(out, 0, sizeof(float) * frames * channels);
  }
  std::string Describe() const override { return "silence"; }
};

// A rotating phasor instead of sin() per sample: four multiplications a frame, renormalised
// once a cycle so that rounding cannot make the amplitude drift.
class SineSource final : public InputSource {
 public:
  SineSource(double frequency, float amplitude) : frequency_(frequency), amplitude_(amplitude) {}
  void Prepare(uint32_t, double sampleRate) override {
    // The angle per frame: 1000 Hz at 48000 gives kTwoPi / 48, one turn in 48 frames. At rate 0
    // the phasor stands still.
    const double step = sampleRate > 0.0 ? kTwoPi * frequency_ / sampleRate : 0.0;
    cos_ = std::cos(step);
    sin_ = std::sin(step);
  }
  void Render(float* out, uint32_t frames, uint32_t channels) noexcept override {
    for (uint32_t f = 0; f < frames; ++f) {
      const auto value = static_cast<float>(amplitude_ * im_);
      for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = value;
      // The new real part waits in a local because the next line needs the old re_.
      const double re = re_ * cos_ - im_ * sin_;
      im_ = re_ * sin_ + im_ * cos_;
      re_ = re;
    }
    const double norm = std::sqrt(re_ * re_ + im_ * im_);
    if (norm > 0.0) {
      re_ /= norm;
      im_ /= norm;
    }
  }
  // The frequency as given: the shortest text that reads back as it, never rounded.
  std::string Describe() const override { return "sine " + tellix::ShortestText(frequency_) + " Hz"; }

 private:
  double frequency_;
  float amplitude_;
  double cos_ = 1.0;
  double sin_ = 0.0;
  double re_ = 1.0;  // the phasor: im_ is the sine
  double im_ = 0.0;
};

class RampSource final : public InputSource {
 public:
  void Prepare(uint32_t, double) override {}
  void Render(float* out, uint32_t frames, uint32_t channels) noexcept override {
    for (uint32_t f = 0; f < frames; ++f) {
      // The + 1 keeps every value above 0, so the first frame differs from silence; the highest is
      // kRampFrames / (2 * kRampFrames) = 0.5, then the ramp starts over.
      const float value = static_cast<float>(frame_ % kRampFrames + 1) / (2.0f * kRampFrames);
      for (uint32_t c = 0; c < channels; ++c) out[f * channels + c] = value;
      ++frame_;
    }
  }
  std::string Describe() const override { return "ramp"; }

 private:
  uint64_t frame_ = 0;
};

// Plays one stored frame per output frame without rate conversion. Without loop, position_ stops
// at the end and silence follows.
class DataSource final : public InputSource {
 public:
  DataSource(AudioData data, bool loop, std::string name)
      : data_(std::move(data)), loop_(loop), name_(std::move(name)) {}
  void Prepare(uint32_t, double) override {}
  void Render(float* out, uint32_t frames, uint32_t channels) noexcept override {
    const size_t total = data_.Frames();
    const uint32_t fileChannels = data_.channels;
    for (uint32_t f = 0; f < frames; ++f) {
      // Checked per frame so that a loop can wrap within a cycle: 3 stored frames and 4 wanted
      // give 0, 1, 2, 0. Empty data renders silence.
      if (position_ >= total && loop_ && total > 0) position_ = 0;
      const bool have = position_ < total;
      const float* frame = have ? &data_.samples[position_ * fileChannels] : nullptr;
      for (uint32_t c = 0; c < channels; ++c) {
        float v = 0.0f;
        // Mono goes to every output channel; otherwise channels match by index, and output
        // channels past the data's get silence.
        if (have) v = fileChannels == 1 ? frame[0] : (c < fileChannels ? frame[c] : 0.0f);
        out[f * channels + c] = v;
      }
      if (have) ++position_;
    }
  }
  std::string Describe() const override { return name_; }

 private:
  AudioData data_;
  bool loop_;
  std::string name_;
  size_t position_ = 0;
};

}  // namespace

// Tries the flag once and never waits for it, so a real-time caller is not held up. If the source
// is busy, the caller gets zeros and the source does not advance.
void InputSource::RenderShared(float* out, uint32_t frames, uint32_t channels) noexcept {
  if (busy_.test_and_set(std::memory_order_acquire)) {
    std::memset(out, 0, sizeof(float) * frames * channels);
    return;
  }
  Render(out, frames, channels);
  busy_.clear(std::memory_order_release);
}

// Waits, unlike RenderShared, because the preparation must not be skipped. Clearing with release
// lets the next acquirer see the prepared state. Calling this from inside the same source's
// guarded Render would spin forever.
void InputSource::PrepareShared(uint32_t channels, double sampleRate) {
  while (busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  Prepare(channels, sampleRate);
  busy_.clear(std::memory_order_release);
}

std::unique_ptr<InputSource> MakeSilenceSource() { return std::make_unique<SilenceSource>(); }

std::unique_ptr<InputSource> MakeSineSource(double frequencyHz, float amplitude) {
  return std::make_unique<SineSource>(frequencyHz, amplitude);
}

std::unique_ptr<InputSource> MakeRampSource() { return std::make_unique<RampSource>(); }

// Undoes RampSource, giving the place within one ramp, not the total frame count. A value of 3 /
// (2 * kRampFrames) scales to 3 and returns 2; silence scales to 0 and returns -1.
int64_t RampFrameOf(float value) {
  const double scaled = static_cast<double>(value) * 2.0 * kRampFrames;
  const double step = std::round(scaled);
  // The tolerance of a thousandth of a step absorbs float rounding; a value scaling to 1.5 is
  // refused.
  if (std::fabs(scaled - step) > 1e-3 || step < 1.0 || step > kRampFrames) return -1;
  return static_cast<int64_t>(step) - 1;
}

namespace {

// Channel c renders source c on its own (silence past the last source), a slice at a time.
class ChannelSource final : public InputSource {
 public:
  explicit ChannelSource(std::vector<std::shared_ptr<InputSource>> sources) : sources_(std::move(sources)) {}
  void Prepare(uint32_t, double sampleRate) override {
    for (const std::shared_ptr<InputSource>& source : sources_) {
      // One channel, because Render asks each source for mono and interleaves the result itself.
      if (source != nullptr) source->Prepare(1, sampleRate);
    }
    scratch_.assign(kSliceFrames, 0.0f);
  }
  void Render(float* out, uint32_t frames, uint32_t channels) noexcept override {
    for (uint32_t c = 0; c < channels; ++c) {
      InputSource* const source = c < sources_.size() ? sources_[c].get() : nullptr;
      for (uint32_t done = 0; done < frames;) {
        // 10000 frames take slices of 4096, 4096 and 1808; each source keeps its position, so the
        // slices join up.
        const uint32_t slice = std::min<uint32_t>(frames - done, static_cast<uint32_t>(scratch_.size()));
        if (source != nullptr && slice != 0) {
          source->Render(scratch_.data(), slice, 1);
        } else {
          std::fill(scratch_.begin(), scratch_.begin() + slice, 0.0f);
        }
        for (uint32_t f = 0; f < slice; ++f) out[(done + f) * channels + c] = scratch_[f];
        done += slice;
        // A slice is 0 only while scratch_ is empty, before Prepare; without the break the loop
        // would never end.
        if (slice == 0) break;
      }
    }
  }
  std::string Describe() const override {
    std::string text = "channels [";
    for (size_t i = 0; i < sources_.size(); ++i) {
      text += (i == 0 ? "" : ", ") + (sources_[i] != nullptr ? sources_[i]->Describe() : std::string("silence"));
    }
    return text + "]";
  }

 private:
  static constexpr uint32_t kSliceFrames = 4096;
  std::vector<std::shared_ptr<InputSource>> sources_;
  std::vector<float> scratch_;
};

}  // namespace

std::unique_ptr<InputSource> MakeChannelSource(std::vector<std::shared_ptr<InputSource>> sources) {
  return std::make_unique<ChannelSource>(std::move(sources));
}

std::unique_ptr<InputSource> MakeAudioDataSource(AudioData data, bool loop, std::string name) {
  return std::make_unique<DataSource>(std::move(data), loop, std::move(name));
}

// When the read fails, *out is left as it was.
bool MakeFileSource(const std::string& path, bool loop, std::unique_ptr<InputSource>* out,
                    std::string* error) {
  AudioData data;
  if (!AudioFile::Read(path, &data, error)) return false;
  // Always quoted: a path may hold what parts sources in a list (", ", "]") or ends the name (" x ").
  *out = MakeAudioDataSource(std::move(data), loop, "file " + tellix::JsonQuoted(path));
  return true;
}

}  // namespace corvail
