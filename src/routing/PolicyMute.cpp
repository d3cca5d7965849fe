/*
 * Sorts a stream format into one of the sample kinds by its format ID, flags, bit depth and
 * channel count; a combination that matches none stays Unsupported.
 */
#include "routing/PolicyMute.h"

namespace ox {

namespace PolicyMute {

FormatSupport IsSupportedFormat(const CorvailStreamBasicDescription& inFormat) noexcept {
  FormatSupport support;
  // Set before the early return, so the layout is reported for formats other than linear PCM too.
  support.mInterleaved = (inFormat.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) == 0;
  if (inFormat.mFormatID != kCorvailFormatLinearPCM) return support;
  const bool mono = inFormat.mChannelsPerFrame == 1;
  const bool isFloat = (inFormat.mFormatFlags & kCorvailFormatFlagIsFloat) != 0;
  // Bits 7 to 12 of the flags: 24 fraction bits are stored as 24 << 7 = 3072, which reads back as
  // 24.
  const uint32_t fraction = (inFormat.mFormatFlags >> 7) & 0x3F;  // the fixed-point fraction bits
  if (isFloat && inFormat.mBitsPerChannel == 32) {
    if (!support.mInterleaved || mono) support.mKind = SampleKind::Float32;
  } else if (!isFloat && (support.mInterleaved || mono)) {
    if (inFormat.mBitsPerChannel == 16 && fraction == 0) support.mKind = SampleKind::Int16;
    if (inFormat.mBitsPerChannel == 32 && fraction == 24) support.mKind = SampleKind::Fixed824;
  }
  return support;
}

}  // namespace PolicyMute

}  // namespace ox
