// WAV in and out through libsndfile: interleaved 32-bit float samples, any channel count and
// sample rate. Called on control threads only (file IO); never on an IO thread. No shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvail {

// Interleaved float samples with their layout.
struct AudioData {
  double sampleRate = 0.0;
  uint32_t channels = 0;
  std::vector<float> samples;

  size_t Frames() const noexcept { return channels == 0 ? 0 : samples.size() / channels; }
};

class AudioFile {
 public:
  // What Read takes: a file beyond these is refused rather than loaded.
  static constexpr uint32_t kMaxChannels = 64;
  static constexpr size_t kMaxSamples = size_t{1} << 26;

  // Reads a whole regular file (any format libsndfile opens; samples converted to float). On
  // failure returns false and says why in *error, naming the file; *out is left empty.
  static bool Read(const std::string& path, AudioData* out, std::string* error);

  // A 32-bit float WAV file's bytes; the same data makes the same bytes. Refuses data without
  // channels, without a positive rate, or whose sample count is not a whole number of frames.
  static bool Encode(const AudioData& data, std::string* bytes, std::string* error);
  // Encode's bytes written to the file path names (made or emptied first).
  static bool Write(const std::string& path, const AudioData& data, std::string* error);
};

}  // namespace corvail
