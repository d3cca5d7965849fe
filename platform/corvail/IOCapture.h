// What one simulated output stream received, in memory, up to a cap.
// Append() runs on IO threads: lock-free and allocation-free (Reset() reserves the memory). Two IO
// threads may share a capture (an aggregate and its sub-device): one appends, a cycle of the other
// that finds the writer busy is counted as dropped. Control threads call Reset() and the readers
// under the capture's own mutex; kept frames never change once appended.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/AudioFile.h"

namespace corvail {

class OutputCapture {
 public:
  // Cap used when a capture is first prepared without one: a minute at 48 kHz.
  static constexpr size_t kDefaultCapFrames = 48000 * 60;

  // Drops what was kept and reserves room for capFrames frames of the layout.
  void Reset(uint32_t channels, double sampleRate, size_t capFrames);
  // Resets only when the layout differs (or nothing was reserved yet), keeping the cap.
  void PrepareFor(uint32_t channels, double sampleRate);

  // IO thread. Frames beyond the cap are counted, not kept.
  void Append(const float* interleaved, uint32_t frames) noexcept;

  uint32_t Channels() const;
  double SampleRate() const;
  size_t CapFrames() const;
  uint64_t FramesReceived() const noexcept { return received_.load(std::memory_order_acquire); }
  size_t FramesKept() const noexcept { return kept_.load(std::memory_order_acquire); }
  // Cycles lost because another IO thread was appending at the same moment.
  uint64_t CyclesDropped() const noexcept { return dropped_.load(std::memory_order_acquire); }

  // A copy of the kept frames.
  AudioData Snapshot() const;
  // Peak and RMS per channel over the kept frames.
  void Levels(std::vector<float>* peak, std::vector<float>* rms) const;
  // The kept frames as a float WAV file's bytes.
  bool EncodeWav(std::string* bytes, std::string* error) const;

 private:
  void ResetLocked(uint32_t channels, double sampleRate, size_t capFrames);

  mutable std::mutex mutex_;  // control threads: layout and memory against readers
  std::atomic_flag writing_ = ATOMIC_FLAG_INIT;  // IO threads and Reset: who touches the memory
  uint32_t channels_ = 0;
  double rate_ = 0.0;
  size_t cap_ = 0;
  std::unique_ptr<float[]> samples_;
  std::atomic<size_t> kept_{0};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace corvail
