#include "routing/settings/SpeakerPortConfigurations.h"

#include "corvail/FourCC.h"

namespace ox {

namespace {

using corvail::FourCC;

PortConfigurationKey Output(uint32_t inMode, uint64_t inEffects = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, inMode, SystemAudioEffectsSettings{inEffects, 0}, 0);
}

}  // namespace

void AddSpeakerUsePortConfigurations(ConnectionPropertiesMap& ioMap, const SpeakerUseRecords& inRecords) {
  constexpr uint32_t kMovie = FourCC("movp");
  constexpr uint64_t kLateNight = kSystemAudioEffect_LateNightMode;
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inRecords.mGeneral);
  ioMap.InsertPortProperty(Output(kRoutingDefaultMode, kLateNight), inRecords.mLateNightGeneral);
  ioMap.InsertPortProperty(Output(kMovie), inRecords.mMovie);
  ioMap.InsertPortProperty(Output(kMovie, kLateNight), inRecords.mLateNightMovie);
  ioMap.InsertPortProperty(Output(FourCC("msmt")), inRecords.mMeasurement);
  ioMap.InsertPortProperty(Output(FourCC("raw ")), inRecords.mRaw);
}

}  // namespace ox
