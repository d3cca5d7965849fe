/*
 * Compares a level in decibels with the bottom of its curve, joins that with the explicit request,
 * and drives the mute target in two steps around the volume change.
 */
#include "volume/MuteStateModel.h"

#include <cmath>

#include "volume/VLVolumeCurve.h"
#include "volume/VolumeControl.h"

namespace ox {

// On a curve from -60 to 0 dB, -59.9995 counts as the bottom and -59.9 does not.
bool MuteStateModel::IsAtCurveMinimum(const VLVolumeCurve& inCurve, float inDecibels) {
  const float minimum = inCurve.GetMinimumDB();
  return std::fabs(inDecibels - minimum) <= 0.001f && minimum != inCurve.GetMaximumDB();
}

MuteStateModel::Decision MuteStateModel::Decide(const VLVolumeCurve& inCurve, float inDecibels, bool inExplicitMute,
                                                SoftwareMuteInterface& inTarget) {
  const bool next = IsAtCurveMinimum(inCurve, inDecibels) || inExplicitMute;
  // Read before the unmute below, so mCurrentlyMuted reports the state that this decision found.
  const bool current = inTarget.IsMuted();
  OX_VOLUME_CONTROL_LOG(kLogLevel_Minutiae, "MuteStateModel: currentState = %s, nextState =%s",
                        current ? "muted" : "unmuted", next ? "muted" : "unmuted");
  if (!next) {
    OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "    Unmuting (explicitly unmuted: %u)", inExplicitMute ? 1u : 0u);
    inTarget.DisableSoftwareMute();
  }
  return {next, current};
}

void MuteStateModel::Apply(bool inNextMuted, bool inExplicitMute, SoftwareMuteInterface& inTarget) {
  if (!inNextMuted) return;
  OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "    Muting (explicitly muted: %u)", inExplicitMute ? 1u : 0u);
  inTarget.EnableSoftwareMute();
}

}  // namespace ox
