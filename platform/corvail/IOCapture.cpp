#include "corvail/IOCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace corvail {

void OutputCapture::Reset(uint32_t channels, double sampleRate, size_t capFrames) {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked(channels, sampleRate, capFrames);
}

void OutputCapture::PrepareFor(uint32_t channels, double sampleRate) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (channels == channels_ && sampleRate == rate_ && samples_) return;
  ResetLocked(channels, sampleRate, cap_ == 0 ? kDefaultCapFrames : cap_);
}

void OutputCapture::ResetLocked(uint32_t channels, double sampleRate, size_t capFrames) {
  // An IO thread of another device may be appending: wait for its memcpy to end.
  while (writing_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  channels_ = channels;
  rate_ = sampleRate;
  cap_ = capFrames;
  const size_t samples = channels == 0 ? 0 : capFrames * channels;
  // Left uninitialised on purpose: pages are touched only as frames arrive.
  samples_.reset(samples == 0 ? nullptr : new float[samples]);
  kept_.store(0, std::memory_order_release);
  received_.store(0, std::memory_order_release);
  dropped_.store(0, std::memory_order_release);
  writing_.clear(std::memory_order_release);
}

void OutputCapture::Append(const float* interleaved, uint32_t frames) noexcept {
  if (writing_.test_and_set(std::memory_order_acquire)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const size_t kept = kept_.load(std::memory_order_relaxed);
  const size_t room = samples_ ? cap_ - kept : 0;
  const size_t n = std::min<size_t>(frames, room);
  if (n > 0) {
    std::memcpy(samples_.get() + kept * channels_, interleaved, n * channels_ * sizeof(float));
    kept_.store(kept + n, std::memory_order_release);
  }
  received_.fetch_add(frames, std::memory_order_acq_rel);
  writing_.clear(std::memory_order_release);
}

uint32_t OutputCapture::Channels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_;
}

double OutputCapture::SampleRate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rate_;
}

size_t OutputCapture::CapFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cap_;
}

AudioData OutputCapture::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  AudioData data;
  data.channels = channels_;
  data.sampleRate = rate_;
  const size_t kept = FramesKept();
  if (kept > 0) data.samples.assign(samples_.get(), samples_.get() + kept * channels_);
  return data;
}

void OutputCapture::Levels(std::vector<float>* peak, std::vector<float>* rms) const {
  std::lock_guard<std::mutex> lock(mutex_);
  peak->assign(channels_, 0.0f);
  rms->assign(channels_, 0.0f);
  const size_t kept = FramesKept();
  if (kept == 0) return;
  std::vector<double> sum(channels_, 0.0);
  for (size_t f = 0; f < kept; ++f) {
    for (uint32_t c = 0; c < channels_; ++c) {
      const float v = samples_[f * channels_ + c];
      (*peak)[c] = std::max((*peak)[c], std::fabs(v));
      sum[c] += static_cast<double>(v) * v;
    }
  }
  for (uint32_t c = 0; c < channels_; ++c) {
    (*rms)[c] = static_cast<float>(std::sqrt(sum[c] / static_cast<double>(kept)));
  }
}

bool OutputCapture::EncodeWav(std::string* bytes, std::string* error) const {
  return AudioFile::Encode(Snapshot(), bytes, error);
}

}  // namespace corvail
