// Sample layouts of IO buffers and the float conversions the IO engine needs for them.
// Pure functions without state; realtime-safe (no allocation, no locks), used on IO threads.
#pragma once

#include <cstdint>

namespace corvail {

// Sizes the simulated hardware takes: beyond them a profile or a hardware change is a mistake,
// and buffers sized from it would be huge.
constexpr uint32_t kMaxChannels = 64;
constexpr uint32_t kMaxBufferFrames = 16384;
constexpr double kMaxSampleRate = 1536000.0;

// Interleaved linear PCM kinds the simulated hardware carries. Anything else moves as silence.
enum class SampleKind : uint8_t { kFloat32, kFloat64, kInt16, kInt32, kUnsupported };

struct SampleLayout {
  uint32_t channels = 0;
  uint32_t bytesPerFrame = 0;
  SampleKind kind = SampleKind::kUnsupported;

  // Bytes for a number of frames; 0 for a layout without frames.
  uint32_t BytesFor(uint32_t frames) const noexcept { return bytesPerFrame * frames; }
};

// Picks the kind from a linear PCM description (bits per channel, float flag); a bytes-per-frame
// that does not match channels x bits gives kUnsupported.
SampleLayout MakeSampleLayout(uint32_t channels, uint32_t bitsPerChannel, uint32_t bytesPerFrame,
                              bool isFloat, bool isLinearPCM) noexcept;

// Writes interleaved floats into a buffer of the layout (integers clipped to range); an
// unsupported layout gets zeros.
void FloatsToSamples(const float* in, void* out, uint32_t frames, const SampleLayout& layout) noexcept;
// Reads a buffer of the layout into interleaved floats; an unsupported layout reads as zeros.
void SamplesToFloats(const void* in, float* out, uint32_t frames, const SampleLayout& layout) noexcept;

}  // namespace corvail
