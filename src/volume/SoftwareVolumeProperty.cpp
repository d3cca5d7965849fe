#include "volume/SoftwareVolumeProperty.h"

#include "volume/DosimetryVolumeCommands.h"

namespace ox {

namespace {

using corvail::FourCC;

}  // namespace

std::unique_ptr<VolumeCommand> MuteByVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  return std::make_unique<MuteByVolumeCommand>(chain, mVolumeParameterID, mMuteParameterID, mDuckParameters);
}

std::unique_ptr<VolumeCommand> ParameterVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  return std::make_unique<ParameterVolumeCommand>(chain, mVolumeParameterID, mMuteParameterID, mDuckParameters);
}

std::unique_ptr<VolumeCommand> FlagMuteVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  return std::make_unique<FlagMuteVolumeCommand>(chain, mVolumeParameterID, mMuteParameterID, DuckParameters{});
}

std::unique_ptr<VolumeCommand> CurveVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  const uint32_t parameter = mProcessorType == FourCC("dspg") ? mVolumeParameterID : FourCC("svol");
  return MakeCurveVolumeCommand(mProcessorType, chain, parameter, mCurve);
}

std::unique_ptr<VolumeCommand> VariableEQVolumeProperty::CreateWithRange(const std::weak_ptr<VolumeGainSink>& chain,
                                                                         double minimumDB, double maximumDB) const {
  const bool graph = mProcessorType == FourCC("dspg");
  return MakeVariableEQVolumeCommand(mProcessorType, chain, minimumDB, maximumDB, boost::none,
                                     graph ? FourCC("volu") : 7u, graph ? FourCC("veqg") : 5u, DuckParameters{});
}

std::unique_ptr<VolumeCommand> GraphVariableEQVolumeProperty::CreateWithRange(const std::weak_ptr<VolumeGainSink>& chain,
                                                                              double minimumDB,
                                                                              double maximumDB) const {
  return std::make_unique<GraphVariableEQVolumeCommand>(chain, minimumDB, maximumDB);
}

std::unique_ptr<VolumeCommand> CurveVariableEQVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  const VLVolumeCurve& curve = mCurve.value();  // bad_optional_access without a curve
  return MakeVariableEQVolumeCommand(mProcessorType, chain, mMinimumDB, mMaximumDB, curve, mPreGainParameterID,
                                     mCurrentGainParameterID, mDuckParameters);
}

std::unique_ptr<VolumeCommand> DosimetryVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  return std::make_unique<DosimetryVolumeCommand>(chain);
}

std::unique_ptr<VolumeCommand> HeadsetGraphVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  if (mApplyHeadroom) return std::make_unique<HeadsetGraphVolumeLimitCommand>(chain, *mApplyHeadroom);
  return std::make_unique<HeadsetGraphVolumeCommand>(chain);
}

std::unique_ptr<VolumeCommand> ThermalMuteByVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  return std::make_unique<MuteByVolumeCommand>(chain, mVolumeParameterID, 0, DuckParameters{});
}

std::unique_ptr<VolumeCommand> ThermalParameterVolumeProperty::Create(const std::weak_ptr<VolumeGainSink>& chain) const {
  return std::make_unique<ParameterVolumeCommand>(chain, mVolumeParameterID, 0, DuckParameters{});
}

}  // namespace ox
