// The decision, at every application of a volume, whether the output is to be muted: at the
// bottom of a curve that is not flat, or on an explicit request. Unmuting happens as part of the
// decision (before the new volume reaches anything); muting is applied last by the caller.
// Runs on the thread that applies the volume; no state and no lock of its own.
#pragma once

namespace ox {

class SoftwareMuteInterface;
class VLVolumeCurve;

class MuteStateModel {
 public:
  struct Decision {
    bool mNextMuted;
    bool mCurrentlyMuted;
  };

  // Asks the target's state and unmutes it (every time) when the volume does not call for mute.
  static Decision Decide(const VLVolumeCurve& inCurve, float inDecibels, bool inExplicitMute,
                         SoftwareMuteInterface& inTarget);
  // Mutes the target (every time) when the decision asked for it.
  static void Apply(bool inNextMuted, bool inExplicitMute, SoftwareMuteInterface& inTarget);
  // At the bottom of the curve, within 0.001 dB; a flat curve never is.
  static bool IsAtCurveMinimum(const VLVolumeCurve& inCurve, float inDecibels);
};

}  // namespace ox
