/*
 * Converts between interleaved floats, where full scale is 1.0, and the raw sample bytes of an IO
 * buffer. MakeSampleLayout checks a format description once and picks the kind, and the two
 * converters then switch on that kind for a whole buffer. Integers are rounded and clipped on the
 * way out and scaled back by the same factor on the way in.
 */
#include "corvail/IOSamples.h"

#include <cmath>
#include <cstring>

namespace corvail {
namespace {

// Clips before the cast, since casting a double outside Int's range is undefined. With scale
// 32768, 0.5 becomes 16384 and 1.0, which would be 32768, becomes 32767.
template <typename Int>
Int ToInt(float value, double scale) noexcept {
  const double scaled = std::nearbyint(static_cast<double>(value) * scale);
  if (!(scaled > -scale - 1.0)) return static_cast<Int>(-scale);  // also catches NaN
  if (scaled > scale - 1.0) return static_cast<Int>(scale - 1.0);
  return static_cast<Int>(scaled);
}

// Copies bytes because IO memory need not be aligned for T.
template <typename T>
T Load(const unsigned char* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(unsigned char* p, T v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

SampleLayout MakeSampleLayout(uint32_t channels, uint32_t bitsPerChannel, uint32_t bytesPerFrame,
                              bool isFloat, bool isLinearPCM) noexcept {
  SampleLayout layout;
  layout.channels = channels;
  layout.bytesPerFrame = bytesPerFrame;
  // The remainder test is needed because the division drops bits: 20 bits would pass as 2 bytes.
  // The early return keeps bytesPerFrame, so BytesFor still gives the size to clear.
  if (!isLinearPCM || channels == 0 || bytesPerFrame != channels * (bitsPerChannel / 8) ||
      bitsPerChannel % 8 != 0) {
    return layout;
  }
  // Packed 24-bit passes the check above but matches none of these, so it stays kUnsupported.
  if (isFloat && bitsPerChannel == 32) layout.kind = SampleKind::kFloat32;
  if (isFloat && bitsPerChannel == 64) layout.kind = SampleKind::kFloat64;
  if (!isFloat && bitsPerChannel == 16) layout.kind = SampleKind::kInt16;
  if (!isFloat && bitsPerChannel == 32) layout.kind = SampleKind::kInt32;
  return layout;
}

void FloatsToSamples(const float* in, void* out, uint32_t frames, const SampleLayout& layout) noexcept {
  auto* dst = static_cast<unsigned char*>(out);
  const uint32_t n = frames * layout.channels;
  switch (layout.kind) {
    case SampleKind::kFloat32:
      std::memcpy(dst, in, n * sizeof(float));
      return;
    case SampleKind::kFloat64:
      for (uint32_t i = 0; i < n; ++i) Store<double>(dst + 8 * i, in[i]);
      return;
    case SampleKind::kInt16:
      for (uint32_t i = 0; i < n; ++i) Store<int16_t>(dst + 2 * i, ToInt<int16_t>(in[i], 32768.0));
      return;
    case SampleKind::kInt32:
      for (uint32_t i = 0; i < n; ++i) Store<int32_t>(dst + 4 * i, ToInt<int32_t>(in[i], 2147483648.0));
      return;
    case SampleKind::kUnsupported:
      break;
  }
  std::memset(dst, 0, layout.BytesFor(frames));
}

void SamplesToFloats(const void* in, float* out, uint32_t frames, const SampleLayout& layout) noexcept {
  const auto* src = static_cast<const unsigned char*>(in);
  const uint32_t n = frames * layout.channels;
  switch (layout.kind) {
    case SampleKind::kFloat32:
      std::memcpy(out, src, n * sizeof(float));
      return;
    case SampleKind::kFloat64:
      for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(Load<double>(src + 8 * i));
      return;
    case SampleKind::kInt16:
      // The divisor 32768 makes -32768 exactly -1.0 and 32767 just under 1.0.
      for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(Load<int16_t>(src + 2 * i) / 32768.0);
      return;
    case SampleKind::kInt32:
      for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<float>(Load<int32_t>(src + 4 * i) / 2147483648.0);
      return;
    case SampleKind::kUnsupported:
      break;
  }
  std::memset(out, 0, n * sizeof(float));
}

}  // namespace corvail
