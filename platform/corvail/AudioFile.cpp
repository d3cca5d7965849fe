#include "corvail/AudioFile.h"

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <new>

namespace corvail {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

bool AudioFile::Read(const std::string& path, AudioData* out, std::string* error) {
  *out = AudioData{};
  SF_INFO info{};
  SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return Fail(error, "cannot read audio file \"" + path + "\": " + sf_strerror(nullptr));
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    return Fail(error, "audio file \"" + path + "\" has no usable layout");
  }
  AudioData data;
  data.sampleRate = info.samplerate;
  data.channels = static_cast<uint32_t>(info.channels);
  const auto frameCount = static_cast<uint64_t>(info.frames);
  if (frameCount > data.samples.max_size() / data.channels) {
    return Fail(error, "audio file \"" + path + "\" is too large");
  }
  try {
    data.samples.resize(static_cast<size_t>(frameCount) * data.channels);
  } catch (const std::bad_alloc&) {
    return Fail(error, "audio file \"" + path + "\" is too large to load");
  }
  const sf_count_t got = sf_readf_float(file.get(), data.samples.data(), info.frames);
  if (got < 0 || got != info.frames) {
    return Fail(error, "audio file \"" + path + "\" is truncated: read " + std::to_string(got) +
                           " of " + std::to_string(info.frames) + " frames");
  }
  *out = std::move(data);
  return true;
}

bool AudioFile::Write(const std::string& path, const AudioData& data, std::string* error) {
  if (data.channels == 0) return Fail(error, "cannot write \"" + path + "\": no channels");
  if (!(data.sampleRate > 0.0) || !std::isfinite(data.sampleRate)) {
    return Fail(error, "cannot write \"" + path + "\": sample rate must be positive");
  }
  if (data.samples.size() % data.channels != 0) {
    return Fail(error, "cannot write \"" + path + "\": sample count is not a whole number of frames");
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(data.sampleRate));
  info.channels = static_cast<int>(data.channels);
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  if (sf_format_check(&info) == 0) {
    return Fail(error, "cannot write \"" + path + "\": unsupported layout of " +
                           std::to_string(data.channels) + " channels at " +
                           std::to_string(info.samplerate) + " Hz");
  }
  SndfilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) return Fail(error, "cannot write audio file \"" + path + "\": " + sf_strerror(nullptr));
  const auto frames = static_cast<sf_count_t>(data.Frames());
  if (sf_writef_float(file.get(), data.samples.data(), frames) != frames) {
    return Fail(error, "cannot write audio file \"" + path + "\": " + sf_strerror(file.get()));
  }
  return true;
}

}  // namespace corvail
