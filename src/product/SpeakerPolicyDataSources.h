// Whether a channel layout of the product's speaker policy lists data sources: the question the
// speaker device asks before it sets up telemetry or speaker outputs.
// Any non-IO thread; reads the process-wide policy only.
#pragma once

#include <cstdint>

namespace ox {

enum class SpeakerPolicyDataSourceList : uint32_t { kTelemetry = 0, kOutput = 1 };

// False when the policy has no layout under the key, else whether that list is non-empty.
bool SpeakerPolicyHasDataSources(SpeakerPolicyDataSourceList inList, int32_t inConfiguration);

}  // namespace ox
