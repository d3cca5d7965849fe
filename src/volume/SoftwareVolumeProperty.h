// Volume properties: the long-lived creators a chain configuration holds, which say which
// processor of a chain takes the software (or thermal) volume and make a new command for each
// chain that is initialised. Immutable once built; any non-IO thread.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/optional.hpp>

#include "volume/VLVolumeCurve.h"
#include "volume/VolumeCommandKinds.h"

namespace ox {


constexpr uint32_t kNoVolumeParameter = 0xFFFFFFFFu;

class SoftwareVolumeProperty {
 public:
  SoftwareVolumeProperty(uint32_t processorType, uint32_t volumeParameterID, uint32_t muteParameterID = 0,
                         const DuckParameters& duck = {})
      : mProcessorType(processorType),
        mVolumeParameterID(volumeParameterID),
        mMuteParameterID(muteParameterID),
        mDuckParameters(duck) {}
  virtual ~SoftwareVolumeProperty() = default;

  virtual std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const = 0;
  // The device's hardware range in dB; only the range kinds use it.
  virtual std::unique_ptr<VolumeCommand> CreateWithRange(const std::weak_ptr<VolumeGainSink>& chain, double /*minimumDB*/,
                                                         double /*maximumDB*/) const {
    return Create(chain);
  }
  virtual DSPProcessorType GetProcessorType() const { return mProcessorType; }
  virtual uint32_t GetVolumeParameterID() const { return mVolumeParameterID; }

 protected:
  DSPProcessorType mProcessorType;
  uint32_t mVolumeParameterID;
  uint32_t mMuteParameterID;
  DuckParameters mDuckParameters;
};

class MuteByVolumeProperty final : public SoftwareVolumeProperty {
 public:
  MuteByVolumeProperty(uint32_t volumeParameterID, uint32_t muteParameterID, const DuckParameters& duck = {})
      : SoftwareVolumeProperty(corvail::FourCC("voli"), volumeParameterID, muteParameterID, duck) {}
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;
};

class ParameterVolumeProperty final : public SoftwareVolumeProperty {
 public:
  ParameterVolumeProperty(uint32_t volumeParameterID, uint32_t muteParameterID, const DuckParameters& duck = {})
      : SoftwareVolumeProperty(corvail::FourCC("dspg"), volumeParameterID, muteParameterID, duck) {}
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;
};

class FlagMuteVolumeProperty final : public SoftwareVolumeProperty {
 public:
  FlagMuteVolumeProperty(uint32_t volumeParameterID, uint32_t muteParameterID)
      : SoftwareVolumeProperty(corvail::FourCC("ylv1"), volumeParameterID, muteParameterID) {}
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;
};

// 'ldnm' and 'axtc' always drive 'svol'; 'dspg' drives the volume parameter.
class CurveVolumeProperty final : public SoftwareVolumeProperty {
 public:
  CurveVolumeProperty(uint32_t processorType, uint32_t volumeParameterID, const VLVolumeCurve& curve)
      : SoftwareVolumeProperty(processorType, volumeParameterID), mCurve(curve) {}
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;

 private:
  VLVolumeCurve mCurve;
};

// The range kinds: a command is made over the given range, or over the property's own.
class RangedVolumeProperty : public SoftwareVolumeProperty {
 public:
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override {
    return CreateWithRange(chain, mMinimumDB, mMaximumDB);
  }

 protected:
  RangedVolumeProperty(uint32_t processorType, double minimumDB, double maximumDB)
      : SoftwareVolumeProperty(processorType, kNoVolumeParameter), mMinimumDB(minimumDB), mMaximumDB(maximumDB) {}

 private:
  double mMinimumDB;
  double mMaximumDB;
};

// 'dspg' (pre-gain 'volu', current gain 'veqg') or 'vrq2' (7 and 5); a given range replaces the
// stored one.
class VariableEQVolumeProperty final : public RangedVolumeProperty {
 public:
  VariableEQVolumeProperty(uint32_t processorType, double minimumDB, double maximumDB)
      : RangedVolumeProperty(processorType, minimumDB, maximumDB) {}
  std::unique_ptr<VolumeCommand> CreateWithRange(const std::weak_ptr<VolumeGainSink>& chain, double minimumDB,
                                                 double maximumDB) const override;
};

class GraphVariableEQVolumeProperty final : public RangedVolumeProperty {
 public:
  GraphVariableEQVolumeProperty(double minimumDB, double maximumDB)
      : RangedVolumeProperty(corvail::FourCC("dspg"), minimumDB, maximumDB) {}
  std::unique_ptr<VolumeCommand> CreateWithRange(const std::weak_ptr<VolumeGainSink>& chain, double minimumDB,
                                                 double maximumDB) const override;
};

// A scalar variable EQ along its own curve; without a curve Create throws bad_optional_access.
class CurveVariableEQVolumeProperty final : public SoftwareVolumeProperty {
 public:
  CurveVariableEQVolumeProperty(uint32_t processorType, uint32_t volumeParameterID, double minimumDB, double maximumDB,
                                boost::optional<VLVolumeCurve> curve, uint32_t preGainParameterID,
                                uint32_t currentGainParameterID, const DuckParameters& duck = {})
      : SoftwareVolumeProperty(processorType, volumeParameterID, 0, duck),
        mMinimumDB(minimumDB),
        mMaximumDB(maximumDB),
        mCurve(std::move(curve)),
        mPreGainParameterID(preGainParameterID),
        mCurrentGainParameterID(currentGainParameterID) {}
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;
  double GetMinimumDB() const { return mMinimumDB; }
  double GetMaximumDB() const { return mMaximumDB; }

 private:
  double mMinimumDB;
  double mMaximumDB;
  boost::optional<VLVolumeCurve> mCurve;
  uint32_t mPreGainParameterID;
  uint32_t mCurrentGainParameterID;
};

class DosimetryVolumeProperty final : public SoftwareVolumeProperty {
 public:
  DosimetryVolumeProperty() : SoftwareVolumeProperty(corvail::FourCC("splm"), kNoVolumeParameter) {}
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;
};

// With a headroom flag it makes the volume-limit kind.
class HeadsetGraphVolumeProperty final : public SoftwareVolumeProperty {
 public:
  HeadsetGraphVolumeProperty(uint32_t volumeParameterID, boost::optional<bool> applyHeadroom = boost::none)
      : SoftwareVolumeProperty(corvail::FourCC("dspg"), volumeParameterID), mApplyHeadroom(applyHeadroom) {}
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;

 private:
  boost::optional<bool> mApplyHeadroom;
};

class ThermalVolumeProperty {
 public:
  explicit ThermalVolumeProperty(uint32_t volumeParameterID) : mVolumeParameterID(volumeParameterID) {}
  virtual ~ThermalVolumeProperty() = default;
  virtual std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const = 0;
  virtual DSPProcessorType GetProcessorType() const = 0;

 protected:
  uint32_t mVolumeParameterID;
};

class ThermalMuteByVolumeProperty final : public ThermalVolumeProperty {
 public:
  using ThermalVolumeProperty::ThermalVolumeProperty;
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;
  DSPProcessorType GetProcessorType() const override { return corvail::FourCC("voli"); }
};

class ThermalParameterVolumeProperty final : public ThermalVolumeProperty {
 public:
  using ThermalVolumeProperty::ThermalVolumeProperty;
  std::unique_ptr<VolumeCommand> Create(const std::weak_ptr<VolumeGainSink>& chain) const override;
  DSPProcessorType GetProcessorType() const override { return corvail::FourCC("dspg"); }
};

}  // namespace ox
