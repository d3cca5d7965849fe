/*
 * Looks a layout up by its key in the process-wide speaker policy and tells whether the chosen
 * source list has entries.
 */
#include "product/SpeakerPolicyDataSources.h"

#include "product/SpeakerPolicyDatabase.h"

namespace ox {

bool SpeakerPolicyHasDataSources(SpeakerPolicyDataSourceList inList, int32_t inConfiguration) {
  const SpeakerChannelConfigurationMap& layouts = GetSpeakerPolicyDatabase().channelConfigurations;
  const auto layout = layouts.find(inConfiguration);
  if (layout == layouts.end()) return false;
  const SpeakerChannelConfiguration& configuration = layout->second;
  // A value other than kOutput asks about the telemetry list; there is no third answer for an
  // unknown one.
  return inList == SpeakerPolicyDataSourceList::kOutput ? !configuration.mOutputDataSources.empty()
                                                        : !configuration.mTelemetryDataSources.empty();
}

}  // namespace ox
