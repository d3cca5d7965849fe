/*
 * Routes audio buffers from the two taps to the capture object of their stream. Both taps go
 * through HoldCapture, which yields null when the monitor is disabled, the stream has no entry or
 * the entry is empty, and a tap then returns without doing anything. The input tap wraps its
 * single buffer in a list and refuses null data, while the output tap passes its list on with a
 * sample time.
 */
#include "streams/AudioIOMonitorBase.h"

#include <stdexcept>
#include <tuple>

#include "utilities/IOThreadLog.h"
#include "utilities/Log.h"

namespace ox {

// Two identities are the same table key only when all four fields are equal. Directions 1 and 2
// are therefore different keys, although both print as "Output".
bool StreamIdentityLess::operator()(const StreamIdentity& inLeft, const StreamIdentity& inRight) const noexcept {
  return std::tie(inLeft.direction, inLeft.isUnderlying, inLeft.dspStage, inLeft.index) <
         std::tie(inRight.direction, inRight.isUnderlying, inRight.dspStage, inRight.index);
}

// Identity {1, 1, 2, 3} gives "Output, Underlying, post-DSP, Index: 3"; a stage other than 1 or 2
// adds no text.
std::string StreamIdentityToString(const StreamIdentity& inIdentity) {
  std::string text = inIdentity.direction != 0 ? "Output, " : "Input, ";
  text += inIdentity.isUnderlying != 0 ? "Underlying, " : "Client, ";
  if (inIdentity.dspStage == 2) text += "post-DSP, ";
  if (inIdentity.dspStage == 1) text += "pre-DSP, ";
  return text + "Index: " + std::to_string(inIdentity.index);
}

AudioIOMonitorBase::~AudioIOMonitorBase() = default;

const std::shared_ptr<AudioCapturer>* AudioIOMonitorBase::FindCapture(const StreamIdentity& inIdentity) const noexcept {
  const auto entry = mCaptures.find(inIdentity);
  return entry != mCaptures.end() ? &entry->second : nullptr;
}

std::shared_ptr<AudioCapturer> AudioIOMonitorBase::HoldCapture(const StreamIdentity& inIdentity) const noexcept {
  if (!mEnabled) return nullptr;
  const std::shared_ptr<AudioCapturer>* const entry = FindCapture(inIdentity);
  return entry != nullptr ? *entry : nullptr;
}

void AudioIOMonitorBase::ProcessInputBuffer(const StreamIdentity& inIdentity, const CorvailBuffer& inBuffer,
                                            uint32_t inFrames) {
  const std::shared_ptr<AudioCapturer> capture = HoldCapture(inIdentity);
  if (capture == nullptr) return;
  CorvailBufferList bufferList;
  bufferList.mNumberBuffers = 1;
  // Copies only the buffer's descriptor; the samples stay where the caller has them, so they must
  // remain valid until the write returns.
  bufferList.mBuffers[0] = inBuffer;
  if (bufferList.mBuffers[0].mData == nullptr) {
    // The IO thread does not log itself: the line goes through the executor's realtime queue.
    LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_Utilities), SourceFileName(__FILE__), __LINE__,
                    "ProcessInputBuffer", "%s",
                    "EXCEPTION (std::runtime_error) [bufferList.mBuffers[0].mData is NULL]: \"data buffer is NULL\"");
    throw std::runtime_error("data buffer is NULL");
  }
  capture->WriteBufferList(inFrames, &bufferList, 0);
}

void AudioIOMonitorBase::ProcessOutputBuffer(const StreamIdentity& inIdentity, const CorvailBufferList& inBuffers,
                                             uint32_t inFrames, int64_t inSampleTime) {
  const std::shared_ptr<AudioCapturer> capture = HoldCapture(inIdentity);
  if (capture == nullptr) return;
  capture->WriteBufferListAtTime(inFrames, &inBuffers, 0, inSampleTime);
}

}  // namespace ox
