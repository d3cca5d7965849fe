// The policy-mute ramp over one output stream's buffers and the test of the formats it can ramp.
// Everything here runs on the aggregate's host IO thread: no lock, no allocation, no exception;
// lines go through the asynchronous executor.
#pragma once

#include <atomic>
#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"

namespace ox {

constexpr uint32_t kPolicyMuteOn = corvail::FourCC("+pmt");
constexpr uint32_t kPolicyMuteOff = corvail::FourCC("-pmt");

// Kept by an aggregate device. The requested code is one aligned store from the thread that
// mutes; the current code belongs to the IO thread.
struct PolicyMuteState {
  std::atomic<uint32_t> mRequested{kPolicyMuteOff};
  uint32_t mCurrent = kPolicyMuteOff;

  bool IsEngaged() const { return mCurrent == kPolicyMuteOn; }
};

enum class PolicyMuteAction : uint32_t { None = 0, UnmuteRamp = 1, MuteRamp = 2, HoldSilent = 3 };

namespace PolicyMute {

enum class SampleKind : uint32_t { None = 0, Float32 = 1, Int16 = 2, Fixed824 = 3, Float64 = 4, Int32 = 5 };

// False for layouts that are no packed linear PCM at all; true with kind None for PCM the ramp
// does not know.
bool IsSupportedFormat(const CorvailStreamBasicDescription& inFormat, SampleKind& outKind,
                       bool* outInterleaved = nullptr) noexcept;

// What the cycle does, from the requested and current codes.
PolicyMuteAction ComputeAction(const PolicyMuteState& inState) noexcept;

// Ramps or silences the buffers in place and advances the current code. A zero frame count, a
// missing first buffer, no channels or no sample rate leave buffers and state alone.
void Apply(PolicyMuteState& ioState, CorvailBufferList& ioBuffers, uint32_t inFrames,
           const CorvailStreamBasicDescription& inFormat, PolicyMuteAction inAction) noexcept;

// One IO cycle over all its output streams: each stream ramps from the code the cycle began
// with, and the state advances once, when the cycle ends.
class Cycle {
 public:
  Cycle(PolicyMuteState& ioState, PolicyMuteAction inAction) noexcept
      : mState(ioState), mStart(ioState.mCurrent), mEnd(ioState.mCurrent), mAction(inAction) {}
  ~Cycle() { mState.mCurrent = mEnd; }
  Cycle(const Cycle&) = delete;
  Cycle& operator=(const Cycle&) = delete;

  PolicyMuteAction GetAction() const { return mAction; }
  void Apply(CorvailBufferList& ioBuffers, uint32_t inFrames, const CorvailStreamBasicDescription& inFormat) noexcept;

 private:
  PolicyMuteState& mState;
  uint32_t mStart;
  uint32_t mEnd;
  PolicyMuteAction mAction;
};

}  // namespace PolicyMute

}  // namespace ox
