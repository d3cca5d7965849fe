#include "mirelon/PlendrixConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum class SampleKind { Float32, Int16, Int32 };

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

float Decode(SampleKind kind, const uint8_t* p) {
  switch (kind) {
    case SampleKind::Float32: { float v; std::memcpy(&v, p, 4); return v; }
    case SampleKind::Int16: { int16_t v; std::memcpy(&v, p, 2); return static_cast<float>(v) / 32768.0f; }
    case SampleKind::Int32: { int32_t v; std::memcpy(&v, p, 4); return static_cast<float>(static_cast<double>(v) / 2147483648.0); }
  }
  return 0.0f;
}

void Encode(SampleKind kind, float value, uint8_t* p) {
  switch (kind) {
    case SampleKind::Float32: std::memcpy(p, &value, 4); return;
    case SampleKind::Int16: {
      const long r = std::lrintf(std::clamp(value, -1.0f, 1.0f) * 32768.0f);
      const int16_t v = static_cast<int16_t>(std::clamp<long>(r, -32768, 32767));
      std::memcpy(p, &v, 2);
      return;
    }
    case SampleKind::Int32: {
      const double r = std::nearbyint(std::clamp(static_cast<double>(value), -1.0, 1.0) * 2147483648.0);
      const int32_t v = static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
      std::memcpy(p, &v, 4);
      return;
    }
  }
}

}  // namespace

struct PlendrixOpaqueConverter {
  Layout in;
  Layout out;
  std::vector<int32_t> channelMap;  // per output channel
  bool downmix = false;
  std::vector<float> mapped;        // interleaved output channels at the input rate
  SRC_STATE* resampler = nullptr;
  double ratio = 1.0;
  std::vector<float> resampled;     // interleaved output channels at the output rate
  uint32_t resampledCapacity = 0;   // frames
  uint32_t pendingFrames = 0;       // resampled frames that did not fit the last output

  ~PlendrixOpaqueConverter() {
    if (resampler != nullptr) src_delete(resampler);
  }
};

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
  if (ratio != 1.0 && src_is_valid_ratio(ratio) == 0) return kPlendrixConverterErr_FormatNotSupported;
  auto converter = new PlendrixOpaqueConverter();
  converter->in = in;
  converter->out = out;
  converter->ratio = ratio;
  converter->channelMap.resize(out.channels);
  for (uint32_t o = 0; o < out.channels; ++o) converter->channelMap[o] = o < in.channels ? static_cast<int32_t>(o) : -1;
  converter->mapped.assign(static_cast<size_t>(kPlendrixConverterMaximumFrames) * out.channels, 0.0f);
  if (ratio != 1.0) {
    int error = 0;
    converter->resampler = src_new(SRC_SINC_FASTEST, static_cast<int>(out.channels), &error);
    if (converter->resampler == nullptr) {
      delete converter;
      return kPlendrixConverterErr_FormatNotSupported;
    }
    converter->resampledCapacity = static_cast<uint32_t>(std::ceil(kPlendrixConverterMaximumFrames * ratio)) + 64;
    converter->resampled.assign(static_cast<size_t>(converter->resampledCapacity) * out.channels, 0.0f);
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

int32_t PlendrixConverterConvertComplexBuffer(PlendrixConverterRef converter, uint32_t inFrames,
                                              const CorvailBufferList* inInput, CorvailBufferList* outOutput) {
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
  for (uint32_t o = 0; o < outChannels; ++o) {
    float* dst = cv.mapped.data() + o;
    if (downmix) {
      uint32_t gathered = 0;
      for (uint32_t c = o; c < inChannels; c += outChannels) ++gathered;
      const float scale = 1.0f / static_cast<float>(gathered);
      for (uint32_t f = 0; f < inFrames; ++f) {
        float sum = 0.0f;
        for (uint32_t c = o; c < inChannels; c += outChannels) sum += Decode(cv.in.kind, starts[c] + f * strides[c]);
        dst[f * outChannels] = sum * scale;
      }
      continue;
    }
    const int32_t source = cv.channelMap[o];
    for (uint32_t f = 0; f < inFrames; ++f) {
      dst[f * outChannels] = source < 0 ? 0.0f : Decode(cv.in.kind, starts[source] + f * strides[source]);
    }
  }

  // Rate change.
  const float* produced = cv.mapped.data();
  uint32_t producedFrames = inFrames;
  if (cv.resampler != nullptr) {
    const uint32_t room = cv.resampledCapacity - cv.pendingFrames;
    SRC_DATA data{};
    data.data_in = cv.mapped.data();
    data.input_frames = static_cast<long>(inFrames);
    data.data_out = cv.resampled.data() + static_cast<size_t>(cv.pendingFrames) * outChannels;
    data.output_frames = static_cast<long>(room);
    data.src_ratio = cv.ratio;
    data.end_of_input = 0;
    if (src_process(cv.resampler, &data) != 0) return kPlendrixConverterErr_FormatNotSupported;
    produced = cv.resampled.data();
    producedFrames = cv.pendingFrames + static_cast<uint32_t>(data.output_frames_gen);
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
  const uint32_t written = std::min(room, producedFrames);
  if (cv.resampler == nullptr && written < inFrames) return kPlendrixConverterErr_InvalidOutputSize;
  for (uint32_t o = 0; o < outChannels; ++o) {
    uint32_t stride = 0;
    uint8_t* dst = ChannelStart(cv.out, *outOutput, o, written, stride);
    for (uint32_t f = 0; f < written; ++f) Encode(cv.out.kind, produced[f * outChannels + o], dst + f * stride);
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
