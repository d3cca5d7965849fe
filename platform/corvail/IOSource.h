// Input sources: what a simulated input stream delivers each IO cycle.
// Made and prepared on control threads; rendered on IO threads (no allocation, no locks, no file
// IO: a file is read whole into memory when the source is made). An aggregate shares its
// sub-device's source, so two IO threads may render one source: the engine goes through
// RenderShared/PrepareShared, which let one thread in at a time (the other gets silence).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvail/AudioFile.h"

namespace corvail {

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Control thread, before the source is handed to an IO thread or when the device restarts.
  virtual void Prepare(uint32_t channels, double sampleRate) = 0;
  // IO thread: fills frames x channels interleaved floats.
  virtual void Render(float* out, uint32_t frames, uint32_t channels) noexcept = 0;
  // For summaries and state dumps: "silence", "sine 440 Hz", "file <path>".
  virtual std::string Describe() const = 0;

  // IO thread: Render() unless another IO thread is inside it right now (then silence).
  void RenderShared(float* out, uint32_t frames, uint32_t channels) noexcept;
  // Control thread: Prepare() once no IO thread renders.
  void PrepareShared(uint32_t channels, double sampleRate);

 private:
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

std::unique_ptr<InputSource> MakeSilenceSource();
// The same sine on every channel, phase-continuous across cycles.
std::unique_ptr<InputSource> MakeSineSource(double frequencyHz, float amplitude);
// A frame counter: frame n carries (n mod kRampFrames + 1) / (2 kRampFrames) on every channel, a
// value a float holds exactly, so what reaches an output tells which frame it was.
constexpr uint32_t kRampFrames = 1u << 20;
std::unique_ptr<InputSource> MakeRampSource();
// The frame a ramp value stands for, or -1 for a value no ramp frame carries (silence among them).
int64_t RampFrameOf(float value);
// Plays the data from its start, then silence (or again from the start with loop). Channel c
// takes file channel c; a mono file feeds every channel; missing channels are silent. No
// resampling: the data plays at the device's rate.
std::unique_ptr<InputSource> MakeAudioDataSource(AudioData data, bool loop, std::string name = "data");
// Channel c of the stream takes source c (a null source or a channel past the list: silence),
// each rendered on its own: what a device hears when its channels come from several data sources.
std::unique_ptr<InputSource> MakeChannelSource(std::vector<std::shared_ptr<InputSource>> sources);
// Reads the file now; false with a message on failure.
bool MakeFileSource(const std::string& path, bool loop, std::unique_ptr<InputSource>* out,
                    std::string* error);

}  // namespace corvail
