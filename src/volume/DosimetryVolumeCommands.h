// The headphone kinds of volume command: the level meter's (it is told the hardware volume and
// the scalar in force) and the headphone graph's (the graph applies the volume itself), with the
// graph's volume-limit machinery against the user's volume-limit target.
// Threads as VolumeCommand; never an IO thread. The software volume value itself is ignored.
#pragma once

#include "volume/VolumeCommand.h"

namespace ox {

// What both kinds share: decibel units, the software volume value ignored, the software volume
// processor following the configuration, and the mute state read from the command's own flag.
template <uint32_t T>
class HeadphoneVolumeCommand : public TypedVolumeCommand<T> {
 public:
  explicit HeadphoneVolumeCommand(std::weak_ptr<VolumeGainSink> chain)
      : TypedVolumeCommand<T>(std::move(chain), kVolumeUnitTypeDecibels) {}
  void SetVolume(float) override {}
  bool GetMute() override { return mUnmuted != 0; }
  void SetSoftwareVolumeConfigured(bool configured) override { this->EnableSoftwareVolumeProcessor(configured); }
  void SetSoftwareVolumeApplied(bool) override {}

 private:
  uint32_t mUnmuted = 1;
};

class DosimetryVolumeCommand final : public HeadphoneVolumeCommand<corvail::FourCC("splm")> {
 public:
  using HeadphoneVolumeCommand::HeadphoneVolumeCommand;
  void SetHardwareVolume(float hardwareDB, float scalar) override;
  void SetMute(bool unmute) override;
};

class HeadsetGraphVolumeCommand : public HeadphoneVolumeCommand<corvail::FourCC("dspg")> {
 public:
  using HeadphoneVolumeCommand::HeadphoneVolumeCommand;
  void SetHardwareVolume(float hardwareDB, float scalar) override;
  void SetMute(bool unmute) override;

 protected:
  float ReadParameter(uint32_t parameterID, float defaultValue);
  uint32_t ReadProperty(uint32_t propertyID);
};

class HeadsetGraphVolumeLimitCommand final : public HeadsetGraphVolumeCommand {
 public:
  HeadsetGraphVolumeLimitCommand(std::weak_ptr<VolumeGainSink> chain, bool applyHeadroom)
      : HeadsetGraphVolumeCommand(std::move(chain)), mApplyHeadroom(applyHeadroom) {}
  void SetHardwareVolume(float hardwareDB, float scalar) override;
  bool HasGainAdjustments() override { return true; }
  float GetRemapGain(float scalar) override;
  float GetVolumeLimitAttenuation(float softwareDB) override;
  bool IsApplyHeadroomActive() override { return mApplyHeadroom; }
  void ApplyHeadroomGain(float gain) override { mRemapGain = gain; }
  void ApplyRemapGain(float gain) override { mRemapGain = gain; }

  virtual void ApplyRemapGains();
  virtual void ResetSecondRemapGain();
  virtual void ApplyVolumeLimit();
  virtual void ApplyLimiterVolume(float hardwareDB);

  float GetLoudnessTarget() const { return mLoudnessTarget; }
  float GetSPLGain() const { return mSPLGain; }

 private:
  float EQGain();
  bool LimiterBypassed();

  float mSPLGain = 100.0f;
  float mGraphMaximumVolume = 0.0f;
  float mLoudnessTarget = -28.0f;
  float mRemapGain = 0.0f;
  float mVolumeScalar = 1.0f;
  bool mApplyHeadroom;
};

}  // namespace ox
