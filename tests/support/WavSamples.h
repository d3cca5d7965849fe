// The samples of a WAV file, interleaved, as float. Test threads only.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

namespace oxtest {

// Empty when the file cannot be read; outChannels gets the channel count when given.
inline std::vector<float> ReadWavSamples(const std::string& inPath, int* outChannels = nullptr) {
  SF_INFO info{};
  SNDFILE* file = sf_open(inPath.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  if (outChannels != nullptr) *outChannels = info.channels;
  return samples;
}

}  // namespace oxtest
