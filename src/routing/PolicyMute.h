// Which stream formats the policy-mute ramp can work on in place. Pure; any thread, IO threads
// included.
#pragma once

#include "corvail/CorvailTypes.h"

namespace ox {

namespace PolicyMute {

enum class SampleKind { Unsupported, Float32, Fixed824, Int16 };

struct FormatSupport {
  SampleKind mKind = SampleKind::Unsupported;
  bool mInterleaved = false;
};

// Float needs separate channels (or one); the integer kinds need interleaved data (or one channel).
FormatSupport IsSupportedFormat(const CorvailStreamBasicDescription& inFormat) noexcept;

}  // namespace PolicyMute

}  // namespace ox
