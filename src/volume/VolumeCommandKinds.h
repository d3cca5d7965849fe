// The volume command kinds: one per processor kind and way of muting and ducking.
// Threads as VolumeCommand: the volume controls' and chain initialisation's, never an IO thread.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/optional.hpp>

#include "volume/VLVolumeCurve.h"
#include "volume/VolumeCommand.h"

namespace ox {

// A processor's duck property: ID 0 means the command cannot duck.
struct DuckParameters {
  uint32_t ID = 0;
  uint32_t EnableKey = 0;
  uint32_t GainKey = 0;
  uint32_t TimeKey = 0;
  uint32_t GainUnitType = 1;  // 1: a scalar gain is sent as 20 log10
  uint32_t TimeUnitType = 1;  // 1: seconds are sent as milliseconds
};

// Sends a duck request through the duck property of processor `type` of `command`.
template <uint32_t T>
class DuckingVolumeCommand : public TypedVolumeCommand<T> {
 public:
  DuckingVolumeCommand(std::weak_ptr<VolumeGainSink> chain, uint32_t unit, const DuckParameters& duck)
      : TypedVolumeCommand<T>(std::move(chain), unit), mDuckParameters(duck) {}
  void SetDuck(uint32_t duckType, uint32_t enable, float gain, float time) override;
  bool SupportsDucking() override { return mDuckParameters.ID != 0; }

 protected:
  DuckParameters mDuckParameters;
};

// The volume into one parameter, mute through another (0 none).
template <uint32_t T>
class ParameterVolumeCommandOf : public DuckingVolumeCommand<T> {
 public:
  ParameterVolumeCommandOf(std::weak_ptr<VolumeGainSink> chain, uint32_t unit, uint32_t volumeParameterID,
                           uint32_t muteParameterID, const DuckParameters& duck)
      : DuckingVolumeCommand<T>(std::move(chain), unit, duck),
        mVolumeParameterID(volumeParameterID),
        mMuteParameterID(muteParameterID) {}
  void SetVolume(float volume) override;
  void SetMute(bool unmute) override;
  bool GetMute() override;

 protected:
  uint32_t mVolumeParameterID;
  uint32_t mMuteParameterID;
};

class ParameterVolumeCommand final : public ParameterVolumeCommandOf<corvail::FourCC("dspg")> {
 public:
  ParameterVolumeCommand(std::weak_ptr<VolumeGainSink> chain, uint32_t volumeParameterID, uint32_t muteParameterID,
                         const DuckParameters& duck)
      : ParameterVolumeCommandOf(std::move(chain), kVolumeUnitTypeDecibels, volumeParameterID, muteParameterID,
                                 duck) {}
};

// Mutes by setting the volume parameter to -120 dB and restores the volume it read.
class MuteByVolumeCommand final : public ParameterVolumeCommandOf<corvail::FourCC("voli")> {
 public:
  MuteByVolumeCommand(std::weak_ptr<VolumeGainSink> chain, uint32_t volumeParameterID, uint32_t muteParameterID,
                      const DuckParameters& duck)
      : ParameterVolumeCommandOf(std::move(chain), kVolumeUnitTypeDecibels, volumeParameterID, muteParameterID,
                                 duck) {}
  void SetMute(bool unmute) override;
  bool GetMute() override;
  float GetSavedVolume() const { return mSavedVolume; }

 private:
  float mSavedVolume = 0.0f;
};

// Mute is only remembered.
class FlagMuteVolumeCommand final : public ParameterVolumeCommandOf<corvail::FourCC("ylv1")> {
 public:
  FlagMuteVolumeCommand(std::weak_ptr<VolumeGainSink> chain, uint32_t volumeParameterID, uint32_t muteParameterID,
                        const DuckParameters& duck)
      : ParameterVolumeCommandOf(std::move(chain), kVolumeUnitTypeScalar, volumeParameterID, muteParameterID, duck) {}
  void SetMute(bool unmute) override { mUnmuted = unmute ? 1 : 0; }
  bool GetMute() override { return mUnmuted != 0; }

 private:
  uint32_t mUnmuted = 1;
};

// A pre-gain in dB and a current gain normalised over the EQ's gain range; with a curve the
// volume arrives as a scalar.
template <uint32_t T>
class VariableEQVolumeCommandOf : public DuckingVolumeCommand<T> {
 public:
  VariableEQVolumeCommandOf(std::weak_ptr<VolumeGainSink> chain, double minimumDB, double maximumDB,
                            boost::optional<VLVolumeCurve> curve, uint32_t preGainParameterID,
                            uint32_t currentGainParameterID, const DuckParameters& duck = {});
  void SetVolume(float volume) override;
  void SetMute(bool unmute) override;
  bool GetMute() override { return mUnmuted != 0; }
  float GetMinVolume() override;

 protected:
  double mMinimumDB;
  double mMaximumDB;
  boost::optional<VLVolumeCurve> mCurve;
  float mLastVolume;
  uint32_t mUnmuted = 1;
  uint32_t mPreGainParameterID;
  uint32_t mCurrentGainParameterID;
};

using VariableEQVolumeCommand = VariableEQVolumeCommandOf<corvail::FourCC("vrq2")>;
using GraphVariableEQBaseCommand = VariableEQVolumeCommandOf<corvail::FourCC("dspg")>;

// A variable EQ inside a DSP graph: the graph's own 'byvl' switch, where it has one, takes the
// place of bypassing the whole graph.
class GraphVariableEQVolumeCommand final : public GraphVariableEQBaseCommand {
 public:
  GraphVariableEQVolumeCommand(std::weak_ptr<VolumeGainSink> chain, double minimumDB, double maximumDB)
      : GraphVariableEQBaseCommand(std::move(chain), minimumDB, maximumDB, boost::none, corvail::FourCC("volu"),
                                   corvail::FourCC("veqg")) {}
  void SetSoftwareVolumeApplied(bool applied) override;
};

// The scalar through the command's own curve into one decibel parameter; mute only remembered.
template <uint32_t T>
class CurveVolumeCommand final : public TypedVolumeCommand<T> {
 public:
  CurveVolumeCommand(std::weak_ptr<VolumeGainSink> chain, uint32_t volumeParameterID, const VLVolumeCurve& curve)
      : TypedVolumeCommand<T>(std::move(chain), kVolumeUnitTypeScalar),
        mVolumeParameterID(volumeParameterID),
        mCurve(curve) {}
  void SetVolume(float volume) override;
  void SetMute(bool unmute) override { mUnmuted = unmute ? 1 : 0; }
  bool GetMute() override { return mUnmuted != 0; }

 private:
  uint32_t mVolumeParameterID;
  uint32_t mUnmuted = 1;
  VLVolumeCurve mCurve;
};

// Makes a variable-EQ command of either processor kind.
std::unique_ptr<VolumeCommand> MakeVariableEQVolumeCommand(uint32_t processorType, std::weak_ptr<VolumeGainSink> chain,
                                                           double minimumDB, double maximumDB,
                                                           boost::optional<VLVolumeCurve> curve,
                                                           uint32_t preGainParameterID,
                                                           uint32_t currentGainParameterID,
                                                           const DuckParameters& duck);
// Makes a curve command of processor kind 'ldnm', 'axtc' or 'dspg'.
std::unique_ptr<VolumeCommand> MakeCurveVolumeCommand(uint32_t processorType, std::weak_ptr<VolumeGainSink> chain,
                                                      uint32_t volumeParameterID, const VLVolumeCurve& curve);

}  // namespace ox
