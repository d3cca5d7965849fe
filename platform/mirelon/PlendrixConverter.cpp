#include "mirelon/PlendrixConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mirelon/Unit.h"

namespace {

enum class SampleKind { Float32, Int16, Int32 };

// The resampler's transform sizes (powers of two) and the step by which its block is measured.
constexpr unsigned kLog2MinimumTransform = 8;
constexpr unsigned kLog2LargeTransform = 9;
constexpr uint32_t kProbeFrames = 16;

struct Layout {
  SampleKind kind = SampleKind::Float32;
  uint32_t channels = 0;
  uint32_t bytesPerSample = 0;
  bool interleaved = true;
  double rate = 0.0;
};

bool Describe(const CorvailStreamBasicDescription& f, Layout& out) {
  if (f.mFormatID != kCorvailFormatLinearPCM || f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 64) return false;
  if (!(f.mSampleRate > 0.0) || !std::isfinite(f.mSampleRate)) return false;
  if ((f.mFormatFlags & kCorvailFormatFlagIsBigEndian) != 0 || f.mFramesPerPacket > 1) return false;
  if ((f.mFormatFlags & kCorvailFormatFlagIsFloat) != 0) {
    if (f.mBitsPerChannel != 32) return false;
    out.kind = SampleKind::Float32;
  } else if ((f.mFormatFlags & kCorvailFormatFlagIsSignedInteger) != 0 && f.mBitsPerChannel == 16) {
    out.kind = SampleKind::Int16;
  } else if ((f.mFormatFlags & kCorvailFormatFlagIsSignedInteger) != 0 && f.mBitsPerChannel == 32) {
    out.kind = SampleKind::Int32;
  } else {
    return false;
  }
  out.channels = f.mChannelsPerFrame;
  out.bytesPerSample = f.mBitsPerChannel / 8;
  out.interleaved = (f.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) == 0 || out.channels == 1;
  out.rate = f.mSampleRate;
  const uint32_t frameBytes = out.interleaved ? out.bytesPerSample * out.channels : out.bytesPerSample;
  return f.mBytesPerFrame == 0 || f.mBytesPerFrame == frameBytes;
}

// Where channel c of a list in layout l starts, and the distance between its samples in bytes;
// null when the list does not have the shape of the layout or holds fewer than `frames`.
uint8_t* ChannelStart(const Layout& l, const CorvailBufferList& list, uint32_t c, uint32_t frames, uint32_t& stride) {
  const uint32_t wantBuffers = l.interleaved ? 1 : l.channels;
  if (list.mNumberBuffers != wantBuffers) return nullptr;
  const CorvailBuffer& b = list.mBuffers[l.interleaved ? 0 : c];
  stride = l.interleaved ? l.bytesPerSample * l.channels : l.bytesPerSample;
  if (b.mData == nullptr || static_cast<uint64_t>(b.mDataByteSize) < static_cast<uint64_t>(stride) * frames) return nullptr;
  return static_cast<uint8_t*>(b.mData) + (l.interleaved ? c * l.bytesPerSample : 0);
}

// The sample loops below are written per sample type over plain strides so that the compiler
// vectorises them (the contiguous runs above all): no per-sample switch, no aliasing between the
// source and the destination.
template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

float FromSample(float v) { return v; }
float FromSample(int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); }
float FromSample(int32_t v) { return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0)); }

template <class T>
T ToSample(float v);
template <>
float ToSample<float>(float v) {
  return v;
}
template <>
int16_t ToSample<int16_t>(float v) {
  // Clamped first: the rounded value always fits.
  return static_cast<int16_t>(std::lrintf(std::min(std::max(v * 32768.0f, -32768.0f), 32767.0f)));
}
template <>
int32_t ToSample<int32_t>(float v) {
  const double r = std::nearbyint(std::clamp(static_cast<double>(v), -1.0, 1.0) * 2147483648.0);
  return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// `count` samples, `inStride` bytes apart, into floats `outStride` bytes apart.
template <class T>
MIRELON_RENDER_CODE void DecodeRun(const uint8_t* __restrict inSource, uint32_t inStride,
                                   uint8_t* __restrict outDestination, uint32_t outStride, uint32_t inCount) {
  constexpr uint32_t kFloat = sizeof(float);
  if (inStride == sizeof(T) && outStride == kFloat) {
    for (size_t i = 0; i < inCount; ++i) Store<float>(outDestination + i * kFloat, FromSample(Load<T>(inSource + i * sizeof(T))));
    return;
  }
  if (inStride == 2 * sizeof(T) && outStride == kFloat) {
    // One channel of interleaved stereo: the common deinterleave.
    for (size_t i = 0; i < inCount; ++i) {
      Store<float>(outDestination + i * kFloat, FromSample(Load<T>(inSource + 2 * i * sizeof(T))));
    }
    return;
  }
  if (inStride == 4 * sizeof(T) && outStride == kFloat) {
    // One channel of four interleaved (the tablets' codec).
    for (size_t i = 0; i < inCount; ++i) {
      Store<float>(outDestination + i * kFloat, FromSample(Load<T>(inSource + 4 * i * sizeof(T))));
    }
    return;
  }
  if (inStride == sizeof(T) && outStride == 2 * kFloat) {
    // One channel into interleaved stereo or four channels.
    for (size_t i = 0; i < inCount; ++i) Store<float>(outDestination + 2 * i * kFloat, FromSample(Load<T>(inSource + i * sizeof(T))));
    return;
  }
  if (inStride == sizeof(T) && outStride == 4 * kFloat) {
    for (size_t i = 0; i < inCount; ++i) Store<float>(outDestination + 4 * i * kFloat, FromSample(Load<T>(inSource + i * sizeof(T))));
    return;
  }
  for (size_t i = 0; i < inCount; ++i) {
    Store<float>(outDestination + i * outStride, FromSample(Load<T>(inSource + i * inStride)));
  }
}

MIRELON_RENDER_CODE void Decode(SampleKind kind, const uint8_t* inSource, uint32_t inStride, uint8_t* outDestination,
                                uint32_t outStride, uint32_t inCount) {
  switch (kind) {
    case SampleKind::Float32: DecodeRun<float>(inSource, inStride, outDestination, outStride, inCount); return;
    case SampleKind::Int16: DecodeRun<int16_t>(inSource, inStride, outDestination, outStride, inCount); return;
    case SampleKind::Int32: DecodeRun<int32_t>(inSource, inStride, outDestination, outStride, inCount); return;
  }
}

// Channels, each of samples side by side, into interleaved floats in one pass: each output line
// is written once, and the loop vectorises (one channel at a time does neither). A channel the map
// leaves silent reads a run of zeros.
template <class T, uint32_t kChannels>
MIRELON_RENDER_CODE void InterleaveRun(const uint8_t* const* inSources, uint8_t* __restrict outDestination,
                                       uint32_t inCount) {
  constexpr uint32_t kFloat = sizeof(float);
  const uint8_t* sources[kChannels];
  for (uint32_t c = 0; c < kChannels; ++c) sources[c] = inSources[c];
  for (size_t i = 0; i < inCount; ++i) {
    for (uint32_t c = 0; c < kChannels; ++c) {
      Store<float>(outDestination + (kChannels * i + c) * kFloat, FromSample(Load<T>(sources[c] + i * sizeof(T))));
    }
  }
}

// False, writing nothing, unless every channel's samples are side by side and there are two or
// four of them.
MIRELON_RENDER_CODE bool Interleave(SampleKind kind, uint32_t inChannels, const uint8_t* const* inSources,
                                    const uint32_t* inStrides, uint8_t* outDestination, uint32_t inCount) {
  const auto run = [&](auto sample) {
    using T = decltype(sample);
    for (uint32_t c = 0; c < inChannels; ++c) {
      if (inStrides[c] != sizeof(T)) return false;
    }
    if (inChannels == 2) {
      InterleaveRun<T, 2>(inSources, outDestination, inCount);
    } else if (inChannels == 4) {
      InterleaveRun<T, 4>(inSources, outDestination, inCount);
    } else {
      return false;
    }
    return true;
  };
  switch (kind) {
    case SampleKind::Float32:
      return run(float{});
    case SampleKind::Int16:
      return run(int16_t{});
    case SampleKind::Int32:
      return run(int32_t{});
  }
  return false;
}

// Into the work buffer of `channels` interleaved floats.
void Decode(SampleKind kind, const uint8_t* inSource, uint32_t inStride, float* outDestination, uint32_t inChannels,
            uint32_t inCount) {
  Decode(kind, inSource, inStride, reinterpret_cast<uint8_t*>(outDestination), inChannels * sizeof(float), inCount);
}

float DecodeOne(SampleKind kind, const uint8_t* p) {
  switch (kind) {
    case SampleKind::Float32: return FromSample(Load<float>(p));
    case SampleKind::Int16: return FromSample(Load<int16_t>(p));
    case SampleKind::Int32: return FromSample(Load<int32_t>(p));
  }
  return 0.0f;
}

// `count` floats, `inStride` apart, into samples `outStride` bytes apart.
template <class T>
MIRELON_RENDER_CODE void EncodeRun(const float* __restrict inSource, uint32_t inStride,
                                   uint8_t* __restrict outDestination, uint32_t outStride, uint32_t inCount) {
  if (inStride == 1 && outStride == sizeof(T)) {
    for (size_t i = 0; i < inCount; ++i) Store<T>(outDestination + i * sizeof(T), ToSample<T>(inSource[i]));
    return;
  }
  if (inStride == 2 && outStride == sizeof(T)) {
    // One channel of a stereo work buffer: the common deinterleave.
    for (size_t i = 0; i < inCount; ++i) Store<T>(outDestination + i * sizeof(T), ToSample<T>(inSource[2 * i]));
    return;
  }
  if (inStride == 4 && outStride == sizeof(T)) {
    for (size_t i = 0; i < inCount; ++i) Store<T>(outDestination + i * sizeof(T), ToSample<T>(inSource[4 * i]));
    return;
  }
  for (size_t i = 0; i < inCount; ++i) {
    Store<T>(outDestination + i * outStride, ToSample<T>(inSource[i * inStride]));
  }
}

MIRELON_RENDER_CODE void Encode(SampleKind kind, const float* inSource, uint32_t inStride, uint8_t* outDestination,
                                uint32_t outStride, uint32_t inCount) {
  switch (kind) {
    case SampleKind::Float32: EncodeRun<float>(inSource, inStride, outDestination, outStride, inCount); return;
    case SampleKind::Int16: EncodeRun<int16_t>(inSource, inStride, outDestination, outStride, inCount); return;
    case SampleKind::Int32: EncodeRun<int32_t>(inSource, inStride, outDestination, outStride, inCount); return;
  }
}

}  // namespace

struct PlendrixOpaqueConverter {
  Layout in;
  Layout out;
  std::vector<int32_t> channelMap;  // per output channel
  bool downmix = false;
  std::vector<float> mapped;        // interleaved output channels at the input rate
  std::vector<uint8_t> silence;     // the zeros a channel the map leaves silent reads
  soxr_t resampler = nullptr;
  double ratio = 1.0;
  std::vector<float> resampled;     // interleaved output channels at the output rate
  uint32_t resampledCapacity = 0;   // frames
  uint32_t pendingFrames = 0;       // resampled frames not handed out yet
  double dueFraction = 0.0;         // the part of a frame the calls so far were owed beyond whole ones
  uint32_t owedFrames = 0;          // frames owed to the calls so far and not handed out yet

  ~PlendrixOpaqueConverter() {
    if (resampler != nullptr) soxr_delete(resampler);
  }
};

namespace {

// High quality: it measured as fast as the lower settings and far cleaner (see the README). Its
// transforms are kept small, so that it works in short blocks: each call then does about the same
// work instead of a long block every second or third call.
soxr_t CreateResampler(const Layout& in, const Layout& out) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = kLog2MinimumTransform;
  runtime.log2_large_dft_size = kLog2LargeTransform;
  soxr_error_t error = nullptr;
  soxr_t resampler = soxr_create(in.rate, out.rate, out.channels, &error, &io, &quality, &runtime);
  if (resampler != nullptr && error != nullptr) {
    soxr_delete(resampler);
    return nullptr;
  }
  return resampler;
}

bool StartResampler(PlendrixOpaqueConverter& cv) {
  cv.resampler = CreateResampler(cv.in, cv.out);
  if (cv.resampler == nullptr) return false;
  const uint32_t channels = cv.out.channels;
  uint32_t capacity = static_cast<uint32_t>(std::ceil(kPlendrixConverterMaximumFrames * cv.ratio)) + 64;
  cv.resampled.assign(static_cast<size_t>(capacity) * channels, 0.0f);
  // The resampler sets up its buffers on its first blocks: it does so here, on silence, and not
  // on the IO thread. The silence also fills its filter, so that output follows input at once.
  size_t used = 0;
  size_t made = 0;
  for (int block = 0; block < 4; ++block) {
    soxr_process(cv.resampler, cv.mapped.data(), kPlendrixConverterMaximumFrames, &used, cv.resampled.data(), capacity,
                 &made);
  }
  // It hands its output out a block at a time: a call can find less than it is owed by up to one
  // block. So much silence, measured here on small steps, goes out ahead of the input, and every
  // call then gets the frames its input is worth at the output rate.
  uint32_t block = 0;
  for (uint32_t fed = 0; fed < kPlendrixConverterMaximumFrames; fed += kProbeFrames) {
    soxr_process(cv.resampler, cv.mapped.data(), kProbeFrames, &used, cv.resampled.data(), capacity, &made);
    block = std::max(block, static_cast<uint32_t>(made));
  }
  const uint32_t reserve = block + 1;
  capacity += 2 * reserve;
  cv.resampled.assign(static_cast<size_t>(capacity) * channels, 0.0f);
  cv.resampledCapacity = capacity;
  cv.pendingFrames = reserve;
  return true;
}

}  // namespace

extern "C" {

int32_t PlendrixConverterNew(const CorvailStreamBasicDescription* inSourceFormat,
                             const CorvailStreamBasicDescription* inDestinationFormat,
                             PlendrixConverterRef* outConverter) {
  if (inSourceFormat == nullptr || inDestinationFormat == nullptr || outConverter == nullptr) {
    return kPlendrixConverterErr_Param;
  }
  *outConverter = nullptr;
  Layout in, out;
  if (!Describe(*inSourceFormat, in) || !Describe(*inDestinationFormat, out)) {
    return kPlendrixConverterErr_FormatNotSupported;
  }
  const double ratio = out.rate / in.rate;
  // The ratios the converter takes: up to 256 times either way.
  if (ratio != 1.0 && !(ratio >= 1.0 / 256 && ratio <= 256)) return kPlendrixConverterErr_FormatNotSupported;
  auto converter = new PlendrixOpaqueConverter();
  converter->in = in;
  converter->out = out;
  converter->ratio = ratio;
  converter->channelMap.resize(out.channels);
  for (uint32_t o = 0; o < out.channels; ++o) converter->channelMap[o] = o < in.channels ? static_cast<int32_t>(o) : -1;
  converter->mapped.assign(static_cast<size_t>(kPlendrixConverterMaximumFrames) * out.channels, 0.0f);
  converter->silence.assign(static_cast<size_t>(kPlendrixConverterMaximumFrames) * in.bytesPerSample, 0);
  if (ratio != 1.0 && !StartResampler(*converter)) {
    delete converter;
    return kPlendrixConverterErr_FormatNotSupported;
  }
  *outConverter = converter;
  return 0;
}

int32_t PlendrixConverterDispose(PlendrixConverterRef converter) {
  if (converter == nullptr) return kPlendrixConverterErr_Param;
  delete converter;
  return 0;
}

int32_t PlendrixConverterSetProperty(PlendrixConverterRef converter, uint32_t propertyID, uint32_t inDataSize,
                                     const void* inData) {
  if (converter == nullptr || inData == nullptr) return kPlendrixConverterErr_Param;
  switch (propertyID) {
    case kPlendrixConverterProperty_ChannelMap: {
      if (inDataSize != converter->out.channels * sizeof(int32_t)) return kPlendrixConverterErr_BadPropertySize;
      std::vector<int32_t> map(converter->out.channels);
      std::memcpy(map.data(), inData, inDataSize);
      for (int32_t c : map) {
        if (c < -1 || c >= static_cast<int32_t>(converter->in.channels)) return kPlendrixConverterErr_InvalidPropertyValue;
      }
      converter->channelMap = std::move(map);
      return 0;
    }
    case kPlendrixConverterProperty_PerformDownmix: {
      if (inDataSize != sizeof(uint32_t)) return kPlendrixConverterErr_BadPropertySize;
      uint32_t on = 0;
      std::memcpy(&on, inData, sizeof on);
      converter->downmix = on != 0;
      return 0;
    }
    default:
      return kPlendrixConverterErr_PropertyNotSupported;
  }
}

int32_t PlendrixConverterGetProperty(PlendrixConverterRef converter, uint32_t propertyID, uint32_t* ioDataSize,
                                     void* outData) {
  if (converter == nullptr || ioDataSize == nullptr || outData == nullptr) return kPlendrixConverterErr_Param;
  switch (propertyID) {
    case kPlendrixConverterProperty_ChannelMap: {
      const uint32_t bytes = static_cast<uint32_t>(converter->channelMap.size() * sizeof(int32_t));
      if (*ioDataSize < bytes) return kPlendrixConverterErr_BadPropertySize;
      std::memcpy(outData, converter->channelMap.data(), bytes);
      *ioDataSize = bytes;
      return 0;
    }
    case kPlendrixConverterProperty_PerformDownmix: {
      if (*ioDataSize < sizeof(uint32_t)) return kPlendrixConverterErr_BadPropertySize;
      const uint32_t on = converter->downmix ? 1 : 0;
      std::memcpy(outData, &on, sizeof on);
      *ioDataSize = sizeof on;
      return 0;
    }
    default:
      return kPlendrixConverterErr_PropertyNotSupported;
  }
}

MIRELON_RENDER_CODE int32_t PlendrixConverterConvertComplexBuffer(PlendrixConverterRef converter, uint32_t inFrames,
                                                                  const CorvailBufferList* inInput,
                                                                  CorvailBufferList* outOutput) {
  if (converter == nullptr || inInput == nullptr || outOutput == nullptr) return kPlendrixConverterErr_Param;
  if (inFrames > kPlendrixConverterMaximumFrames) return kPlendrixConverterErr_TooManyFrames;
  PlendrixOpaqueConverter& cv = *converter;
  const uint32_t inChannels = cv.in.channels;
  const uint32_t outChannels = cv.out.channels;

  // Input channels into the output channels' interleaved work buffer, at the input rate.
  const uint8_t* starts[64];
  uint32_t strides[64];
  for (uint32_t c = 0; c < inChannels; ++c) {
    starts[c] = ChannelStart(cv.in, *inInput, c, inFrames, strides[c]);
    if (starts[c] == nullptr) return kPlendrixConverterErr_InvalidInputSize;
  }
  const bool downmix = cv.downmix && outChannels < inChannels;
  if (cv.resampler == nullptr && !downmix && cv.out.kind == SampleKind::Float32) {
    // Same rate into floats: straight into the output, no work buffer.
    const uint32_t wantBuffers = cv.out.interleaved ? 1 : outChannels;
    if (outOutput->mNumberBuffers != wantBuffers) return kPlendrixConverterErr_InvalidOutputSize;
    uint8_t* channels[64];
    uint32_t outStrides[64];
    for (uint32_t o = 0; o < outChannels; ++o) {
      channels[o] = ChannelStart(cv.out, *outOutput, o, inFrames, outStrides[o]);
      if (channels[o] == nullptr) return kPlendrixConverterErr_InvalidOutputSize;
    }
    // Every output channel's source, a silent one reading zeros; all of them in one pass where
    // they allow it, else one channel at a time.
    const uint8_t* sources[64];
    uint32_t sourceStrides[64];
    for (uint32_t o = 0; o < outChannels; ++o) {
      const int32_t source = cv.channelMap[o];
      sources[o] = source < 0 ? cv.silence.data() : starts[source];
      sourceStrides[o] = source < 0 ? cv.in.bytesPerSample : strides[source];
    }
    const bool interleaved = cv.out.interleaved && outChannels >= 2 &&
                             Interleave(cv.in.kind, outChannels, sources, sourceStrides, channels[0], inFrames);
    for (uint32_t o = 0; o < outChannels && !interleaved; ++o) {
      Decode(cv.in.kind, sources[o], sourceStrides[o], channels[o], outStrides[o], inFrames);
    }
    const uint32_t frameBytes = cv.out.interleaved ? cv.out.bytesPerSample * outChannels : cv.out.bytesPerSample;
    for (uint32_t b = 0; b < wantBuffers; ++b) outOutput->mBuffers[b].mDataByteSize = inFrames * frameBytes;
    return 0;
  }
  bool identity = !downmix && cv.in.interleaved && inChannels == outChannels;
  for (uint32_t o = 0; o < outChannels && identity; ++o) identity = cv.channelMap[o] == static_cast<int32_t>(o);
  for (uint32_t o = 0; o < outChannels; ++o) {
    float* dst = cv.mapped.data() + o;
    if (downmix) {
      uint32_t gathered = 0;
      for (uint32_t c = o; c < inChannels; c += outChannels) ++gathered;
      const float scale = 1.0f / static_cast<float>(gathered);
      for (uint32_t f = 0; f < inFrames; ++f) {
        float sum = 0.0f;
        for (uint32_t c = o; c < inChannels; c += outChannels) sum += DecodeOne(cv.in.kind, starts[c] + f * strides[c]);
        dst[f * outChannels] = sum * scale;
      }
      continue;
    }
    const int32_t source = cv.channelMap[o];
    if (source < 0) {
      for (uint32_t f = 0; f < inFrames; ++f) dst[f * outChannels] = 0.0f;
    } else if (identity) {
      // Interleaved in, the same channels out: one contiguous run of every sample.
      Decode(cv.in.kind, starts[0], cv.in.bytesPerSample, cv.mapped.data(), 1, inFrames * outChannels);
      break;
    } else {
      Decode(cv.in.kind, starts[source], strides[source], dst, outChannels, inFrames);
    }
  }

  // Rate change.
  const float* produced = cv.mapped.data();
  uint32_t producedFrames = inFrames;
  if (cv.resampler != nullptr) {
    const uint32_t room = cv.resampledCapacity - cv.pendingFrames;
    size_t used = 0;
    size_t made = 0;
    if (soxr_process(cv.resampler, cv.mapped.data(), inFrames, &used, cv.resampled.data() + static_cast<size_t>(cv.pendingFrames) * outChannels,
                     room, &made) != nullptr) {
      return kPlendrixConverterErr_FormatNotSupported;
    }
    produced = cv.resampled.data();
    producedFrames = cv.pendingFrames + static_cast<uint32_t>(made);
    // What this call's input is worth at the output rate, the fractions carried from call to call.
    const double due = cv.dueFraction + static_cast<double>(inFrames) * cv.ratio;
    const double whole = std::floor(due);
    cv.dueFraction = due - whole;
    cv.owedFrames += static_cast<uint32_t>(whole);
  }

  // Into the output list, as much as it has room for.
  const uint32_t wantBuffers = cv.out.interleaved ? 1 : outChannels;
  if (outOutput->mNumberBuffers != wantBuffers) return kPlendrixConverterErr_InvalidOutputSize;
  const uint32_t frameBytes = cv.out.interleaved ? cv.out.bytesPerSample * outChannels : cv.out.bytesPerSample;
  uint32_t room = UINT32_MAX;
  for (uint32_t b = 0; b < wantBuffers; ++b) {
    if (outOutput->mBuffers[b].mData == nullptr) return kPlendrixConverterErr_InvalidOutputSize;
    room = std::min(room, outOutput->mBuffers[b].mDataByteSize / frameBytes);
  }
  uint32_t written = std::min(room, producedFrames);
  if (cv.resampler != nullptr) {
    written = std::min(written, cv.owedFrames);
    cv.owedFrames -= written;
  }
  if (cv.resampler == nullptr && written < inFrames) return kPlendrixConverterErr_InvalidOutputSize;
  if (cv.out.interleaved) {
    uint32_t stride = 0;
    Encode(cv.out.kind, produced, 1, ChannelStart(cv.out, *outOutput, 0, written, stride), cv.out.bytesPerSample,
           written * outChannels);
  } else {
    for (uint32_t o = 0; o < outChannels; ++o) {
      uint32_t stride = 0;
      uint8_t* dst = ChannelStart(cv.out, *outOutput, o, written, stride);
      Encode(cv.out.kind, produced + o, outChannels, dst, stride, written);
    }
  }
  for (uint32_t b = 0; b < wantBuffers; ++b) outOutput->mBuffers[b].mDataByteSize = written * frameBytes;
  if (cv.resampler != nullptr) {
    cv.pendingFrames = producedFrames - written;
    if (cv.pendingFrames > 0) {
      std::memmove(cv.resampled.data(), cv.resampled.data() + static_cast<size_t>(written) * outChannels,
                   static_cast<size_t>(cv.pendingFrames) * outChannels * sizeof(float));
    }
  }
  return 0;
}

}  // extern "C"
