#include "routing/model/PolicyMute.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utilities/IOCycleMark.h"
#include "utilities/IOThreadLog.h"

namespace ox {

namespace PolicyMute {

namespace {

constexpr uint32_t kFractionBitsMask = 0x1F80;

template <class... Arguments>
void SendLine(int32_t inLevel, int32_t inArea, const char* inFormat, Arguments... inArguments) noexcept {
  LogFromIOThread(inLevel, ChooseLogScope(inArea), __FILE__, __LINE__, "PolicyMute::Apply", inFormat, inArguments...);
}

// Throwing would allocate on the IO thread: the failure is only reported.
void SendPreconditionFailure() noexcept {
  SendLine(kLogLevel_Error, kLogArea_Utilities, "%s", "PRECONDITION FAILURE (std::logic_error).");
}

void SendUnsupportedFormat(const CorvailStreamBasicDescription& inFormat) noexcept {
  char text[160];
  std::snprintf(text, sizeof(text), "%.0f Hz, '%c%c%c%c', flags 0x%x, %u ch, %u bits", inFormat.mSampleRate,
                static_cast<char>(inFormat.mFormatID >> 24), static_cast<char>(inFormat.mFormatID >> 16),
                static_cast<char>(inFormat.mFormatID >> 8), static_cast<char>(inFormat.mFormatID),
                inFormat.mFormatFlags, inFormat.mChannelsPerFrame, inFormat.mBitsPerChannel);
  SendLine(kLogLevel_Warning, kLogArea_AggregateDevice, "Policy mute ramping unsupported for given stream format: %s",
           text);
}

void ZeroBuffers(CorvailBufferList& ioBuffers) noexcept {
  for (uint32_t b = 0; b < ioBuffers.mNumberBuffers; ++b) {
    CorvailBuffer& buffer = ioBuffers.mBuffers[b];
    if (buffer.mData != nullptr) std::memset(buffer.mData, 0, buffer.mDataByteSize);
  }
}

void ZeroFrom(CorvailBuffer& ioBuffer, size_t inByte) noexcept {
  if (ioBuffer.mData == nullptr || inByte >= ioBuffer.mDataByteSize) return;
  std::memset(static_cast<uint8_t*>(ioBuffer.mData) + inByte, 0, ioBuffer.mDataByteSize - inByte);
}

// Fixed-point ramp over the first buffer; unity is 1 << kShift and the gain moves by one step
// before each frame.
template <class Sample, class Product, int kShift>
void RampInteger(CorvailBuffer& ioBuffer, uint32_t inChannels, uint32_t inFrames, bool inFadeOut) noexcept {
  const uint32_t unity = 1u << kShift;
  const uint32_t step = unity / inFrames;
  auto* samples = static_cast<Sample*>(ioBuffer.mData);
  const size_t available = ioBuffer.mDataByteSize / (sizeof(Sample) * inChannels);
  const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(inFrames, available));
  for (uint32_t f = 0; f < frames; ++f) {
    const uint32_t moved = step * (f + 1);
    const Product gain = static_cast<Product>(inFadeOut ? unity - moved : moved);
    for (uint32_t c = 0; c < inChannels; ++c) {
      Sample& sample = samples[static_cast<size_t>(f) * inChannels + c];
      sample = static_cast<Sample>((gain * static_cast<Product>(sample)) >> kShift);
    }
  }
}

void RampFloat(CorvailBufferList& ioBuffers, uint32_t inFrames, bool inFadeOut) noexcept {
  const float step = 1.0f / static_cast<float>(inFrames);
  float gain = inFadeOut ? 1.0f : 0.0f;
  for (uint32_t f = 0; f < inFrames; ++f) {
    gain += inFadeOut ? -step : step;
    for (uint32_t b = 0; b < ioBuffers.mNumberBuffers; ++b) {
      CorvailBuffer& buffer = ioBuffers.mBuffers[b];
      if (buffer.mData == nullptr || (static_cast<size_t>(f) + 1) * sizeof(float) > buffer.mDataByteSize) continue;
      static_cast<float*>(buffer.mData)[f] *= gain;
    }
  }
}

// The ramp of a supported layout, with the silence after a fade-out that is shorter than the buffer.
void Ramp(CorvailBufferList& ioBuffers, uint32_t inFrames, const CorvailStreamBasicDescription& inFormat,
          SampleKind inKind, bool inFadeOut) noexcept {
  const uint32_t rampLength = static_cast<uint32_t>(inFormat.mSampleRate * 0.03);
  const uint32_t frames = std::min(rampLength, inFrames);
  const bool zeroRest = inFadeOut && rampLength < inFrames;
  if (inKind == SampleKind::Float32) {
    if (frames != 0) RampFloat(ioBuffers, frames, inFadeOut);
    if (zeroRest) {
      for (uint32_t b = 0; b < ioBuffers.mNumberBuffers; ++b) {
        ZeroFrom(ioBuffers.mBuffers[b], static_cast<size_t>(frames) * sizeof(float));
      }
    }
    return;
  }
  CorvailBuffer& buffer = ioBuffers.mBuffers[0];
  const uint32_t channels = inFormat.mChannelsPerFrame;
  const size_t sampleBytes = inKind == SampleKind::Int16 ? sizeof(int16_t) : sizeof(int32_t);
  if (frames != 0 && (channels == 1 || channels == 2)) {
    if (inKind == SampleKind::Int16) {
      RampInteger<int16_t, int32_t, 15>(buffer, channels, frames, inFadeOut);
    } else {
      RampInteger<int32_t, int64_t, 24>(buffer, channels, frames, inFadeOut);
    }
  } else if (frames != 0) {
    SendLine(kLogLevel_Error, kLogArea_Utilities, "%s", "ASSERTION FAILURE: Unexpected number of channels");
  }
  if (zeroRest) ZeroFrom(buffer, static_cast<size_t>(frames) * channels * sampleBytes);
}

}  // namespace

bool IsSupportedFormat(const CorvailStreamBasicDescription& inFormat, SampleKind& outKind,
                       bool* outInterleaved) noexcept {
  outKind = SampleKind::None;
  if (inFormat.mFormatID != kCorvailFormatLinearPCM || inFormat.mFramesPerPacket != 1 ||
      inFormat.mBytesPerPacket != inFormat.mBytesPerFrame || inFormat.mBytesPerFrame < inFormat.mBitsPerChannel / 8 ||
      inFormat.mChannelsPerFrame == 0) {
    return false;
  }
  const uint32_t flags = inFormat.mFormatFlags;
  const bool interleaved = (flags & kCorvailFormatFlagIsNonInterleaved) == 0;
  if (outInterleaved != nullptr) *outInterleaved = interleaved;
  uint32_t sampleBytes = inFormat.mBytesPerFrame;
  if (interleaved) {
    if (inFormat.mBytesPerFrame % inFormat.mChannelsPerFrame != 0) return false;
    sampleBytes = inFormat.mBytesPerFrame / inFormat.mChannelsPerFrame;
  }
  if ((flags & kCorvailFormatFlagIsBigEndian) != 0 || sampleBytes * 8 != inFormat.mBitsPerChannel) return true;
  if ((flags & kCorvailFormatFlagIsFloat) != 0) {
    if ((flags & kCorvailFormatFlagIsSignedInteger) != 0 || (flags & kFractionBitsMask) != 0) return false;
    if (sampleBytes == 4) outKind = SampleKind::Float32;
    if (sampleBytes == 8) outKind = SampleKind::Float64;
    return true;
  }
  if ((flags & kCorvailFormatFlagIsSignedInteger) == 0) return true;
  const uint32_t fraction = (flags >> 7) & 63;
  if (sampleBytes == 4 && fraction == 24) outKind = SampleKind::Fixed824;
  if (sampleBytes == 4 && fraction == 0) outKind = SampleKind::Int32;
  if (sampleBytes == 2 && fraction == 0) outKind = SampleKind::Int16;
  return true;
}

OX_IO_CYCLE_CODE PolicyMuteAction ComputeAction(const PolicyMuteState& inState) noexcept {
  const bool requested = inState.mRequested.load(std::memory_order_acquire) == kPolicyMuteOn;
  const bool current = inState.mCurrent == kPolicyMuteOn;
  if (requested) return current ? PolicyMuteAction::HoldSilent : PolicyMuteAction::MuteRamp;
  return current ? PolicyMuteAction::UnmuteRamp : PolicyMuteAction::None;
}

OX_IO_CYCLE_CODE void Apply(PolicyMuteState& ioState, CorvailBufferList& ioBuffers, uint32_t inFrames,
                            const CorvailStreamBasicDescription& inFormat, PolicyMuteAction inAction) noexcept {
  if (inFrames == 0) return SendPreconditionFailure();
  switch (inAction) {
    case PolicyMuteAction::None:
      return;
    case PolicyMuteAction::HoldSilent:
      return ZeroBuffers(ioBuffers);
    case PolicyMuteAction::UnmuteRamp:
    case PolicyMuteAction::MuteRamp:
      break;
    default:
      return SendLine(kLogLevel_Error, kLogArea_Utilities, "%s", "ASSERTION FAILURE: Unexpected policy mute action");
  }
  // The direction follows the audio's state, not the request.
  const bool fadeOut = ioState.mCurrent == kPolicyMuteOff;
  SampleKind kind = SampleKind::None;
  bool interleaved = false;
  const bool pcm = IsSupportedFormat(inFormat, kind, &interleaved);
  const bool oneChannel = inFormat.mChannelsPerFrame == 1;
  bool supported = false;
  if (pcm && (kind == SampleKind::Int16 || kind == SampleKind::Fixed824) && (interleaved || oneChannel)) {
    if (ioBuffers.mNumberBuffers == 0 || ioBuffers.mBuffers[0].mData == nullptr || inFormat.mChannelsPerFrame == 0 ||
        !(inFormat.mSampleRate > 0)) {
      return SendPreconditionFailure();
    }
    supported = true;
  } else if (pcm && kind == SampleKind::Float32 && (!interleaved || oneChannel)) {
    if (!(inFormat.mSampleRate > 0)) return SendPreconditionFailure();
    supported = true;
  }
  if (supported) {
    Ramp(ioBuffers, inFrames, inFormat, kind, fadeOut);
    ioState.mCurrent = fadeOut ? kPolicyMuteOn : kPolicyMuteOff;
    return;
  }
  if (pcm) SendUnsupportedFormat(inFormat);
  // The mute still takes effect: a hard mute, or a plain release.
  if (inAction == PolicyMuteAction::MuteRamp) {
    ioState.mCurrent = kPolicyMuteOn;
    ZeroBuffers(ioBuffers);
  } else {
    ioState.mCurrent = kPolicyMuteOff;
  }
}

void Cycle::Apply(CorvailBufferList& ioBuffers, uint32_t inFrames,
                  const CorvailStreamBasicDescription& inFormat) noexcept {
  mState.mCurrent = mStart;
  PolicyMute::Apply(mState, ioBuffers, inFrames, inFormat, mAction);
  if (mState.mCurrent != mStart) mEnd = mState.mCurrent;
  mState.mCurrent = mStart;
}

}  // namespace PolicyMute

}  // namespace ox
